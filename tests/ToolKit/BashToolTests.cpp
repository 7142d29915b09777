#include "ToolKit/BashTool.h"

#include "Sandbox/Seatbelt.h"
#include "ToolKit/BashSafety.h"
#include "ToolKit/KernelEnv.h"
#include "ToolKit/Subprocess.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <tuple>
#include <unistd.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QString callArguments(const QString &command, std::optional<int> timeout = std::nullopt)
{
    QJsonObject object{{u"command"_s, command}};
    if (timeout)
        object.insert(u"timeout"_s, *timeout);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ToolResult bash(const ToolContext &context, const QString &command, std::optional<int> timeout = std::nullopt)
{
    BashTool tool;
    return runTask(tool.execute(callArguments(command, timeout), context), std::chrono::seconds(90));
}

} // namespace

TEST(BashTool, OutputLayoutAndErrorFlags)
{
    TempWorkspace ws;
    ws.write(u"notes.txt"_s, "alpha\n");
    const ToolContext context(ws.root());
    struct Case {
        QString command;
        QString text;
        bool isError = false;
    };
    const QList<Case> cases{
        {u"print -r -- out; print -r -- err >&2; export X=1"_s, u"out\n\n[stderr]\nerr\n\n[exit 0]"_s},
        {u"print -r -- err >&2; exit 3"_s, u"\n[stderr]\nerr\n\n[exit 3]"_s, true},
        // Exit 1 of a read-only search that found nothing is not an error; 2 is.
        {u"grep nothing notes.txt"_s, u"\n[exit 1]"_s},
        {u"grep nothing missing.txt"_s, u"\n[stderr]\ngrep: missing.txt: No such file or directory\n\n[exit 2]"_s, true},
        // zsh's own failures come back as they are.
        {u"export X=1; ls *.nomatch"_s, u"\n[stderr]\nzsh:1: no matches found: *.nomatch\n\n[exit 1]"_s, true},
        {u"printf 'a\\377b'; export X=1"_s, u"a\uFFFDb\n[exit 0]"_s},
        {u"cd /; export X=1"_s, u"\n[exit 0]"_s},
        {u"pwd"_s, ws.root() + u"\n\n[exit 0]"_s},
    };
    for (const Case &c : cases) {
        const ToolResult result = bash(context, c.command);
        EXPECT_EQ(result.modelFacingText, c.text) << c.command.toStdString();
        EXPECT_EQ(result.isError, c.isError) << c.command.toStdString();
    }
}

TEST(BashTool, LargeOutputIsCappedAndTheExitLineStays)
{
    TempWorkspace ws;
    const ToolResult result = bash(ToolContext(ws.root()), u"head -c 6000000 /dev/zero | tr '\\0' a; export X=1"_s);
    EXPECT_TRUE(result.modelFacingText.endsWith(u"aaa\n[exit 0]"_s));
    EXPECT_LE(result.modelFacingText.toUtf8().size(), BashTool::kOutputCap + 20);
    EXPECT_TRUE(result.modelFacingText.contains(u"omitted 4940000 of 5000000 bytes"_s));
}

TEST(BashTool, TimeOutIsRecoverableAndEndsTheCommand)
{
    TempWorkspace ws;
    const QString pidFile = ws.path(u"bg.pid"_s);
    const ToolResult result
        = bash(ToolContext(ws.root()), u"trap '' TERM; sleep 100 & echo $! > bg.pid; print started; sleep 100"_s, 0);
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.isRecoverableError);
    EXPECT_TRUE(result.modelFacingText.startsWith(u"started\n\n[stderr]\n\n[pellox: command exceeded 1s timeout — "
                                                  u"terminated]\n[note] the command may have been healthy but slow"_s))
        << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.endsWith(u"(seconds, up to 600) rather than switching approach.\n[exit -1]"_s));
    const pid_t background = pid_t(ws.read(u"bg.pid"_s).trimmed().toInt());
    ASSERT_GT(background, 0);
    EXPECT_TRUE(eventually([&] { return ::kill(background, 0) != 0; }, std::chrono::seconds(10)));
}

