#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The X display's windows as the window manager lists them (EWMH), with the
// process that owns each.
namespace pellox::WindowList {

struct Window {
    quint32 id = 0;
    std::optional<qint32> pid{};  // _NET_WM_PID
    QStringList classNames{};     // WM_CLASS: instance, then class
    QString title{};
    bool onScreen = false;        // mapped and not minimised
};

// The managed windows in the window manager's order; empty without a
// display or an EWMH window manager.
QList<Window> windows();

// The window with the keyboard focus, none when there is none or no display.
std::optional<Window> activeWindow();

// Asks the window manager to raise the window and give it the keyboard focus
// (EWMH _NET_ACTIVE_WINDOW); false without a display.
bool activate(quint32 windowId);

// True when an X display can be reached.
bool hasDisplay();

// True when the display has the XTEST extension (synthetic input).
bool hasXTest();

} // namespace pellox::WindowList
