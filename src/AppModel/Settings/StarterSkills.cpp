#include "AppModel/Settings/StarterSkills.h"

#include <QtGlobal>

namespace pellox::StarterSkills {

void seedIfNeeded(SettingsStore &defaults)
{
    Q_UNUSED(defaults);
}

} // namespace pellox::StarterSkills
