#include "Support/Paths.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::Paths {

using namespace Qt::StringLiterals;

namespace {

// GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share;
// GenericCacheLocation likewise XDG_CACHE_HOME and ~/.cache.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pellox"_s;
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/pellox"_s;
}

// GenericConfigLocation honours XDG_CONFIG_HOME and falls back to ~/.config:
// the settings file's folder.
QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/pellox"_s;
}

bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

QString userDataDir()
{
    const QString dir = dataFolder();
    makeFolders(dir);
    return dir;
}

QString userCacheDir()
{
    const QString dir = cacheFolder();
    makeFolders(dir);
    return dir;
}

QStringList ownFolders()
{
    return {QDir::cleanPath(dataFolder()), QDir::cleanPath(cacheFolder()), QDir::cleanPath(configFolder())};
}

bool insideOwnFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList own = ownFolders();
    return std::any_of(own.cbegin(), own.cend(), [&](const QString &folder) { return isWithin(clean, folder); });
}

bool makeFolders(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList own = ownFolders();
    const auto ownRoot = std::find_if(own.cbegin(), own.cend(), [&](const QString &root) { return isWithin(clean, root); });
    if (ownRoot == own.cend())
        return QDir().mkpath(clean);
    // What lies above the own folder is made as any program would make it;
    // the own folder and everything under it only for this user.
    if (!QDir().mkpath(QFileInfo(*ownRoot).absolutePath()))
        return false;
    QString made = *ownRoot;
    const QStringList below = clean.mid(ownRoot->size()).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype step = -1; step < below.size(); ++step) {
        if (step >= 0)
            made += u'/' + below.at(step);
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

namespace {

// One entry of the walk: group and others' bits taken away, judged on the
// entry opened without following a link, so that a link put in its place
// since it was listed is never followed to what it leads to.
int narrowEntry(const char *path, const struct stat *listed, int kind, struct FTW *)
{
    if ((kind != FTW_F && kind != FTW_D) || listed->st_uid != ::geteuid() || (listed->st_mode & 0077) == 0)
        return 0;
    if (!S_ISREG(listed->st_mode) && !S_ISDIR(listed->st_mode))
        return 0;
    const FileDescriptor entry(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!entry.isValid() || ::fstat(entry.get(), &status) != 0 || status.st_uid != ::geteuid())
        return 0;
    if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && (status.st_mode & 0077) != 0)
        ::fchmod(entry.get(), status.st_mode & 07700);
    return 0;
}

} // namespace

void narrowToOwner(const QString &root)
{
    ::nftw(QFile::encodeName(root).constData(), narrowEntry, 16, FTW_PHYS | FTW_MOUNT);
}

void narrowOwnFoldersAtStart()
{
    const QStringList own = ownFolders();
    for (const QString &folder : own) {
        const QByteArray name = QFile::encodeName(folder);
        const FileDescriptor entry(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (entry.isValid() && ::fstat(entry.get(), &status) == 0 && status.st_uid == ::geteuid()
            && (status.st_mode & 0077) != 0)
            ::fchmod(entry.get(), status.st_mode & 07700);
    }
    QThreadPool::globalInstance()->start([own] {
        for (const QString &folder : own)
            narrowToOwner(folder);
    });
}

QString workspaceDataDir(const QString &workspaceRoot)
{
    return QDir(workspaceRoot).filePath(u".pellox"_s);
}

QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

void makePrivateFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const auto refuse = [&](const QString &why) { throw IoError(u"cannot prepare private folder %1: %2"_s.arg(path, why)); };
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        refuse(QString::fromLocal8Bit(strerror(errno)));
    struct stat status {};
    // lstat: a link planted in its place is not followed to someone else's folder.
    if (::lstat(encoded.constData(), &status) != 0)
        refuse(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        refuse(u"not a folder"_s);
    if (status.st_uid != ::geteuid())
        refuse(u"owned by another user"_s);
    if ((status.st_mode & 0077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
        refuse(QString::fromLocal8Bit(strerror(errno)));
}

QString createTempFile(const QString &what)
{
    const QString path = QDir::temp().filePath(u"pellox-%1-%2"_s.arg(what, Ids::newUuidText()));
    // O_EXCL: never reuse a file somebody else placed there first.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(u"cannot create temporary file %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    return path;
}

FileDescriptor openAnonymousTempFile(const QString &what)
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    // O_EXCL: the file can never be given a name later.
    FileDescriptor file(::open(folder.constData(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!file.isValid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const QString path = QDir::temp().filePath(u"pellox-%1-%2"_s.arg(what, Ids::newUuidText()));
        const QByteArray encoded = QFile::encodeName(path);
        file.reset(::open(encoded.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
        if (file.isValid())
            ::unlink(encoded.constData());
    }
    if (!file.isValid() || ::fchmod(file.get(), 0400) != 0)
        throw IoError(u"cannot create a temporary file in %1: %2"_s.arg(QDir::tempPath(), QString::fromLocal8Bit(strerror(errno))));
    return file;
}

namespace {

constexpr int kMaxLinkExpansions = 40; // the kernel's own limit (ELOOP)

// Components still to walk, the next one last.
void pushComponents(std::vector<QByteArray> &pending, const QByteArray &path)
{
    const QList<QByteArray> parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".")
            pending.push_back(*part);
    }
}

qsizetype joinedLength(const QList<QByteArray> &resolved, const std::vector<QByteArray> &pending)
{
    qsizetype length = 0;
    for (const QByteArray &part : resolved)
        length += part.size() + 1;
    for (const QByteArray &part : pending)
        length += part.size() + 1;
    return length;
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const auto length = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (length <= 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return buffer;
}

} // namespace

std::optional<QByteArray> realPath(const QByteArray &location)
{
    // The kernel would see only the part before a NUL byte.
    if (location.contains('\0'))
        return std::nullopt;
    std::vector<QByteArray> pending;
    pushComponents(pending, location);
    if (!location.startsWith('/')) {
        const QByteArray cwd = QFile::encodeName(QDir::currentPath());
        std::vector<QByteArray> base;
        pushComponents(base, cwd);
        pending.insert(pending.end(), base.begin(), base.end());
    }

    QList<QByteArray> resolved;  // the walked components, free of links
    qsizetype examined = 0;      // leading components of `resolved` seen to exist
    int expansions = 0;
    while (!pending.empty()) {
        const QByteArray component = std::move(pending.back());
        pending.pop_back();
        if (component == "..") {
            if (!resolved.isEmpty())
                resolved.removeLast();
            examined = std::min(examined, resolved.size());
            continue;
        }
        resolved.append(component);
        // Below a missing component nothing exists: the rest is taken as written
        // (and examined again once ".." climbs back to what exists).
        if (resolved.size() - 1 > examined)
            continue;
        const QByteArray path = '/' + resolved.join('/');
        struct stat status;
        if (::lstat(path.constData(), &status) != 0) {
            // ENOTDIR: a file stands where a folder would be, so nothing below it exists.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            examined = resolved.size();
            continue;
        }
        // Follow the link whether or not its target exists: a write through a
        // dangling link creates the target, so the target is what is judged.
        if (++expansions > kMaxLinkExpansions)
            return std::nullopt;
        const auto target = readLink(path);
        if (!target)
            return std::nullopt;
        resolved.removeLast();
        if (target->startsWith('/')) {
            resolved.clear();
            examined = 0;
        }
        pushComponents(pending, *target);
        if (joinedLength(resolved, pending) >= PATH_MAX)
            return std::nullopt;
    }
    return '/' + resolved.join('/');
}

} // namespace pellox::Paths
