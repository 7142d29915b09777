#pragma once

#include <QProxyStyle>

namespace pellox::Kit {

// Fusion with slim scroll bars: no arrow buttons, no groove, a rounded thumb
// in the text colour faded, darker while hovered or dragged. Fusion's own
// thumb is the button colour on a light groove, which in light windows is
// near white on near white.
//
// The tool bar and menu bar extension arrows ("»", shown only when the bar
// overflows) are read from their PNG files when first drawn, not when the
// bar is made: reading one makes Qt load every image format plugin to ask
// which reads it, and every main window makes a menu bar before it shows.
class ScrollBarStyle : public QProxyStyle
{
public:
    explicit ScrollBarStyle(QStyle *base);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override;
    // A stock button or text field draws no focus frame of Fusion's: they
    // show the accent ring instead, and only while the keyboard brought the
    // focus (Kit::showsKeyboardFocusRing…); Fusion's frame stays after a click.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    // A label's or button's one line of text is drawn from a line laid out
    // once (Kit::drawLine), the pixels Fusion's would be: shaping the text
    // anew on every paint costs several times drawing it.
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

} // namespace pellox::Kit
