#include "AppModel/Shell/TrayPlacement.h"

#include <algorithm>

namespace pellox::TrayPlacement {

QPoint panelOrigin(const QRect &iconGeometry, const QPoint &cursor, const QSize &panel, const QRect &available)
{
    const bool iconKnown = !iconGeometry.isEmpty();
    const int left = iconKnown ? iconGeometry.left() : cursor.x();
    const int below = iconKnown ? iconGeometry.bottom() + 1 : cursor.y();
    const int above = (iconKnown ? iconGeometry.top() : cursor.y()) - panel.height();
    const int y = below + panel.height() > available.bottom() + 1 ? above : below;
    // Not std::clamp: a panel larger than the screen makes the bounds cross,
    // and then its top-left corner stays on the screen.
    return {std::max(std::min(left, available.right() + 1 - panel.width()), available.left()),
            std::max(std::min(y, available.bottom() + 1 - panel.height()), available.top())};
}

} // namespace pellox::TrayPlacement
