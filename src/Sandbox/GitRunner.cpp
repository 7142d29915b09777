#include "Sandbox/GitRunner.h"

#include "Support/ChildProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString runErrorDescription(GitRunner::RunError::Kind kind, const QString &payload)
{
    switch (kind) {
    case GitRunner::RunError::Kind::spawn:
        return u"spawn: "_s + payload;
    case GitRunner::RunError::Kind::timedOut:
        return u"timed out: "_s + payload;
    case GitRunner::RunError::Kind::nonZero:
        break;
    }
    return payload;
}

// Where the subcommand stands in a git argument list: after the global
// options and their values (-C folder, -c key=value); -1 when there is none.
qsizetype subcommandIndex(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"-C" || argument == u"-c" || argument == u"--git-dir" || argument == u"--work-tree") {
            ++i;
            continue;
        }
        if (!argument.startsWith(u'-'))
            return i;
    }
    return -1;
}

// A repository's own configuration (its config, config.worktree and what they
// include) may have been written by a sandboxed command: a repository made
// inside the sandbox, a nested one, a .git that appeared after the sandbox's
// rules were made. Of what it says, what would run a program in the commands
// the application runs is overridden on the command line with what the user's
// own configuration says, or else with a value that runs nothing. git-lfs's
// standard filter is kept: without it, raw files would be committed in place
// of their pointers.
struct ConfigEntry {
    QString scope;
    QString key; // lower-case, as git lists it (subsections keep their case)
    QString value;
};

QList<ConfigEntry> parseConfigListing(const QByteArray &listing)
{
    // --show-scope -z: "scope\0key\nvalue\0" per entry.
    QList<ConfigEntry> entries;
    const QList<QByteArray> fields = listing.split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray &pair = fields.at(i + 1);
        const qsizetype newline = pair.indexOf('\n');
        entries.append({QString::fromUtf8(fields.at(i)), QString::fromUtf8(newline < 0 ? pair : pair.left(newline)),
                        newline < 0 ? QString() : QString::fromUtf8(pair.mid(newline + 1))});
    }
    return entries;
}

// Subcommands that read refs, objects or settings only: no filter, driver,
// hook, helper or transport runs in them, so the repository's settings need
// no reading first.
bool runsNoProgram(const QStringList &arguments, qsizetype at)
{
    static const QSet<QString> readers{
        u"rev-parse"_s, u"for-each-ref"_s, u"rev-list"_s, u"symbolic-ref"_s, u"show-ref"_s, u"check-ref-format"_s,
        u"config"_s,    u"merge-base"_s,   u"cat-file"_s, u"ls-tree"_s,      u"branch"_s,
    };
    const QString subcommand = arguments.at(at);
    if (readers.contains(subcommand))
        return true;
    const QString next = arguments.value(at + 1);
    return (subcommand == u"remote" && next == u"get-url") || (subcommand == u"worktree" && next == u"list");
}

bool isRepositoryScope(const QString &scope)
{
    return scope == u"local" || scope == u"worktree";
}

