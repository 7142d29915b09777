#pragma once

#include "AppModel/Workspace/WorkspaceViewModel.h"

namespace pellox {

// The few private doors the scan tests need: states a real tool check cannot
// produce, and two artifact scans overlapping on lists changed between them.
struct WorkspaceScansPeer {
    static void setDevToolStatuses(WorkspaceViewModel &ws, QList<DevToolStatus> statuses)
    {
        ws.setDevToolStatuses(std::move(statuses));
    }
    static QCoro::Task<> loadDiskArtifacts(WorkspaceViewModel &ws) { return ws.loadDiskArtifacts(); }
    // What removing a stored session from the lists does to the scan's state.
    static void dropFromLists(WorkspaceViewModel &ws, const QUuid &sessionID)
    {
        QList<SessionSummary> saved = ws.saved();
        saved.removeIf([&](const SessionSummary &row) { return row.id == sessionID; });
        ws.setSaved(std::move(saved));
        ws.m_diskArtifacts.removeIf([&](const ArtifactRef &ref) { return ref.sessionID == sessionID; });
        ws.m_artifactRefCache.remove(sessionID);
    }
};

} // namespace pellox
