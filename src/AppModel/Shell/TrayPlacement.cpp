#include "AppModel/Shell/TrayPlacement.h"

#include <algorithm>

namespace pellox::TrayPlacement {

namespace {

// `origin` moved so that a `panel` there lies inside `available`; not
// std::clamp: a panel larger than the screen makes the bounds cross, and
// then its top-left corner stays on the screen.
QPoint keptInside(QPoint origin, const QSize &panel, const QRect &available)
{
    return {std::max(std::min(origin.x(), available.right() + 1 - panel.width()), available.left()),
            std::max(std::min(origin.y(), available.bottom() + 1 - panel.height()), available.top())};
}

} // namespace

QPoint panelOrigin(const QRect &iconGeometry, const QPoint &cursor, const QSize &panel, const QRect &available)
{
    const bool iconKnown = !iconGeometry.isEmpty();
    const int left = iconKnown ? iconGeometry.left() : cursor.x();
    const int below = iconKnown ? iconGeometry.bottom() + 1 : cursor.y();
    const int above = (iconKnown ? iconGeometry.top() : cursor.y()) - panel.height();
    const int y = below + panel.height() > available.bottom() + 1 ? above : below;
    return keptInside({left, y}, panel, available);
}

QPoint centredOrigin(const QRect &over, const QSize &panel, const QRect &available)
{
    const QRect around = over.isEmpty() ? available : over;
    return keptInside({around.x() + (around.width() - panel.width()) / 2,
                       around.y() + (around.height() - panel.height()) / 2},
                      panel, available);
}

} // namespace pellox::TrayPlacement
