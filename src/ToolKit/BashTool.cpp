/*
 * Runs one shell command line under zsh and turns the outcome into text for the model. Two tests,
 * the read-only classifier and the check that its sandbox can start, are made in `safety` to
 * decide whether the user is asked and again in `execute` to pick the sandbox, so the two methods
 * have to stay in step. Around the process, `execute` prepares the environment and timeout first,
 * then redacts, caps and annotates the output in that order.
 */
#include "ToolKit/BashTool.h"

#include "ModelKit/Backend.h"
#include "Sandbox/Seatbelt.h"
#include "ToolKit/BashSafety.h"
#include "ToolKit/KernelEnv.h"
#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/Subprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

const QString kSandboxNote =
    u"\n[note] pellox's sandbox confines bash to the workspace — writes outside it and reads of sensitive data "
    u"(Documents/Desktop/.ssh/keychains/…) are blocked. Git's own folder is read-only there: git writes (commit, "
    u"checkout, fetch) go through pellox's own git runner. Use a path inside the workspace, or run with --no-sandbox."_s;

const QString kAppleEventsNote =
    u"\n[note] bash runs sandboxed — osascript cannot control apps or send Apple Events from here, no matter how it's "
    u"phrased. Use the `computer` tool (key_combo/menu_click/type_text/click) for desktop automation instead."_s;

