#include "AppUI/Kit/Painters.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include <QCache>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>
#include <QThread>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPaintEngine>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace pellox::Kit {

namespace {

QPen outline(const QColor &stroke)
{
    return stroke.isValid() ? QPen(stroke, 1) : QPen(Qt::NoPen);
}

// An outline of width 1 on pixel centres, so it is drawn sharp.
QRectF strokeRect(const QRectF &rect, const QColor &stroke)
{
    return stroke.isValid() ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect;
}

// The symbol's side in a badge: the height of the badge's text line (the
// icons keep a margin inside their square).
qreal symbolSide(const Badge &badge)
{
    return std::round(QFontMetricsF(badge.font).height());
}

// A filled rounded rectangle's raster: its size, corner, colour and where it
// starts within a device pixel, in device pixels.
struct FillKey {
    qreal width, height, radius, scale, offsetX, offsetY;
    QRgba64 fill;
    bool operator==(const FillKey &) const = default;
};

size_t qHash(const FillKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.height, key.radius, key.scale, key.offsetX, key.offsetY,
                      quint64(key.fill));
}

// Many chips of a sheet are alike in size and colour, and antialiasing a
// rounded outline costs many times what copying its pixels does. The fill
// is drawn once on a clear image, at the same place within a device pixel,
// and that image is laid over the target: filling with a colour and laying
// the filled pixels over it blend by the same sum, so the pixels come out
// exactly as drawing the shape there would give (checked in the tests, 1x
// and 2x). Only where that holds: a plain colour fill, laid over, opaque
// painter, no clip of the painter's own (an antialiased one would round
// otherwise), and a transform that only scales alike and moves.
bool paintCachedFill(QPainter &painter, const QRectF &shape, qreal radius, const QColor &fill)
{
    if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0
        || painter.hasClipping() || QThread::currentThread() != qApp->thread())
        return false;
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0)
        return false;
    const qreal scale = device.m11();
    const QRectF placed = device.mapRect(shape);
    const qreal left = std::floor(placed.x());
    const qreal top = std::floor(placed.y());
    // Only shapes of a chip's size: a large one is drawn at once.
    if (placed.width() * placed.height() > 160 * 160)
        return false;
    const FillKey key{shape.width(), shape.height(), radius, scale, placed.x() - left, placed.y() - top, fill.rgba64()};
    static QCache<FillKey, QImage> fills(4 * 1024 * 1024);
    const QImage *raster = fills.object(key);
    if (!raster) {
        auto *made = new QImage(int(std::ceil(placed.right() - left)) + 1, int(std::ceil(placed.bottom() - top)) + 1,
                                QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter image(made);
            image.setRenderHint(QPainter::Antialiasing);
            image.setTransform(QTransform(scale, 0, 0, scale, device.dx() - left, device.dy() - top));
            image.setPen(Qt::NoPen);
            image.setBrush(fill);
            image.drawRoundedRect(shape, radius, radius);
        }
        const qsizetype cost = made->sizeInBytes();
        raster = made;
        if (!fills.insert(key, made, cost))
            return false;
    }
    // Laid on whole device pixels, one image pixel to one device pixel.
    painter.save();
    const QTransform toDevice = painter.worldTransform().inverted() * device;
    painter.setWorldTransform(QTransform::fromTranslate(left, top) * toDevice.inverted());
    painter.drawImage(QPointF(0, 0), *raster);
    painter.restore();
    return true;
}

} // namespace

void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke)
{
    if (!stroke.isValid()) {
        const qreal radius = std::min(rect.width(), rect.height()) / 2;
        if (paintCachedFill(painter, rect, radius, fill))
            return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outline(stroke));
    painter.setBrush(fill);
    const QRectF shape = strokeRect(rect, stroke);
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    painter.drawRoundedRect(shape, radius, radius);
    painter.restore();
}

