#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

namespace pellox::test {

// Test processes run side by side on the one test session bus, where each of
// the desktop's service names (the portal, the file manager) has one owner. A
// test that puts a stand-in there, or relies on there being none, holds this
// lock for its length: a bus name that one process at a time owns, the others
// queueing for it. Within a process it is held once, however many hold it.
class DesktopServicesLock {
public:
    DesktopServicesLock();
    ~DesktopServicesLock();
    DesktopServicesLock(const DesktopServicesLock &) = delete;
    DesktopServicesLock &operator=(const DesktopServicesLock &) = delete;

    // False when there is no session bus or the wait ran out.
    bool isHeld() const;

    class Holder;

private:
    std::shared_ptr<Holder> m_holder;
};

// Puts a test's stand-in for a desktop service on the session bus: its own
// connection (so that calls from the code under test, made on the shared
// session connection, really go over the bus), owning `service` with `object`
// exported at `path` (its public slots and signals), under the
// DesktopServicesLock. Released and disconnected when destroyed. The object
// answers on its thread's event loop: a test waits for answers with
// test::eventually, never by blocking.
class FakeBusService {
public:
    FakeBusService(const QString &service, const QString &path, QObject *object);
    ~FakeBusService();
    FakeBusService(const FakeBusService &) = delete;
    FakeBusService &operator=(const FakeBusService &) = delete;

    // False when there is no session bus or the name is taken.
    bool isRegistered() const { return m_registered; }
    QDBusConnection &connection() { return m_connection; }

private:
    DesktopServicesLock m_lock;
    QString m_service;
    QString m_path;
    QDBusConnection m_connection;
    bool m_registered = false;
};

} // namespace pellox::test
