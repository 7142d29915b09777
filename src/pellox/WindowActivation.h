#pragma once

#include <QString>

class QWidget;

namespace pellox::WindowActivation {

// Shows `window` (unminimised), raises and activates it. A non-empty token
// from the desktop (a notification server's ActivationToken) goes with the
// request: on Wayland as the next activation's XDG_ACTIVATION_TOKEN, on X11
// as the window's _NET_STARTUP_ID and the timestamp of a _NET_ACTIVE_WINDOW
// request, which lets a window manager's focus-stealing prevention let it
// through. Whether one honours it is the window manager's decision.
void activate(QWidget *window, const QString &token = {});

// The X11 timestamp a startup id carries ("…_TIME<time>"), or 0.
unsigned long timestampOf(const QString &startupId);

} // namespace pellox::WindowActivation