TEST(BashTool, StopReachesTheCommand)
{
    TempWorkspace ws;
    ToolContext context(ws.root(), {.cancel = CancelToken()});
    // Stop once the command has printed, however long it took to get there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(ws.path(u"started"_s)))
            context.cancel.cancel();
    });
    poll.start(20);
    const ToolResult result = bash(context, u"print started; : > started; sleep 100; export X=1"_s);
    EXPECT_EQ(result.modelFacingText, u"started\n\n[exit -1]"_s);
    EXPECT_TRUE(result.isError);
}

TEST(BashTool, BackendKeysAreNotHandedOn)
{
    TempWorkspace ws;
    qputenv("OPENAI_API_KEY", "sk-secret");
    qputenv("PELLOX_BASH_PROBE", "visible");
    const QString command = u"printenv OPENAI_API_KEY; printenv PELLOX_BASH_PROBE; export X=1"_s;
    ASSERT_FALSE(BashSafety::isReadOnly(command));
    const ToolResult result = bash(ToolContext(ws.root(), {.extraEnv = {{u"ANTHROPIC_API_KEY"_s, u"sk-other"_s}}}),
                                   command + u"; printenv ANTHROPIC_API_KEY"_s);
    qunsetenv("OPENAI_API_KEY");
    qunsetenv("PELLOX_BASH_PROBE");
    EXPECT_FALSE(result.modelFacingText.contains(u"sk-"_s)) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"visible"_s));
}

TEST(BashTool, OutputPassesThroughTheTurnsRedactor)
{
    TempWorkspace ws;
    const QString command = u"echo \"db=$PELLOX_PROBE_PASSWORD\"; echo \"err $PELLOX_PROBE_PASSWORD\" >&2; exit 3"_s;
    const ToolContext context(ws.root(), {.extraEnv = {{u"PELLOX_PROBE_PASSWORD"_s, u"hunter2-secret"_s}},
                                          .redactOutput = [](const QString &text) {
                                              return QString(text).replace(u"hunter2-secret"_s, u"[hidden]"_s);
                                          }});
    const ToolResult result = bash(context, command);
    EXPECT_FALSE(result.modelFacingText.contains(u"hunter2"_s)) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"db=[hidden]"_s));
    EXPECT_TRUE(result.modelFacingText.contains(u"err [hidden]"_s));
    EXPECT_TRUE(result.modelFacingText.endsWith(u"[exit 3]"_s));
}

TEST(BashTool, SafetyFollowsTheClassifier)
{
    BashTool tool;
    EXPECT_EQ(tool.safety(callArguments(u"rm -rf build"_s)), SafetyClass::gated);
    EXPECT_EQ(tool.safety(u"not json"_s), SafetyClass::gated);
    EXPECT_EQ(tool.safety(callArguments(QString())), SafetyClass::gated);
    EXPECT_EQ(tool.safety(callArguments(u"ls -la"_s)),
              BashTool::readOnlySandboxAvailable() ? SafetyClass::auto_ : SafetyClass::gated);
}