// The value that runs nothing for a key that names a program, or none when
// the key names none.
std::optional<QString> inertValue(const QString &key)
{
    const QString lower = key.toLower();
    const QString section = lower.section(u'.', 0, 0);
    const QString name = lower.section(u'.', -1);
    const bool hasSubsection = lower.count(u'.') >= 2;
    if (section == u"filter" && hasSubsection) {
        if (name == u"clean" || name == u"smudge" || name == u"process")
            return QString(); // an empty command is no filter
        if (name == u"required")
            return u"false"_s;
    }
    if (section == u"diff" && name == u"textconv")
        return u"cat"_s;
    if (section == u"merge" && hasSubsection && name == u"driver")
        return u"false"_s;
    if (section == u"core") {
        if (name == u"fsmonitor")
            return u"false"_s;
        if (name == u"hookspath")
            return u"/dev/null"_s;
        if (name == u"sshcommand")
            return u"ssh"_s;
        if (name == u"pager")
            return u"cat"_s;
        if (name == u"editor" || name == u"askpass" || name == u"gitproxy" || name == u"alternaterefscommand")
            return name == u"editor" ? u"false"_s : QString();
    }
    if (section == u"sequence" && name == u"editor")
        return u"false"_s;
    if (section == u"gpg" && name == u"program")
        return u"/bin/false"_s;
    if (section == u"gpg" && name == u"defaultkeycommand")
        return QString();
    if (section == u"credential" && name == u"helper")
        return QString(); // an empty helper clears the list
    if (section == u"remote" && hasSubsection && name == u"uploadpack")
        return u"git-upload-pack"_s;
    if (section == u"remote" && hasSubsection && name == u"receivepack")
        return u"git-receive-pack"_s;
    if (section == u"submodule" && hasSubsection && name == u"update")
        return u"none"_s;
    if (section == u"interactive" && name == u"difffilter")
        return QString();
    if (section == u"protocol" && name == u"allow")
        return u"never"_s;
    return std::nullopt;
}

bool isLfsStandardFilter(const ConfigEntry &entry)
{
    static const QMap<QString, QString> standard{
        {u"filter.lfs.clean"_s, u"git-lfs clean -- %f"_s},
        {u"filter.lfs.smudge"_s, u"git-lfs smudge -- %f"_s},
        {u"filter.lfs.process"_s, u"git-lfs filter-process"_s},
        {u"filter.lfs.required"_s, u"true"_s},
    };
    return standard.value(entry.key) == entry.value;
}

bool isGitDirectory(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo(dir.filePath(u"HEAD"_s)).isFile() && QFileInfo(dir.filePath(u"objects"_s)).isDir()
        && QFileInfo(dir.filePath(u"refs"_s)).isDir();
}

// The folder a git call in `folder` works in, after the leading options'
// -C; none when those name the repository themselves.
std::optional<QString> callFolder(const QString &folder, const QStringList &leading)
{
    QString at = folder;
    for (qsizetype i = 0; i < leading.size(); ++i) {
        const QString &option = leading.at(i);
        if (option == u"--git-dir" || option == u"--work-tree" || option.startsWith(u"--git-dir=")
            || option.startsWith(u"--work-tree="))
            return std::nullopt;
        if (option == u"-C" && i + 1 < leading.size()) {
            const QString next = leading.at(++i);
            if (!next.isEmpty())
                at = QDir(at).filePath(next);
        }
    }
    return at;
}

} // namespace

std::optional<QString> GitRunner::discoveredWorkTree(const QString &folder)
{
    // As git finds its repository: the first folder up from here that holds a
    // ".git" (a folder, or the file of a linked worktree or a submodule), on
    // the real path. Inside a git folder or a bare repository there is none.
    QString at = QFileInfo(folder).canonicalFilePath();
    if (at.isEmpty())
        return std::nullopt;
    for (QDir dir(at);;) {
        const QFileInfo dotGit(dir.filePath(u".git"_s));
        if ((dotGit.isDir() && isGitDirectory(dotGit.filePath())) || dotGit.isFile())
            return dir.path();
        if (isGitDirectory(dir.path()) || !dir.cdUp())
            return std::nullopt;
    }
}

