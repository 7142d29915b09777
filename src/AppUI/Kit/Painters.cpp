#include "AppUI/Kit/Painters.h"

#include "AppUI/Kit/Icons.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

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

} // namespace

void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke)
{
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
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outline(stroke));
    painter.setBrush(fill);
    painter.drawRoundedRect(strokeRect(rect, stroke), radius, radius);
    painter.restore();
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
    paintCapsule(painter, rect, fill);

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

int textBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text, const QFont &font,
              const QColor &color, int lineSpacing, const QList<QTextLayout::FormatRange> &formats)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    // A text layout breaks lines only at line separators.
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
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
    const int height = int(std::ceil(y - lineSpacing));
    if (painter) {
        painter->save();
        painter->setPen(color);
        layout.draw(painter, topLeft);
        painter->restore();
    }
    return height;
}

} // namespace pellox::Kit
