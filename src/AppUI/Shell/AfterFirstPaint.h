#pragma once

#include <functional>

class QWidget;

namespace pellox::AfterFirstPaint {

// Runs `work` once, on the event loop, after `window` (or a widget in it) has
// painted for the first time and the window system has drawn that frame:
// what a window does not need in order to show waits until it has shown.
// Work waiting for the same paint runs in the order it was asked for. Should
// the window never paint (it is closed first, or nothing displays it), `work`
// runs a second later all the same.
void run(QWidget *window, std::function<void()> work);

} // namespace pellox::AfterFirstPaint
