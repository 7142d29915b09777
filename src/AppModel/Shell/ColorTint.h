#pragma once

#include "AppModel/Shell/ColorRole.h"

namespace pellox {

// A colour role at an opacity: what a presenter hands the painter when the
// Parts name "the accent colour at 55 %".
struct ColorTint {
    ColorRole role = ColorRole::clear;
    double opacity = 1.0;

    bool operator==(const ColorTint &) const = default;
};

} // namespace pellox
