// The pull-request states of closed sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void WorkspaceViewModel::scanClosedSessionsForPR() {}
void WorkspaceViewModel::updateClosedPRState(const QUuid &sessionID, const QString &openPRURL)
{
    Q_UNUSED(sessionID) Q_UNUSED(openPRURL)
}
QCoro::Task<> WorkspaceViewModel::performClosedPRScan(CancelToken cancel) { Q_UNUSED(cancel) co_return; }
QCoro::Task<std::optional<PRState>> WorkspaceViewModel::closedPRState(SessionSummary row)
{
    Q_UNUSED(row) co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> WorkspaceViewModel::cachedOpenPR(QString branch, PullRequestService service)
{
    Q_UNUSED(branch) Q_UNUSED(service) co_return std::nullopt;
}

} // namespace pellox
