/*
 * Offers a single menu command whose enabled state and effect both depend on the updater's
 * canCheckForUpdates.
 */
#include "AppModel/Settings/UpdaterCommands.h"

#include "AppModel/Settings/AppUpdater.h"

using namespace Qt::StringLiterals;

namespace pellox {

QList<MenuItem> UpdaterCommands::items() const
{
    return {MenuItem::action(MenuCommand::checkForUpdates, u"Check for Updates…"_s, {},
                             m_updater->canCheckForUpdates())};
}

bool UpdaterCommands::owns(MenuCommand command)
{
    return command == MenuCommand::checkForUpdates;
}

bool UpdaterCommands::perform(MenuCommand command) const
{
    // Asked again here, since the answer may have changed after items() built the menu.
    if (!owns(command) || !m_updater->canCheckForUpdates())
        return false;
    m_updater->checkForUpdates();
    return true;
}

} // namespace pellox
