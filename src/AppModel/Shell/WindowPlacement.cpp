/*
 * Fits a window rectangle into the screen's available area; centring only picks a position and
 * leaves the fitting to keptOnScreen.
 */
#include "AppModel/Shell/WindowPlacement.h"

#include <algorithm>

namespace pellox::WindowPlacement {

QRect keptOnScreen(const QRect &geometry, const QRect &available)
{
    // Shrunk first, since std::clamp needs an upper bound that is not below the lower one.
    const QSize size = geometry.size().boundedTo(available.size());
    // right() is one less than left + width: an area 1920 wide from 0 and a window of 800 allow 0
    // to 1120.
    const int x = std::clamp(geometry.x(), available.left(), available.right() + 1 - size.width());
    const int y = std::clamp(geometry.y(), available.top(), available.bottom() + 1 - size.height());
    return {QPoint(x, y), size};
}

QRect centredOver(const QSize &size, const QRect &over, const QRect &available)
{
    const QRect anchor = over.isEmpty() ? available : over;
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(anchor.center());
    return keptOnScreen(placed, available);
}

} // namespace pellox::WindowPlacement
