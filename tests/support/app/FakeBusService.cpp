/*
 * Claims a desktop service's name on the session bus for one test process at a time. A service
 * first takes the process-wide lock, which queues on the bus for a lock name and polls until it
 * owns it. Only then does it export its object and claim the service name, on a private
 * connection. Teardown runs the other way, so the lock passes on after the service name is
 * released.
 */
#include "support/Deadlines.h"
#include "support/app/FakeBusService.h"

#include <QDBusConnectionInterface>
#include <QTest>
#include <QUuid>

namespace pellox::test {

namespace {

const auto kLockName = QStringLiteral("org.pellox.test.DesktopServices");
// Every test that holds the lock is short; queued ones wait their turn.
constexpr int kLockWaitMs = 120000;

// A connection of its own, so that it can own names apart from the code under test.
QDBusConnection privateConnection()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("pellox-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

void disconnect(QDBusConnection &connection)
{
    const QString name = connection.name();
    // Qt closes a connection only once no QDBusConnection refers to it, so this handle lets go
    // first, after its name was read.
    connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

class DesktopServicesLock::Holder {
public:
    Holder()
        : m_connection(privateConnection())
    {
        if (!m_connection.isConnected())
            return;
        QDBusConnectionInterface *bus = m_connection.interface();
        bus->registerService(kLockName, QDBusConnectionInterface::QueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
        // A queued request returns before the name is owned, so the owner is polled until it is
        // this connection's unique name.
        m_held = eventually([&] { return bus->serviceOwner(kLockName).value() == m_connection.baseService(); },
                                 std::chrono::milliseconds(kLockWaitMs));
    }
    ~Holder() { disconnect(m_connection); } // the bus gives the name to the next in the queue

    bool isHeld() const { return m_held; }

private:
    QDBusConnection m_connection;
    bool m_held = false;
};

namespace {

std::weak_ptr<DesktopServicesLock::Holder> &processHolder()
{
    // Weak, so that the last lock to go gives up the name, not the end of the process.
    static std::weak_ptr<DesktopServicesLock::Holder> holder;
    return holder;
}

} // namespace

DesktopServicesLock::DesktopServicesLock()
{
    m_holder = processHolder().lock();
    if (!m_holder) {
        m_holder = std::make_shared<Holder>();
        processHolder() = m_holder;
    }
}

DesktopServicesLock::~DesktopServicesLock() = default;

bool DesktopServicesLock::isHeld() const
{
    return m_holder->isHeld();
}

FakeBusService::FakeBusService(const QString &service, const QString &path, QObject *object)
    : m_service(service)
    , m_path(path)
    , m_connection(privateConnection())
{
    // Exported before the name is claimed, so that a caller who sees the name finds the object.
    m_registered = m_lock.isHeld() && m_connection.isConnected()
        && m_connection.registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && m_connection.registerService(service);
}

FakeBusService::~FakeBusService()
{
    if (m_connection.isConnected()) {
        m_connection.unregisterService(m_service);
        m_connection.unregisterObject(m_path);
    }
    disconnect(m_connection);
}

} // namespace pellox::test