void paintDot(QPainter &painter, const QPointF &center, qreal diameter, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, diameter / 2, diameter / 2);
    painter.restore();
}

void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, qreal radius, const QColor &stroke)
{
    if (!stroke.isValid() && paintCachedFill(painter, rect, radius, fill))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outline(stroke));
    painter.setBrush(fill);
    painter.drawRoundedRect(strokeRect(rect, stroke), radius, radius);
    painter.restore();
}

void paintFocusRing(QPainter &painter, const QRectF &rect, const QWidget *widget, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color(ColorRole::accent, widget), 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = rect.adjusted(1, 1, -1, -1);
    // A capsule's corners at most: a larger radius would turn the ring into an ellipse.
    const qreal corner = std::min(radius, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, corner, corner);
    painter.restore();
}

namespace {

constexpr const char *keyboardFocusProperty = "pelloxKeyboardFocus";

// Follows one control's focus events and pointer presses.
class KeyboardFocusWatch : public QObject
{
public:
    KeyboardFocusWatch(QWidget *widget, std::optional<qreal> ringRadius)
        : QObject(widget), m_widget(widget), m_ringRadius(ringRadius)
    {
        widget->installEventFilter(this);
        // A list's or a scroll area's clicks land on its viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QWidget *widget = m_widget;
        if (watched != widget) {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                set(widget, false);
            return false;
        }
        switch (event->type()) {
        case QEvent::Paint:
            if (m_ringRadius && hasKeyboardFocus(widget)) {
                // The control's own painting first, then the ring over it.
                static_cast<QObject *>(widget)->event(event);
                QPainter painter(widget);
                paintFocusRing(painter, QRectF(widget->rect()), widget, *m_ringRadius);
                return true;
            }
            break;
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                set(widget, true);
                break;
            // Back from a menu or from another window: as it was.
            case Qt::PopupFocusReason:
            case Qt::ActiveWindowFocusReason:
                break;
            default:
                set(widget, false);
            }
            break;
        case QEvent::FocusOut:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::PopupFocusReason:
            case Qt::ActiveWindowFocusReason:
                widget->update();
                break;
            default:
                set(widget, false);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            set(widget, false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void set(QWidget *widget, bool keyboard)
    {
        widget->setProperty(keyboardFocusProperty, keyboard);
        widget->update();
        // A list paints its rows, and so its ring, on its viewport.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            area->viewport()->update();
    }

    QWidget *m_widget;
    std::optional<qreal> m_ringRadius;
};

void watchKeyboardFocus(QWidget *widget, std::optional<qreal> ringRadius)
{
    if (widget->property(keyboardFocusProperty).isValid())
        return;
    widget->setProperty(keyboardFocusProperty, false);
    new KeyboardFocusWatch(widget, ringRadius);
}

constexpr const char *ringBoxProperty = "pelloxFocusRingBox";

// The ring round a text field's box, drawn by a child of the box laid over
// everything it holds: a field paints on its viewport, above its own frame.
class FocusRingOverlay : public QWidget
{
public:
    FocusRingOverlay(QWidget *field, QWidget *box, qreal radius) : QWidget(box), m_field(field), m_radius(radius)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        field->installEventFilter(this);
        if (box != field)
            box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::DynamicPropertyChange:
        case QEvent::Resize:
        case QEvent::Show:
            if (watched == m_field || event->type() == QEvent::Resize)
                sync();
            break;
        case QEvent::ChildAdded:
            // Children the box gets later go under the ring.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // In the box's colours: a field's own may be a style sheet's.
        paintFocusRing(painter, QRectF(rect()), parentWidget(), m_radius);
    }

private:
    void sync()
    {
        const bool ringed = m_field && hasKeyboardFocus(m_field);
        if (ringed) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        setVisible(ringed);
        update();
    }

    QPointer<QWidget> m_field;
    qreal m_radius;
};

} // namespace

void showsKeyboardFocusRingAround(QWidget *field, QWidget *box, qreal radius)
{
    if (field->property(ringBoxProperty).isValid())
        return;
    field->setProperty(ringBoxProperty, QVariant::fromValue(box));
    watchKeyboardFocus(field, std::nullopt);
    new FocusRingOverlay(field, box, radius);
}

void showsKeyboardFocus(QWidget *widget)
{
    watchKeyboardFocus(widget, std::nullopt);
}

void showsKeyboardFocusRing(QWidget *widget, qreal radius)
{
    watchKeyboardFocus(widget, radius);
}

void forgetKeyboardFocus(QWidget &top)
{
    for (QWidget *widget : top.findChildren<QWidget *>()) {
        if (widget->property(keyboardFocusProperty).toBool()) {
            widget->setProperty(keyboardFocusProperty, false);
            widget->update();
        }
    }
}

bool hasKeyboardFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->property(keyboardFocusProperty).toBool();
}