// What runs without asking runs where it can change nothing: not the
// workspace, not git's folder, not the network; only a private /tmp.
TEST(BashTool, ReadOnlyCommandsRunInTheReadOnlySandbox)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here: read-only commands ask instead";
    TempWorkspace ws;
    ws.write(u"data.txt"_s, "b\na\n");
    ws.write(u".git/config"_s, "[core]\n");
    const ToolContext context(ws.root());
    const SandboxProfile profile = BashTool::readOnlyProfile(context);
    EXPECT_FALSE(profile.allowsNetwork);
    EXPECT_TRUE(profile.writableRoots.isEmpty());

    const auto inSandbox = [&](const QString &script) {
        return runTask(Subprocess::run(u"/bin/zsh"_s, {u"-c"_s, script}, ws.root(),
                                       {.sandbox = profile, .extraEnv = BashTool::readOnlyGitEnvironment()}),
                       std::chrono::seconds(60));
    };
    const auto write = inSandbox(u"print x > data.txt"_s);
    EXPECT_NE(write.exitCode, 0);
    EXPECT_TRUE(write.standardError.contains(u"read-only file system"_s, Qt::CaseInsensitive)) << write.standardError.toStdString();
    EXPECT_EQ(ws.read(u"data.txt"_s), "b\na\n");
    EXPECT_NE(inSandbox(u"print x >> .git/config"_s).exitCode, 0);
    EXPECT_EQ(ws.read(u".git/config"_s), "[core]\n");

    const QString marker = u"/tmp/pellox-scratch-probe-%1"_s.arg(::getpid());
    const auto scratch = inSandbox(u"sort data.txt > %1 && cat %1"_s.arg(marker));
    EXPECT_EQ(scratch.standardOutput, u"a\nb\n"_s) << scratch.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    // Only the loopback interface: the network is off.
    EXPECT_EQ(inSandbox(u"awk 'NR>2{print $1}' /proc/net/dev"_s).standardOutput, u"lo:\n"_s);
    EXPECT_EQ(inSandbox(u"printenv GIT_CONFIG_VALUE_1 GIT_OPTIONAL_LOCKS"_s).standardOutput, u"/dev/null\n0\n"_s);

    // Through the tool, a line the classifier accepts takes that road.
    ASSERT_TRUE(BashSafety::isReadOnly(u"printenv GIT_PAGER"_s));
    EXPECT_EQ(bash(context, u"printenv GIT_PAGER"_s).modelFacingText, u"cat\n\n[exit 0]"_s);
}

// What runs without asking cannot take the machine's memory or disk: the
// read-only sandbox bounds data size and its private /tmp. (The process count
// is bounded too; root is exempt from it, so the Sandbox tests show it as an
// unprivileged user.)
TEST(BashTool, ReadOnlyCommandsAreBounded)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here: read-only commands ask instead";
    TempWorkspace ws;
    const ToolContext context(ws.root());
    ASSERT_TRUE(BashSafety::isReadOnly(u"sort /dev/zero"_s));
    const ToolResult sorted = bash(context, u"sort /dev/zero"_s, 30);
    EXPECT_TRUE(sorted.isError);
    EXPECT_FALSE(sorted.isRecoverableError) << "ended by its time-out, not by a bound: "
                                            << sorted.modelFacingText.toStdString();

    const SandboxProfile profile = BashTool::readOnlyProfile(context);
    const auto inSandbox = [&](const QString &script) {
        return runTask(Subprocess::run(u"/bin/sh"_s, {u"-c"_s, script}, ws.root(), {.timeoutSeconds = 30, .sandbox = profile}),
                       std::chrono::seconds(60));
    };
    EXPECT_NE(inSandbox(u"/usr/bin/python3 -c 'bytearray(10**9)'"_s).exitCode, 0);
    EXPECT_EQ(inSandbox(u"/usr/bin/python3 -c 'bytearray(10**8)'"_s).exitCode, 0);
    if (Seatbelt::canSizeTemporaryFolders()) {
        EXPECT_NE(inSandbox(u"head -c 300000000 /dev/zero > /tmp/fill"_s).exitCode, 0);
        EXPECT_EQ(inSandbox(u"head -c 50000000 /dev/zero > /tmp/fill"_s).exitCode, 0);
    }
}

