#include "AppModel/Boards/BoardNotifier.h"

#include "AppModel/Shell/StartupGate.h"

#include "AppModel/Workspace/SessionDefaults.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QVariantMap>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNotifications, "pellox.notifications")

namespace pellox {

namespace {

const auto kService = u"org.freedesktop.Notifications"_s;
const auto kPath = u"/org/freedesktop/Notifications"_s;
const auto kInterface = u"org.freedesktop.Notifications"_s;
const auto kAppName = u"pellox"_s;

std::optional<ApprovalNotificationAction> actionFor(const QString &actionID)
{
    if (actionID == BoardNotifier::allowActionID)
        return ApprovalNotificationAction::allow;
    if (actionID == BoardNotifier::allowAllActionID)
        return ApprovalNotificationAction::allowAll;
    if (actionID == BoardNotifier::denyActionID)
        return ApprovalNotificationAction::deny;
    if (actionID == BoardNotifier::defaultActionID)
        return ApprovalNotificationAction::open;
    return std::nullopt;
}

// Identifier and label pairs, as Notify takes them.
QStringList approvalActions()
{
    return {BoardNotifier::defaultActionID,  u"Open"_s,
            BoardNotifier::allowActionID,    u"Allow"_s,
            BoardNotifier::allowAllActionID, u"Allow all this session"_s,
            BoardNotifier::denyActionID,     u"Deny"_s};
}

// The application's desktop entry and its icon in the icon theme (installed
// under this name), so that a server groups, themes and filters our
// notifications; an approval holds a turn up, so it asks to stay, and says
// what it is, so that a server can sort or filter approvals apart.
QVariantMap hintsFor(bool approval)
{
    QVariantMap hints{{u"desktop-entry"_s, BoardNotifier::desktopEntry},
                      {u"urgency"_s, QVariant::fromValue<uchar>(approval ? 2 : 1)}};
    if (approval)
        hints.insert(u"category"_s, BoardNotifier::approvalCategory);
    return hints;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

ApprovalNotification ApprovalNotification::forRequest(const QString &toolName, const QString &subtitle,
                                                      const QString &summary, const QUuid &sessionID,
                                                      const QUuid &requestID)
{
    return {.title = u"Approve “"_s + toolName + u"”?"_s,
            .subtitle = subtitle,
            .body = summary,
            .sessionID = sessionID,
            .requestID = requestID};
}

BoardNotifier::BoardNotifier(ApprovalResponder responder, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_responder(std::move(responder))
{
    if (!m_bus.isConnected())
        return;
    // Each subscription is a round trip through the bus's own thread: while
    // the application starts they wait until the window has painted, or until
    // the notifier first speaks to the server, whichever comes first.
    StartupGate::whenOpen(this, [this] { subscribe(); });
}

void BoardNotifier::subscribe()
{
    if (m_watcher || !m_bus.isConnected())
        return;
    // Only the name's owner speaks for the server: the bus delivers these
    // signals from it alone, and each answer must also come from the server
    // that gave its id.
    m_bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, u"ActivationToken"_s, this, SLOT(onActivationToken(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this,
                  SLOT(onNotificationClosed(QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                onServerReplaced(oldOwner, newOwner);
            });
}

BoardNotifier::~BoardNotifier() = default;

BoardNotifier &BoardNotifier::shared()
{
    // Lives for the whole process.
    static auto *notifier = new BoardNotifier();
    return *notifier;
}

void BoardNotifier::setApprovalResponder(ApprovalResponder responder)
{
    m_responder = std::move(responder);
}

bool BoardNotifier::enabled() const
{
    return m_bus.isConnected() && SessionDefaults::boardNotificationsEnabled();
}

void BoardNotifier::requestAuthorizationIfNeeded()
{
    if (!m_bus.isConnected() || m_requestedAuthorization)
        return;
    // Set first, so that a second call while the question is out does nothing.
    m_requestedAuthorization = true;
    askCapabilities();
}

void BoardNotifier::askCapabilities()
{
    // One question at a time: its answer serves every caller.
    if (m_capabilitiesAsked)
        return;
    subscribe();
    m_capabilitiesAsked = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call(u"GetCapabilities"_s)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        m_capabilitiesAsked = false;
        const QDBusPendingReply<QStringList> reply = *answered;
        if (reply.isError()) {
            // No server, or a broken one: notices still go out, plainly.
            m_authorizationErrorDescription = reply.error().message();
            qCWarning(lcNotifications, "notification authorization failed: %s",
                      qUtf8Printable(*m_authorizationErrorDescription));
            m_capabilities = QStringList();
        } else {
            m_authorizationErrorDescription.reset();
            m_capabilities = reply.value();
            m_server = answered->reply().service();
        }
        const QList<Outgoing> waiting = std::exchange(m_waiting, {});
        for (const Outgoing &outgoing : waiting)
            send(outgoing);
        Q_EMIT authorizationFinished();
    });
}

void BoardNotifier::post(const QString &title, const QString &body)
{
    if (!enabled())
        return;
    enqueue({.title = title, .body = body, .approval = std::nullopt});
}

void BoardNotifier::postAbout(const BoardNotification::Text &text, const QUuid &sessionID)
{
    if (!enabled())
        return;
    enqueue({.title = text.title, .body = text.body, .approval = std::nullopt, .sessionID = sessionID});
}

void BoardNotifier::postApproval(const ApprovalNotification &notification)
{
    if (!enabled())
        return;
    m_withdrawn.remove(notification.requestID);
    const QString body = notification.subtitle.isEmpty() ? notification.body
                                                          : notification.subtitle + u'\n' + notification.body;
    enqueue({.title = notification.title, .body = body, .approval = notification});
}

void BoardNotifier::enqueue(const Outgoing &outgoing)
{
    // What the server shows decides the texts and buttons: wait for its answer.
    if (!m_capabilities) {
        m_waiting.append(outgoing);
        askCapabilities();
        return;
    }
    send(outgoing);
}

void BoardNotifier::send(const Outgoing &outgoing)
{
    subscribe();
    const bool markup = m_capabilities->contains(u"body-markup"_s);
    const bool actions = m_capabilities->contains(u"actions"_s);
    // A server that renders markup would otherwise take a tool's summary or a
    // card's title as markup, links included.
    const QString title = markup ? outgoing.title.toHtmlEscaped() : outgoing.title;
    const QString body = markup ? outgoing.body.toHtmlEscaped() : outgoing.body;
    uint replaces = 0;
    if (outgoing.approval) {
        replaces = m_idByRequest.value(outgoing.approval->requestID, 0);
        m_sending.insert(outgoing.approval->requestID);
    }
    QDBusMessage notify = call(u"Notify"_s);
    QStringList shownActions;
    if (actions && outgoing.approval)
        shownActions = approvalActions();
    else if (actions && !outgoing.sessionID.isNull())
        shownActions = {defaultActionID, u"Open"_s};
    notify << kAppName << replaces << desktopEntry << title << body << shownActions
           << hintsFor(outgoing.approval.has_value()) << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    const std::optional<ApprovalNotification> approval = outgoing.approval;
    const QUuid noticeSession = actions ? outgoing.sessionID : QUuid();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, approval, noticeSession](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<uint> reply = *answered;
        if (reply.isError()) {
            qCDebug(lcNotifications, "notification not delivered: %s", qUtf8Printable(reply.error().message()));
            if (approval)
                m_sending.remove(approval->requestID);
            return;
        }
        if (!approval) {
            if (!noticeSession.isNull())
                m_shown.insert(reply.value(), {.sessionID = noticeSession, .requestID = QUuid(), .server = answered->reply().service()});
            return;
        }
        const QUuid requestID = approval->requestID;
        m_sending.remove(requestID);
        const uint id = reply.value();
        if (m_withdrawn.remove(requestID)) {
            QDBusMessage close = call(u"CloseNotification"_s);
            close << id;
            m_bus.asyncCall(close);
            return;
        }
        if (const auto previous = m_idByRequest.find(requestID); previous != m_idByRequest.end() && *previous != id)
            forget(*previous);
        m_shown.insert(id, {.sessionID = approval->sessionID, .requestID = requestID, .server = answered->reply().service()});
        m_idByRequest.insert(requestID, id);
    });
}

void BoardNotifier::removeApprovalNotification(const QUuid &requestID)
{
    if (!m_bus.isConnected())
        return;
    // Not sent yet: it never will be.
    m_waiting.removeIf([&](const Outgoing &outgoing) { return outgoing.approval && outgoing.approval->requestID == requestID; });
    if (m_sending.contains(requestID)) {
        m_withdrawn.insert(requestID);
        return;
    }
    const auto found = m_idByRequest.constFind(requestID);
    if (found == m_idByRequest.constEnd())
        return;
    const uint id = *found;
    forget(id);
    QDBusMessage close = call(u"CloseNotification"_s);
    close << id;
    m_bus.asyncCall(close);
}

void BoardNotifier::forget(uint id)
{
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd())
        return;
    if (!shown->requestID.isNull())
        m_idByRequest.remove(shown->requestID);
    m_shown.erase(shown);
    m_activationTokens.remove(id);
}

void BoardNotifier::onServerReplaced(const QString &oldOwner, const QString &newOwner)
{
    // The bus can hand over an announcement that went out before we listened
    // (the arrival of the server we already talk to, or the departure of one
    // before it): that changes nothing, and dropping the ids then would lose
    // the answers to notifications still on screen.
    if (!m_server.isEmpty() && (newOwner == m_server || (newOwner.isEmpty() && oldOwner != m_server)))
        return;
    // A new server knows none of our ids and may show other things.
    m_server.clear();
    m_shown.clear();
    m_idByRequest.clear();
    m_activationTokens.clear();
    if (!m_capabilitiesAsked)
        m_capabilities.reset();
}

void BoardNotifier::onActionInvoked(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2 || arguments.at(0).typeId() != QMetaType::UInt)
        return;
    const auto shown = m_shown.constFind(arguments.at(0).toUInt());
    // Ours, and from the server that showed it.
    if (shown == m_shown.constEnd() || shown->server != message.service())
        return;
    const std::optional<ApprovalNotificationAction> action = actionFor(arguments.at(1).toString());
    const QString token = m_activationTokens.take(shown.key());
    // A notice has only its default action.
    if (!action || (shown->requestID.isNull() && *action != ApprovalNotificationAction::open))
        return;
    // Copies: the responder may withdraw the notification.
    const QUuid sessionID = shown->sessionID;
    const QUuid requestID = shown->requestID;
    if (m_responder)
        m_responder(sessionID, requestID, *action);
    if (*action == ApprovalNotificationAction::open)
        Q_EMIT sessionActivated(sessionID, token);
}

void BoardNotifier::onActivationToken(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2 || arguments.at(0).typeId() != QMetaType::UInt
        || arguments.at(1).typeId() != QMetaType::QString)
        return;
    const uint id = arguments.at(0).toUInt();
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd() || shown->server != message.service())
        return;
    m_activationTokens.insert(id, arguments.at(1).toString());
}

void BoardNotifier::onNotificationClosed(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.isEmpty() || arguments.at(0).typeId() != QMetaType::UInt)
        return;
    const uint id = arguments.at(0).toUInt();
    const auto shown = m_shown.constFind(id);
    if (shown != m_shown.constEnd() && shown->server == message.service())
        forget(id);
}

} // namespace pellox
