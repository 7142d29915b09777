#include "AppUI/Kit/Icons.h"

#include "AppUI/Kit/Theme.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QSaveFile>
#include <QSet>
#include <QStringBuilder>
#include <QSvgRenderer>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <mutex>
#include <unordered_map>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcKit, "pellox.kit")

namespace pellox::Kit {

namespace {

const QString iconFolder = QStringLiteral(":/pellox/icons/");

// The map's first column, read once from the copy the build put beside the icons.
const QSet<QString> &mappedSymbols()
{
    static const QSet<QString> symbols = [] {
        QSet<QString> names;
        QFile map(iconFolder + QStringLiteral("symbols.map"));
        if (!map.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCWarning(lcKit) << "the symbol map is not in the resources";
            return names;
        }
        while (!map.atEnd()) {
            const QString line = QString::fromUtf8(map.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // The name ends at the first blank; no regular expression, whose
            // compiling for each of the map's lines cost the start-up 5 ms.
            const auto blank = std::find_if(line.cbegin(), line.cend(), [](QChar c) { return c.isSpace(); });
            names.insert(line.first(blank - line.cbegin()));
        }
        return names;
    }();
    return symbols;
}

// Each symbol's SVG as the renderer reads it: the icons stroke and fill in
// "currentColor", which is made black here so that tinting can recolour every
// drawn pixel. The bytes are kept, not a renderer per symbol: a renderer holds
// its parsed document and, once drawn, a second copy of every path made for
// the raster engine (about 17 KB a symbol), while drawn pixmaps are cached by
// size and colour and a symbol is seldom drawn again. None for a symbol the
// map does not name or the resources do not hold. Read afresh: any thread.
std::optional<QByteArray> readSymbolSource(const QString &name)
{
    QFile file(iconFolder + name + QStringLiteral(".svg"));
    if (!mappedSymbols().contains(name) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray svg = file.readAll();
    svg.replace("currentColor", "#000000");
    return svg;
}

// The same, kept for the GUI thread.
const std::optional<QByteArray> &symbolSource(const QString &name)
{
    static std::unordered_map<QString, std::optional<QByteArray>> sources;
    if (auto found = sources.find(name); found != sources.end())
        return found->second;
    return sources.emplace(name, readSymbolSource(name)).first->second;
}

// The symbol's shape: black where it is drawn, in proportion to its coverage.
QImage drawShape(QSvgRenderer &svg, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

// Keeps the shape's coverage, takes the colour.
void tint(QImage &shape, const QColor &color)
{
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color);
}

QString shapeKey(const QString &name, int pixels)
{
    return name % u'/' % QString::number(pixels);
}

// Shapes drawn ahead on another thread, each taken by the first draw that
// asks for it; and, until the first frame is out, the shapes the window drew.
struct StartShapes {
    std::mutex mutex;
    QHash<QString, QImage> prepared; // under the mutex
    bool recording = false;          // GUI thread only, as is what follows
    QStringList drawn;
    QSet<QString> seen;
};

StartShapes &startShapes()
{
    static StartShapes shapes;
    return shapes;
}

// The renderer of the symbol drawn last, kept until another is drawn: a
// symbol is often drawn again at once, in another colour or mode.
QSvgRenderer *rendererFor(const QString &name)
{
    static QString lastName;
    static std::unique_ptr<QSvgRenderer> last;
    if (last && name == lastName)
        return last.get();
    last.reset();
    const std::optional<QByteArray> &source = symbolSource(name);
    if (!source)
        return nullptr;
    auto loaded = std::make_unique<QSvgRenderer>();
    if (!loaded->load(*source))
        return nullptr;
    lastName = name;
    last = std::move(loaded);
    return last.get();
}

void logUnknownOnce(const QString &name)
{
    static QSet<QString> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    qCWarning(lcKit) << "no icon for the symbol" << name;
}

// A question mark in a rounded square: plainly not an icon of the set.
void paintFallback(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal stroke = std::max<qreal>(1.0, box.width() / 12);
    const QRectF square = box.adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square, box.width() / 6, box.width() / 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, qRound(box.height() * 0.6)));
    painter.setFont(font);
    painter.drawText(square, Qt::AlignCenter, QStringLiteral("?"));
}

qreal screenRatio(qreal devicePixelRatio)
{
    return devicePixelRatio > 0 ? devicePixelRatio : qApp->devicePixelRatio();
}

class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pixmap = icon(m_name, colorFor(mode), side, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), pixmap);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return icon(m_name, colorFor(mode), std::min(size.width(), size.height()), scale);
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString iconName() override { return m_name; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor result = m_color;
        if (mode == QIcon::Disabled)
            result.setAlphaF(result.alphaF() * 0.4);
        return result;
    }