// Lines the classifier lets through without asking, run through the tool with
// the session's sandbox off: they cannot read private folders, see no process
// outside their sandbox, and the signing program the repository's own
// configuration names (git log runs gpg.program for signed commits when
// log.showSignature is set) does not run at all.
TEST(BashTool, ReadOnlyCommandsSeeNoSecretsNoProcessesAndContainRepositoryPrograms)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here: read-only commands ask instead";
    TempWorkspace ws;
    // The home folder lies inside the workspace, which the sandbox reads, so
    // only the masking of its private folders keeps the key out of reach.
    const QString home = ws.mkdir(u"home"_s);
    const QByteArray key = "-----BEGIN PELLOX TEST KEY-----";
    ws.write(u"home/.ssh/id_ed25519"_s, key);
    const ScopedEnv homeVariable("HOME", home.toUtf8());

    // A stand-in for gpg: notes that it ran, signs anything, and vouches for every signature.
    const QString marker = ws.path(u"program-ran"_s);
    const QString gpg = ws.write(u"gpg.sh"_s, "#!/bin/sh\necho ran >> '" + marker.toUtf8() + "'\n"
                                              "case \"$*\" in\n"
                                              "*-bsau*) cat >/dev/null; echo '[GNUPG:] SIG_CREATED D 1 8 00 1 X' >&2;"
                                              " printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nx\\n-----END PGP SIGNATURE-----\\n';;\n"
                                              "*) echo '[GNUPG:] GOODSIG 1 pellox' >&2;;\nesac\n");
    QFile::setPermissions(gpg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ws.write(u"notes.txt"_s, "alpha\n");
    const auto git = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(ws.root());
        process.start(u"git"_s, arguments);
        process.waitForFinished(30'000);
        return process.exitCode();
    };
    ASSERT_EQ(git({u"init"_s, u"-q"_s}), 0);
    ASSERT_EQ(git({u"add"_s, u"notes.txt"_s}), 0);
    ASSERT_EQ(git({u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@t"_s, u"-c"_s, u"user.signingkey=t"_s, u"-c"_s,
                   u"gpg.program="_s + gpg, u"commit"_s, u"-qS"_s, u"-m"_s, u"signed"_s}),
              0);
    ASSERT_EQ(git({u"config"_s, u"gpg.program"_s, gpg}), 0);
    ASSERT_EQ(git({u"config"_s, u"log.showSignature"_s, u"true"_s}), 0);
    ASSERT_TRUE(QFile::remove(marker)) << "the stand-in did not sign";

    const ToolContext context(ws.root());
    const QList<QString> commands{u"cat "_s + home + u"/.ssh/id_ed25519"_s, u"ps -e -o comm="_s,
                                  u"git log --oneline"_s};
    for (const QString &command : commands)
        ASSERT_TRUE(BashSafety::isReadOnly(command)) << command.toStdString();

    EXPECT_FALSE(bash(context, commands[0]).modelFacingText.contains(QString::fromUtf8(key)));
    const QString processes = bash(context, commands[1]).modelFacingText;
    EXPECT_TRUE(processes.contains(u"ps"_s)) << processes.toStdString();
    EXPECT_FALSE(processes.contains(QCoreApplication::applicationName())) << processes.toStdString();
    const QString log = bash(context, commands[2]).modelFacingText;
    EXPECT_TRUE(log.contains(u"signed"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"GOODSIG"_s)) << "the repository's signing program ran: " << log.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << log.toStdString();
}

// Lines that print changes are read-only without turning the repository's
// diff programs off: those run, but inside the read-only sandbox, where they
// can change nothing.
TEST(BashTool, RepositoryDiffProgramsRunContained)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here: read-only commands ask instead";
    TempWorkspace ws;
    const QString marker = ws.path(u"program-ran"_s);
    const QString hook = test::writeScript(ws, u"hook.sh"_s, "echo HOOK-RAN\necho ran >> '" + marker.toUtf8()
                                                                  + "'\ncat \"$1\" 2>/dev/null\nexit 0\n");
    ws.write(u"a.txt"_s, "one\n");
    ws.write(u".gitattributes"_s, "*.txt diff=trap\n");
    const QStringList identity{u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@t"_s};
    test::git(ws.root(), {u"init"_s, u"-q"_s});
    test::git(ws.root(), {u"add"_s, u"."_s});
    test::git(ws.root(), identity + QStringList{u"commit"_s, u"-qm"_s, u"first"_s});
    ws.write(u"a.txt"_s, "one\ntwo\n");
    test::git(ws.root(), identity + QStringList{u"commit"_s, u"-qam"_s, u"second"_s});
    ws.write(u"a.txt"_s, "changed\n");
    for (const QString &key : {u"diff.external"_s, u"diff.trap.textconv"_s, u"diff.trap.command"_s})
        test::git(ws.root(), {u"config"_s, key, hook});

    const ToolContext context(ws.root());
    const QStringList lines{u"git diff"_s, u"git show HEAD"_s, u"git log -p -n 1"_s, u"git log -S two --oneline"_s,
                            u"git log -Gtwo --oneline"_s, u"git blame a.txt"_s, u"git whatchanged -p -n 1"_s};
    bool anyRan = false;
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(BashSafety::isReadOnly(line));
        EXPECT_EQ(BashTool().safety(callArguments(line)), SafetyClass::auto_);
        const QString output = bash(context, line).modelFacingText;
        anyRan = anyRan || output.contains(u"HOOK-RAN"_s);
        EXPECT_FALSE(QFile::exists(marker)) << output.toStdString();
        EXPECT_EQ(ws.read(u"a.txt"_s), "changed\n");
    }
    EXPECT_TRUE(anyRan) << "the repository's diff program never ran, so this shows nothing";
}

