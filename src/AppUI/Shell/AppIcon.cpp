#include "AppUI/Shell/AppIcon.h"

namespace pellox::AppIcon {

std::optional<QImage> image()
{
    return imageAt(QStringLiteral(":/pellox/icons/AppIcon-1024.png"));
}

std::optional<QImage> imageAt(const QString &path)
{
    QImage loaded(path);
    if (loaded.isNull())
        return std::nullopt;
    return loaded;
}

} // namespace pellox::AppIcon
