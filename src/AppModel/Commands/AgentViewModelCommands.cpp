// Slash commands and side questions while a turn runs.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::handleCommand(const QString &text)
{
    Q_UNUSED(text)
}

void AgentViewModel::askLiveStatus(const QString &question)
{
    Q_UNUSED(question)
}

} // namespace pellox
