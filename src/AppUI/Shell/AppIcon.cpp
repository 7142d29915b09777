#include "AppUI/Shell/AppIcon.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

namespace pellox::AppIcon {

namespace {

constexpr int bundledSides[] = {48, 128, 256, 1024};

QString bundled(int side)
{
    return QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(side);
}

// The bundled artwork of `side`, decoded once: the sizes made from one file
// (the transcript's 192 and the empty states' 256) share its decode. Called
// under image()'s lock.
std::optional<QImage> decodedBundled(int side)
{
    static QHash<int, std::optional<QImage>> decoded;
    if (const auto found = decoded.constFind(side); found != decoded.constEnd())
        return *found;
    std::optional<QImage> result;
    if (QFile::exists(bundled(side)))
        result = imageAt(bundled(side));
    decoded.insert(side, result);
    return result;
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
        result = decodedBundled(source);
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
    // Read as PNG, as image() reads them: QIcon's own reading of a file would
    // load every image format plugin to guess the format.
    QIcon sized;
    for (const int size : {48, 128, 256}) {
        if (const std::optional<QImage> artwork = image(size))
            sized.addPixmap(QPixmap::fromImage(*artwork));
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
