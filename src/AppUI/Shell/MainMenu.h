#pragma once

#include "AppModel/Shell/MenuItem.h"
#include "AppModel/Shell/PelloxMenuActions.h"

#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QWidget;

namespace pellox {

class WorkspaceViewModel;

// What the application menu ("pellox") asks of the application itself.
struct ApplicationMenuHandlers {
    std::function<void()> openSettings; // "About pellox" and "Settings…"
    std::function<void()> quit;
    std::function<void()> showUsagePanel; // View › "Usage Panel": the tray panel
    // The workspace whose selected session the File menu exports; none: the
    // export items stay disabled.
    WorkspaceViewModel *workspace = nullptr;
};

// Gives a main window its menu bar: the application menu, File and View.
// The items show the window's published record while the window is active
// and no record while another window is; their shortcuts work anywhere in
// the window and nowhere else.
void installMainMenu(QMainWindow *window, ApplicationMenuHandlers handlers);

// A main window publishes its current record (none: it offers nothing);
// the menus of that window follow it while the window is active. Publish
// again whenever a flag changes.
void publishMenuActions(QWidget *mainWindow, std::optional<PelloxMenuActions> actions);

// The menu bar's action for a command, or null before installMainMenu.
QAction *menuAction(QMainWindow *window, MenuCommand command);

} // namespace pellox