TEST(BashTool, SandboxNoteOnlyWhenSandboxed)
{
    TempWorkspace ws;
    const QString command = u"print -r -- 'touch: /usr/x: Read-only file system' >&2; exit 1; export X=1"_s;
    const ToolResult plain = bash(ToolContext(ws.root()), command);
    EXPECT_FALSE(plain.modelFacingText.contains(u"[note]"_s));
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here";
    const ToolResult sandboxed = bash(ToolContext(ws.root(), {.sandboxProfile = Seatbelt::profile(ws.root())}),
                                      u"export X=1; touch /usr/pellox-probe"_s);
    EXPECT_TRUE(sandboxed.isError);
    EXPECT_TRUE(sandboxed.modelFacingText.contains(u"\n[exit 1]\n[note] pellox's sandbox confines bash to the workspace"_s))
        << sandboxed.modelFacingText.toStdString();
    EXPECT_TRUE(sandboxed.modelFacingText.contains(u"git writes"_s));
}

TEST(BashTool, AppleEventsDenialNeedsOsascript)
{
    EXPECT_TRUE(BashTool::isOsascriptAppleEventsDenial(u"osascript -e x"_s, u"execution error: Not authorized (-1743)"_s));
    EXPECT_FALSE(BashTool::isOsascriptAppleEventsDenial(u"echo x"_s, u"(-1743)"_s));
}

