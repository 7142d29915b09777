// A session whose project folder moved.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::relocate(const QUrl &folder) { Q_UNUSED(folder) }

} // namespace pellox
