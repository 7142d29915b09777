// Slash commands.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::handleCommand(const QString &text)
{
    Q_UNUSED(text)
}

} // namespace pellox
