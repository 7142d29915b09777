// The notebook view's follow rules on a clock the test moves.
#include "AppModel/Notebook/NotebookFollow.h"

#include "support/app/DrivenClock.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace std::chrono_literals;

namespace {

// When each scroll landed, in milliseconds since the test began.
struct Recorder {
    test::DrivenClock clock;
    const std::chrono::nanoseconds start = clock.now();
    NotebookFollow follow{clock};
    std::vector<qint64> scrolls;
    std::vector<qint64> kicks;

    Recorder()
    {
        QObject::connect(&follow, &NotebookFollow::scrollToBottom, [this] { scrolls.push_back(nowMs()); });
        QObject::connect(&follow, &NotebookFollow::layoutKicksChanged, [this](int) { kicks.push_back(nowMs()); });
    }
    ~Recorder() { clock.releaseAll(); }
    qint64 nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count(); }
    // Moves to `ms` after the start.
    void at(qint64 ms) { clock.advance(std::chrono::milliseconds(ms - nowMs())); }
};

TEST(NotebookFollow, AppearingScrollsThreeTimesAndNudgesOnce)
{
    Recorder r;
    r.follow.setFollowing(false);
    r.follow.appeared();
    EXPECT_TRUE(r.follow.autoFollow());
    r.at(1000);
    EXPECT_EQ(r.scrolls, (std::vector<qint64>{0, 100, 300}));
    EXPECT_EQ(r.kicks, (std::vector<qint64>{50}));
    EXPECT_EQ(r.follow.layoutKicks(), 1);
}

TEST(NotebookFollow, StreamingFollowsAtMostOncePerFifthOfASecond)
{
    Recorder r;
    r.at(1000);
    // Changes at 1.0, 1.1 (dropped, never caught up), 1.25 (0.25 s after the accepted one).
    r.follow.scrollKeyChanged();
    r.at(1100);
    r.follow.scrollKeyChanged();
    r.at(1250);
    r.follow.scrollKeyChanged();
    r.at(2000);
    EXPECT_EQ(r.scrolls, (std::vector<qint64>{1100, 1350}));
}

TEST(NotebookFollow, AfterScrollingUpOnlyANewCellBringsFollowingBack)
{
    Recorder r;
    r.at(1000);
    r.follow.setFollowing(false);
    r.follow.scrollKeyChanged();
    r.at(1500);
    EXPECT_TRUE(r.scrolls.empty());
    r.follow.cellCountChanged();
    EXPECT_TRUE(r.follow.autoFollow());
    r.at(2000);
    // The throttled scroll 0.1 s later and the unthrottled one after 0.15 s.
    EXPECT_EQ(r.scrolls, (std::vector<qint64>{1600, 1650}));
    // Growth of the last cell follows again.
    r.follow.scrollKeyChanged();
    r.at(2500);
    EXPECT_EQ(r.scrolls.back(), 2100);
}

TEST(NotebookFollow, ATurnThatStartsScrollsAndOneThatEndsDoesNot)
{
    Recorder r;
    r.at(1000);
    r.follow.isRunningChanged(false); // started
    r.at(1200);
    r.follow.isRunningChanged(true); // ended
    r.at(2000);
    EXPECT_EQ(r.scrolls, (std::vector<qint64>{1150}));
    r.follow.setFollowing(false);
    r.follow.isRunningChanged(false);
    r.at(3000);
    EXPECT_EQ(r.scrolls.size(), 1u);
    // Content arriving nudges the layout at once; emptying does not.
    r.follow.emptinessChanged(true);
    r.follow.emptinessChanged(false);
    EXPECT_EQ(r.follow.layoutKicks(), 1);
}

} // namespace
