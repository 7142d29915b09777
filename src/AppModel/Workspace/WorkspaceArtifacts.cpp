// The artifact index of all sessions and the scan of stored sessions behind it.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/ArtifactIndex.h"

namespace pellox {

void WorkspaceViewModel::scheduleRecompute() {}
void WorkspaceViewModel::recomputeArtifacts() {}
QCoro::Task<> WorkspaceViewModel::openArtifact(ArtifactRef ref) { Q_UNUSED(ref) co_return; }
QCoro::Task<> WorkspaceViewModel::loadDiskArtifacts() { co_return; }

} // namespace pellox
