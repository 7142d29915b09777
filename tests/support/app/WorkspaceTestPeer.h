#pragma once

#include "AppModel/Session/AgentViewModel.h"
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
    // Puts `prefix` before the search path of the workspace's git and gh, for
    // its own work and its live and later sessions' (scripted tools first).
    static void setSearchPathPrefix(WorkspaceViewModel &workspace, const QStringList &prefix)
    {
        workspace.m_services.searchPathPrefix = prefix;
        for (AgentViewModel *session : workspace.m_live)
            session->setSearchPathPrefix(prefix);
    }
};

} // namespace pellox
