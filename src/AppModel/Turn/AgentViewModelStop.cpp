// Stopping a turn and archiving the session.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::cancelTurn() {}
QCoro::Task<> AgentViewModel::archive() { co_return; }
QStringList AgentViewModel::retainedWorktreeFolders() const { return {}; }

} // namespace pellox
