#pragma once

#include <QImage>
#include <optional>

namespace pellox::AppIcon {

// The application's icon ("AppIcon-1024.png" among AppUI's resources), read
// afresh on every call; none when the resource is missing or unreadable.
std::optional<QImage> image();

} // namespace pellox::AppIcon
