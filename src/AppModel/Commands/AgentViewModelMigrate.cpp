// A session moving into the git worktree made for it.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::migrateToWorktree(const QUrl &path, const QUrl &home, const QString &base)
{
    Q_UNUSED(path) Q_UNUSED(home) Q_UNUSED(base)
}

} // namespace pellox
