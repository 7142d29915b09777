#include "Support/Replaceable.h"
#include "Support/Error.h"
#include "Support/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::Replaceable {

namespace {

[[noreturn]] void refuse(const QString &path, const QString &why)
{
    throw IoError(QStringLiteral("cannot write %1: %2").arg(path, why));
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Target resolve(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat status {};
    const int looked = ::lstat(QFile::encodeName(absolute).constData(), &status);
    if (looked != 0 && errno != ENOENT)
        refuse(path, reasonOf(errno));
    const bool isLink = looked == 0 && S_ISLNK(status.st_mode);

    QString target = absolute;
    if (isLink) {
        // Every link of the chain followed, so that what is opened below is
        // the last one's target and a link is never written through.
        const std::optional<QByteArray> resolved = Paths::realPath(QFile::encodeName(absolute));
        if (!resolved)
            refuse(path, QStringLiteral("it is a link that cannot be followed"));
        target = QFile::decodeName(*resolved);
    }
    // What a link leads to, in its reason.
    const auto linkedTo = [&](const QString &what) {
        return isLink ? QStringLiteral("it is a link to %1, which %2").arg(target, what) : QStringLiteral("it %1").arg(what);
    };

    const QFileInfo info(target);
    const QByteArray folderName = QFile::encodeName(info.absolutePath());
    Target found{target, FileDescriptor(::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                 QFile::encodeName(info.fileName()), std::nullopt};
    if (!found.folder.isValid()) {
        if (isLink && (errno == ENOENT || errno == ENOTDIR))
            refuse(path, linkedTo(QStringLiteral("does not exist")));
        refuse(path, reasonOf(errno));
    }
    const FileDescriptor file(::openat(found.folder.get(), found.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid()) {
        if (errno != ENOENT)
            refuse(path, reasonOf(errno));
        // A dangling link: the write would create a file wherever it points.
        if (isLink)
            refuse(path, linkedTo(QStringLiteral("does not exist")));
        return found;
    }
    if (::fstat(file.get(), &status) != 0)
        refuse(path, reasonOf(errno));
    if (S_ISLNK(status.st_mode))
        refuse(path, QStringLiteral("it is a link; what it leads to is not replaced"));
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        refuse(path, linkedTo(QStringLiteral("is not a regular file of this user")));
    // A file its user made read-only is not replaced behind their back.
    if (::faccessat(found.folder.get(), found.name.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        refuse(path, linkedTo(QStringLiteral("is read-only")));
    found.existingMode = status.st_mode & 07777;
    return found;
}

} // namespace pellox::Replaceable
