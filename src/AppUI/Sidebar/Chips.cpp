/*
 * Builds the small capsule chips for tags, artifact counts, worktrees, pull requests and skills.
 * Most are a Kit::Badge made by chipBadge, with a colour looked up from a scheme widget when the
 * badge is made. ChipView puts such a badge into a widget and asks its function for a new one at
 * each measuring and painting. SkillChip needs a second symbol that can be clicked, so it measures
 * and paints its capsule itself.
 */
#include "AppUI/Sidebar/Chips.h"

#include "AppModel/SessionPane/PRControls.h"

#include "AppModel/Sidebar/SidebarRowPresenter.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace pellox {

using namespace Qt::StringLiterals;

// The two fill opacities are the same for each badge made here; SkillChip reads the same two
// constants for its own gradient, so a change to them reaches both.
Kit::Badge chipBadge(const QString &symbol, const QString &text, const QColor &tint, const QFont &font,
                     qreal horizontalPadding, qreal verticalPadding, qreal gap)
{
    Kit::Badge badge;
    badge.symbol = symbol;
    badge.text = text;
    badge.tint = tint;
    badge.font = font;
    badge.fillOpacity = ChipPresenter::capsuleTopOpacity;
    badge.fillBottomOpacity = ChipPresenter::capsuleBottomOpacity;
    badge.horizontalPadding = horizontalPadding;
    badge.verticalPadding = verticalPadding;
    badge.gap = gap;
    return badge;
}

// A custom colour wins and ignores the scheme; otherwise the role is looked up for the widget.
QColor TagChip::color(const QString &tag, const QWidget *widget)
{
    const ChipPresenter::TagColor color = ChipPresenter::tagColor(tag);
    return color.custom ? *color.custom : Kit::color(color.role, widget);
}

// The tint is fixed here, so chips have to be made again after the scheme changes.
TagChip::TagChip(QString tag, const QWidget *scheme)
    : m_badge(chipBadge({}, tag, color(tag, scheme), Kit::systemFont(9, QFont::DemiBold)))
{
}

SessionTagChips::SessionTagChips(const QStringList &tags, const QWidget *scheme)
{
    for (const QString &tag : ChipPresenter::visibleTags(tags))
        m_chips.append(TagChip(tag, scheme));
}

// The gap goes between chips only: three chips take their widths plus two gaps. Without chips the
// size is 0 by 0.
QSizeF SessionTagChips::size() const
{
    qreal width = 0;
    qreal height = 0;
    for (const TagChip &chip : m_chips) {
        width += (width > 0 ? gap : 0) + chip.size().width();
        height = std::max(height, chip.size().height());
    }
    return {width, height};
}

// Keeps whole chips from the front and stops at the first that does not fit, even if a later one
// would: of chips 20, 40 and 5 wide, a width of 50 keeps only the first. The others are removed
// for good, so a wider row needs a new object.
void SessionTagChips::fitTo(qreal width)
{
    qreal used = 0;
    qsizetype keep = 0;
    for (const TagChip &chip : std::as_const(m_chips)) {
        const qreal next = used + (keep > 0 ? gap : 0) + chip.size().width();
        if (next > width)
            break;
        used = next;
        ++keep;
    }
    m_chips.erase(m_chips.begin() + keep, m_chips.end());
}

// Steps by the same widths and gap as size(), so what is painted matches what was measured.
// Returns the united area of the chips, a null rectangle when there are none.
QRectF SessionTagChips::paint(QPainter &painter, qreal left, qreal centerY) const
{
    qreal x = left;
    QRectF taken;
    for (const TagChip &chip : m_chips) {
        const QSizeF size = chip.size();
        taken |= chip.paint(painter, QPointF(x, centerY - size.height() / 2));
        x += size.width() + gap;
    }
    return taken;
}

ArtifactCountBadge::ArtifactCountBadge(int count, const QWidget *scheme)
    : m_count(count),
      m_badge(chipBadge(QString::fromLatin1(ArtifactCountBadgePresenter::symbol), QString::number(count),
                        Kit::color(ColorRole::purple, scheme), Kit::systemFont(10, QFont::DemiBold), 5, 1, 2))
{
}

QString ArtifactCountBadge::toolTip() const
{
    return ArtifactCountBadgePresenter::help(m_count);
}

// The badge's text is the same for each worktree; path and branch are kept only for the tool tip.
WorktreeBadge::WorktreeBadge(QUrl path, std::optional<QString> branch, const QWidget *scheme)
    : m_path(std::move(path)),
      m_branch(std::move(branch)),
      m_badge(chipBadge(QString::fromLatin1(WorktreeBadgePresenter::symbol),
                        QString::fromLatin1(WorktreeBadgePresenter::text), Kit::color(ColorRole::purple, scheme),
                        Kit::systemFont(9, QFont::DemiBold)))
{
}