std::optional<QString> GitRunner::usersHooksFolder(const QByteArray &listing, const QString &workTree)
{
    // The user's own setting: their system or global file, or the
    // application's own environment; never the repository's.
    std::optional<QString> own;
    for (const ConfigEntry &entry : parseConfigListing(listing)) {
        if (entry.key == u"core.hookspath" && !isRepositoryScope(entry.scope))
            own = entry.value;
    }
    if (!own || own->isEmpty())
        return std::nullopt;
    QString path = *own;
    if (path == u"~" || path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    // A relative folder is read from the top of the work tree: it, and any
    // folder inside the work tree, is one a sandboxed command can write.
    if (QDir::isRelativePath(path))
        return std::nullopt;
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString top = workTree.isEmpty() ? QString() : QFileInfo(workTree).canonicalFilePath();
    if (!top.isEmpty() && !real.isEmpty() && (real == top || real.startsWith(top + u'/')))
        return std::nullopt;
    return path;
}

GitRunner::ConfigOverrides GitRunner::repositoryConfigOverrides(const QByteArray &listing)
{
    const QList<ConfigEntry> entries = parseConfigListing(listing);
    ConfigOverrides overrides;
    QSet<QString> done;
    for (const ConfigEntry &entry : entries) {
        if (!isRepositoryScope(entry.scope) || done.contains(entry.key) || isLfsStandardFilter(entry))
            continue;
        const std::optional<QString> inert = inertValue(entry.key);
        if (!inert)
            continue;
        done.insert(entry.key);
        // What the user's own configuration says, in its order (a helper
        // list is cleared first, then filled again).
        QStringList own;
        for (const ConfigEntry &other : entries) {
            if (other.key == entry.key && !isRepositoryScope(other.scope))
                own << other.value;
        }
        const bool isList = entry.key.section(u'.', -1) == u"helper";
        if (own.isEmpty() || isList)
            overrides.append({entry.key, *inert});
        if (isList) {
            for (const QString &value : std::as_const(own))
                overrides.append({entry.key, value});
        } else if (!own.isEmpty()) {
            overrides.append({entry.key, own.last()});
        }
    }
    return overrides;
}

namespace {

// The tool's name as part of a temporary file's name.
QString fileTag(QString executable)
{
    return executable.replace(u'/', u'_');
}

} // namespace

GitRunner::RunError::RunError(Kind kind, QString payload)
    : Error(runErrorDescription(kind, payload))
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

GitRunner::GitRunner(QString cwd)
    : m_cwd(std::move(cwd))
{
}

GitRunner::GitRunner(QString cwd, Options options)
    : m_cwd(std::move(cwd))
    , m_options(std::move(options))
{
}

QString GitRunner::augmentedPath(const QStringList &prefix, const QString &inherited)
{
    // Homebrew's folder of the original platform has no counterpart here.
    QStringList entries = prefix;
    entries << u"/usr/local/bin"_s << u"/usr/bin"_s << u"/bin"_s;
    entries << inherited.split(u':', Qt::SkipEmptyParts);
    QStringList path;
    QSet<QString> seen;
    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        path << entry;
    }
    return path.join(u':');
}

QProcessEnvironment GitRunner::childEnvironment(const QStringList &searchPathPrefix)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, augmentedPath(searchPathPrefix, environment.value(u"PATH"_s)));
    if (!environment.contains(u"HOME"_s))
        environment.insert(u"HOME"_s, QDir::homePath());
    // A credential prompt would wait for input nobody gives: fail instead.
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    return environment;
}

QStringList GitRunner::withoutSubmodulesOrExternalDiffs(QStringList arguments)
{
    const qsizetype at = subcommandIndex(arguments);
    if (at < 0)
        return arguments;
    const QString subcommand = arguments.at(at);
    if (subcommand == u"status" || subcommand == u"diff")
        arguments.insert(at + 1, u"--ignore-submodules=all"_s);
    if (subcommand == u"diff" || subcommand == u"show" || subcommand == u"log")
        arguments.insert(at + 1, u"--no-ext-diff"_s);
    return arguments;
}

QStringList GitRunner::excludingNestedRepositories(QStringList arguments, const QByteArray &untracked)
{
    const qsizetype at = subcommandIndex(arguments);
    if (at < 0 || arguments.at(at) != u"add")
        return arguments;
    // Untracked entries that end in "/" are repositories of their own.
    QStringList excluded;
    for (const QByteArray &entry : untracked.split('\0')) {
        if (entry.endsWith('/'))
            excluded << u":(exclude,top,literal)"_s + QString::fromUtf8(entry.chopped(1));
    }
    if (excluded.isEmpty())
        return arguments;
    const QStringList rest = arguments.mid(at + 1);
    if (rest.contains(u"--"_s))
        return arguments + excluded;
    // Only options: the whole tree, less the nested repositories. With
    // pathspecs of its own, the call names what it adds.
    if (std::all_of(rest.cbegin(), rest.cend(), [](const QString &a) { return a.startsWith(u'-'); }))
        return arguments + QStringList{u"--"_s, u":/"_s} + excluded;
    return arguments;
}

