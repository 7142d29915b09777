// The board badge painter: colour, size, tooltip and what it paints.
#include "AppUI/Boards/BoardBadge.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

// Builds a badge from a board reference, a font and a palette, checks the values it derives, then
// paints it into an image and samples one pixel. The later cases alter copies of the same
// reference, so the first badge stays the baseline for width and colour.
TEST(BoardBadge, ColourSizeTooltipAndPaint)
{
    QPalette palette = QApplication::palette();
    // The accent differs from the board's own colour, so the fallback case below cannot pass by
    // accident.
    palette.setColor(QPalette::Highlight, QColor(0x11, 0x22, 0x33));
    const BoardRef ref{QUuid::createUuid(), QUuid::createUuid(), u"Release"_s, u"Ship 2.0"_s, u"#7C5CFF"_s};
    const BoardBadge badge(ref, QApplication::font(), palette);
    EXPECT_EQ(badge.color(), QColor(0x7c, 0x5c, 0xff));
    EXPECT_EQ(badge.toolTip(), u"Card \u201CShip 2.0\u201D on board \u201CRelease\u201D"_s);
    EXPECT_EQ(badge.font().pointSizeF(), 9);

    BoardRef longer = ref;
    longer.boardTitle = u"Release train for the spring"_s;
    EXPECT_GT(BoardBadge(longer, QApplication::font(), palette).size().width(), badge.size().width());

    // An unreadable colour draws in the accent.
    BoardRef unreadable = ref;
    unreadable.color = u"purple"_s;
    EXPECT_EQ(BoardBadge(unreadable, QApplication::font(), palette).color(), QColor(0x11, 0x22, 0x33));

    // Four extra pixels each way leave a margin of about two around a badge painted at (2, 2).
    QImage image(badge.size().toSize() + QSize(4, 4), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF drawn = badge.paint(painter, {2, 2});
    painter.end();
    EXPECT_EQ(drawn.size(), badge.size());
    // The dot's centre is the board's colour.
    const QPointF dot(2 + BoardBadge::kHorizontalPadding + BoardBadge::kDotDiameter / 2, drawn.center().y());
    EXPECT_EQ(image.pixelColor(dot.toPoint()), QColor(0x7c, 0x5c, 0xff));
}
