#include "Support/Paths.h"
#include "Support/Error.h"
#include "Support/Ids.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::Paths {

using namespace Qt::StringLiterals;

QString userDataDir()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pellox"_s;
    QDir().mkpath(dir);
    return dir;
}

QString userCacheDir()
{
    // GenericCacheLocation honours XDG_CACHE_HOME and falls back to ~/.cache.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/pellox"_s;
    QDir().mkpath(dir);
    return dir;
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
