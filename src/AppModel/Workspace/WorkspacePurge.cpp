// The purge of old archived sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

QCoro::Task<WorkspaceViewModel::PurgeResult> WorkspaceViewModel::purgeOldArchivedSessions(QDateTime olderThan,
                                                                                          CancelToken cancel)
{
    Q_UNUSED(olderThan) Q_UNUSED(cancel) co_return PurgeResult{};
}

} // namespace pellox
