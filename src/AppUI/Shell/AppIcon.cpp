#include "AppUI/Shell/AppIcon.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QResource>
#include <QtEndian>

#include <cstring>

namespace pellox::AppIcon {

namespace {

constexpr int bundledSides[] = {48, 128, 256, 1024};

QString bundled(int side)
{
    return QStringLiteral(":/pellox/icons/AppIcon-%1.png").arg(side);
}

// The pixels the build decoded from the PNG of `side` (icon-pixels.cpp
// writes them), as a picture over the resource's own bytes: nothing is
// decoded or copied. None when the build made none for that size or the
// resource does not hold what the header says.
std::optional<QImage> predecodedBundled(int side)
{
    const QResource resource(QStringLiteral(":/pellox/icons/AppIcon-%1.pixels").arg(side));
    constexpr qint64 headerSize = 20;
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression
        || resource.size() < headerSize)
        return std::nullopt;
    const uchar *bytes = resource.data();
    if (std::memcmp(bytes, "PXIC", 4) != 0)
        return std::nullopt;
    const auto number = [bytes](int index) { return qFromLittleEndian<quint32>(bytes + 4 + 4 * index); };
    const quint32 width = number(0), height = number(1), bytesPerLine = number(2), format = number(3);
    if (width != quint32(side) || height != quint32(side) || format == QImage::Format_Invalid
        || format >= QImage::NImageFormats || qint64(bytesPerLine) * height != resource.size() - headerSize)
        return std::nullopt;
    const QImage image(bytes + headerSize, int(width), int(height), qsizetype(bytesPerLine),
                       QImage::Format(format));
    if (image.isNull() || image.bytesPerLine() != qsizetype(bytesPerLine))
        return std::nullopt;
    // Qt's drawing reads lines as words: lines off a word's boundary get a copy.
    if (reinterpret_cast<quintptr>(image.constBits()) % alignof(quint32) != 0)
        return image.copy();
    return image;
}

// The bundled artwork of `side`, decoded once: the sizes made from one file
// (the transcript's 192 and the empty states' 256) share its decode. Called
// under image()'s lock.
std::optional<QImage> decodedBundled(int side)
{
    static QHash<int, std::optional<QImage>> decoded;
    if (const auto found = decoded.constFind(side); found != decoded.constEnd())
        return *found;
    std::optional<QImage> result = predecodedBundled(side);
    if (!result && QFile::exists(bundled(side)))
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