QCoro::Task<GitRunner::Result> GitRunner::capture(QStringList arguments, QString executable,
                                                  std::chrono::milliseconds timeout) const
{
    QStringList command{executable};
    ConfigOverrides overrides;
    if (executable == u"git") {
        // A repository set up from inside the sandbox must not get the
        // application to run its code or work elsewhere: no file-system
        // monitor, no hook of the repository's, never a nested repository's
        // settings, nothing the repository's own configuration names to run,
        // no work tree but the call's own.
        command << u"-c"_s << u"core.fsmonitor=false"_s;
        command << u"-c"_s << u"diff.ignoreSubmodules=all"_s << u"-c"_s << u"status.submoduleSummary=false"_s
                << u"-c"_s << u"submodule.recurse=false"_s;
        qsizetype at = subcommandIndex(arguments);
        // The work tree is the folder the call was made in, whatever a
        // core.worktree or core.bare in the repository's own configuration
        // says: it would move the call's reads and writes to another folder.
        std::optional<QString> workTree;
        const QString subcommand = at < 0 ? QString() : arguments.at(at);
        const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        if (at >= 0 && subcommand != u"init" && subcommand != u"clone" && !inherited.contains(u"GIT_DIR"_s)
            && !inherited.contains(u"GIT_WORK_TREE"_s)) {
            if (const std::optional<QString> folder = callFolder(m_cwd, arguments.mid(0, at)))
                workTree = discoveredWorkTree(*folder);
        }
        if (workTree) {
            arguments.prepend(u"--work-tree="_s + *workTree);
            ++at;
        }
        const QStringList leading = at < 0 ? arguments : arguments.mid(0, at);
        QByteArray listing;
        if (at >= 0 && (!runsNoProgram(arguments, at) || m_options.hooks == Hooks::enabled)) {
            listing = co_await gitOutput(leading + commandLine(u"config"_s, u"--list"_s, u"--show-scope"_s, u"-z"_s));
            overrides = repositoryConfigOverrides(listing);
        }
        // Hooks are files in the repository (or a folder its configuration
        // names) that a sandboxed command may have written: none runs, but
        // for the user's own commit the hooks folder of the user's own
        // configuration. Last, so that it wins over the repository's value.
        std::optional<QString> hooks;
        if (m_options.hooks == Hooks::enabled)
            hooks = usersHooksFolder(listing, workTree.value_or(QString()));
        overrides.append({u"core.hookspath"_s, hooks.value_or(u"/dev/null"_s)});
        if (at >= 0 && arguments.at(at) == u"add") {
            const QByteArray untracked = co_await gitOutput(
                leading + commandLine(u"ls-files"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s), overrides);
            arguments = excludingNestedRepositories(arguments, untracked);
        }
        arguments = withoutSubmodulesOrExternalDiffs(arguments);
    }
    command << arguments;

    QProcessEnvironment environment = childEnvironment(m_options.searchPathPrefix);
    addConfigOverrides(environment, overrides);
    ProcessOptions options{
        .workingDirectory = m_cwd,
        .environment = environment,
        .timeout = std::max(timeout, std::chrono::milliseconds(0)),
        .outputCap = kOutputCap,
        .outputLimit = kOutputCap,
        // The null device rather than the application's own standard input: a
        // git or gh that reads input (a credential, a confirmation) fails at
        // once instead of waiting on an input nobody types into.
        .standardInput = {},
        .cancel = m_options.cancel,
        .outputFileTag = fileTag(executable),
    };
    ProcessOutcome outcome;
    try {
        outcome = co_await ChildProcess::run(u"/usr/bin/env"_s, command, std::move(options));
    } catch (const Error &) {
        co_return Result{.status = -1, .stderr = u"cannot create temp files"_s};
    }
    if (outcome.failedToStart)
        co_return Result{.status = -1, .stderr = QString::fromUtf8(outcome.standardError)};
    co_return Result{
        .status = outcome.exitCode,
        .stdout = QString::fromUtf8(outcome.standardOutput),
        .stderr = QString::fromUtf8(outcome.standardError),
        .timedOut = outcome.timedOut,
        .outputTooLarge = outcome.outputLimitExceeded || outcome.standardOutputSize > kOutputCap
            || outcome.standardErrorSize > kOutputCap,
    };
}

