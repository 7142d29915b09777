// The purge of old archived sessions: those untouched since the cutoff go
// with their worktrees, unless a worktree still holds unmerged work.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "Orchestrator/WorktreeManager.h"
#include "SessionStore/AsyncFileStore.h"

#include <QLoggingCategory>

namespace pellox {

namespace {

// An archived row with the worktree found for it; an empty `worktree` means only the session's
// files have to go.
struct PurgeCandidate {
    SessionSummary summary;
    std::optional<WorkspaceViewModel::WorktreeEntry> worktree;
};

} // namespace

// Works in two passes over its own copy of the rows: first it finds each worktree, then it deletes
// session by session. The cutoff is strict, so a row updated exactly at `olderThan` stays. The
// result counts what was done up to the point where it ended.
QCoro::Task<WorkspaceViewModel::PurgeResult> WorkspaceViewModel::purgeOldArchivedSessions(QDateTime olderThan,
                                                                                          CancelToken cancel)
{
    PurgeResult result;
    // The archived list as it is now; later changes wait for the next purge.
    QList<PurgeCandidate> candidates;
    for (const SessionSummary &row : m_archived)
        if (row.updatedAt < olderThan)
            candidates.append(PurgeCandidate{row, std::nullopt});
    if (candidates.isEmpty())
        co_return result;

    QPointer<WorkspaceViewModel> self(this);
    for (PurgeCandidate &candidate : candidates) {
        candidate.worktree = co_await reconstructWorktree(candidate.summary.id);
        // Each wait may outlive the workspace, so `self` is tested after each one before a member
        // is used again.
        if (!self)
            co_return result;
    }

    for (const PurgeCandidate &candidate : candidates) {
        // Cancelling takes effect between sessions, never halfway through one, and still reaches
        // the refresh below.
        if (cancel.isCancelled())
            break;
        const QUuid id = candidate.summary.id;
        if (candidate.worktree) {
            const WorktreeManager manager(candidate.worktree->repo.toLocalFile(), self->m_services.searchPathPrefix,
                                          self->m_services.worktreeRecords);
            const bool unmerged = co_await manager.hasUnmergedWork(candidate.worktree->worktree);
            if (!self)
                co_return result;
            // Unmerged work keeps both the session and its worktree; with three old sessions, one
            // of them unmerged, the result is two deleted and one skipped.
            if (unmerged) {
                ++result.skippedWithWork;
                continue;
            }
        }
        // The row leaves the lists before the slower removals, so it isn't offered while its files
        // are going.
        self->removeFromLists(id);
        if (candidate.worktree) {
            // False holds back the pull-request scan for each session; the closing refresh asks
            // for one scan when its listing succeeds.
            co_await self->applyWorktreeRemoval(candidate.worktree->repo, candidate.worktree->worktree, false);
            if (!self)
                co_return result;
        }
        if (const std::shared_ptr<AsyncFileStore> store = self->m_services.store) {
            try {
                co_await store->remove(id);
            } catch (const std::exception &error) {
                qCWarning(lcSession) << "removing a purged session's files failed:" << error.what();
            }
            if (!self)
                co_return result;
        }
        ++result.deleted;
    }
    co_await self->refresh();
    co_return result;
}

} // namespace pellox