void paintKeyboardFocus(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius)
{
    if (hasKeyboardFocus(widget))
        paintFocusRing(painter, rect, widget, radius);
}

void paintPanel(QPainter &painter, const QRect &rect, const QColor &fill, int radius, const QColor &stroke)
{
    const int corner = radius + 1;
    if (rect.width() < 2 * corner + 1 || rect.height() < 2 * corner + 1) {
        paintCard(painter, QRectF(rect), fill, radius, stroke);
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = 2 * corner + 1;
    const QString key = QStringLiteral("pellox-panel-%1-%2-%3-%4")
                            .arg(fill.rgba(), 0, 16)
                            .arg(stroke.isValid() ? stroke.rgba() : 0u, 0, 16)
                            .arg(radius)
                            .arg(ratio);
    QPixmap piece;
    if (!QPixmapCache::find(key, &piece)) {
        piece = QPixmap(QSize(side, side) * ratio);
        piece.setDevicePixelRatio(ratio);
        piece.fill(Qt::transparent);
        QPainter shape(&piece);
        paintCard(shape, QRectF(0, 0, side, side), fill, radius, stroke);
        shape.end();
        QPixmapCache::insert(key, piece);
    }
    // Source rectangles in the image's device pixels: the corners, and the
    // one-pixel middle row and column that the edges stretch.
    const auto source = [ratio](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(x * ratio, y * ratio, w * ratio, h * ratio);
    };
    const int x0 = rect.left(), y0 = rect.top(), x1 = rect.right() + 1, y1 = rect.bottom() + 1;
    const int innerWidth = rect.width() - 2 * corner, innerHeight = rect.height() - 2 * corner;
    painter.drawPixmap(QRectF(x0, y0, corner, corner), piece, source(0, 0, corner, corner));
    painter.drawPixmap(QRectF(x1 - corner, y0, corner, corner), piece, source(corner + 1, 0, corner, corner));
    painter.drawPixmap(QRectF(x0, y1 - corner, corner, corner), piece, source(0, corner + 1, corner, corner));
    painter.drawPixmap(QRectF(x1 - corner, y1 - corner, corner, corner), piece,
                       source(corner + 1, corner + 1, corner, corner));
    painter.drawPixmap(QRectF(x0 + corner, y0, innerWidth, corner), piece, source(corner, 0, 1, corner));
    painter.drawPixmap(QRectF(x0 + corner, y1 - corner, innerWidth, corner), piece,
                       source(corner, corner + 1, 1, corner));
    painter.drawPixmap(QRectF(x0, y0 + corner, corner, innerHeight), piece, source(0, corner, corner, 1));
    painter.drawPixmap(QRectF(x1 - corner, y0 + corner, corner, innerHeight), piece,
                       source(corner + 1, corner, corner, 1));
    painter.fillRect(QRect(x0 + corner, y0 + corner, innerWidth, innerHeight), fill);
}

QSizeF badgeSize(const Badge &badge)
{
    const QFontMetricsF metrics(badge.font);
    qreal width = 0;
    if (!badge.symbol.isEmpty())
        width += symbolSide(badge);
    if (!badge.text.isEmpty())
        width += (width > 0 ? badge.gap : 0) + metrics.horizontalAdvance(badge.text);
    return {std::ceil(width + 2 * badge.horizontalPadding), std::ceil(metrics.height() + 2 * badge.verticalPadding)};
}

QRectF paintBadge(QPainter &painter, const QPointF &topLeft, const Badge &badge)
{
    const QRectF rect(topLeft, badgeSize(badge));
    QColor fill = badge.tint;
    fill.setAlphaF(fill.alphaF() * badge.fillOpacity);
    if (badge.fillBottomOpacity) {
        QColor bottom = badge.tint;
        bottom.setAlphaF(bottom.alphaF() * *badge.fillBottomOpacity);
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, fill);
        gradient.setColorAt(1, bottom);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        const qreal radius = rect.height() / 2;
        painter.drawRoundedRect(rect, radius, radius);
        painter.restore();
    } else {
        paintCapsule(painter, rect, fill);
    }

    painter.save();
    qreal x = rect.left() + badge.horizontalPadding;
    if (!badge.symbol.isEmpty()) {
        const qreal side = symbolSide(badge);
        const int pixels = qRound(side);
        const QPixmap pixmap = icon(badge.symbol, badge.tint, pixels, painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(x, rect.center().y() - side / 2), pixmap);
        x += side + badge.gap;
    }
    if (!badge.text.isEmpty()) {
        painter.setFont(badge.font);
        painter.setPen(badge.tint);
        painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         badge.text);
    }
    painter.restore();
    return rect;
}

