#pragma once

#include "AppModel/Shell/ColorScheme.h"
#include "AppModel/Shell/ColorTint.h"

// The colours of the detail pane's backdrop per scheme: a flat wash, a
// diagonal gradient (top-leading to bottom-trailing, stops evenly placed) and
// a one-point line along the top edge, painted over the window's base colour.
namespace pellox::GlassBackdrop {

struct Colors {
    ColorTint wash;
    ColorTint gradientStart;
    ColorTint gradientMiddle;
    ColorTint gradientEnd;
    ColorTint topLine;
    bool operator==(const Colors &) const = default;
};

constexpr Colors colors(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return {
        .wash = {dark ? ColorRole::black : ColorRole::white, dark ? 0.06 : 0.12},
        .gradientStart = {ColorRole::white, dark ? 0.055 : 0.3},
        .gradientMiddle = {ColorRole::accent, dark ? 0.025 : 0.035},
        .gradientEnd = {ColorRole::black, dark ? 0.1 : 0.025},
        .topLine = {ColorRole::white, dark ? 0.055 : 0.3},
    };
}

} // namespace pellox::GlassBackdrop
