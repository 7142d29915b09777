#include "Support/Replaceable.h"
#include "Support/Error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::Replaceable {

void ensure(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw IoError(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISLNK(status.st_mode))
        throw IoError(QStringLiteral("cannot write %1: it is a link; what it leads to is not replaced").arg(path));
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw IoError(QStringLiteral("cannot write %1: it is not a regular file of this user").arg(path));
}

} // namespace pellox::Replaceable
