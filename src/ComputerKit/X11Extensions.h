#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace pellox::ComputerKit {

// The XTest and XRandR calls of synthetic input and screenshots, opened at
// their first use rather than at start-up. Each is null when its library
// cannot be opened, which reads as the extension being absent.
struct XTestLibrary {
    decltype(&::XTestQueryExtension) XTestQueryExtension;
    decltype(&::XTestFakeMotionEvent) XTestFakeMotionEvent;
    decltype(&::XTestFakeButtonEvent) XTestFakeButtonEvent;
    decltype(&::XTestFakeKeyEvent) XTestFakeKeyEvent;
};
const XTestLibrary *xtestLibrary();

struct XRandrLibrary {
    decltype(&::XRRQueryExtension) XRRQueryExtension;
    decltype(&::XRRGetScreenResourcesCurrent) XRRGetScreenResourcesCurrent;
    decltype(&::XRRGetOutputPrimary) XRRGetOutputPrimary;
    decltype(&::XRRGetOutputInfo) XRRGetOutputInfo;
    decltype(&::XRRGetCrtcInfo) XRRGetCrtcInfo;
    decltype(&::XRRFreeCrtcInfo) XRRFreeCrtcInfo;
    decltype(&::XRRFreeOutputInfo) XRRFreeOutputInfo;
    decltype(&::XRRFreeScreenResources) XRRFreeScreenResources;
};
const XRandrLibrary *xrandrLibrary();

} // namespace pellox::ComputerKit
