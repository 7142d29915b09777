#pragma once

#include <QRect>
#include <QSize>

namespace pellox::WindowPlacement {

// Where a window of `size` opens: centred over `over` (its parent's frame; an
// empty rectangle centres it on the screen), then moved, and shrunk only when
// it is larger, so that it lies wholly inside the screen's available area.
QRect centredOver(const QSize &size, const QRect &over, const QRect &available);

// A geometry kept (remembered, or placed by the window manager) that no
// longer fits the screen: moved onto it, shrunk only when it is larger.
QRect keptOnScreen(const QRect &geometry, const QRect &available);

} // namespace pellox::WindowPlacement
