#pragma once

#include "AppModel/Shell/MenuItem.h"
#include "AppModel/Shell/PelloxMenuActions.h"

#include <optional>

// The application's own main-menu commands: making sessions, boards and cards,
// the sidebar and its tabs. They hold no state: everything they show follows
// from the active main window's record, and with no record (another window
// active, or none open) every one of them is disabled.
namespace pellox::PelloxCommands {

// The File menu's group: "New Session...", "New Board...", "New Card...".
QList<MenuItem> newItems(const std::optional<PelloxMenuActions> &actions);

// The View menu's group: the sidebar toggle, a separator and the three tabs.
QList<MenuItem> sidebarItems(const std::optional<PelloxMenuActions> &actions);

// Whether the command is one of this group's.
bool owns(MenuCommand command);

// Chooses the item of the command against the record of this moment: calls
// the record's action when the item is enabled; false when nothing was called.
// The record is taken by value so that an action may publish a new one while
// it runs.
bool perform(MenuCommand command, std::optional<PelloxMenuActions> actions);

} // namespace pellox::PelloxCommands
