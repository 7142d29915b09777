#include "ComputerKit/X11Extensions.h"

#include "Support/OnDemandLibrary.h"

#include <optional>

namespace pellox::ComputerKit {

const XTestLibrary *xtestLibrary()
{
    static const std::optional<XTestLibrary> loaded = []() -> std::optional<XTestLibrary> {
        static OnDemandLibrary library("libXtst.so.6");
        try {
            XTestLibrary loaded;
            library.bind(loaded.XTestQueryExtension, "XTestQueryExtension");
            library.bind(loaded.XTestFakeMotionEvent, "XTestFakeMotionEvent");
            library.bind(loaded.XTestFakeButtonEvent, "XTestFakeButtonEvent");
            library.bind(loaded.XTestFakeKeyEvent, "XTestFakeKeyEvent");
            return loaded;
        } catch (const LibraryUnavailable &) {
            return std::nullopt;
        }
    }();
    return loaded ? &*loaded : nullptr;
}

const XRandrLibrary *xrandrLibrary()
{
    static const std::optional<XRandrLibrary> loaded = []() -> std::optional<XRandrLibrary> {
        static OnDemandLibrary library("libXrandr.so.2");
        try {
            XRandrLibrary loaded;
            library.bind(loaded.XRRQueryExtension, "XRRQueryExtension");
            library.bind(loaded.XRRGetScreenResourcesCurrent, "XRRGetScreenResourcesCurrent");
            library.bind(loaded.XRRGetOutputPrimary, "XRRGetOutputPrimary");
            library.bind(loaded.XRRGetOutputInfo, "XRRGetOutputInfo");
            library.bind(loaded.XRRGetCrtcInfo, "XRRGetCrtcInfo");
            library.bind(loaded.XRRFreeCrtcInfo, "XRRFreeCrtcInfo");
            library.bind(loaded.XRRFreeOutputInfo, "XRRFreeOutputInfo");
            library.bind(loaded.XRRFreeScreenResources, "XRRFreeScreenResources");
            return loaded;
        } catch (const LibraryUnavailable &) {
            return std::nullopt;
        }
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace pellox::ComputerKit
