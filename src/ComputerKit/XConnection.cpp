#include "ComputerKit/XConnection.h"

#include <cstdlib>
#include <mutex>

#include <X11/Xlib.h>

namespace pellox::ComputerKit {

namespace {

int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

XConnection openDisplay()
{
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] { XSetErrorHandler(&ignoreError); });
    if (!std::getenv("DISPLAY"))
        return {};
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    return XConnection(display, [](Display *d) { XCloseDisplay(d); });
}

} // namespace pellox::ComputerKit
