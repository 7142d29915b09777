#pragma once

namespace pellox {

// A concrete colour scheme: what a window is painted in.
enum class ColorScheme { light, dark };

} // namespace pellox