void GitRunner::addConfigOverrides(QProcessEnvironment &environment, const ConfigOverrides &overrides)
{
    // Through the environment rather than `-c`, which cannot carry a key with
    // "=" in it; the child's own git processes inherit them.
    bool ok = false;
    int count = environment.value(u"GIT_CONFIG_COUNT"_s).toInt(&ok);
    if (!ok || count < 0)
        count = 0;
    for (const auto &[key, value] : overrides) {
        environment.insert(u"GIT_CONFIG_KEY_%1"_s.arg(count), key);
        environment.insert(u"GIT_CONFIG_VALUE_%1"_s.arg(count), value);
        ++count;
    }
    if (!overrides.isEmpty())
        environment.insert(u"GIT_CONFIG_COUNT"_s, QString::number(count));
}

QCoro::Task<QByteArray> GitRunner::gitOutput(QStringList arguments, ConfigOverrides overrides) const
{
    // Reading the configuration and listing files run no program of the
    // repository's (no filter, hook or monitor).
    QProcessEnvironment environment = childEnvironment(m_options.searchPathPrefix);
    addConfigOverrides(environment, overrides);
    ProcessOptions options{
        .workingDirectory = m_cwd,
        .environment = environment,
        .timeout = std::chrono::seconds(30),
        .outputCap = kOutputCap,
        .outputLimit = kOutputCap,
        .standardInput = {}, // the null device, as for `capture`
        .cancel = m_options.cancel,
        .outputFileTag = u"git"_s,
    };
    const QStringList command = commandLine(u"git"_s, u"-c"_s, u"core.fsmonitor=false"_s) + arguments;
    try {
        const ProcessOutcome outcome = co_await ChildProcess::run(u"/usr/bin/env"_s, command, std::move(options));
        co_return outcome.exitCode == 0 ? outcome.standardOutput : QByteArray();
    } catch (const Error &) {
        co_return QByteArray();
    }
}

QCoro::Task<QString> GitRunner::run(QStringList arguments, QString executable, std::chrono::milliseconds timeout) const
{
    const Result result = co_await capture(arguments, executable, timeout);
    if (result.timedOut)
        throw RunError(RunError::Kind::timedOut, executable + u' ' + arguments.value(0));
    // Cut output passed on as if whole would be read as a wrong answer.
    if (result.outputTooLarge)
        throw RunError(RunError::Kind::nonZero, executable + u" output is larger than 16 MB"_s);
    if (result.status == 0)
        co_return result.stdout;
    throw RunError(RunError::Kind::nonZero, result.stderr.isEmpty() ? executable + u" failed"_s : result.stderr);
}

QCoro::Task<bool> GitRunner::isBranchName(QString name) const
{
    // git itself refuses a branch that begins with "-"; a name that does
    // would be taken as an option.
    if (name.isEmpty() || name.startsWith(u'-'))
        co_return false;
    const QStringList check{u"check-ref-format"_s, u"refs/heads/"_s + name};
    const Result result = co_await capture(check, u"git"_s, std::chrono::seconds(10));
    co_return result.succeeded();
}

} // namespace pellox