namespace {

// The texts laid out lately, by text, font, width and spacing: a delegate
// measures a row and then paints it, and paints it again at every scroll
// step, so the same layouts are asked for over and over. The font itself, not
// its key, which is spelled out anew (and allocated) on every call.
struct LaidOutKey {
    QString text;
    QFont font;
    int width = 0;
    int lineSpacing = 0;
    bool operator==(const LaidOutKey &other) const
    {
        return width == other.width && lineSpacing == other.lineSpacing && text == other.text && font == other.font;
    }
};

size_t qHash(const LaidOutKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.lineSpacing);
}

struct LaidOut {
    QTextLayout layout;
    int height = 0;
};

bool onGuiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

// A measured text by its hash and length rather than by a copy of it: a
// measure is often of a text made for it (a message's shown start), which a
// key holding it would keep alive.
struct MeasuredKey {
    size_t text = 0;
    qsizetype length = 0;
    size_t font = 0;
    int width = 0;
    int lineSpacing = 0;
    friend bool operator==(const MeasuredKey &, const MeasuredKey &) = default;
};

size_t qHash(const MeasuredKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.length, key.font, key.width, key.lineSpacing);
}

MeasuredKey measuredKey(const LaidOutKey &key)
{
    return {qHash(key.text), key.text.size(), qHash(key.font), key.width, key.lineSpacing};
}

// The heights of texts measured lately. A view measures every row it holds
// (a long transcript or notebook, thousands), but paints only those on
// screen: what a measure needs is the height, not the shaped text, whose
// glyphs and lines cost several kilobytes a row.
QCache<MeasuredKey, int> *measuredHeights()
{
    if (!onGuiThread())
        return nullptr;
    static auto *cache = new QCache<MeasuredKey, int>(2048);
    return cache;
}

// The painted layouts kept: at most this many bytes, about, and this many
// texts (the rows of a few screens), so scrolling to and fro draws from it,
// a few screens of the longest messages fit, and a whole transcript never.
constexpr qsizetype kPaintedBytes = 1024 * 1024;
constexpr qsizetype kPaintedTexts = 64;

