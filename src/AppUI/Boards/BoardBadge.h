#pragma once

#include "AppModel/Boards/BoardRef.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPalette;

namespace pellox {

// The capsule that marks a session as working for a board card: a dot and the
// board's title in the board's colour, on a fading tint of it. A painter, so a
// row delegate draws it without a widget per row.
class BoardBadge {
public:
    BoardBadge(BoardRef ref, const QFont &baseFont, const QPalette &palette);

    const BoardRef &ref() const { return m_ref; }
    // The board's colour, or the accent (the palette's highlight) when its text is no colour.
    const QColor &color() const { return m_color; }
    // 9 point semibold.
    const QFont &font() const { return m_font; }
    // The ideal size: never compressed or cut by the row.
    QSizeF size() const;
    // Card “<card title>” on board “<board title>”.
    QString toolTip() const;
    // Draws the badge with its top-left corner at `topLeft`; returns its rectangle.
    QRectF paint(QPainter &painter, const QPointF &topLeft) const;

    static constexpr qreal kDotDiameter = 6;
    static constexpr qreal kGap = 3;
    static constexpr qreal kHorizontalPadding = 5;
    static constexpr qreal kVerticalPadding = 1;

private:
    BoardRef m_ref;
    QFont m_font;
    QColor m_color;
};

} // namespace pellox
