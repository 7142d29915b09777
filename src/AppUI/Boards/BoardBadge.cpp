/*
 * Measures and paints a small capsule with a dot and a board title. The constructor settles font
 * and colour once, and size and paint both work from them. paint takes its rectangle from size, so
 * the room a caller reserves is the room that gets filled.
 */
#include "AppUI/Boards/BoardBadge.h"

#include "AppModel/Boards/BoardColors.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace pellox {

using namespace Qt::StringLiterals;

BoardBadge::BoardBadge(BoardRef ref, const QFont &baseFont, const QPalette &palette)
    : m_ref(std::move(ref)), m_font(baseFont)
{
    // Family and other traits stay those of the base font; size and weight are replaced.
    m_font.setPointSizeF(9);
    m_font.setWeight(QFont::DemiBold);
    // Qt 6.4 has no accent role: the highlight stands for it.
    m_color = colorFromBoardHex(m_ref.color).value_or(palette.color(QPalette::Highlight));
}

QSizeF BoardBadge::size() const
{
    const QFontMetricsF metrics(m_font);
    const qreal width = kHorizontalPadding + kDotDiameter + kGap + metrics.horizontalAdvance(m_ref.boardTitle)
        + kHorizontalPadding;
    // The taller of dot and text line counts. For a title 40.2 wide and 11.5 high the sums are 5 +
    // 6 + 3 + 40.2 + 5 = 59.2 and 11.5 + 2 = 13.5, rounded up to 60 by 14.
    const qreal height = std::max(kDotDiameter, metrics.height()) + 2 * kVerticalPadding;
    return {std::ceil(width), std::ceil(height)};
}

QString BoardBadge::toolTip() const
{
    return u"Card \u201C"_s + m_ref.cardTitle + u"\u201D on board \u201C"_s + m_ref.boardTitle + u"\u201D"_s;
}

QRectF BoardBadge::paint(QPainter &painter, const QPointF &topLeft) const
{
    const QRectF rect(topLeft, size());
    // Paired with the restore below, so the caller's pen, brush, font and hints come back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    QColor top = m_color;
    top.setAlphaF(0.24);
    QColor bottom = m_color;
    bottom.setAlphaF(0.10);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, fill);

    const qreal centerY = rect.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QPointF(rect.left() + kHorizontalPadding + kDotDiameter / 2, centerY), kDotDiameter / 2,
                        kDotDiameter / 2);
    painter.setPen(m_color);
    painter.setFont(m_font);
    // Starts after padding, dot and gap. In a badge 60 wide that leaves 60 - 10 - 6 - 3 = 41 for
    // the title.
    const QRectF text(rect.left() + kHorizontalPadding + kDotDiameter + kGap, rect.top(),
                      rect.width() - 2 * kHorizontalPadding - kDotDiameter - kGap, rect.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_ref.boardTitle);
    painter.restore();
    return rect;
}

} // namespace pellox
