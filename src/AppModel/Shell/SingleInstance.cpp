#include "AppModel/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "pellox.instance")

constexpr QByteArrayView raiseRequest = "raise\n";
constexpr QByteArrayView raiseAnswer = "ok\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 requestLimit = 64;

// A listening socket at `path` that only its user can connect to: bound in a
// folder of its own (made the user's alone), made the user's alone itself,
// and only then moved to `path`, replacing a socket a holder that died left
// there. -1, with errno set, when any step fails.
int listenPrivately(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray folder = target + ".XXXXXX";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The bound name, "<folder>/s", is the longer of the two.
    if (size_t(folder.size()) + 2 >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!::mkdtemp(folder.data()))
        return -1;
    const QByteArray inside = folder + "/s";
    std::memcpy(address.sun_path, inside.constData(), size_t(inside.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ready = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                       && ::chmod(inside.constData(), S_IRWXU) == 0 && ::listen(fd, 50) == 0
                       && ::rename(inside.constData(), target.constData()) == 0;
    const int failure = errno;
    if (!ready) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(inside.constData());
    }
    ::rmdir(folder.constData());
    errno = failure;
    return ready ? fd : -1;
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder))
{
}

SingleInstance::~SingleInstance()
{
    // A first attempt nobody asked about still ends before its lock goes, and
    // takes the socket it made ready with it.
    if (m_firstAttempt.valid()) {
        if (const Attempt attempt = m_firstAttempt.get(); attempt.listening >= 0) {
            ::close(attempt.listening);
            ::unlink(QFile::encodeName(socketPath(m_dataFolder)).constData());
        }
    }
    // The socket goes before the lock: a start that takes the lock next makes its own.
    if (!m_listeningOn.isEmpty()) {
        delete m_server;
        ::unlink(QFile::encodeName(m_listeningOn).constData());
    }
}

QString SingleInstance::lockFilePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::socketPath(const QString &dataFolder)
{
    // The same folder reached through a link or with a trailing slash is the same instance.
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QString identity = canonical.isEmpty() ? QDir::cleanPath(QDir(dataFolder).absolutePath()) : canonical;
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("pellox-") + QString::fromLatin1(digest));
}

void SingleInstance::makeLock()
{
    QDir().mkpath(m_dataFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_dataFolder));
    // A running instance holds the lock for hours: only a holder that no longer
    // runs makes it stale, never its age.
    m_lock->setStaleLockTime(0);
}

void SingleInstance::beginClaim()
{
    if (m_lock)
        return;
    makeLock();
    // With the lock, the socket is made ready there too: its private folder
    // and its moving into place are the file system's work, not the window's.
    m_firstAttempt = std::async(std::launch::async, [lock = m_lock.get(), folder = m_dataFolder] {
        Attempt attempt;
        attempt.locked = lock->tryLock(0);
        if (attempt.locked)
            attempt.listening = listenPrivately(socketPath(folder));
        return attempt;
    });
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (!m_lock)
        makeLock();
    const QDeadlineTimer deadline(patience);
    for (;;) {
        const Attempt attempt = m_firstAttempt.valid() ? m_firstAttempt.get() : Attempt{m_lock->tryLock(0)};
        if (attempt.locked)
            return listen(attempt.listening) ? Claim::primary : Claim::unreachable;
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCWarning(lcInstance) << "cannot lock" << m_lock->fileName() << "error" << m_lock->error();
            return Claim::unreachable;
        }
        // The holder may still be starting (lock taken, socket not yet open)
        // or quitting (socket gone, lock about to be released): ask, then retry.
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline.remainingTimeAsDuration());
        if (askHolderToRaise(std::clamp(left, milliseconds(100), milliseconds(2000))))
            return Claim::handedOver;
        if (deadline.hasExpired()) {
            qCWarning(lcInstance) << "another instance holds" << m_lock->fileName() << "and does not answer";
            m_holderDidNotAnswer = true;
            return Claim::unreachable;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen(int prepared)
{
    const QString path = socketPath(m_dataFolder);
    // We hold the lock, so a socket left at the path belongs to a holder that
    // died: the new one takes its place.
    const int fd = prepared >= 0 ? prepared : listenPrivately(path);
    if (fd < 0) {
        qCWarning(lcInstance) << "cannot listen on" << path << std::strerror(errno);
        return false;
    }
    m_server = new QLocalServer(this);
    if (!m_server->listen(fd)) {
        qCWarning(lcInstance) << "cannot listen on" << path << m_server->errorString();
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    m_listeningOn = path;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    return true;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > requestLimit)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(requestLimit);
            if (line == raiseRequest) {
                socket->write(raiseAnswer.data(), raiseAnswer.size());
                Q_EMIT raiseRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askHolderToRaise(std::chrono::milliseconds timeout) const
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_dataFolder));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(raiseRequest.data(), raiseRequest.size());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(requestLimit) == raiseAnswer;
}

} // namespace pellox
