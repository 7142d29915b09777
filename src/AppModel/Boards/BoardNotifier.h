#pragma once

#include "AppModel/Boards/ApprovalNotificationAction.h"
#include "BoardKit/BoardNotification.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace pellox {

// An approval's desktop notification as its poster builds it.
struct ApprovalNotification {
    QString title;
    // The board card's title or the session's title; left out when empty.
    QString subtitle;
    // The request's summary.
    QString body;
    // The live session's own id (its view model's identity) and the request's.
    QUuid sessionID;
    QUuid requestID;

    // "Approve “<tool>”?" over the subtitle and the request's summary.
    static ApprovalNotification forRequest(const QString &toolName, const QString &subtitle, const QString &summary,
                                           const QUuid &sessionID, const QUuid &requestID);
};

// The application's one gateway to desktop notifications: the freedesktop
// notification server (org.freedesktop.Notifications) on the session bus.
// Posts plain notices about board and session events while the user's setting
// allows them, posts approval notifications whose buttons answer the approval
// (when the server shows actions), withdraws them once answered elsewhere, and
// hands an answer to the approval responder. Without a session bus it does
// nothing at all. Lives on the GUI thread; every bus call is asynchronous.
class BoardNotifier : public QObject
{
    Q_OBJECT
public:
    // Called with the live session's id, the request's id and the choice.
    using ApprovalResponder = std::function<void(const QUuid &sessionID, const QUuid &requestID, ApprovalNotificationAction)>;

    inline static const QString allowActionID = QStringLiteral("pellox.approval.allow");
    inline static const QString allowAllActionID = QStringLiteral("pellox.approval.allow-all");
    inline static const QString denyActionID = QStringLiteral("pellox.approval.deny");
    inline static const QString defaultActionID = QStringLiteral("default");
    // The desktop entry's name, which is also the icon's in the icon theme.
    inline static const QString desktopEntry = QStringLiteral("co.brennwick.pellox");
    // An approval's category: freedesktop names a vendor's own category "x-vendor.class".
    inline static const QString approvalCategory = QStringLiteral("x-pellox.approval");

    explicit BoardNotifier(ApprovalResponder responder = {}, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject *parent = nullptr);
    ~BoardNotifier() override;

    // The application's notifier, made on first use on the GUI thread, on the session bus.
    static BoardNotifier &shared();

    // The workspace model installs its responder once, at start-up; an answer
    // that arrives while there is none is dropped.
    void setApprovalResponder(ApprovalResponder responder);

    // True once this process has asked the server for its capabilities; the
    // settings window sets it back to false before asking again.
    bool requestedAuthorization() const { return m_requestedAuthorization; }
    void setRequestedAuthorization(bool requested) { m_requestedAuthorization = requested; }
    // The bus error's text of the last capabilities request; none after one that succeeded.
    std::optional<QString> authorizationErrorDescription() const { return m_authorizationErrorDescription; }

    // Asks the server for its capabilities once (see requestedAuthorization).
    void requestAuthorizationIfNeeded();
    // One notice, never replacing another, while board notifications are on.
    void post(const QString &title, const QString &body);
    void post(const BoardNotification::Text &text) { post(text.title, text.body); }
    // A notice about a live session (its view model's id) whose default
    // action, where the server shows actions, opens that session.
    void postAbout(const BoardNotification::Text &text, const QUuid &sessionID);
    // The approval's notification, with its buttons when the server shows
    // actions, while board notifications are on. Posting the same request again replaces it.
    void postApproval(const ApprovalNotification &notification);
    // Withdraws the request's approval notification, shown or still on its way,
    // whatever the setting.
    void removeApprovalNotification(const QUuid &requestID);

Q_SIGNALS:
    // A capabilities request has been answered (authorizationErrorDescription is current).
    void authorizationFinished();
    // The user activated one of our notifications to see its session (its
    // default action or "Open"), after the responder heard of it. The token
    // is the one the server sent for it (ActivationToken) or empty: the
    // window brought up for it passes it on to the window system.
    void sessionActivated(const QUuid &sessionID, const QString &activationToken);

private Q_SLOTS:
    void onActionInvoked(const QDBusMessage &message);
    void onActivationToken(const QDBusMessage &message);
    void onNotificationClosed(const QDBusMessage &message);

private:
    struct Outgoing {
        QString title;
        QString body;
        std::optional<ApprovalNotification> approval;
        // A notice about this live session, opened by its default action.
        QUuid sessionID{};
    };
    // An approval notification (or a notice about a session) the server has
    // shown, by the server's id.
    struct Shown {
        QUuid sessionID;
        // None for a notice.
        QUuid requestID;
        // The unique bus name of the server that gave the id: only it speaks for it.
        QString server;
    };

    bool enabled() const;
    // Listens to the server's signals and its name's owner (once).
    void subscribe();
    void askCapabilities();
    void enqueue(const Outgoing &outgoing);
    void send(const Outgoing &outgoing);
    void forget(uint id);
    void onServerReplaced(const QString &oldOwner, const QString &newOwner);

    QDBusConnection m_bus;
    ApprovalResponder m_responder;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_requestedAuthorization = false;
    std::optional<QString> m_authorizationErrorDescription;
    // Unknown until the server has answered; what to send waits for it.
    std::optional<QStringList> m_capabilities;
    // The unique bus name of the server that answered them.
    QString m_server;
    bool m_capabilitiesAsked = false;
    QList<Outgoing> m_waiting;
    // Approvals sent whose id has not come back yet; those withdrawn meanwhile
    // are closed as soon as it does.
    QSet<QUuid> m_sending;
    QSet<QUuid> m_withdrawn;
    QHash<uint, Shown> m_shown;
    QHash<QUuid, uint> m_idByRequest;
    // Sent by the server just before the action it belongs to.
    QHash<uint, QString> m_activationTokens;
};

} // namespace pellox
