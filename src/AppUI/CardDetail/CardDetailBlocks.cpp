/*
 * Small painted and styled widgets from which the card sheet's sections are assembled. The painted
 * ones keep a ColorRole and look its colour up in paintEvent() with themselves as the reference,
 * while SectionToggle bakes colours into a pixmap and a style sheet and so renews them on a
 * palette change. Setters compare with what they hold and return early on a match, so a section
 * can push unchanged values at every refresh without causing a repaint or a new layout. Size hints
 * and paint code must add up the same paddings, or text is cut off.
 */
#include "AppUI/CardDetail/CardDetailBlocks.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

SectionCard::SectionCard(ColorRole tint, int spacing, QWidget *parent) : QWidget(parent), m_tint(tint)
{
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(12, 12, 12, 12);
    m_content->setSpacing(spacing);
    // No alignment: aligned to the top, the content would keep the height of
    // its one-line size hint, cutting off the second line of a flow of tags
    // and whatever stands under it. The card is as tall as its content.
}

void SectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, Kit::color(m_tint, this, 0.15));
    gradient.setColorAt(1, Kit::color(ColorRole::quaternaryFill, this, 0.35));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, gradient);
}

MetaChip::MetaChip(const QString &icon, const QString &label, ColorRole tint, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_tint(tint)
{
    setFont(Kit::font(Kit::TextStyle::caption2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MetaChip::set(const QString &icon, const QString &label)
{
    if (icon == m_icon && label == m_label)
        return;
    m_icon = icon;
    m_label = label;
    // A new label changes sizeHint(), and under the fixed size policy the chip keeps its old width
    // until the layout hears of it. update() is still needed for a new icon, which leaves the size
    // as it was.
    updateGeometry();
    update();
}

QSize MetaChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    // Padding, icon, gap, text, padding: with a font 13 px high and a label 40 px wide this gives
    // 7 + 13 + 4 + 40 + 7 = 71 by 19. paintEvent() places its parts by the same numbers, so both
    // change together.
    return {7 + iconSize + 4 + metrics.horizontalAdvance(m_label) + 7, 3 + metrics.height() + 3};
}

void MetaChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintCapsule(painter, QRectF(rect()), Kit::color(m_tint, this, 0.10));
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    const QColor tint = Kit::color(m_tint, this);
    painter.drawPixmap(7, (height() - iconSize) / 2, Kit::icon(m_icon, tint, iconSize, devicePixelRatioF()));
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(QRect(7 + iconSize + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

QLabel *symbolLabel(const QString &symbol, ColorRole tint, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Kit::icon(symbol, tint, parent, size));
    label->setProperty("symbol", symbol);
    return label;
}

QPushButton *captionButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setFont(Kit::font(Kit::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

SectionToggle::SectionToggle(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_chevron = new QLabel(this);
    // As wide as the 9 px symbol, so the title does not shift when the chevron turns.
    m_chevron->setFixedWidth(9);
    m_title = new QLabel(title, this);
    m_title->setObjectName(u"sectionTitle"_s);
    m_title->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(6);
    row->addWidget(m_chevron);
    row->addWidget(m_title);
    row->addLayout(m_trailing);
    row->addStretch(1);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

void SectionToggle::setTitle(const QString &title)
{
    if (m_title->text() != title)
        m_title->setText(title);
}

QString SectionToggle::title() const
{
    return m_title->text();
}

// Emits nothing: toggled() comes from a click alone, so code that collapses a section itself has
// to update the body itself too.
void SectionToggle::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    restyle();
}

void SectionToggle::reveal(QWidget *body, bool shown, bool slide)
{
    Kit::SlideFade::of(body, slide ? Kit::SlideFade::Motion::slideFade : Kit::SlideFade::Motion::fade, 200,
                       QEasingCurve::InOutQuad)
        .setShown(shown);
}

void SectionToggle::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the press, as on a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // A click on a button placed after the title is that button's.
    QWidget *under = childAt(event->position().toPoint());
    // childAt() gives null over the row's bare parts, which count as the row. Anything else placed
    // after the title, a badge included, leaves the section as it is.
    if (under && under != m_chevron && under != m_title)
        return;
    // Flipped before the signal, so a slot that reads collapsed() instead of the argument sees the
    // new state.
    setCollapsed(!m_collapsed);
    Q_EMIT toggled(m_collapsed);
}

void SectionToggle::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chevron's pixmap and the title's style sheet hold resolved colours and would stay in the
    // old scheme after a switch between light and dark.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void SectionToggle::restyle()
{
    const QColor secondary = Kit::color(ColorRole::secondary, this);
    m_chevron->setPixmap(Kit::icon(m_collapsed ? u"chevron.right"_s : u"chevron.down"_s, secondary, 9,
                                   devicePixelRatioF()));
    m_chevron->setProperty("symbol", m_collapsed ? u"chevron.right"_s : u"chevron.down"_s);
    m_title->setStyleSheet(u"color: %1;"_s.arg(secondary.name(QColor::HexArgb)));
}

TintedBox::TintedBox(ColorRole tint, qreal fill, std::optional<qreal> stroke, int radius, QWidget *parent)
    : QWidget(parent), m_tint(tint), m_fill(fill), m_stroke(stroke), m_radius(radius)
{
}

void TintedBox::setTint(ColorRole tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a radius the box is a plain filled rectangle, and a stroke passed to the constructor
    // is not drawn.
    if (m_radius <= 0) {
        painter.fillRect(rect(), Kit::color(m_tint, this, m_fill));
        return;
    }
    Kit::paintPanel(painter, rect(), Kit::color(m_tint, this, m_fill), m_radius,
                    m_stroke ? Kit::color(m_tint, this, *m_stroke) : QColor());
}

namespace {

// Shared by sizeHint() and paintEvent(), so that the badge is measured with the font and paddings
// it is painted with.
Kit::Badge badgeOf(const QString &text, const QColor &tint, qreal fillOpacity)
{
    Kit::Badge badge{.symbol = {}, .text = text, .tint = tint, .font = Kit::font(Kit::TextStyle::caption2),
                     .fillOpacity = fillOpacity, .fillBottomOpacity = std::nullopt};
    badge.horizontalPadding = 5;
    badge.verticalPadding = 1;
    return badge;
}

} // namespace

CapsuleBadge::CapsuleBadge(const QString &text, ColorRole tint, qreal fillOpacity, QWidget *parent)
    : QWidget(parent), m_text(text), m_tint(tint), m_fillOpacity(fillOpacity)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleBadge::set(const QString &text, ColorRole tint)
{
    if (text == m_text && tint == m_tint)
        return;
    m_text = text;
    m_tint = tint;
    updateGeometry();
    update();
}

QSize CapsuleBadge::sizeHint() const
{
    // The colour has no part in the size, so any will do. toSize() rounds to the nearest pixel and
    // may lose up to half of one; the extra pixel makes up for it: 40.4 by 15.4 becomes 40 by 15,
    // then 41 by 16.
    return Kit::badgeSize(badgeOf(m_text, Qt::black, m_fillOpacity)).toSize() + QSize(1, 1);
}

void CapsuleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintBadge(painter, QPointF(0, 0), badgeOf(m_text, Kit::color(m_tint, this), m_fillOpacity));
}

void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

} // namespace pellox