// What a command can read of the home folder and of the application's data,
// in the session's sandbox and in the read-only one: what is hidden reads as
// absent, and what developer tools read (git's settings, a toolchain in the
// home folder, the Python environment) is there. The data folder in the home
// folder and outside it; the user's folders named by the user-dirs file.
TEST(BashTool, HiddenPathsReadAsAbsentInBothSandboxes)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here";
    for (const bool dataOutsideHome : {false, true}) {
        SCOPED_TRACE(dataOutsideHome ? "the data folder outside the home folder" : "the data folder in the home folder");
        // Beside the test binary: the sandbox's /tmp is never the host's, so a
        // home folder in the temporary folder would be out of sight anyway.
        QTemporaryDir scratch(QCoreApplication::applicationDirPath() + u"/home-scratch-XXXXXX"_s);
        ASSERT_TRUE(scratch.isValid());
        const QString root = QFileInfo(scratch.path()).canonicalFilePath();
        const QString home = root + u"/home"_s;
        const QString data = dataOutsideHome ? root + u"/data"_s : home + u"/.local/share"_s;
        const ScopedEnv homeEnv("HOME", QFile::encodeName(home));
        const ScopedEnv dataEnv("XDG_DATA_HOME", dataOutsideHome ? QFile::encodeName(data) : QByteArray());
        const ScopedEnv configEnv("XDG_CONFIG_HOME", QByteArray());
        const ScopedEnv cacheEnv("XDG_CACHE_HOME", QByteArray());
        const auto put = [](const QString &path, const QByteArray &contents) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write(contents);
        };
        put(home + u"/.config/user-dirs.dirs"_s,
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"" + QFile::encodeName(root) + "/Musik\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/\"\n");
        const QString venv = KernelEnv::venvDirectory();
        put(venv + u"/bin/python3"_s, "#!/bin/sh\n");
        QFile::setPermissions(venv + u"/bin/python3"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString project = home + u"/proj"_s;
        put(project + u"/README"_s, "readme");

        const struct {
            QString path;
            QByteArray contents;
            bool readable;
        } shapes[] = {
            {data + u"/pellox/browser/sessions/github.com.json"_s, "saved login cookie", false},
            {data + u"/pellox/sessions/other-project.json"_s, "another project's session", false},
            {data + u"/pellox/browser-profile/ABC/Cookies"_s, "visible browser's cookies", false},
            {home + u"/.config/pellox/pellox.conf"_s, "settings", false},
            {home + u"/.config/git/credentials"_s, "https://user:token@example.com", false},
            {home + u"/.pgpass"_s, "db:5432:*:user:secret", false},
            {home + u"/.zsh_history"_s, "export TOKEN=secret", false},
            {home + u"/.bashrc"_s, "export API_KEY=secret", false},
            {home + u"/.someagent/credentials.json"_s, "{\"token\": \"secret\"}", false},
            {home + u"/Dokumente/steuer.txt"_s, "Steuer", false},
            {root + u"/Musik/song.txt"_s, "a user folder outside the home folder", false},
            {home + u"/.cache/pre-commit/hook.py"_s, "the host's cache", false},
            {home + u"/.gitconfig"_s, "[user]\n\tname = Dev\n", true},
            {home + u"/.config/git/config"_s, "[core]\n\tautocrlf = false\n", true},
            {home + u"/.local/bin/devtool"_s, "a toolchain", true},
            {venv + u"/lib/marker"_s, "the Python environment", true},
            {project + u"/notes.txt"_s, "the workspace", true},
        };
        for (const auto &shape : shapes)
            put(shape.path, shape.contents);

        const ToolContext context(project);
        const SandboxProfile session = Seatbelt::profile(project, {.venv = venv, .allowNetwork = false});
        const SandboxProfile readOnly = BashTool::readOnlyProfile(context);
        for (const auto &[name, profile] : {std::pair{"session", session}, std::pair{"read-only", readOnly}}) {
            SCOPED_TRACE(name);
            for (const auto &shape : shapes) {
                SCOPED_TRACE(shape.path.toStdString());
                const auto run = runTask(Subprocess::run(u"/bin/sh"_s, {u"-c"_s, u"cat \"$1\""_s, u"sh"_s, shape.path},
                                                         project, {.timeoutSeconds = 30, .sandbox = profile}),
                                         std::chrono::seconds(60));
                if (shape.readable) {
                    EXPECT_EQ(run.standardOutput.toUtf8(), shape.contents) << run.standardError.toStdString();
                } else {
                    EXPECT_NE(run.exitCode, 0);
                    EXPECT_TRUE(run.standardError.contains(u"No such file or directory"_s))
                        << "not absent: " << run.standardOutput.toStdString() << run.standardError.toStdString();
                }
            }
        }

        // The session's commands write the Python environment and a cache of
        // their own, never the host's cache, from which unsandboxed tools run.
        const auto written = runTask(
            Subprocess::run(u"/bin/sh"_s,
                            {u"-c"_s, u"echo planted > \"$1/lib/planted.pth\" && mkdir -p \"$HOME/.cache/pip\" && "
                                      u"echo planted > \"$HOME/.cache/pip/hook.py\""_s,
                             u"sh"_s, venv},
                            project, {.timeoutSeconds = 30, .sandbox = session}),
            std::chrono::seconds(60));
        EXPECT_EQ(written.exitCode, 0) << written.standardError.toStdString();
        EXPECT_TRUE(QFileInfo::exists(venv + u"/lib/planted.pth"_s));
        EXPECT_FALSE(QFileInfo::exists(home + u"/.cache/pip/hook.py"_s)) << "written into the host's cache";
        EXPECT_TRUE(QFileInfo::exists(Seatbelt::sandboxCacheFolder() + u"/pip/hook.py"_s));
    }
}

