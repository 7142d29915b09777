#include "AppUI/Shell/AppIcon.h"

#include <QFile>

namespace pellox::AppIcon {

std::optional<QImage> image()
{
    return imageAt(QStringLiteral(":/pellox/icons/AppIcon-1024.png"));
}

QIcon icon()
{
    QIcon sized;
    for (const int size : {48, 128, 256}) {
        const QString file = QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(size);
        if (QFile::exists(file))
            sized.addFile(file, QSize(size, size));
    }
    return sized;
}

std::optional<QImage> imageAt(const QString &path)
{
    QImage loaded(path);
    if (loaded.isNull())
        return std::nullopt;
    return loaded;
}

} // namespace pellox::AppIcon
