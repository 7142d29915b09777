#include "AppUI/Shell/MainMenu.h"

#include <QMainWindow>

namespace pellox {

void installMainMenu(QMainWindow *window, ApplicationMenuHandlers handlers)
{
    Q_UNUSED(window);
    Q_UNUSED(handlers);
}

void publishMenuActions(QWidget *mainWindow, std::optional<PelloxMenuActions> actions)
{
    Q_UNUSED(mainWindow);
    Q_UNUSED(actions);
}

} // namespace pellox
