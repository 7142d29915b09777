#pragma once

#include <memory>

typedef struct _XDisplay Display;

namespace pellox::ComputerKit {

// An Xlib connection of one operation's own, closed when the last holder goes.
// Xlib's protocol errors are ignored process-wide rather than ending the
// program (a window may vanish between two requests).
using XConnection = std::shared_ptr<Display>;

// None without a reachable display.
XConnection openDisplay();

} // namespace pellox::ComputerKit
