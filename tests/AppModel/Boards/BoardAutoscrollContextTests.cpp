// The drag auto-scroll's tick: edge zones, depth, clamps and the cut-off
// half a second after the latest entry into a drop target.
#include "AppModel/Boards/BoardAutoscrollContext.h"

#include "support/app/DrivenClock.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

constexpr double kWidth = 1000;
constexpr double kMargin = 48;
constexpr double kStep = 8;
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(BoardAutoscroll, TickAgainstTheWorkedValuesTable)
{
    const auto noWindow = [] { return std::optional<double>(); };
    const struct {
        double x;
        double offset;
        double greatest;
        double change;
    } cases[] = {
        {24, 500, 1000, -4},   {0, 500, 1000, -8},     {-300, 500, 1000, -8}, {48, 500, 1000, 0},
        {952, 500, 1000, 0},   {976, 500, 1000, 4},    {1000, 500, 1000, 8},  {1400, 500, 1000, 8},
        {0, 3, 1000, -3},      {1000, 997, 1000, 3},   {0, 0, 1000, 0},       {1000, 1000, 1000, 0},
        {1000, 0, -50, 0},     {500, 500, 1000, 0},
    };
    for (const auto &c : cases) {
        DrivenClock clock;
        BoardAutoscrollContext context(&clock);
        context.dragEntered();
        context.cursorX = c.x;
        EXPECT_EQ(context.tick(kWidth, kMargin, kStep, BoardAutoscrollContext::Scroller{c.offset, c.greatest}, noWindow),
                  c.change)
            << "x " << c.x << " offset " << c.offset;
    }
}

TEST(BoardAutoscroll, CutOffWindowPointerAndNoScroller)
{
    DrivenClock clock;
    BoardAutoscrollContext context(&clock);
    const BoardAutoscrollContext::Scroller scroller{500, 1000};
    std::optional<double> window;
    int asked = 0;
    const auto fromWindow = [&] {
        ++asked;
        return window;
    };

    // No drag: nothing happens and the timer may stop.
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 0);
    EXPECT_TRUE(context.idle());

    context.dragEntered();
    context.cursorX = 0;
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, std::nullopt, fromWindow), 0) << "no scroller known";
    clock.advance(500ms);
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), -8) << "exactly 0.5 s goes on";
    clock.advance(1ms);
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 0);
    EXPECT_TRUE(context.idle());
    EXPECT_TRUE(std::isinf(context.cursorX));

    // Entering another target starts it again; with no hover position the
    // window's pointer is asked, for this tick only.
    context.dragEntered();
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 0) << "no window";
    window = 976;
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 4);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(context.cursorX, kInf);
    window = std::nan("");
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 0);

    // Leaving a target stops at once and keeps the hover position.
    context.cursorX = 10;
    context.dragLeft();
    EXPECT_EQ(context.tick(kWidth, kMargin, kStep, scroller, fromWindow), 0);
    EXPECT_EQ(context.cursorX, 10);
}
