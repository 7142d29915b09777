#include "AppUI/Shell/AppIcon.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

namespace pellox::AppIcon {

namespace {

constexpr int bundledSides[] = {48, 128, 256, 1024};

QString bundled(int side)
{
    return QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(side);
}

} // namespace

std::optional<QImage> image()
{
    return image(1024);
}

std::optional<QImage> image(int side)
{
    // Decoding the original takes about 20 ms: each size is made once, and
    // shared (QImage is implicitly shared) by every caller.
    static QMutex mutex;
    static QHash<int, std::optional<QImage>> made;
    const QMutexLocker lock(&mutex);
    if (const auto found = made.constFind(side); found != made.constEnd())
        return *found;
    std::optional<QImage> result;
    for (const int source : bundledSides) {
        if (source < side && source != 1024)
            continue;
        if (!QFile::exists(bundled(source)))
            continue;
        result = imageAt(bundled(source));
        if (result && result->size() != QSize(side, side))
            result = result->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (result)
            break;
    }
    made.insert(side, result);
    return result;
}

QIcon icon()
{
    QIcon sized;
    for (const int size : {48, 128, 256}) {
        const QString file = bundled(size);
        if (QFile::exists(file))
            sized.addFile(file, QSize(size, size));
    }
    return sized;
}

std::optional<QImage> imageAt(const QString &path)
{
    // The artwork is PNG, which Qt decodes itself. Guessing the format would
    // first load every image format plugin (and the libraries behind them) to
    // ask each whether it reads the file: most of the icon's cost at start-up.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage loaded = reader.read();
    if (loaded.isNull())
        return std::nullopt;
    return loaded;
}

} // namespace pellox::AppIcon
