#pragma once

#include "AgentCore/SkillDefinition.h"
#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Shell/ColorScheme.h"
#include "AppUI/Kit/Painters.h"

#include <QWidget>

class QPainter;

namespace pellox {

// The capsule naming a skill's kind: "bundled" in blue, "text-only" in the
// secondary colour, in tiny medium-weight type on the same colour faded. A
// painter, so a row delegate draws it without a widget per row; the skills
// rows that are widgets use SkillKindBadgeView.
class SkillKindBadge
{
public:
    SkillKindBadge(SkillDefinition::Kind kind, ColorScheme scheme);

    SkillDefinition::Kind kind() const { return m_kind; }
    static QString text(SkillDefinition::Kind kind);
    static QString toolTip(SkillDefinition::Kind kind);
    static ColorRole role(SkillDefinition::Kind kind);

    const Kit::Badge &badge() const { return m_badge; }
    QSizeF size() const;
    // Draws the badge with its top-left corner at `topLeft`; returns its rectangle.
    QRectF paint(QPainter &painter, const QPointF &topLeft) const;

private:
    SkillDefinition::Kind m_kind;
    Kit::Badge m_badge;
};

// The badge as a widget of its ideal size, with its tooltip, following its
// window's scheme.
class SkillKindBadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit SkillKindBadgeView(SkillDefinition::Kind kind, QWidget *parent = nullptr);

    SkillDefinition::Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SkillDefinition::Kind m_kind;
};

} // namespace pellox
