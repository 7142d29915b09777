#include "pellox/AppDelegate.h"

#include "AppModel/Settings/StarterAgents.h"
#include "AppModel/Settings/StarterSkills.h"
#include "AppUI/Shell/AppIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

namespace pellox {

void AppDelegate::applicationDidFinishLaunching(QMainWindow *mainWindow, SettingsStore &defaults)
{
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    if (const std::optional<QImage> image = AppIcon::image())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(*image)));
    StarterAgents::seedIfNeeded(defaults);
    StarterSkills::seedIfNeeded(defaults);
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(bool showMenuBarIcon, bool systemTrayAvailable)
{
    return !(showMenuBarIcon && systemTrayAvailable);
}

} // namespace pellox