// About what a shaped text holds: glyphs, advances, offsets, attributes and
// clusters for each character besides the text itself, and the lines.
qsizetype laidOutCost(const QString &text)
{
    return std::max(kPaintedBytes / kPaintedTexts, 1024 + 48 * text.size());
}

// Kept for the GUI thread, where delegates paint; never torn down, since its
// layouts hold fonts that must not outlive the application.
QCache<LaidOutKey, LaidOut> *paintedTexts()
{
    if (!onGuiThread())
        return nullptr;
    static auto *cache = new QCache<LaidOutKey, LaidOut>(kPaintedBytes);
    return cache;
}

std::unique_ptr<LaidOut> layOut(const QString &text, const QFont &font, int width, int lineSpacing,
                                const QList<QTextLayout::FormatRange> &formats)
{
    // A text layout breaks lines only at line separators.
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    auto laid = std::make_unique<LaidOut>();
    QTextLayout &layout = laid->layout;
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.setFormats(formats);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
    }
    layout.endLayout();
    laid->height = int(std::ceil(y - lineSpacing));
    return laid;
}

void draw(QPainter *painter, const QTextLayout &layout, const QPoint &topLeft, const QColor &color)
{
    painter->save();
    painter->setPen(color);
    layout.draw(painter, topLeft);
    painter->restore();
}

} // namespace

int textBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text, const QFont &font,
              const QColor &color, int lineSpacing, const QList<QTextLayout::FormatRange> &formats)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    const bool cached = formats.isEmpty();
    QCache<LaidOutKey, LaidOut> *painted = cached ? paintedTexts() : nullptr;
    QCache<MeasuredKey, int> *heights = cached ? measuredHeights() : nullptr;
    LaidOutKey key;
    MeasuredKey measured;
    if (painted) {
        key = LaidOutKey{text, font, width, lineSpacing};
        if (const LaidOut *laid = painted->object(key)) {
            if (painter)
                draw(painter, laid->layout, topLeft, color);
            return laid->height;
        }
        measured = measuredKey(key);
        if (!painter) {
            if (const int *height = heights->object(measured))
                return *height;
        }
    }
    std::unique_ptr<LaidOut> laid = layOut(text, font, width, lineSpacing, formats);
    const int height = laid->height;
    if (painter)
        draw(painter, laid->layout, topLeft, color);
    if (heights)
        heights->insert(measured, new int(height));
    if (painter && painted) {
        const qsizetype cost = laidOutCost(text);
        if (cost <= painted->maxCost())
            painted->insert(std::move(key), laid.release(), cost);
    }
    return height;
}

