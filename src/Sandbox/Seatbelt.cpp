#include "Sandbox/Seatbelt.h"

#include "Support/Error.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::Seatbelt {

namespace {

// Absolute, "." and ".." folded, symbolic links resolved, no trailing slash.
// A path whose links cannot be examined keeps its folded form.
QString normalized(const QString &path)
{
    QString absolute = QDir::cleanPath(path);
    if (!absolute.startsWith(u'/'))
        absolute = QDir::cleanPath(QDir::currentPath() + u'/' + absolute);
    const auto real = Paths::realPath(QFile::encodeName(absolute));
    QString result = real ? QFile::decodeName(*real) : absolute;
    while (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

QString homeFolder()
{
    return normalized(QDir::homePath());
}

// The path is `folder` or lies below it (both normalised).
bool isWithin(const QString &path, const QString &folder)
{
    if (folder == u"/"_s)
        return true;
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

int depthOf(const QString &path)
{
    return path == u"/"_s ? 0 : int(path.count(u'/'));
}

void appendOnce(QStringList &list, const QString &path)
{
    if (!path.isEmpty() && !list.contains(path))
        list << path;
}

// What is at a path, links followed (lstat on the normalised path, which has none left).
enum class Kind { missing, folder, other };

Kind kindOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Kind::missing;
    return S_ISDIR(info.st_mode) ? Kind::folder : Kind::other;
}

// Sorts an existing entry into the profile's unreadable folders or files by
// what it is; a missing one needs no hiding.
void addUnreadable(SandboxProfile &profile, const QString &path)
{
    const QString normal = normalized(path);
    switch (kindOf(normal)) {
    case Kind::missing:
        return;
    case Kind::folder:
        appendOnce(profile.unreadableFolders, normal);
        return;
    case Kind::other:
        appendOnce(profile.unreadableFiles, normal);
        return;
    }
}

std::optional<QString> readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A folder path taken as written when absolute, else against `base`, folded.
QString folderAgainst(const QString &value, const QString &base)
{
    return value.startsWith(u'/') ? value : QDir::cleanPath(base + u'/' + value);
}

// The socket files named by a D-Bus address ("unix:path=/run/user/1000/bus,guid=…;…").
// Abstract addresses name no file and cannot be hidden here.
QStringList busSocketPaths(const QString &address)
{
    QStringList paths;
    for (const QString &entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith(u"unix:"_s))
            continue;
        for (const QString &pair : entry.mid(5).split(u',', Qt::SkipEmptyParts)) {
            if (pair.startsWith(u"path="_s))
                paths << QUrl::fromPercentEncoding(pair.mid(5).toUtf8());
        }
    }
    return paths;
}

// The repository's `.git` that holds `workspace`: its own, or the nearest
// one above it, since a workspace may be a folder inside a checkout.
std::optional<QString> enclosingGitEntry(const QString &workspace)
{
    QString folder = workspace;
    while (true) {
        const QString candidate = folder == u"/"_s ? u"/.git"_s : folder + u"/.git"_s;
        if (kindOf(candidate) != Kind::missing)
            return candidate;
        if (folder == u"/"_s)
            return std::nullopt;
        folder = QFileInfo(folder).path();
    }
}

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else ~/.config.
QString configFolder()
{
    const QString given = qEnvironmentVariable("XDG_CONFIG_HOME");
    return given.startsWith(u'/') ? QDir::cleanPath(given) : homeFolder() + u"/.config"_s;
}

// The application's own folders that no command may read (its cache lies in
// the cache folder, which the sandbox's own stands in for).
QStringList applicationFolders()
{
    return {Paths::userDataDir(), configFolder() + u"/pellox"_s};
}

} // namespace

QString executable()
{
    return u"/usr/bin/bwrap"_s;
}

int defaultCDPPort()
{
    const QString value = qEnvironmentVariable("PELLOX_BROWSER_CDP_PORT");
    bool ok = false;
    const int port = value.toInt(&ok, 10);
    // toInt accepts surrounding white space, which the whole-value rule does not.
    if (!ok || value.trimmed() != value)
        return 9222;
    return port;
}

QString cacheFolder()
{
    const QString given = qEnvironmentVariable("XDG_CACHE_HOME");
    return given.startsWith(u'/') ? QDir::cleanPath(given) : homeFolder() + u"/.cache"_s;
}

QString sandboxCacheFolder()
{
    return cacheFolder() + u"/pellox/sandbox-cache"_s;
}

QStringList temporaryFolders()
{
    return {u"/tmp"_s, u"/var/tmp"_s};
}

QString sessionTemporaryFolder(const QString &sessionId)
{
    const QString folder = QDir::temp().filePath(u"pellox-session-"_s + sessionId);
    Paths::makePrivateFolder(folder);
    return folder;
}

bool canSizeTemporaryFolders()
{
    // The option's name is in the launcher's own table of options; reading it
    // there needs no process started.
    static const bool sizes = [] {
        QFile launcher(executable());
        return launcher.open(QIODevice::ReadOnly) && launcher.readAll().contains("--size");
    }();
    return sizes;
}

ResourceBounds readOnlyCommandBounds()
{
    constexpr qint64 mebibyte = 1024 * 1024;
    ResourceBounds bounds{.dataBytes = 512 * mebibyte, .processes = 256};
    if (canSizeTemporaryFolders())
        bounds.temporaryBytes = 256 * mebibyte;
    return bounds;
}

ResourceBounds commandBounds()
{
    // The session's /tmp is a host folder, which no tmpfs size bounds: the
    // file size bound holds each file there (and in the workspace) instead.
    ResourceBounds bounds{.dataBytes = kCommandDataBytes, .processes = kCommandProcesses,
                          .fileBytes = kCommandFileBytes};
    if (canSizeTemporaryFolders())
        bounds.temporaryBytes = kCommandTemporaryBytes;
    return bounds;
}

qint64 userProcessCount()
{
    qint64 count = 0;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.isEmpty() || !entry.at(0).isDigit())
            continue;
        struct stat info{};
        if (::stat(QFile::encodeName(u"/proc/"_s + entry).constData(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        const qsizetype threads
            = QDir(u"/proc/%1/task"_s.arg(entry)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        count += std::max<qsizetype>(threads, 1);
    }
    return count;
}

QStringList homeReadableEntries()
{
    // Only what holds no secret by its nature: a shell's start-up files are
    // left out (they often export tokens), and so are package managers'
    // settings files (.npmrc, pip.conf, Maven's settings.xml, Gradle's
    // properties), which hold registry tokens. Their download caches stay
    // readable, never writable, so that a build finds its dependencies.
    return {u".gitconfig"_s,
            u".config/git/config"_s,
            u".config/git/ignore"_s,
            u".config/git/attributes"_s,
            u".gitignore_global"_s,
            u".local/bin"_s,
            u".local/lib"_s,
            u".cargo/bin"_s,
            u".cargo/config.toml"_s,
            u".cargo/registry"_s,
            u".cargo/git"_s,
            u".rustup"_s,
            u"go/bin"_s,
            u"go/pkg/mod"_s,
            u".m2/repository"_s,
            u".gradle/caches"_s,
            u".gradle/wrapper"_s,
            u".npm/_cacache"_s,
            u".local/share/pnpm"_s,
            u".nuget/packages"_s,
            u".nvm"_s,
            u".volta"_s,
            u".bun/bin"_s,
            u".deno/bin"_s,
            u".pyenv"_s,
            u".local/share/uv/python"_s,
            u".ghcup/bin"_s,
            u"miniconda3"_s,
            u"anaconda3"_s};
}

QStringList privateHomeFolders()
{
    return {u"Documents"_s,
            u"Desktop"_s,
            u"Downloads"_s,
            u"Movies"_s,
            u"Videos"_s,
            u"Music"_s,
            u"Pictures"_s,
            u".ssh"_s,
            u".aws"_s,
            u".gnupg"_s,
            u".docker"_s,
            u".kube"_s,
            u".config/gcloud"_s,
            u".config/gh"_s,
            u".config/github-copilot"_s,
            u".config/op"_s,
            u".config/configstore"_s,
            u".local/share/keyrings"_s,
            u".password-store"_s,
            u".mozilla"_s,
            u".thunderbird"_s,
            u".config/google-chrome"_s,
            u".config/chromium"_s,
            u".config/BraveSoftware"_s};
}

QStringList userDirectories()
{
    // Lines such as XDG_DOCUMENTS_DIR="$HOME/Dokumente" (the format xdg-user-dirs writes).
    QFile file(configFolder() + u"/user-dirs.dirs"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(uR"re(^\s*XDG_[A-Z0-9_]+_DIR\s*=\s*"([^"]*)"\s*$)re"_s);
    const QString home = homeFolder();
    QStringList folders;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        QString value = match.captured(1);
        if (value == u"$HOME"_s || value.startsWith(u"$HOME/"_s))
            value = home + value.mid(5);
        else if (!value.startsWith(u'/'))
            continue;
        value = QDir::cleanPath(value);
        // An unset user folder is the home folder itself.
        if (value != home && value != u"/"_s)
            appendOnce(folders, value);
    }
    return folders;
}

QStringList credentialFiles()
{
    return {u".netrc"_s,          u".npmrc"_s,          u".pypirc"_s,         u".git-credentials"_s,
            u".config/git/credentials"_s, u".pgpass"_s, u".my.cnf"_s,         u".bash_history"_s,
            u".zsh_history"_s,    u".python_history"_s, u".psql_history"_s,   u".mysql_history"_s,
            u".node_repl_history"_s, u".lesshst"_s,     u".viminfo"_s};
}

QStringList gitWorktreePaths(const QString &workspace)
{
    const auto text = readTrimmed(workspace + u"/.git"_s);
    if (!text || !text->startsWith(u"gitdir:"_s))
        return {};
    const QString value = text->mid(7).trimmed();
    if (value.isEmpty())
        return {};
    const QString gitFolder = folderAgainst(value, workspace);
    const auto common = readTrimmed(gitFolder + u"/commondir"_s);
    const QString commonFolder = common && !common->isEmpty() ? folderAgainst(*common, gitFolder)
                                                              : QDir::cleanPath(gitFolder + u"/../.."_s);
    return {normalized(gitFolder), normalized(commonFolder)};
}

SandboxProfile profile(const QString &workspace, const ProfileOptions &options)
{
    const QString home = homeFolder();
    const QString root = normalized(workspace);
    SandboxProfile result{.allowsNetwork = options.allowNetwork, .cdpDebugPort = options.cdpDebugPort};

    appendOnce(result.writableRoots, root);
    if (options.venv)
        appendOnce(result.writableRoots, normalized(*options.venv));
    if (!options.temporaryFolder.isEmpty())
        result.temporaryFolder = normalized(options.temporaryFolder);
    result.bounds = commandBounds();

    // The host's cache folder holds code unsandboxed tools run (pip's,
    // pre-commit's): the sandbox writes a cache of its own in its place.
    const QString cache = normalized(cacheFolder());
    const QString ownCache = normalized(sandboxCacheFolder());
    try {
        Paths::makePrivateFolder(ownCache);
    } catch (const Error &) {
        // Bound only where it exists; the host's stays hidden either way.
    }
    if (kindOf(ownCache) == Kind::folder) {
        result.standInFolders.insert(cache, ownCache);
        // matplotlib writes its font cache into its configuration folder and,
        // with none writable, warns on every import.
        const QString plotConfig = ownCache + u"/matplotlib-config"_s;
        if (QDir().mkpath(plotConfig))
            result.standInFolders.insert(normalized(configFolder()) + u"/matplotlib"_s, plotConfig);
    }
    addUnreadable(result, cache);

    // Git runs unsandboxed on what lies here (hooks, config, fsmonitor, filters):
    // the sandbox may read it, never change it. Git writes go through the
    // application's own git runner.
    if (const auto gitEntry = enclosingGitEntry(root)) {
        appendOnce(result.readOnlyPaths, *gitEntry);
        for (const QString &path : gitWorktreePaths(QFileInfo(*gitEntry).path()))
            appendOnce(result.readOnlyPaths, path);
    }

    // The home folder is hidden but for what developer tools read, so that no
    // list of secrets has to be complete. The lists below still hold where
    // the workspace or an extra folder shows part of the home folder again.
    if (home != u"/"_s)
        addUnreadable(result, home);
    for (const QString &folder : privateHomeFolders())
        addUnreadable(result, home + u'/' + folder);
    for (const QString &folder : userDirectories())
        addUnreadable(result, folder);
    for (const QString &file : credentialFiles())
        addUnreadable(result, home + u'/' + file);
    // The application's data (saved browser logins, other projects' sessions
    // and logs), wherever the data folder lies; the Python environment inside
    // it is a writable root of its own and stays.
    for (const QString &folder : applicationFolders())
        addUnreadable(result, folder);

    // Per-user sockets: the session bus, the keyring, the display, the SSH agent.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        addUnreadable(result, runtime);
    addUnreadable(result, u"/run/user/%1"_s.arg(::getuid()));
    addUnreadable(result, u"/tmp/.X11-unix"_s);
    for (const QString &socket : busSocketPaths(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")))
        addUnreadable(result, socket);
    addUnreadable(result, home + u"/.Xauthority"_s);
    for (const char *name : {"XAUTHORITY", "SSH_AUTH_SOCK"}) {
        const QString path = qEnvironmentVariable(name);
        if (!path.isEmpty())
            addUnreadable(result, path);
    }

    appendOnce(result.readableFolders, root);
    for (const QString &folder : options.readableExtra)
        appendOnce(result.readableFolders, normalized(folder));
    // Shown at their own place, even when a link leads elsewhere (the
    // launcher follows it to bind what it names). git reads its settings
    // from the configuration folder wherever that is.
    QStringList readable;
    for (const QString &entry : homeReadableEntries())
        readable << home + u'/' + entry;
    const QString config = configFolder();
    for (const char *name : {"git/config", "git/ignore", "git/attributes"})
        readable << config + u'/' + QString::fromLatin1(name);
    for (const QString &path : std::as_const(readable)) {
        if (QFileInfo::exists(path))
            appendOnce(result.readableFolders, path);
    }

    const QString worktrees = normalized(root + u"/.pellox/worktrees"_s);
    if (kindOf(worktrees) == Kind::folder)
        result.closedFolder = worktrees;
    return result;
}

Command wrap(const QString &program, const QStringList &arguments, const SandboxProfile &profile,
             const WrapOptions &options)
{
    // Mounts nest: one inside another must be made after it, and where two
    // rules cover a path the deeper one decides. So mounts go in order of
    // depth, and at one depth hiding first, then writable, readable and
    // read-only binds, so that the later, stricter one holds.
    enum Rank { hide = 0, writable = 1, reopen = 2, readOnly = 3 };
    struct Mount {
        QString path;
        Rank rank;
        QStringList arguments;
    };
    std::vector<Mount> mounts;
    // The temporary folders are the session's or fresh, never the host's;
    // unless the workspace is one of them, which then stays itself.
    const QString workspace = profile.writableRoots.value(0);
    const QStringList sized = profile.bounds && profile.bounds->temporaryBytes
        ? QStringList{u"--size"_s, QString::number(*profile.bounds->temporaryBytes)}
        : QStringList{};
    QStringList freshFolders; // what lay there is not there
    for (const QString &folder : profile.scratchFolders) {
        mounts.push_back({folder, writable, sized + QStringList{u"--tmpfs"_s, folder}});
        freshFolders << folder;
    }
    for (const QString &folder : temporaryFolders()) {
        if (folder == workspace || freshFolders.contains(folder))
            continue;
        if (profile.temporaryFolder.isEmpty())
            mounts.push_back({folder, writable, sized + QStringList{u"--tmpfs"_s, folder}});
        else
            mounts.push_back({folder, writable, {u"--bind"_s, profile.temporaryFolder, folder}});
        freshFolders << folder;
    }
    // An entry inside a hidden folder, with nothing shown again between the
    // two, is absent already: a mount of its own would only put it back as
    // an empty stand-in.
    const QStringList shown = profile.writableRoots + profile.standInFolders.keys() + profile.readableFolders;
    const auto alreadyHidden = [&](const QString &path) {
        qsizetype hiding = -1;
        for (const QString &folder : profile.unreadableFolders) {
            if (folder != path && isWithin(path, folder))
                hiding = std::max(hiding, folder.size());
        }
        if (hiding < 0)
            return false;
        // A rule at the hiding folder's own path mounts over it (a workspace
        // that is the home folder): what lies inside needs hiding again.
        return std::none_of(shown.cbegin(), shown.cend(), [&](const QString &again) {
            return isWithin(path, again) && again.size() >= hiding;
        });
    };
    QStringList hidingFolders;
    for (const QString &folder : profile.unreadableFolders) {
        if (alreadyHidden(folder))
            continue;
        mounts.push_back({folder, hide, {u"--tmpfs"_s, folder}});
        hidingFolders << folder;
    }
    for (const QString &file : profile.unreadableFiles) {
        if (!alreadyHidden(file))
            mounts.push_back({file, hide, {u"--ro-bind"_s, u"/dev/null"_s, file}});
    }
    for (qsizetype i = 0; i < profile.writableRoots.size(); ++i) {
        const QString &root = profile.writableRoots.at(i);
        if (i > 0 && freshFolders.contains(root))
            continue;
        // The workspace must be there; another root may be missing.
        mounts.push_back({root, writable, {i == 0 ? u"--bind"_s : u"--bind-try"_s, root, root}});
    }
    for (auto it = profile.standInFolders.cbegin(); it != profile.standInFolders.cend(); ++it)
        mounts.push_back({it.key(), writable, {u"--bind-try"_s, it.value(), it.key()}});
    // A readable folder needs a mount of its own only where the nearest rule
    // above it hides it; elsewhere it is readable already, and rebinding it
    // would take away writes that a writable root gives.
    for (const QString &folder : profile.readableFolders) {
        QString nearest;
        bool hidden = false;
        for (const QString &hiding : profile.unreadableFolders) {
            if (isWithin(folder, hiding) && hiding.size() > nearest.size()) {
                nearest = hiding;
                hidden = true;
            }
        }
        // A scratch or temporary folder starts without what lay in it, which must be shown again.
        for (const QString &scratch : std::as_const(freshFolders)) {
            if (isWithin(folder, scratch) && scratch.size() > nearest.size()) {
                nearest = scratch;
                hidden = true;
            }
        }
        for (const QString &root : profile.writableRoots + profile.standInFolders.keys()) {
            if (isWithin(folder, root) && root.size() >= nearest.size()) {
                nearest = root;
                hidden = false;
            }
        }
        if (hidden)
            mounts.push_back({folder, reopen, {u"--ro-bind-try"_s, folder, folder}});
    }
    // Strict: should a git path have gone, or turned into something that
    // cannot be bound, the sandbox does not start.
    for (const QString &path : profile.readOnlyPaths)
        mounts.push_back({path, readOnly, {u"--ro-bind"_s, path, path}});
    if (!profile.closedFolder.isEmpty())
        mounts.push_back({profile.closedFolder, readOnly, {u"--ro-bind"_s, profile.closedFolder, profile.closedFolder}});
    std::stable_sort(mounts.begin(), mounts.end(), [](const Mount &a, const Mount &b) {
        const int depthA = depthOf(a.path);
        const int depthB = depthOf(b.path);
        return depthA != depthB ? depthA < depthB : a.rank < b.rank;
    });

    QStringList result{u"--die-with-parent"_s, u"--new-session"_s, u"--unshare-user"_s, u"--disable-userns"_s,
                       u"--unshare-pid"_s, u"--unshare-ipc"_s};
    if (!profile.allowsNetwork)
        result << u"--unshare-net"_s;
    result << u"--ro-bind"_s << u"/"_s << u"/"_s << u"--dev"_s << u"/dev"_s;
    // --dev gives /dev an unsized tmpfs, /dev/shm in it: a sized one of its
    // own, and /dev read-only (its device nodes still work).
    if (profile.bounds && profile.bounds->temporaryBytes) {
        result << u"--size"_s << QString::number(*profile.bounds->temporaryBytes) << u"--tmpfs"_s << u"/dev/shm"_s
               << u"--remount-ro"_s << u"/dev"_s;
    }
    result << u"--proc"_s << u"/proc"_s;
    for (const Mount &mount : mounts)
        result << mount.arguments;
    // Hiding folders are empty and read-only; the mounts inside them were made
    // above. (A remount acts on the topmost mount at its path, so a hiding
    // folder that is also a writable root is left as that root.)
    for (const QString &folder : std::as_const(hidingFolders)) {
        if (!profile.writableRoots.contains(folder) && !profile.standInFolders.contains(folder))
            result << u"--remount-ro"_s << folder;
    }
    if (!options.workingDirectory.isEmpty())
        result << u"--chdir"_s << options.workingDirectory;
    if (options.statusDescriptor >= 0)
        result << u"--json-status-fd"_s << QString::number(options.statusDescriptor);
    result << u"--"_s;
    if (profile.bounds) {
        const qint64 running = options.userProcesses.value_or(userProcessCount());
        result << u"/usr/bin/prlimit"_s << u"--data=%1"_s.arg(profile.bounds->dataBytes)
               << u"--nproc=%1"_s.arg(running + profile.bounds->processes);
        if (profile.bounds->fileBytes)
            result << u"--fsize=%1"_s.arg(*profile.bounds->fileBytes);
        result << u"--"_s;
    }
    result << program << arguments;
    return Command{.program = executable(), .arguments = result};
}

bool isPassedToSandbox(const QString &name)
{
    static const QStringList allowed{
        u"PATH"_s,          u"HOME"_s,          u"USER"_s,           u"LOGNAME"_s,         u"SHELL"_s,
        u"LANG"_s,          u"LANGUAGE"_s,      u"TERM"_s,           u"COLORTERM"_s,       u"TZ"_s,
        u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_CACHE_HOME"_s, u"XDG_STATE_HOME"_s,
        u"XDG_CONFIG_DIRS"_s, u"XDG_DATA_DIRS"_s,
    };
    return allowed.contains(name) || name.startsWith(u"LC_"_s);
}

QProcessEnvironment environment(const QProcessEnvironment &from, const QMap<QString, QString> &extra)
{
    QProcessEnvironment result;
    for (const QString &name : from.keys()) {
        if (isPassedToSandbox(name))
            result.insert(name, from.value(name));
    }
    // The host's temporary folder is not there; the sandbox's own is.
    result.insert(u"TMPDIR"_s, u"/tmp"_s);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace pellox::Seatbelt
