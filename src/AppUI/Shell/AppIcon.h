#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

namespace pellox::AppIcon {

// The application's icon ("AppIcon-1024.png" among AppUI's resources),
// decoded once for the process; none when the resource is missing or unreadable.
std::optional<QImage> image();

// The icon `side` pixels square, decoded once per size from the smallest
// bundled artwork at least that large: a 24-pixel header never pays for
// decoding the 1024-pixel original.
std::optional<QImage> image(int side);

// A read of the PNG file at `path` (a test points it elsewhere), by Qt's own
// decoder, without loading an image format plugin.
std::optional<QImage> imageAt(const QString &path);

// The icon at the sizes a desktop shows it (window list, tray, dock), drawn
// from the same artwork: a window icon travels to the X server whole, and at
// 1024 pixels it would cost 4 MB and most of the start-up's time. Null when
// the resources are missing.
QIcon icon();

} // namespace pellox::AppIcon
