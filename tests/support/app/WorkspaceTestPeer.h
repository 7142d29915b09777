#pragma once

#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

// The workspace model's private state that tests set up or look at directly.
struct WorkspaceTestPeer {
    static QHash<QUuid, PersistedSession> &sessionCache(WorkspaceViewModel &workspace)
    {
        return workspace.m_sessionCache;
    }
    static const QSet<QString> &worktreesInCreation(const WorkspaceViewModel &workspace)
    {
        return workspace.m_worktreesInCreation;
    }
};

} // namespace pellox
