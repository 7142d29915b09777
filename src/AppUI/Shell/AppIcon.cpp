#include "AppUI/Shell/AppIcon.h"

namespace pellox::AppIcon {

std::optional<QImage> image()
{
    return std::nullopt;
}

} // namespace pellox::AppIcon
