#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace pellox::AppIcon {

// The application's icon ("AppIcon-1024.png" among AppUI's resources), read
// afresh on every call; none when the resource is missing or unreadable.
std::optional<QImage> image();

// The same read of an image file at `path` (a test points it elsewhere).
std::optional<QImage> imageAt(const QString &path);

} // namespace pellox::AppIcon
