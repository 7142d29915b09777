#pragma once

class QMainWindow;

namespace pellox {

class SettingsStore;

// The application's answers to the two questions its framework asks: what to
// do once launching has finished, and whether closing the last window quits.
class AppDelegate
{
public:
    // In order: brings the main window to the front and activates it; makes
    // the application's icon the icon of every window (the default icon stays
    // when the resource is missing); seeds the starter agents, then the
    // starter skills, into `defaults`. Seeding failures end inside the seeding.
    static void applicationDidFinishLaunching(QMainWindow *mainWindow, SettingsStore &defaults);

    // Closing the last window quits unless the tray icon is really shown: its
    // setting on and a system tray there to show it. Otherwise the process
    // would stay with nothing on screen to reach it by.
    static bool applicationShouldTerminateAfterLastWindowClosed(bool showMenuBarIcon, bool systemTrayAvailable);
};

} // namespace pellox
