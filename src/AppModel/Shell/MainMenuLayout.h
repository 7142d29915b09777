#pragma once

#include "AppModel/Shell/MenuItem.h"
#include "AppModel/Shell/PelloxMenuActions.h"

#include <optional>

namespace pellox {
class UpdaterCommands;
}

// The main window's menu bar, in order: the application menu "pellox", File
// and View, each put together from the command groups that fill it.
namespace pellox::MainMenuLayout {

// "About pellox", the update group, "Settings…", "Quit".
QList<MenuItem> applicationItems(const UpdaterCommands &updater);

// The View menu's last group: "Usage Panel" (the tray panel, Ctrl+Alt+U),
// offered whichever window is active.
QList<MenuItem> usagePanelItems();

// The whole bar for the active main window's record (none: another window is
// active) and the updater's state.
// `sessionSelected`: whether the workspace has a selected session (the export items).
QList<Menu> menus(const std::optional<PelloxMenuActions> &actions, const UpdaterCommands &updater,
                  bool sessionSelected = false);

} // namespace pellox::MainMenuLayout
