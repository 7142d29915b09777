#include "pellox/AppDelegate.h"

#include "AppModel/Settings/StarterSeeding.h"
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
    // The artwork at the sizes the desktop shows; without it the desktop
    // file's icon stays.
    if (const QIcon icon = AppIcon::icon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
    // Folders and records off the GUI thread; the settings keys on it.
    StarterSeeding::seedInBackground(defaults);
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(bool showMenuBarIcon, bool systemTrayAvailable)
{
    return !(showMenuBarIcon && systemTrayAvailable);
}

} // namespace pellox
