#pragma once

#include "AppModel/Shell/MenuItem.h"

namespace pellox {

class AppUpdater;

// The application menu's update group, after "About pellox": one item,
// "Check for Updates…", enabled while the updater can start a check.
class UpdaterCommands
{
public:
    explicit UpdaterCommands(AppUpdater &updater) : m_updater(&updater) {}

    AppUpdater &updater() const { return *m_updater; }

    QList<MenuItem> items() const;

    // Whether the command is one of this group's.
    static bool owns(MenuCommand command);

    // Chooses the item of the command: asks the updater to check when it can;
    // false when nothing was done.
    bool perform(MenuCommand command) const;

private:
    AppUpdater *m_updater;
};

} // namespace pellox
