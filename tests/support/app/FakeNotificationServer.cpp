/*
 * Plays the notification server on the session bus and keeps a record for the test. Calls that
 * arrive over the bus are first sorted by the sender's process: the test's own are counted,
 * recorded and numbered from 1, while strangers get plausible answers that leave the record alone.
 * Signals go out when a test plays the user, or when the test's process closes a notification.
 */
#include "support/app/FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

namespace pellox::test {

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities))
{
    m_bus = std::make_unique<FakeBusService>(QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("/org/freedesktop/Notifications"), this);
}

FakeNotificationServer::~FakeNotificationServer() = default;

bool FakeNotificationServer::isRegistered() const
{
    return m_bus->isRegistered();
}

QString FakeNotificationServer::uniqueName() const
{
    return m_bus->connection().baseService();
}

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey)
{
    Q_EMIT ActionInvoked(id, actionKey);
}

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey, const QString &activationToken)
{
    // The token goes first, so that a client has it in hand when the action arrives.
    Q_EMIT ActivationToken(id, activationToken);
    Q_EMIT ActionInvoked(id, actionKey);
}

void FakeNotificationServer::dismiss(uint id)
{
    Q_EMIT NotificationClosed(id, 2);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("pellox tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

// Works only while a D-Bus call is being handled, as the sender and the connection come from that
// call's context. The bus is asked once per sender for its process id; a failed lookup counts as a
// stranger.
bool FakeNotificationServer::fromThisProcess()
{
    const QString sender = message().service();
    const auto known = m_callerIsOurs.constFind(sender);
    if (known != m_callerIsOurs.constEnd())
        return *known;
    // A unique name is never given twice, so its answer holds.
    const QDBusReply<uint> pid = connection().interface()->servicePid(sender);
    const bool ours = pid.isValid() && qint64(pid.value()) == QCoreApplication::applicationPid();
    m_callerIsOurs.insert(sender, ours);
    return ours;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    if (!fromThisProcess())
        return m_capabilities;
    // Counted before the error check, so failed calls count too.
    ++m_capabilitiesCalls;
    if (!m_capabilitiesError.isEmpty()) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), m_capabilitiesError);
        return {};
    }
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout)
{
    // Strangers' new ids start at 2147483648, so they never use up the low numbers a test expects.
    if (!fromThisProcess())
        return replacesId != 0 ? replacesId : m_nextStrangerId++;
    // A replacement keeps its id and uses up no number: new, replace 1, new gives 1, 1, 2.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_notifyCalls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    if (!fromThisProcess())
        return;
    m_closeCalls.append(id);
    // A notification the client closed ends with reason 3, as a real server reports it.
    Q_EMIT NotificationClosed(id, 3);
}

} // namespace pellox::test
