#pragma once

#include "AppModel/Shell/PelloxMenuActions.h"

#include <functional>
#include <optional>

class QMainWindow;
class QWidget;

namespace pellox {

// What the application menu ("pellox") asks of the application itself.
struct ApplicationMenuHandlers {
    std::function<void()> openSettings; // "About pellox" and "Settings…"
    std::function<void()> quit;
};

// Gives a main window its menu bar: the application menu, File and View.
void installMainMenu(QMainWindow *window, ApplicationMenuHandlers handlers);

// A main window publishes its current record (none: it offers nothing);
// the menus of that window follow it while the window is active.
void publishMenuActions(QWidget *mainWindow, std::optional<PelloxMenuActions> actions);

} // namespace pellox
