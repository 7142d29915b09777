// Worktree isolation of live sessions and the prune of orphaned worktrees.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

QCoro::Task<std::optional<QString>> WorkspaceViewModel::isolateLiveSession(QUuid id, bool forQueuedTurn)
{
    Q_UNUSED(id) Q_UNUSED(forQueuedTurn) co_return std::nullopt;
}
QCoro::Task<> WorkspaceViewModel::pruneOrphanWorktrees() { co_return; }
QCoro::Task<std::optional<WorkspaceViewModel::WorktreeEntry>> WorkspaceViewModel::reconstructWorktree(QUuid sessionID)
{
    Q_UNUSED(sessionID) co_return std::nullopt;
}
QCoro::Task<> WorkspaceViewModel::removeWorktreeOnDelete(QUuid sessionID, std::optional<WorktreeEntry> liveEntry)
{
    Q_UNUSED(sessionID) Q_UNUSED(liveEntry) co_return;
}
void WorkspaceViewModel::schedulePrune() {}
QString WorkspaceViewModel::worktreeName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
}

} // namespace pellox
