#include "AppModel/Settings/AppUpdater.h"

namespace pellox {

AppUpdater &AppUpdater::shared()
{
    // Never released: menus and the settings window may read it until the
    // process ends.
    static AppUpdater *const instance = new AppUpdater;
    return *instance;
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (m_automaticallyChecksForUpdates == enabled)
        return;
    m_automaticallyChecksForUpdates = enabled;
    Q_EMIT automaticallyChecksForUpdatesChanged(enabled);
}

void AppUpdater::checkForUpdates()
{
    // Only an update controller can check, and this build has none.
}

} // namespace pellox
