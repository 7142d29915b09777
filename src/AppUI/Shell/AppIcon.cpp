#include "AppUI/Shell/AppIcon.h"

#include <QFile>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <iterator>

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

// `source` scaled smoothly to `side` pixels square, the same pixels as
// QImage::scaled. For a picture of this size and format QImage::scaled paints
// through QPainter, which hands a paint of more than 95 lines to Qt's thread
// pool and waits: at start-up, with the pool's threads still to be made and
// the processors busy with the window, that wait was about 8 ms for 1 ms of
// work. Painted in bands of 64 lines, each painted on the calling thread.
QImage scaledHere(const QImage &source, int side)
{
    const bool paintsAsScaledDoes = source.format() == QImage::Format_ARGB32 && source.devicePixelRatio() == 1
        && qint64(source.width()) * source.height() < (1 << 20) && side * 2 >= source.width()
        && side * 2 >= source.height() && side < source.width() && side < source.height();
    if (!paintsAsScaledDoes)
        return source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QSize size = source.size().scaled(side, side, Qt::KeepAspectRatio);
    QImage scaled(size, source.format());
    if (scaled.isNull())
        return {};
    scaled.fill(0);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QTransform scale = QTransform::fromScale(qreal(size.width()) / source.width(),
                                                       qreal(size.height()) / source.height());
        constexpr int band = 64;
        for (int top = 0; top < size.height(); top += band) {
            // The clip in the picture's own pixels, then the scale.
            painter.resetTransform();
            painter.setClipRect(QRect(0, top, size.width(), band));
            painter.setTransform(scale);
            painter.drawImage(QPoint(0, 0), source);
        }
    }
    scaled.setDotsPerMeterX(source.dotsPerMeterX());
    scaled.setDotsPerMeterY(source.dotsPerMeterY());
    return scaled;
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
    // The sizes drawn at start the build stored, bundled or scaled.
    std::optional<QImage> result = predecodedBundled(side);
    for (const int source : bundledSides) {
        if (result)
            break;
        if (source < side && source != 1024)
            continue;
        result = decodedBundled(source);
        if (result && result->size() != QSize(side, side))
            result = scaledHere(*result, side);
        if (result)
            break;
    }
    made.insert(side, result);
    return result;
}

namespace {

constexpr int desktopSides[] = {48, 128, 256};

// The desktop icon's sizes as pixmaps, made when asked and dropped after: the
// icon lives as long as the application, and pixmaps of its own (or Qt's
// pixmap cache, where QIcon's usual engine puts every pixmap it hands out)
// would keep a copy of all three sizes, a third of a megabyte, that the
// window list reads once. It answers as QIcon does for pixmaps added at these
// sizes: the best size at least as large, scaled down to fit, never up.
class DesktopIconEngine final : public QIconEngine {
public:
    QIconEngine *clone() const override { return new DesktopIconEngine; }
    QString key() const override { return QStringLiteral("pellox-app-icon"); }
    bool isNull() override { return !artworkFor(QSize(1, 1)); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode != QIcon::Normal || state != QIcon::Off)
            return sizes;
        for (const int side : desktopSides) {
            if (image(side))
                sizes.append(QSize(side, side));
        }
        return sizes;
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const std::optional<QImage> artwork = artworkFor(size);
        if (!artwork)
            return {};
        return fitted(artwork->size(), size);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const std::optional<QImage> artwork = artworkFor(size);
        if (!artwork)
            return {};
        const QSize target = fitted(artwork->size(), size);
        QPixmap made = QPixmap::fromImage(target == artwork->size()
                                              ? *artwork
                                              : artwork->scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            made = QApplication::style()->generatedIconPixmap(mode, made, &option);
        }
        return made;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSize shown = drawn.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.center() - QPoint(shown.width() / 2, shown.height() / 2), shown), drawn);
    }

private:
    // The smallest desktop size at least as large as `size`, else the largest.
    static std::optional<QImage> artworkFor(const QSize &size)
    {
        std::optional<QImage> largest;
        for (const int side : desktopSides) {
            std::optional<QImage> artwork = image(side);
            if (!artwork)
                continue;
            if (side >= size.width() && side >= size.height())
                return artwork;
            largest = std::move(artwork);
        }
        return largest;
    }
    static QSize fitted(const QSize &artwork, const QSize &size)
    {
        if (artwork.width() <= size.width() && artwork.height() <= size.height())
            return artwork;
        return artwork.scaled(size, Qt::KeepAspectRatio);
    }
};

} // namespace

QIcon icon()
{
    // Read as PNG, as image() reads them: QIcon's own reading of a file would
    // load every image format plugin to guess the format.
    if (std::none_of(std::begin(desktopSides), std::end(desktopSides), [](int size) { return image(size).has_value(); }))
        return {};
    return QIcon(new DesktopIconEngine);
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
