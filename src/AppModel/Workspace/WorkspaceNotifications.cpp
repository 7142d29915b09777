// What the workspace does when a session's turn ends, when it needs an
// approval or an answer, and when an approval notification is answered.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void WorkspaceViewModel::answerApproval(const QUuid &sessionID, const QUuid &requestID, ApprovalNotificationAction action)
{
    Q_UNUSED(sessionID) Q_UNUSED(requestID) Q_UNUSED(action)
}

void WorkspaceViewModel::sessionTurnCompleted(AgentViewModel *session, bool success, double costUSD, const QString &finalAnswer)
{
    Q_UNUSED(session) Q_UNUSED(success) Q_UNUSED(costUSD) Q_UNUSED(finalAnswer)
}

void WorkspaceViewModel::sessionNeedsApproval(AgentViewModel *session, const ApprovalRequest &request)
{
    Q_UNUSED(session) Q_UNUSED(request)
}

void WorkspaceViewModel::sessionNeedsInput(AgentViewModel *session, const QString &question)
{
    Q_UNUSED(session) Q_UNUSED(question)
}

} // namespace pellox
