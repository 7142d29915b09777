/*
 * Wraps a base style, changes a few drawing and measuring calls and passes the rest on to it. For
 * scroll bars, subControlRect works out the geometry and drawComplexControl paints the thumb from
 * that same rectangle, so what is drawn and what the mouse hits stay together. Focus is hidden
 * from the base style by handing it a copy of the option without the focus state. Item text goes
 * through the shared line cache first, and the extension arrows get an icon engine that loads on
 * first use.
 */
#include "AppUI/Kit/ScrollBarStyle.h"

#include "AppUI/Kit/Painters.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>

#include <optional>

namespace pellox::Kit {

namespace {

// The base style's icon, asked for when it is first drawn or measured.
class DeferredStandardIcon : public QIconEngine
{
public:
    DeferredStandardIcon(QStyle *base, QStyle::StandardPixmap which) : m_base(base), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return resolved().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().availableSizes(mode, state);
    }
    // The extension arrows are always among the base style's icons.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("DeferredStandardIcon"); }
    QIconEngine *clone() const override
    {
        auto *copy = new DeferredStandardIcon(m_base, m_which);
        // An icon already loaded goes along with the copy, which then need not ask the base style
        // again.
        copy->m_icon = m_icon;
        return copy;
    }

private:
    // Each drawing or measuring call comes through here, so whichever is first loads the icon and
    // the later ones reuse it.
    const QIcon &resolved()
    {
        if (!m_icon)
            m_icon = m_base ? m_base->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    // An icon can outlive the style it came from; this turns null when the style is destroyed, and
    // an icon not loaded by then resolves to an empty one.
    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    // Unset means not asked for yet. An empty icon counts as an answer, so one engine asks the
    // base style at most once.
    std::optional<QIcon> m_icon;
};

} // namespace

ScrollBarStyle::ScrollBarStyle(QStyle *base) : QProxyStyle(base) {}

void ScrollBarStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                                  bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    // A disabled text takes another pen, which the base style chooses.
    if (!enabled || text.isEmpty()) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    // drawLine has no colour argument and uses the painter's pen, so the role's colour is set on
    // the painter for that call.
    const QPen saved = painter->pen();
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(palette.brush(textRole), saved.widthF()));
    const bool drawn = Kit::drawLine(*painter, rect, flags, text);
    // Restored before the fallback too, so the base style starts from the caller's pen. drawLine
    // draws nothing when it returns false, so the text is not painted twice.
    painter->setPen(saved);
    if (!drawn)
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // The icon owns the engine. It holds the base style rather than this one: asking this one
    // would come back here and make another deferred icon.
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredStandardIcon(baseStyle(), icon));
    return QProxyStyle::standardIcon(icon, option, widget);
}

void ScrollBarStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // Buttons, combo boxes and text fields: the controls that show the accent ring.
    const bool ringed = widget
                        && (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
                            || widget->property("pelloxFocusRingBox").isValid());
    // A combo box asks for its focus frame with an option of no state.
    if (ringed && element == PE_FrameFocusRect)
        return;
    // Without focus there is nothing to hide, and other widgets keep the base style's focus look.
    if (!(option->state & State_HasFocus) || !ringed) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (element == PE_FrameFocusRect)
        return;
    if (element == PE_FrameLineEdit || element == PE_PanelLineEdit || element == PE_Frame) {
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            // The option is const and belongs to the caller, so the state is cleared on a copy.
            // Copying the full frame type keeps the fields the base style reads, such as the line
            // width.
            QStyleOptionFrame plain = *frame;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            return;
        }
    }
    if (element == PE_PanelButtonCommand || element == PE_PanelButtonTool || element == PE_PanelButtonBevel) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton plain = *button;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            return;
        }
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            QStyleOptionToolButton plain = *tool;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &plain, painter, widget);
            return;
        }
        // Any other option type is copied as a plain QStyleOption: state, rectangle and palette go
        // through, the fields of a subclass do not.
        QStyleOption plain = *option;
        plain.state &= ~State_HasFocus;
        QProxyStyle::drawPrimitive(element, &plain, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                     const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // Widened before subtracting, since a range from a large negative minimum to a large maximum
    // does not fit an int.
    const qint64 span = qint64(bar->maximum) - bar->minimum;
    // Capped at the bar's length: std::clamp below needs its lower bound to be no greater than its
    // upper one, even on a very short bar.
    const int minimum = std::min(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget));
    int thumb = length;
    // The thumb takes the share of the bar that a page takes of the whole content. A 200-pixel bar
    // with range 0 to 300 and page step 100 gives 200 * 100 / 400 = 50 pixels, if the style's
    // minimum is no larger. With no range the thumb fills the bar.
    if (span > 0)
        thumb = std::clamp(int(qint64(length) * bar->pageStep / (span + bar->pageStep)), minimum, length);
    // The thumb's start moves over the length it leaves free. In a 200-pixel bar with a 50-pixel
    // thumb, position 150 of 300 starts it at 75, leaving 75 pixels on either side for the page
    // areas.
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
    };
    QRect result;
    switch (sub) {
    case SC_ScrollBarGroove:
        result = r;
        break;
    case SC_ScrollBarSlider:
        result = along(start, thumb);
        break;
    case SC_ScrollBarSubPage:
        result = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        result = along(start + thumb, length - start - thumb);
        break;
    default: // the arrow buttons and the first/last controls take no room
        return {};
    }
    // Mirrors the part within the bar for right-to-left layouts. Parts of a vertical bar span its
    // full width, so they stay where they are.
    return visualRect(bar->direction, r, result);
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                        QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // With nothing to scroll the bar is left blank.
    if (bar->maximum <= bar->minimum)
        return;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // Hovering over the bar beside the thumb does not darken it: the thumb itself must be the
    // active part.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    QRectF thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
    // Inset across the bar more than along it: a thin pill clear of the edge.
    thumb = horizontal ? thumb.adjusted(2, 3, -2, -3) : thumb.adjusted(3, 2, -3, -2);
    // On a very small bar the insets can use up the whole thumb.
    if (thumb.isEmpty())
        return;
    QColor color = bar->palette.color(QPalette::WindowText);
    color.setAlphaF(active ? 0.5 : 0.28);
    // Half the thickness makes the ends half circles: a vertical thumb 14 wide is 8 after the
    // inset, so the radius is 4.
    const qreal radius = (horizontal ? thumb.height() : thumb.width()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRoundedRect(thumb, radius, radius);
    painter->restore();
}

} // namespace pellox::Kit
