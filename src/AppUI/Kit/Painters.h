#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QList>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <QTextLayout>

class QPainter;
class QWidget;

namespace pellox::Kit {

// Shapes every view draws alike. Colours come from Kit::color(role, scheme,
// opacity), so one call serves a solid role and a faded tint.

// A capsule (a rounded rectangle whose ends are half circles) filling `rect`;
// an invalid `stroke` draws no outline.
void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke = {});

// A filled circle of `diameter` centred on `center`.
void paintDot(QPainter &painter, const QPointF &center, qreal diameter, const QColor &color);

// A rounded card: `fill`, corners of `radius`, and an outline when `stroke` is valid.
void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, qreal radius = 10,
               const QColor &stroke = {});

// The same card for large boxes that repaint often (form sections, list
// rows): corners and edges come from a small antialiased image drawn once per
// colour pair and cached, the inside is a plain fill. An antialiased fill of
// a tall rounded rectangle costs milliseconds per paint; this costs little.
// `rect` is in whole pixels; the outline, when valid, is 1 pixel wide.
void paintPanel(QPainter &painter, const QRect &rect, const QColor &fill, int radius, const QColor &stroke = {});

// The keyboard focus ring every painted control draws while it has focus: a
// 2-pixel outline in `widget`'s accent colour just inside `rect`, corners of `radius`.
void paintFocusRing(QPainter &painter, const QRectF &rect, const QWidget *widget, qreal radius = 6);

// Painted controls show the ring only for focus that came from the keyboard
// (Tab, Backtab, a shortcut), as desktop toolkits do: a click leaves none,
// and a menu or another window taking focus for a while keeps what was. Call
// once per control; it repaints on every change.
void showsKeyboardFocus(QWidget *widget);
// The same for a text field, whose ring goes round `box`, the shape that
// holds it (the field itself, or the card or capsule it sits in), over
// whatever `box` holds. Every editable text field gets it round itself
// (installAccessibility) unless it was given a box.
void showsKeyboardFocusRingAround(QWidget *field, QWidget *box, qreal radius = 6);
// The controls in `top` forget that the keyboard brought their focus: a
// panel opened again by a click rings nothing until a key moves the focus.
void forgetKeyboardFocus(QWidget &top);
// Whether `widget` has focus and it came from the keyboard.
bool hasKeyboardFocus(const QWidget *widget);
// The focus ring just inside `rect` while `widget` has keyboard focus.
void paintKeyboardFocus(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius = 6);
// The same for a control the style or a style sheet paints: the ring is
// drawn over the whole control after its own painting.
void showsKeyboardFocusRing(QWidget *widget, qreal radius = 6);

// Lays `text` out wrapped at `width` (at word boundaries, or anywhere in a
// word too long for a line), `lineSpacing` points between lines; draws it at
// `topLeft` in `color`, with `formats` over it, when given a painter. Returns
// the height. Item delegates measure and paint their rows' texts with it.
int textBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text, const QFont &font,
              const QColor &color, int lineSpacing = 3, const QList<QTextLayout::FormatRange> &formats = {});

// A badge: a small capsule holding a symbol and a short text (either may be
// empty) in `tint`, on `tint` faded to `fillOpacity`.
struct Badge {
    QString symbol;
    QString text;
    QColor tint;
    QFont font;
    qreal fillOpacity = 0.12;
    // When set, the fill fades from fillOpacity at the top to this at the bottom.
    std::optional<qreal> fillBottomOpacity = std::nullopt;
    qreal horizontalPadding = 6;
    qreal verticalPadding = 2;
    qreal gap = 3;
};
// The size the badge needs.
// One line of plain text laid out once and drawn where, and as,
// QPainter::drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text) draws it:
// each such call lays its text out anew, which a chip painted on every pass
// need not. A text with a line break, a tab or another control character is
// left to drawText, with `flags` added.
class LineText
{
public:
    // Lays the text out again only when it or the font changed.
    void set(const QString &text, const QFont &font);
    void draw(QPainter &painter, const QRect &rect, int flags = 0) const;

private:
    QString m_text;
    QFont m_font;
    bool m_plain = false;
    std::shared_ptr<QTextLayout> m_layout;
    qreal m_width = 0;
    qreal m_height = 0;
};

// Draws `text` as painter.drawText(rect, flags, text) draws it, pixel for
// pixel, from a line laid out once and shared: one line of plain text, left
// or centred across, at the top or centred down. False, drawing nothing, for
// anything else (a break, a mnemonic, another alignment, right to left).
bool drawLine(QPainter &painter, const QRect &rect, int flags, const QString &text);

QSizeF badgeSize(const Badge &badge);
// Draws the badge with its top-left corner at `topLeft`; returns its rectangle.
QRectF paintBadge(QPainter &painter, const QPointF &topLeft, const Badge &badge);

} // namespace pellox::Kit
