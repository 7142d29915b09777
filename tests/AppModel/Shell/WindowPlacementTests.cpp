/*
 * Checks the geometry that puts a window on the screen, both when it first opens and when a kept
 * geometry is used again. Opening centres a size over the parent, or over the available area
 * without one; a kept rectangle stays as it is if it fits. In both cases a rectangle that does not
 * fit is moved first and shrunk only where the area is too small.
 */
#include "AppModel/Shell/WindowPlacement.h"

#include <gtest/gtest.h>
#include <ostream>

// Prints position and size, the four numbers the tables are written in, instead of raw bytes.
inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << '(' << rect.x() << ", " << rect.y() << ' ' << rect.width() << 'x' << rect.height() << ')';
}

namespace pellox {
namespace {

TEST(WindowPlacement, AWindowOpensCentredOverItsParentAndWhollyOnTheScreen)
{
    const QRect screen(0, 0, 1280, 1000);
    const QSize settings(760, 620);
    struct Case {
        const char *name;
        QRect over;
        QRect available;
        QRect expected;
    };
    // Over the first parent x is 40 + (1200 - 760) / 2 = 260 and y is 90 + (820 - 620) / 2 = 190.
    // Near the bottom, 2100 + 100 = 2200 is cut back to 1000 - 620 = 380, while x stays centred at
    // 220.
    const Case cases[] = {
        {"over a centred main window", {40, 90, 1200, 820}, screen, {260, 190, 760, 620}},
        {"no parent: centred on the screen", {}, screen, {260, 190, 760, 620}},
        {"a parent near the bottom edge: moved up onto the screen", {0, 2100, 1200, 820}, screen, {220, 380, 760, 620}},
        {"a parent off the right edge", {1100, 0, 1200, 820}, screen, {520, 100, 760, 620}},
        {"a parent on a second screen: placed on that screen", {1400, 100, 1200, 820}, {1280, 0, 1920, 1080},
         {1620, 200, 760, 620}},
        {"a screen smaller than the window: shrunk to it", {0, 0, 800, 500}, {0, 0, 800, 500}, {20, 0, 760, 500}},
        {"an available area below a top panel", {}, {0, 30, 1280, 970}, {260, 205, 760, 620}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = WindowPlacement::centredOver(settings, c.over, c.available);
        EXPECT_EQ(placed, c.expected);
        // Holds for every row, whatever its expected numbers: no edge may lie outside the
        // available area.
        EXPECT_TRUE(c.available.contains(placed));
    }
}

TEST(WindowPlacement, AKeptGeometryThatNoLongerFitsIsMovedOntoTheScreen)
{
    const QRect screen(0, 0, 1280, 1000);
    struct Case {
        const char *name;
        QRect kept;
        QRect expected;
    };
    // Each axis is handled by itself: at y 2399 only y changes, to 1000 - 620 = 380, and a height
    // of 1400 becomes 1000 while the width stays 760.
    const Case cases[] = {
        {"fits: unchanged", {100, 100, 760, 620}, {100, 100, 760, 620}},
        {"below the bottom edge", {100, 2399, 760, 620}, {100, 380, 760, 620}},
        {"left of the screen", {-500, 10, 760, 620}, {0, 10, 760, 620}},
        {"taller than the screen", {0, 0, 760, 1400}, {0, 0, 760, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::keptOnScreen(c.kept, screen), c.expected);
    }
}

} // namespace
} // namespace pellox