namespace {

// One line as drawText lays out a line it does not wrap: one line, trailing
// spaces counted, placed at the top.
struct LaidLine {
    QFont font;
    std::shared_ptr<QTextLayout> layout;
    qreal width;
    qreal advance;
    qreal height;
};

bool isPlainLine(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// A line's text and font: a font's own hash and comparison, not its key,
// which is spelled out anew on every call.
struct LineKey {
    QString text;
    QFont font;
    bool operator==(const LineKey &other) const { return text == other.text && font == other.font; }
};

size_t qHash(const LineKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font);
}

// Lines laid out lately are shared: a sheet opened again, or a row of like
// chips or labels, shows the same texts in the same fonts, and shaping a text
// costs many times what drawing it does. Only read once laid out, and only
// on the GUI thread.
LaidLine laidLine(const QString &text, const QFont &font)
{
    static QCache<LineKey, LaidLine> laidOut(2048);
    const bool shared = QThread::currentThread() == qApp->thread();
    if (shared)
        if (const LaidLine *kept = laidOut.object(LineKey{text, font}))
            return *kept;
    LaidLine laid{font, std::make_shared<QTextLayout>(text, font), 0, 0, 0};
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    // Left to right, as drawText lays out for a left-to-right painter,
    // whatever script the text starts with.
    option.setTextDirection(Qt::LeftToRight);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    QTextLine line = laid.layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    laid.layout->endLayout();
    laid.width = line.naturalTextWidth();
    laid.advance = line.horizontalAdvance();
    // Unrounded, as drawText centres it.
    laid.height = line.ascent() + line.descent();
    if (shared)
        laidOut.insert(LineKey{text, font}, new LaidLine(laid));
    return laid;
}

// Where drawText puts the laid-out line in `rect` for `flags`, and whether
// it clips it there; nullopt for flags it lays out otherwise.
std::optional<QPointF> lineOrigin(const QRect &rect, int flags, qreal width, qreal advance, qreal height, bool *clip)
{
    const int horizontal = flags & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    // Not the whole vertical mask: its baseline bit is drawText's TextSingleLine.
    const int vertical = flags & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter);
    if ((horizontal != 0 && horizontal != Qt::AlignLeft && horizontal != Qt::AlignHCenter)
        || (vertical != 0 && vertical != Qt::AlignTop && vertical != Qt::AlignVCenter))
        return std::nullopt;
    const qreal top = vertical == Qt::AlignVCenter ? (rect.height() - height) / 2 : 0;
    const bool centred = horizontal == Qt::AlignHCenter;
    // The clip is judged by the line's width, the place by its advance.
    const qreal boundsLeft = centred ? (rect.width() - width) / 2 : 0;
    const qreal left = centred ? (rect.width() - advance) / 2 : 0;
    *clip = !(flags & Qt::TextDontClip)
        && !QRectF(rect).contains(QRectF(rect.x() + boundsLeft, rect.y() + top, width, height));
    return QPointF(rect.x() + left, rect.y() + top);
}

} // namespace

void LineText::set(const QString &text, const QFont &font)
{
    if (m_layout && text == m_text && font == m_font)
        return;
    m_text = text;
    m_font = font;
    m_plain = isPlainLine(text);
    m_layout.reset();
    if (!m_plain || text.isEmpty())
        return;
    const LaidLine laid = laidLine(text, font);
    m_layout = laid.layout;
    m_width = laid.width;
    m_height = laid.height;
}

void LineText::draw(QPainter &painter, const QRect &rect, int flags) const
{
    if (!m_layout || painter.layoutDirection() != Qt::LeftToRight) {
        if (!m_text.isEmpty())
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | flags, m_text);
        return;
    }
    const qreal top = rect.y() + (rect.height() - m_height) / 2;
    // Clipped to the rectangle when it overflows, as drawText does.
    const bool clip = !QRectF(rect).contains(QRectF(rect.x(), top, m_width, m_height));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    m_layout->draw(&painter, QPointF(rect.x(), top));
    if (clip)
        painter.restore();
}

bool drawLine(QPainter &painter, const QRect &rect, int flags, const QString &text)
{
    // Tabs are not plain text here; a forced left-to-right is this painter's direction.
    constexpr int kLaidOutAlike = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine
        | Qt::TextDontClip | Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextExpandTabs
        | Qt::TextForceLeftToRight;
    // A painter of no direction of its own (an image's) lays a text out by its script, unless forced.
    const bool leftToRight = painter.layoutDirection() == Qt::LeftToRight
        || (painter.layoutDirection() == Qt::LayoutDirectionAuto && (flags & Qt::TextForceLeftToRight));
    if (text.isEmpty() || (flags & ~kLaidOutAlike) || !leftToRight || !isPlainLine(text))
        return false;
    // A mnemonic's "&" is taken out of the text and underlines the next letter.
    if ((flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) && text.contains(u'&'))
        return false;
    const LaidLine laid = laidLine(text, painter.font());
    bool clip = false;
    const std::optional<QPointF> origin = lineOrigin(rect, flags, laid.width, laid.advance, laid.height, &clip);
    if (!origin)
        return false;
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    laid.layout->draw(&painter, *origin);
    if (clip)
        painter.restore();
    return true;
}

} // namespace pellox::Kit
