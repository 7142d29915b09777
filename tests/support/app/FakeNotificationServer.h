#pragma once

#include "support/app/FakeBusService.h"

#include <QDBusContext>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace pellox::test {

// A desktop notification server as org.freedesktop.Notifications at
// /org/freedesktop/Notifications, on a bus connection of its own: advertises
// the capabilities it is given (or answers GetCapabilities with an error),
// records each Notify and CloseNotification call, numbers notifications from
// 1, and emits ActionInvoked and NotificationClosed when a test asks it to.
// Other test processes share the bus and ask whichever server holds the
// name: their calls are answered, from ids of their own, and neither counted
// nor recorded, so that a test sees only what its own process sent.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct NotifyCall {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // The id it answered with.
        uint id = 0;
    };

    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")});
    ~FakeNotificationServer() override;

    // False when there is no session bus or another server holds the name.
    bool isRegistered() const;
    // The unique bus name it speaks with.
    QString uniqueName() const;

    // GetCapabilities fails with this error message while it is set.
    void failCapabilities(const QString &message) { m_capabilitiesError = message; }
    int capabilitiesCalls() const { return m_capabilitiesCalls; }
    const QList<NotifyCall> &notifyCalls() const { return m_notifyCalls; }
    const QList<uint> &closeCalls() const { return m_closeCalls; }

    // The user clicked a button (or, with "default", the notification).
    void invokeAction(uint id, const QString &actionKey);
    // The same, preceded by the token the window system gave for the click
    // (ActivationToken), as a server of protocol 1.2 sends it.
    void invokeAction(uint id, const QString &actionKey, const QString &activationToken);
    // The user dismissed it (reason 2).
    void dismiss(uint id);

public Q_SLOTS:
    QStringList GetCapabilities();
    // The server's name; its vendor, version and protocol version go out with it.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void ActivationToken(uint id, const QString &activationToken);
    void NotificationClosed(uint id, uint reason);

private:
    // Whether the call being answered comes from this process.
    bool fromThisProcess();

    QStringList m_capabilities;
    QString m_capabilitiesError;
    int m_capabilitiesCalls = 0;
    QList<NotifyCall> m_notifyCalls;
    QList<uint> m_closeCalls;
    uint m_nextId = 1;
    uint m_nextStrangerId = 1u << 31;
    QHash<QString, bool> m_callerIsOurs;
    std::unique_ptr<FakeBusService> m_bus;
};

} // namespace pellox::test