QString WorktreeBadge::toolTip() const
{
    return WorktreeBadgePresenter::helpText(m_path, m_branch);
}

// The function gets this widget as its argument, so it can look up colours for the scheme the view
// is in.
ChipView::ChipView(Make make, QWidget *parent) : QWidget(parent), m_make(std::move(make))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ChipView::setMake(Make make)
{
    m_make = std::move(make);
    // The new badge may have another size, which the layout must learn of, or the same size, which
    // only the repaint would show.
    updateGeometry();
    update();
}

QSize ChipView::sizeHint() const
{
    // Without a function the size is invalid, which tells a layout that there is no preferred
    // size.
    return m_make ? Kit::badgeSize(m_make(this)).toSize() : QSize();
}

void ChipView::paintEvent(QPaintEvent *)
{
    if (!m_make)
        return;
    QPainter painter(this);
    const Kit::Badge badge = m_make(this);
    const QSizeF size = Kit::badgeSize(badge);
    Kit::paintBadge(painter, QPointF(0, (height() - size.height()) / 2), badge);
}

void ChipView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateGeometry();
}

namespace {

constexpr int skillGap = 3;
constexpr int skillSymbol = 7;

// Shared by sizeHint and paintEvent: measuring with another font than the one painted would cut
// the name off or move the cross away from its click area.
QFont skillFont()
{
    return Kit::systemFont(10, QFont::DemiBold);
}

} // namespace

SkillChip::SkillChip(QString name, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_onRemove(std::move(onRemove))
{
    setObjectName(u"SkillChip"_s);
    setToolTip(ChipPresenter::skillChipHelp(m_name));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Fixed parts of 32 (6 + 7 + 3 before the name, 3 + 7 + 6 after it) plus the name, rounded up so
// nothing is cut: a name 40.3 wide gives 73.
QSize SkillChip::sizeHint() const
{
    const QFontMetricsF metrics(skillFont());
    const qreal width = 6 + skillSymbol + skillGap + metrics.horizontalAdvance(m_name) + skillGap + skillSymbol + 6;
    return QSizeF(std::ceil(width), std::ceil(metrics.height() + 4)).toSize();
}

// Counted from the right edge, while paintEvent places the cross after the name. The two agree
// because the fixed size policy holds the chip at its size hint. In a chip 73 wide the area starts
// at 57 and runs 16 to the edge.
QRect SkillChip::removeButtonRect() const
{
    // A little larger than the cross, so it is easy to hit.
    return QRect(width() - 6 - skillSymbol - 3, 0, skillSymbol + 9, height());
}

void SkillChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green = Kit::color(ColorRole::green, this);
    // The shared capsule, then the three items on it.
    QLinearGradient gradient(0, 0, 0, height());
    QColor top = green;
    top.setAlphaF(ChipPresenter::capsuleTopOpacity);
    QColor bottom = green;
    bottom.setAlphaF(ChipPresenter::capsuleBottomOpacity);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);

    const qreal dpr = devicePixelRatioF();
    qreal x = 6;
    const qreal centerY = height() / 2.0;
    painter.drawPixmap(QPointF(x, centerY - skillSymbol / 2.0), Kit::icon(u"star.fill"_s, green, skillSymbol, dpr));
    x += skillSymbol + skillGap;
    painter.setFont(skillFont());
    painter.setPen(green);
    const qreal textWidth = QFontMetricsF(skillFont()).horizontalAdvance(m_name);
    // The extra point keeps rounding from clipping the last letter; the cross is placed by the
    // measured width without it.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    x += textWidth + skillGap;
    painter.drawPixmap(QPointF(x, centerY - skillSymbol / 2.0), Kit::icon(u"xmark"_s, green, skillSymbol, dpr));
}

// Acts on release, so letting go of the button outside the cross removes nothing. Without a
// callback the cross is still painted but does nothing.
void SkillChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && removeButtonRect().contains(event->position().toPoint()) && m_onRemove)
        m_onRemove();
}

} // namespace pellox

namespace pellox {

// Text and colour both follow from the draft state, so the two stay in step.
Kit::Badge prReadyBadge(bool draft, const QWidget *scheme)
{
    return chipBadge(u"arrow.triangle.pull"_s, SessionPane::prReadyBadgeText(draft),
                     Kit::color(SessionPane::prReadyBadgeColor(draft), scheme),
                     Kit::font(Kit::TextStyle::caption2, QFont::DemiBold), 6, 2, 3);
}

} // namespace pellox
