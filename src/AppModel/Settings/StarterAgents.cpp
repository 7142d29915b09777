#include "AppModel/Settings/StarterAgents.h"

#include <QtGlobal>

namespace pellox::StarterAgents {

void seedIfNeeded(SettingsStore &defaults)
{
    Q_UNUSED(defaults);
}

} // namespace pellox::StarterAgents
