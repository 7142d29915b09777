// The skill kind badge: its text, colour and tooltip per kind, what it paints,
// and the widget that shows it in the skills rows.
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/SkillKindBadge.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Kind = SkillDefinition::Kind;

namespace {

// The pixel of the painted badge that is nearest to the tint: the text's ink.
QColor inkOf(const QImage &image, const QColor &tint)
{
    // An image without pixels gives back this invalid colour. Otherwise INT_MAX lets the first
    // pixel win, since no distance comes near it, and the result is a colour really found in the
    // image.
    QColor best;
    int bestDistance = INT_MAX;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The channel differences are summed without weights, so the range is 0 to 765: (12,
            // 97, 205) against a tint of (10, 100, 200) is 2 + 3 + 5 = 10.
            const int distance = std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green())
                + std::abs(c.blue() - tint.blue());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
    return best;
}

} // namespace

TEST(SkillKindBadge, TextColourTooltipAndPaintPerKindAndScheme)
{
    struct Case {
        Kind kind;
        QString text;
        ColorRole role;
        QString tip;
    };
    const Case cases[] = {
        {Kind::bundled, u"bundled"_s, ColorRole::blue,
         u"Bundled: ships runnable scripts/resources alongside SKILL.md"_s},
        {Kind::textOnly, u"text-only"_s, ColorRole::secondary, u"Text-only: instructions only, no bundled scripts"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SkillKindBadge::text(c.kind), c.text);
        EXPECT_EQ(SkillKindBadge::role(c.kind), c.role);
        EXPECT_EQ(SkillKindBadge::toolTip(c.kind), c.tip);
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const SkillKindBadge badge(c.kind, scheme);
            const QColor tint = Kit::color(c.role, scheme);
            EXPECT_EQ(badge.badge().text, c.text);
            EXPECT_EQ(badge.badge().tint, tint);
            EXPECT_EQ(badge.badge().font.weight(), QFont::Medium);
            const QColor background = Kit::color(ColorRole::windowBackground, scheme);
            // The 4 extra pixels leave a margin of 2 on each side, matching the {2, 2} the badge
            // is painted at, so the capsule's edges are not cut off.
            QImage image(badge.size().toSize() + QSize(4, 4), QImage::Format_ARGB32);
            // A new QImage holds undefined pixels. The ground must be filled in before painting,
            // as the capsule's fill is later compared with it.
            image.fill(background);
            QPainter painter(&image);
            const QRectF drawn = badge.paint(painter, {2, 2});
            painter.end();
            EXPECT_EQ(drawn.size(), badge.size());
            // The capsule's faded fill at its left end, the text in the tint itself.
            const QColor fill = image.pixelColor(QPoint(5, int(drawn.center().y())));
            EXPECT_NE(fill, background) << c.text.toStdString();
            const QColor ink = inkOf(image, tint);
            // Smoothed glyph edges mix the tint with the fill, so an exact match is not required:
            // a summed difference of up to 39 over the three channels still counts as the tint.
            EXPECT_LT(std::abs(ink.red() - tint.red()) + std::abs(ink.green() - tint.green())
                          + std::abs(ink.blue() - tint.blue()),
                      40)
                << c.text.toStdString();
        }
    }
    // The longer word makes the wider capsule.
    EXPECT_GT(SkillKindBadge(Kind::textOnly, ColorScheme::light).size().width(),
              SkillKindBadge(Kind::bundled, ColorScheme::light).size().width());
}

TEST(SkillKindBadge, TheViewTakesItsIdealSizeAndTooltip)
{
    for (Kind kind : {Kind::bundled, Kind::textOnly}) {
        SkillKindBadgeView view(kind);
        EXPECT_EQ(view.toolTip(), SkillKindBadge::toolTip(kind));
        // The view's hint is in whole pixels, so this equality also needs the badge's own size to
        // be free of fractions.
        EXPECT_EQ(QSizeF(view.sizeHint()), SkillKindBadge(kind, ColorScheme::light).size());
        EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    }
}