// Goes by the wording of the output, ignoring case, and not by the exit code: `Permission denied`
// matches whatever the command returned. `execute` asks only when a sandbox was used.
bool looksRefusedBySandbox(const QString &output)
{
    for (const QString &words : {u"operation not permitted"_s, u"read-only file system"_s, u"permission denied"_s}) {
        if (output.contains(words, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A /proc/sys setting, trimmed; empty when the kernel has no such setting.
QByteArray sysctl(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

BashTool::Args BashTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.command = in.required<QString>(u"command");
    args.timeout = in.optional<qint64>(u"timeout");
    return args;
}

QString BashTool::name() const
{
    return u"bash"_s;
}

QString BashTool::description() const
{
    return u"Run a shell command (zsh) for ops the structured tools don't cover: git, build, tests, package managers. "
           u"Do NOT use it to read, search, list, or edit files. For long-running commands (builds, test suites) pass "
           u"`timeout` in seconds — the default "_s
        + QString::number(qint64(kDefaultTimeout)) + u"s kills a cold build mid-compile."_s;
}

QString BashTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{\n"
           u"  \"command\":{\"type\":\"string\",\"description\":\"Shell command\"},\n"
           u"  \"timeout\":{\"type\":\"integer\",\"description\":\"Max seconds before the command is killed (default "_s
        + QString::number(qint64(kDefaultTimeout)) + u", max "_s + QString::number(qint64(kMaxTimeout))
        + u"). Raise it for builds and test suites.\"}\n},\"required\":[\"command\"]}"_s;
}

const QStringList &BashTool::backendKeyVariables()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QStringList names = [] {
        QStringList variables;
        for (const Backend backend : allBackends())
            variables << envVar(backend);
        return variables;
    }();
    return names;
}

QMap<QString, QString> BashTool::readOnlyGitEnvironment()
{
    // Git reads as many KEY/VALUE pairs as GIT_CONFIG_COUNT says, numbered from 0, so 5 covers 0
    // to 4; adding a pair means raising the count. Settings given this way outrank the
    // repository's own configuration, which git still reads.
    return {
        {u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s},
        {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s},
        {u"GIT_OPTIONAL_LOCKS"_s, u"0"_s},
        {u"GIT_PAGER"_s, u"cat"_s},
        // No signature checks: a repository cannot make git run its own signing program, even in
        // the sandbox; should one still be asked for, the program fails.
        {u"GIT_CONFIG_COUNT"_s, u"5"_s},
        {u"GIT_CONFIG_KEY_0"_s, u"core.fsmonitor"_s},
        {u"GIT_CONFIG_VALUE_0"_s, u"false"_s},
        {u"GIT_CONFIG_KEY_1"_s, u"core.hooksPath"_s},
        {u"GIT_CONFIG_VALUE_1"_s, u"/dev/null"_s},
        {u"GIT_CONFIG_KEY_2"_s, u"log.showSignature"_s},
        {u"GIT_CONFIG_VALUE_2"_s, u"false"_s},
        {u"GIT_CONFIG_KEY_3"_s, u"gpg.program"_s},
        {u"GIT_CONFIG_VALUE_3"_s, u"/bin/false"_s},
        {u"GIT_CONFIG_KEY_4"_s, u"gpg.ssh.program"_s},
        {u"GIT_CONFIG_VALUE_4"_s, u"/bin/false"_s},
    };
}

SandboxProfile BashTool::readOnlyProfile(const ToolContext &context)
{
    // Starts from the profile for the workspace root, so its reading rules carry over; the steps
    // below then empty the writable list, which leaves the workspace itself readable only.
    SandboxProfile profile = Seatbelt::profile(context.root, {.allowNetwork = false, .readableExtra = context.readOnlyRoots});
    profile.allowsNetwork = false;
    profile.writableRoots.clear();
    profile.standInFolders.clear(); // the host's cache folder stays hidden, and nothing is written in its place
    // The shell runs from the Python environment (its bin folder is first on
    // the search path): readable here, though the data folder around it is not.
    if (KernelEnv::isProvisioned()) {
        // canonicalFilePath resolves symbolic links and gives an empty string when the folder does
        // not exist, hence the test before adding it.
        const QString venv = QFileInfo(KernelEnv::venvDirectory()).canonicalFilePath();
        if (!venv.isEmpty() && !profile.readableFolders.contains(venv))
            profile.readableFolders.append(venv);
    }
    profile.scratchFolders = Seatbelt::temporaryFolders();
    profile.bounds = Seatbelt::readOnlyCommandBounds();
    return profile;
}

// Judges from the launcher file and kernel settings alone; no sandbox is started. A setting the
// kernel lacks reads as empty, which equals neither "0" nor "1", so only an explicit refusal rules
// the sandbox out.
bool BashTool::readOnlySandboxAvailable()
{
    const QFileInfo launcher(Seatbelt::executable());
    if (!launcher.isFile() || !launcher.isExecutable())
        return false;
    // Root does not depend on unprivileged user namespaces, so the switches below are not
    // consulted for it.
    if (::geteuid() == 0)
        return true;
    // Debian's switch, the namespace limit, and Ubuntu's AppArmor restriction.
    return sysctl("/proc/sys/kernel/unprivileged_userns_clone") != "0"
        && sysctl("/proc/sys/user/max_user_namespaces") != "0"
        && sysctl("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") != "1";
}

SafetyClass BashTool::safety(const QString &argumentsJSON) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        // The classifier comes first, so the launcher and kernel settings are looked at only for
        // lines it accepts.
        return BashSafety::isReadOnly(args.command) && readOnlySandboxAvailable() ? SafetyClass::auto_ : SafetyClass::gated;
    } catch (const ToolError &) {
        // Arguments that do not decode cannot be classified, so they count as needing approval.
        return SafetyClass::gated;
    }
}

// Both halves are needed: the command must mention osascript and the output must hold one of the
// signs. `osascript x.scpt` with `(-1743)` in its output counts; the same output from a command
// without that word does not.
bool BashTool::isOsascriptAppleEventsDenial(const QString &command, const QString &output)
{
    if (!command.contains(u"osascript"_s))
        return false;
    const QString lowered = output.toLower();
    for (const QString &sign : {u"privilege violation"_s, u"-10004"_s, u"not authorized to send apple events"_s,
                                u"-1743"_s, u"assistive access"_s, u"-25211"_s}) {
        if (lowered.contains(sign))
            return true;
    }
    return false;
}

QCoro::Task<ToolResult> BashTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    const bool readOnly = BashSafety::isReadOnly(args.command);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keys are taken out of the inherited environment here and skipped among the turn's extra
    // variables below; with only one of the two steps a key could still reach the command.
    for (const QString &name : backendKeyVariables())
        environment.remove(name);
    QMap<QString, QString> overrides =
        KernelEnv::activation(environment.value(u"PATH"_s, u"/usr/bin:/bin:/usr/sbin:/sbin"_s));
    // Inserted over the activation values, so the turn's variable wins when both set the same
    // name.
    for (auto it = context.extraEnv.cbegin(); it != context.extraEnv.cend(); ++it) {
        if (!backendKeyVariables().contains(it.key()))
            overrides.insert(it.key(), it.value());
    }

    // A command that would run without asking runs where it cannot change
    // anything. Where that sandbox cannot start it was asked about, and runs
    // as the session's setting says.
    std::optional<SandboxProfile> sandbox = context.sandboxProfile;
    if (readOnly && readOnlySandboxAvailable()) {
        sandbox = readOnlyProfile(context);
        // Goes in last so that these values replace same-named ones from the turn, such as a
        // GIT_PAGER of its own.
        overrides.insert(readOnlyGitEnvironment());
    }

    double timeout = kDefaultTimeout;
    // A timeout of 0 or -5 becomes 1, 45 stays 45 and 5000 becomes 600; when none is given, 120
    // stands.
    if (args.timeout)
        timeout = *args.timeout <= kMinTimeout ? kMinTimeout : std::min(double(*args.timeout), kMaxTimeout);

    // Built beforehand: g++ 12 cannot keep a braced list alive across co_await.
    QStringList shellArguments;
    shellArguments << u"-c"_s << args.command;
    Subprocess::Options options{.environment = environment, .timeoutSeconds = timeout, .cancel = context.cancel,
                                .sandbox = sandbox, .extraEnv = overrides};
    const Subprocess::Output run = co_await Subprocess::run(u"/bin/zsh"_s, shellArguments, context.workingDirectory,
                                                            std::move(options));

    // Secrets the turn put in the environment or key files stay out of what the model reads.
    QString text = context.redacted(run.standardOutput);
    if (!run.standardError.isEmpty())
        text += u"\n[stderr]\n"_s + context.redacted(run.standardError);
    // At the maximum there is no larger value to suggest, so the note is left out.
    if (run.timedOut && timeout < kMaxTimeout)
        text += u"\n[note] the command may have been healthy but slow — re-issue it with a larger `timeout` (seconds, "
                u"up to "_s
            + QString::number(qint64(kMaxTimeout)) + u") rather than switching approach."_s;
    // The cap comes before the exit line and the sandbox notes, so long output cannot push them
    // out.
    text = ModelTextBudget::cap(text, kOutputCap);
    text += u"\n[exit "_s + QString::number(run.exitCode) + u"]"_s;

    bool appleEventsDenied = false;
    if (sandbox) {
        // Built from the uncapped output, so a refusal that the cap cut from the text is still
        // noticed.
        const QString combined = context.redacted(run.standardError + run.standardOutput);
        if (looksRefusedBySandbox(combined))
            text += kSandboxNote;
        if (isOsascriptAppleEventsDenial(args.command, combined)) {
            text += kAppleEventsNote;
            appleEventsDenied = true;
        }
    }
    // Inspection programs such as grep exit with 1 to say that nothing matched, so 1 is no error
    // for a read-only line; 2 still is, and so is 1 from any other command.
    const bool isError = run.exitCode != 0 && !(run.exitCode == 1 && readOnly);
    co_return ToolResult::text(text, {.isError = isError, .isRecoverableError = run.timedOut || appleEventsDenied});
}

} // namespace pellox
