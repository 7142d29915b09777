#pragma once

#include <functional>

namespace pellox::MainWindowScene {

// The main windows are the application's scene (above AppUI); views outside a
// main window (the tray panel) reach it through here. The application
// registers how it brings the first main window to the front and activates
// it, opening a new one when none is open.
void setShowHandler(std::function<void()> handler);

// Brings the first main window to the front, or opens one; nothing before the
// application registered its handler.
void show();

} // namespace pellox::MainWindowScene
