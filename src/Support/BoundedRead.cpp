/*
 * Reads a file whole into memory under a byte cap and reports failures as IoError with the path in
 * the message. readFile opens through openRegular and hands the descriptor to readUpTo, which
 * repeats the type check because callers may also pass it a descriptor of their own. Type and size
 * come from fstat on the open descriptor, so what is examined is what is read, even if the path is
 * replaced meanwhile.
 */
#include "Support/BoundedRead.h"
#include "Support/Error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pellox::BoundedRead {

namespace {

[[noreturn]] void failRead(const QString &path, int error)
{
    throw IoError(QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

[[noreturn]] void failLarger(const QString &path, qint64 cap)
{
    throw IoError(QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(cap)));
}

} // namespace

struct stat requireRegular(int fd, const QString &path)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        failRead(path, errno);
    if (!S_ISREG(status.st_mode))
        throw IoError(QStringLiteral("%1 is not a regular file").arg(path));
    return status;
}

FileDescriptor openRegular(const QString &path, Links links, struct stat *status)
{
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // O_NOFOLLOW answers ELOOP for a link: say what it is.
        if (errno == ELOOP && links == Links::refuse)
            throw IoError(QStringLiteral("%1 is a link, not a regular file").arg(path));
        failRead(path, errno);
    }
    FileDescriptor file(fd);
    const struct stat seen = requireRegular(file.get(), path);
    // Written only once the type check has passed, so a throw leaves the caller's struct
    // untouched.
    if (status)
        *status = seen;
    return file;
}

QByteArray readUpTo(int fd, const QString &path, qint64 cap)
{
    const struct stat status = requireRegular(fd, path);
    if (status.st_size > cap)
        failLarger(path, cap);
    QByteArray bytes;
    // One byte past the size shows whether the file grew since fstat.
    bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > cap)
                failLarger(path, cap);
            // The buffer never exceeds cap + 1 bytes. With a cap of 100 and a size of 10 at fstat,
            // the first buffer holds 11; if the file has grown to fill it, the next is min(101, 11
            // * 2 + 4096) = 101, and filling that makes the check above throw.
            bytes.resize(qsizetype(std::min<qint64>(cap + 1, qint64(done) * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failRead(path, errno);
        }
        // The request is never for zero bytes, so zero here means end of file.
        if (got == 0)
            break;
        done += got;
    }
    if (done > cap)
        failLarger(path, cap);
    bytes.truncate(done);
    return bytes;
}

QByteArray readFile(const QString &path, qint64 cap, Links links)
{
    const FileDescriptor file = openRegular(path, links);
    return readUpTo(file.get(), path, cap);
}

} // namespace pellox::BoundedRead
