/*
 * Checks where the tray panel's top-left corner goes, as plain geometry without a window. One test
 * places the panel by the tray icon, or by the cursor when the icon's rectangle is empty; the
 * other centres it on a window, or on the screen when there is none. Both then expect the result
 * to be pulled into the available area.
 */
#include "AppModel/Shell/TrayPlacement.h"

#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it stands in QPoint's own namespace, the
// global one.
inline void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << '(' << point.x() << ", " << point.y() << ')';
}

namespace pellox {
namespace {

struct Placement {
    const char *name;
    QRect icon;
    QPoint cursor;
    QSize panel;
    QRect available;
    QPoint expected;
};

TEST(TrayPlacement, PanelOpensAtTheIconOrTheCursorInsideTheScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize panel(300, 200);
    // At the right edge, 1256 + 300 passes 1280, so x becomes 1280 - 300 = 980. On the bottom
    // panel there is no room below, so y is 1000 - 200 = 800. The cursor at 1020 likewise gives
    // 820, the panel's bottom on the cursor, and not 824, which merely fitting the screen would
    // give.
    const Placement cases[] = {
        {"icon on a top panel, left", {100, 0, 24, 24}, {0, 0}, panel, screen, {100, 24}},
        {"icon on a top panel, right edge", {1256, 0, 24, 24}, {0, 0}, panel, screen, {980, 24}},
        {"icon on a bottom panel opens above it", {10, 1000, 24, 24}, {0, 0}, panel, screen, {10, 800}},
        {"unknown icon: at the cursor", {}, {500, 400}, panel, screen, {500, 400}},
        {"unknown icon, cursor in the bottom-right corner", {}, {1270, 1020}, panel, screen, {980, 820}},
        {"panel larger than the screen keeps its corner on it", {100, 0, 24, 24}, {0, 0}, {2000, 2000}, screen, {0, 0}},
        {"second screen to the right", {3150, 0, 24, 24}, {0, 0}, panel, {1280, 0, 1920, 1080}, {2900, 24}},
        {"screen with a panel reserving its top", {600, 0, 24, 24}, {0, 0}, panel, {0, 30, 1280, 994}, {600, 30}},
    };
    for (const Placement &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayPlacement::panelOrigin(c.icon, c.cursor, c.panel, c.available), c.expected);
    }
}

struct Centring {
    const char *name;
    QRect window;
    QSize panel;
    QPoint expected;
};

TEST(TrayPlacement, PanelOpenedFromTheMenuIsCentredOnTheWindowInsideTheScreen)
{
    const QRect screen(0, 30, 1280, 994);
    // Plain centring gives 40 + (1200 - 340) / 2 = 470 and 102 + (820 - 500) / 2 = 262. The 900
    // high panel would start at 300 and end below 1024, so it moves up to 124. When the panel is
    // taller than the area, the top edge wins and y is 30.
    const Centring cases[] = {
        {"centred on the window", {40, 102, 1200, 820}, {340, 500}, {470, 262}},
        {"a panel taller than the window stays inside the screen", {40, 600, 1200, 300}, {340, 900}, {470, 124}},
        {"a window near the right edge", {1100, 200, 400, 400}, {340, 300}, {940, 250}},
        {"taller than the screen: its top on it", {40, 102, 1200, 820}, {340, 1400}, {470, 30}},
        {"no window: centred on the screen", {}, {340, 400}, {470, 327}},
    };
    for (const Centring &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrayPlacement::centredOrigin(c.window, c.panel, screen), c.expected);
    }
}

} // namespace
} // namespace pellox
