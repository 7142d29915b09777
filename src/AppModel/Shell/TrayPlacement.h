#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pellox::TrayPlacement {

// Where the tray panel's top-left corner goes: just below the tray icon, left
// edges aligned, or just above it when the screen has no room below (a panel
// on the bottom edge); at the cursor in the same way when the icon's geometry
// is unknown (an empty rectangle). Always kept inside the screen's available
// area, its top-left corner winning when the panel is larger than that.
QPoint panelOrigin(const QRect &iconGeometry, const QPoint &cursor, const QSize &panel, const QRect &available);

// The same panel centred on a window's frame `over`, kept inside the
// available area in the same way.
QPoint centredOrigin(const QRect &over, const QSize &panel, const QRect &available);

} // namespace pellox::TrayPlacement
