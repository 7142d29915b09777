/*
 * Opens a log for appending in steps that each can refuse, and remembers which refusals were
 * already reported. Refusals come back as text beside a null file, not as exceptions.
 */
#include "Support/AppendOnlyFile.h"

#include "Support/FileDescriptor.h"

#include <QHash>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellox::AppendOnlyFile {

Opened open(const QString &path, mode_t createMode)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // A signal can interrupt open(2) before it finishes; only that failure is retried.
    do
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    // From here the descriptor has an owner, so the early returns below need no close of their
    // own.
    FileDescriptor handle(fd);
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0)
        return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    // The checks use the open descriptor, not the path, so they describe the very file that will
    // be written even if the path is replaced meanwhile.
    if (!S_ISREG(status.st_mode))
        return {nullptr, QStringLiteral("%1 is not a regular file").arg(path)};
    if (status.st_uid != ::geteuid())
        return {nullptr, QStringLiteral("%1 belongs to another user").arg(path)};
    // A regular file never waits; writes block as usual from here on.
    const int flags = ::fcntl(handle.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(handle.get(), F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(handle.get(), QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle))
        return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, file->errorString())};
    // QFile now closes the descriptor, so the first owner must let go or it would be closed twice.
    handle.release();
    return {std::move(file), QString()};
}

bool isNewRefusal(const QString &path, const QString &refusal)
{
    static QMutex mutex;
    static QHash<QString, QString> *const met = new QHash<QString, QString>; // outlives static teardown
    const QMutexLocker lock(&mutex);
    auto known = met->find(path);
    // Only the latest refusal is kept per path: A, A, B, A gives true, false, true, true.
    if (known != met->end() && *known == refusal)
        return false;
    met->insert(path, refusal);
    return true;
}

} // namespace pellox::AppendOnlyFile