    QString m_name;
    QColor m_color;
};

} // namespace

QStringList symbolNames()
{
    QStringList names(mappedSymbols().cbegin(), mappedSymbols().cend());
    names.sort();
    return names;
}

bool hasSymbol(const QString &name)
{
    return mappedSymbols().contains(name);
}

QPixmap icon(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const qreal ratio = screenRatio(devicePixelRatio);
    // Built in one go, the ratio by its bits: a sheet looks up its symbols on
    // every paint, and arg() of a number formats it through the locale.
    const QString key = u"pellox.kit/"_s % name % u'/' % QString::number(color.rgba(), 16) % u'/'
                        % QString::number(size) % u'/' % QString::number(std::bit_cast<quint64>(ratio), 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const int pixels = std::max(1, qRound(size * ratio));
    StartShapes &start = startShapes();
    const QString shape = shapeKey(name, pixels);
    if (start.recording && !start.seen.contains(shape)) {
        start.seen.insert(shape);
        start.drawn.append(shape);
    }
    QImage image;
    {
        const std::lock_guard lock(start.mutex);
        if (!start.prepared.isEmpty())
            image = start.prepared.take(shape);
    }
    if (!image.isNull()) {
        tint(image, color);
    } else if (QSvgRenderer *svg = rendererFor(name)) {
        image = drawShape(*svg, pixels);
        tint(image, color);
    } else {
        logUnknownOnce(name);
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFallback(painter, QRectF(0, 0, pixels, pixels), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap icon(const QString &name, ColorRole role, ColorScheme scheme, int size, qreal devicePixelRatio)
{
    return icon(name, color(role, scheme), size, devicePixelRatio);
}

QPixmap icon(const QString &name, ColorRole role, const QWidget *widget, int size)
{
    return icon(name, color(role, widget), size, widget ? widget->devicePixelRatioF() : 0);
}

QIcon symbolIcon(const QString &name, const QColor &color)
{
    return QIcon(new SymbolIconEngine(name, color));
}

namespace StartSymbols {

void prepare(const QString &listPath)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // A few dozen short lines; anything longer is not this list.
    const QByteArray text = list.read(64 * 1024);
    for (const QByteArray &line : text.split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        const qsizetype slash = entry.lastIndexOf(u'/');
        bool isNumber = false;
        const int pixels = slash > 0 ? entry.mid(slash + 1).toInt(&isNumber) : 0;
        const QString name = entry.left(slash);
        if (!isNumber || pixels <= 0 || pixels > 1024)
            continue;
        // Read and parsed here, not through the GUI thread's kept sources.
        const std::optional<QByteArray> svg = readSymbolSource(name);
        QSvgRenderer renderer;
        if (!svg || !renderer.load(*svg))
            continue;
        QImage shape = drawShape(renderer, pixels);
        StartShapes &start = startShapes();
        const std::lock_guard lock(start.mutex);
        start.prepared.insert(shapeKey(name, pixels), std::move(shape));
    }
}

void beginRecording()
{
    StartShapes &start = startShapes();
    start.recording = true;
    start.drawn.clear();
    start.seen.clear();
}

void finishRecording(const QString &listPath)
{
    StartShapes &start = startShapes();
    if (!start.recording)
        return;
    start.recording = false;
    {
        const std::lock_guard lock(start.mutex);
        start.prepared.clear();
    }
    const QByteArray text = start.drawn.join(u'\n').toUtf8() + '\n';
    start.drawn.clear();
    start.seen.clear();
    QFile current(listPath);
    if (current.open(QIODevice::ReadOnly) && current.read(64 * 1024 + 1) == text)
        return;
    current.close();
    // Whole or not at all, and the user's alone before it takes the name.
    QSaveFile file(listPath);
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(text) == text.size())
        file.commit();
}

int waiting()
{
    StartShapes &start = startShapes();
    const std::lock_guard lock(start.mutex);
    return int(start.prepared.size());
}

} // namespace StartSymbols

} // namespace pellox::Kit
