#include "AppModel/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

namespace pellox {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "pellox.instance")

constexpr QByteArrayView raiseRequest = "raise\n";
constexpr QByteArrayView raiseAnswer = "ok\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 requestLimit = 64;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder))
{
}

SingleInstance::~SingleInstance()
{
    // A first attempt nobody asked about still ends before its lock goes.
    if (m_firstAttempt.valid())
        m_firstAttempt.wait();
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
    m_firstAttempt = std::async(std::launch::async, [lock = m_lock.get()] { return lock->tryLock(0); });
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (!m_lock)
        makeLock();
    const QDeadlineTimer deadline(patience);
    for (;;) {
        const bool locked = m_firstAttempt.valid() ? m_firstAttempt.get() : m_lock->tryLock(0);
        if (locked)
            return listen() ? Claim::primary : Claim::unreachable;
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
            return Claim::unreachable;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    const QString path = socketPath(m_dataFolder);
    // We hold the lock, so a socket left at the path belongs to a holder that died.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcInstance) << "cannot listen on" << path << m_server->errorString();
        return false;
    }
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
