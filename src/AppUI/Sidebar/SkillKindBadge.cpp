/*
 * Builds the small capsule that tells a bundled skill from a text-only one, as a painter and as a
 * widget around it. Wording, colour and tooltip come from static functions in which a kind other
 * than bundled counts as text-only. The widget makes a fresh badge for its size hint and for each
 * paint, so a repaint is enough to pick up a new scheme.
 */
#include "AppUI/Sidebar/SkillKindBadge.h"

#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QPainter>

namespace pellox {

SkillKindBadge::SkillKindBadge(SkillDefinition::Kind kind, ColorScheme scheme) : m_kind(kind)
{
    m_badge.text = text(kind);
    m_badge.tint = Kit::color(role(kind), scheme);
    m_badge.font = Kit::systemFont(9, QFont::Medium);
    m_badge.fillOpacity = 0.15;
    m_badge.horizontalPadding = 5;
    m_badge.verticalPadding = 1;
}

QString SkillKindBadge::text(SkillDefinition::Kind kind)
{
    return kind == SkillDefinition::Kind::bundled ? QStringLiteral("bundled") : QStringLiteral("text-only");
}

QString SkillKindBadge::toolTip(SkillDefinition::Kind kind)
{
    return kind == SkillDefinition::Kind::bundled
               ? QStringLiteral("Bundled: ships runnable scripts/resources alongside SKILL.md")
               : QStringLiteral("Text-only: instructions only, no bundled scripts");
}

ColorRole SkillKindBadge::role(SkillDefinition::Kind kind)
{
    return kind == SkillDefinition::Kind::bundled ? ColorRole::blue : ColorRole::secondary;
}

QSizeF SkillKindBadge::size() const
{
    return Kit::badgeSize(m_badge);
}

QRectF SkillKindBadge::paint(QPainter &painter, const QPointF &topLeft) const
{
    return Kit::paintBadge(painter, topLeft, m_badge);
}

SkillKindBadgeView::SkillKindBadgeView(SkillDefinition::Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    // Set once here, from the same kind that the badge is later painted with.
    setToolTip(SkillKindBadge::toolTip(kind));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SkillKindBadgeView::sizeHint() const
{
    // The size does not depend on the scheme.
    return SkillKindBadge(m_kind, ColorScheme::light).size().toSize();
}

void SkillKindBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const SkillKindBadge badge(m_kind, Kit::schemeOf(this));
    // Centred vertically when the widget is taller than the badge, and kept at the left edge.
    badge.paint(painter, QPointF(0, (height() - badge.size().height()) / 2));
}

} // namespace pellox