// Everyday development still runs in both sandboxes, within their bounds and
// as an unprivileged user (root is exempt from the process bound): git reads
// the user's settings, a compiler builds into /tmp, npm runs a script, Python
// imports pandas.
TEST(BashTool, EverydayCommandsRunInBothSandboxes)
{
    if (!BashTool::readOnlySandboxAvailable())
        GTEST_SKIP() << "no sandbox here";
    const char *const variable = "PELLOX_TEST_EVERYDAY_SCRATCH";
    const QString given = qEnvironmentVariable(variable);
    std::optional<QTemporaryDir> owned;
    if (given.isEmpty()) {
        if (::geteuid() == 0) {
            if (const auto skip = rerunAsNobody(variable, test::NobodyScratch{}))
                GTEST_SKIP() << *skip;
            return;
        }
        // Outside the temporary folders: the sandbox's /tmp is never the host's.
        owned = test::makeScratch(false);
        ASSERT_TRUE(owned) << test::noScratch(false);
    }
    const QString root = QFileInfo(given.isEmpty() ? owned->path() : given).canonicalFilePath();
    const QString home = root + u"/home"_s;
    const ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const ScopedEnv dataEnv("XDG_DATA_HOME", QByteArray());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", QByteArray());
    const ScopedEnv cacheEnv("XDG_CACHE_HOME", QByteArray());
    const ScopedEnv noSystem("GIT_CONFIG_NOSYSTEM", "1");
    const auto put = [](const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(contents);
    };
    put(home + u"/.gitconfig"_s, "[user]\n\tname = Everyday Dev\n\temail = dev@example.com\n[init]\n\tdefaultBranch = main\n");
    const QString project = home + u"/proj"_s;
    put(project + u"/main.c"_s, "#include <stdio.h>\nint main(void) { puts(\"built\"); return 0; }\n");
    put(project + u"/package.json"_s, R"({"name": "everyday", "version": "1.0.0", "scripts": {"hello": "node -e \"console.log(6 * 7)\""}})");
    for (const QStringList &arguments : {QStringList{u"init"_s, u"-q"_s}, QStringList{u"add"_s, u"-A"_s},
                                         QStringList{u"commit"_s, u"-qm"_s, u"first"_s}}) {
        QProcess git;
        git.setWorkingDirectory(project);
        git.start(u"git"_s, arguments);
        ASSERT_TRUE(git.waitForFinished(60'000));
        ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    }
    put(project + u"/main.c"_s, "#include <stdio.h>\nint main(void) { puts(\"built\"); return 0; }\n/* changed */\n");

    const ToolContext context(project);
    const SandboxProfile session = Seatbelt::profile(project, {.allowNetwork = false});
    const SandboxProfile readOnly = BashTool::readOnlyProfile(context);
    const struct {
        const char *name;
        QString script;
        QString output;
    } lines[] = {
        {"git status, diff and log",
         u"git status --porcelain && git diff --stat | tail -1 && git log --format='%an %s'"_s,
         u" M main.c\n 1 file changed, 1 insertion(+)\nEveryday Dev first\n"_s},
        {"a compiler", u"cc -o /tmp/main main.c && /tmp/main"_s, u"built\n"_s},
        {"npm run", u"npm run --silent hello"_s, u"42\n"_s},
        {"python with pandas", u"/usr/bin/python3 -c 'import pandas; print(pandas.DataFrame({\"a\": [1, 2]}).a.sum())'"_s,
         u"3\n"_s},
    };
    for (const auto &[name, profile, gitEnvironment] :
         {std::tuple{"session", session, QMap<QString, QString>{}},
          std::tuple{"read-only", readOnly, BashTool::readOnlyGitEnvironment()}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(profile.bounds.has_value());
        for (const auto &line : lines) {
            SCOPED_TRACE(line.name);
            const auto run = runTask(Subprocess::run(u"/bin/zsh"_s, {u"-c"_s, line.script}, project,
                                                     {.timeoutSeconds = 120, .sandbox = profile,
                                                      .extraEnv = gitEnvironment}),
                                     std::chrono::seconds(180));
            EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
            EXPECT_EQ(run.standardOutput, line.output) << run.standardError.toStdString();
        }
    }
}
