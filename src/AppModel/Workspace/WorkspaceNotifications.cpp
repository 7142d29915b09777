// What the workspace does when a session's turn ends, when it needs an
// approval or an answer, and when an approval notification is answered.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "BoardKit/BoardNotification.h"
#include "ComputerKit/ComputerTool.h"

#include <memory>

namespace pellox {

using workspace::startTask;

namespace {

// The parameters are copies held by the coroutine, so the caller's strings and card reference may
// go while the board is still being told.
QCoro::Task<> postInputNeeded(QPointer<BoardsViewModel> boards, QUuid cardID, QString question)
{
    // A board model that is already gone ends the task without a post.
    if (boards)
        co_await boards->postInputNeeded(cardID, question);
}

// Withdraws the request's notification once the session no longer waits for
// it: answered in the window or from the notification, or cancelled.
void withdrawWhenSettled(AgentViewModel *session, BoardNotifier *notifier, const QUuid &requestID)
{
    // The handler has to cut its own connection, but the handle exists only once connect returns.
    // The shared pointer lets the lambda hold a slot that is filled right after, and disconnecting
    // releases it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(session, &AgentViewModel::pendingApprovalChanged, notifier,
                                   [session, notifier, requestID, connection] {
                                       const std::optional<ApprovalRequest> &pending = session->pendingApproval();
                                       // While the same request is pending the handler keeps
                                       // listening. No request, or one with another id, means this
                                       // one has been settled.
                                       if (pending && pending->id == requestID)
                                           return;
                                       QObject::disconnect(*connection);
                                       notifier->removeApprovalNotification(requestID);
                                   });
}

} // namespace

// Reached from the responder that the constructor gives the notifier. `sessionID` is the live
// session's `id()`, which sessionNeedsApproval put into the notification, and not the stored
// `sessionID()`.
void WorkspaceViewModel::answerApproval(const QUuid &sessionID, const QUuid &requestID, ApprovalNotificationAction action)
{
    AgentViewModel *session = liveByID(sessionID);
    // The session may have been closed while its notification was still showing; the answer is
    // then dropped.
    if (!session)
        return;
    switch (action) {
    case ApprovalNotificationAction::allow:
        // The two flags are the approval and its extension to later requests: allow is true/false,
        // allowAll true/true, deny false/false.
        session->resolveApprovalFromNotification(requestID, true, false);
        break;
    case ApprovalNotificationAction::allowAll:
        session->resolveApprovalFromNotification(requestID, true, true);
        break;
    case ApprovalNotificationAction::deny:
        session->resolveApprovalFromNotification(requestID, false, false);
        break;
    // Opening decides nothing: it selects the session and leaves the request pending for an answer
    // in the window.
    case ApprovalNotificationAction::open:
        setSelectedID(session->id());
        TrayBridge::shared().setPending(TrayBridge::ShowSessions{});
        break;
    }
}

void WorkspaceViewModel::sessionTurnCompleted(AgentViewModel *session, bool success, double costUSD, const QString &finalAnswer)
{
    turnCompleted(this, m_services.boards, m_services.notifier, session, success, costUSD, finalAnswer);
}

// Static, with each collaborator passed in, because the hook set in bind can fire after the
// workspace is gone; `workspace`, `boards` and `notifier` may each be null.
void WorkspaceViewModel::turnCompleted(const WorkspaceViewModel *workspace, BoardsViewModel *boards,
                                       BoardNotifier *notifier, AgentViewModel *session, bool success, double costUSD,
                                       const QString &finalAnswer)
{
    // The board hears of failed turns too, so this comes before the return on failure. It is given
    // the stored session id, while the notification below carries the live one.
    if (boards)
        boards->sessionTurnDidComplete(session->sessionID(), success, costUSD, finalAnswer);
    if (!success)
        return;
    // A workspace that is gone has no selection: nobody is watching.
    const bool watching = workspace && workspace->userIsWatching(session);
    if (!watching && notifier)
        notifier->postAbout(BoardNotification::sessionCompleted(session->sessionTitle()), session->id());
}

void WorkspaceViewModel::sessionNeedsApproval(AgentViewModel *session, const ApprovalRequest &request)
{
    // A computer tool request notifies even when the user is watching this session; other tools
    // notify only when they are not.
    const bool notify = !userIsWatching(session) || request.toolName == ComputerTool::toolName;
    BoardNotifier *notifier = m_services.notifier;
    if (!notify || !notifier || !SessionDefaults::boardNotificationsEnabled())
        return;
    const std::optional<BoardRef> &board = session->boardRef();
    // A session working on a board card is named by the card's title, others by their own.
    const QString subtitle = board ? board->cardTitle : session->sessionTitle();
    notifier->postApproval(
        ApprovalNotification::forRequest(request.toolName, subtitle, request.summary, session->id(), request.id));
    // Listening starts after the post, so the withdrawal finds a notification to remove.
    withdrawWhenSettled(session, notifier, request.id);
}

void WorkspaceViewModel::sessionNeedsInput(AgentViewModel *session, const QString &question)
{
    // Only sessions that belong to a board card go further; for others a question raises nothing
    // here.
    const std::optional<BoardRef> board = session->boardRef();
    if (!board)
        return;
    if (m_services.notifier)
        m_services.notifier->post(BoardNotification::inputNeeded(board->cardTitle, board->boardTitle, question));
    // Not awaited: the session's hook returns at once, and the card id and question travel as
    // copies.
    if (m_services.boards)
        startTask(postInputNeeded(m_services.boards, board->cardID, question));
}

} // namespace pellox
