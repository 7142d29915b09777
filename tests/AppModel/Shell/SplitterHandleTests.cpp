// The resize handle's drag protocol and the sidebar's wiring of it: only the
// ghost moves while dragging, the width is committed once at the release.
#include "AppModel/Shell/ResizeGhost.h"
#include "AppModel/Shell/ResizeHandleDrag.h"
#include "AppModel/Shell/SplitterHandleModel.h"
#include "RootFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

class SidebarHandleTest : public pellox::test::RootFixture {
protected:
    static constexpr auto key = RootViewModel::sidebarWidthKey;
    // Counts only the changes whose first argument is the sidebar width key, so a write to another
    // setting during the drag does not disturb the expected totals.
    int widthWrites(const QSignalSpy &spy) const
    {
        return int(std::count_if(spy.begin(), spy.end(),
                                 [](const QList<QVariant> &args) { return args.at(0).toString() == QLatin1String(key); }));
    }
};

TEST_F(SidebarHandleTest, StoredWidthsAreShownClampedAndDragsCommitOnceAtTheRelease)
{
    struct Case {
        std::optional<double> stored;
        double shown;
        double drag;
        double committed;
    };
    // The expected widths stay within 230 to 460, both when a stored value is shown and when a
    // drag is committed: 256 + 80 gives 336, 256 + 300 = 556 is cut to 460, and 300 - 200 = 100 is
    // raised to 230.
    const Case cases[] = {
        {std::nullopt, 256, 80, 336},
        {std::nullopt, 256, 300, 460},
        {500, 460, 0, 460},  // a click without movement stores the clamped width
        {100, 230, 0, 230},
        {300, 300, -200, 230},
    };
    // One model serves all the cases, so each round has to set or remove the key first; the round
    // before left its committed width in the settings.
    RootViewModel &model = makeRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(-1));
        if (c.stored)
            settings.setDouble(QString::fromLatin1(key), *c.stored);
        else
            settings.remove(QString::fromLatin1(key));
        EXPECT_EQ(model.sidebarColumnWidth(), c.shown);

        SplitterHandleModel &handle = model.sidebarHandle();
        EXPECT_EQ(handle.hitWidth, 14);
        EXPECT_FALSE(handle.restLine);
        // The spies start after the stored width is in place, so that write is not counted as one
        // of the drag's.
        QSignalSpy writes(&settings, &SettingsStore::keyChanged);
        QSignalSpy ghostMoves(&model.sidebarGhost(), &ResizeGhost::xChanged);

        handle.begin();
        EXPECT_EQ(model.sidebarGhost().x(), c.shown); // on the current edge
        // Each call passes the whole displacement since begin(), not a step. In the first case 40
        // and then 80 must end at 256 + 80 = 336, where summed steps would give 376.
        handle.drag(c.drag / 2);
        handle.drag(c.drag);
        EXPECT_EQ(model.sidebarGhost().x(), c.committed);
        EXPECT_EQ(model.sidebarColumnWidth(), c.shown); // the column keeps its width mid-drag
        EXPECT_EQ(widthWrites(writes), 0);

        handle.end(c.drag);
        EXPECT_EQ(model.sidebarGhost().x(), std::nullopt);
        EXPECT_EQ(settings.doubleValue(QString::fromLatin1(key)), c.committed);
        EXPECT_EQ(model.sidebarColumnWidth(), c.committed);
        EXPECT_EQ(widthWrites(writes), 1);
        // Two is the least because a click without movement changes the ghost only when it appears
        // and when it goes.
        EXPECT_GE(ghostMoves.count(), 2);
    }
}

TEST_F(SidebarHandleTest, TheHandleAndItsGhostAreAbsentWhileTheSidebarIsHidden)
{
    RootViewModel &model = makeRoot();
    EXPECT_TRUE(model.sidebarHandleShown());
    model.toggleSidebar();
    EXPECT_FALSE(model.sidebarHandleShown());
    EXPECT_FALSE(model.menuActions().isSidebarVisible);
    model.toggleSidebar();
    EXPECT_TRUE(model.sidebarHandleShown());
}

TEST(ResizeHandleDragTest, DeltasAreTheWholeDisplacementSinceThePressAndUpIsPositive)
{
    struct Case {
        ResizeHandleAxis axis;
        QPointF press;
        QPointF at;
        double delta;
    };
    // Qt's window y grows downward.
    const Case cases[] = {
        {ResizeHandleAxis::horizontal, {100, 50}, {180, 10}, 80},
        {ResizeHandleAxis::horizontal, {100, 50}, {40, 50}, -60},
        {ResizeHandleAxis::vertical, {100, 300}, {100, 260}, 40},   // moved up
        {ResizeHandleAxis::vertical, {100, 300}, {500, 330}, -30},  // moved down
    };
    for (const Case &c : cases) {
        ResizeHandleDrag drag{.axis = c.axis};
        drag.press(c.press);
        // For the first case this passes (175, 5), a displacement of 75. The next call must still
        // return 180 - 100 = 80, not the 5 moved since. The y change is ignored on the horizontal
        // axis.
        drag.delta(c.at - QPointF(5, 5)); // an earlier step changes nothing
        EXPECT_EQ(drag.delta(c.at), c.delta);
    }
}

TEST(SplitterHandleModelTest, TheLineFollowsHoverAndTheRestSetting)
{
    SplitterHandleModel handle;
    EXPECT_EQ(handle.line(), std::nullopt);
    handle.restLine = true;
    EXPECT_EQ(handle.line(), (SplitterHandleModel::Line{1, {ColorRole::separator, 1.0}}));
    // restLine stays true here, so this also shows that hover wins over the resting line.
    handle.hovered = true;
    EXPECT_EQ(handle.line(), (SplitterHandleModel::Line{2, {ColorRole::accent, 0.55}}));
}

} // namespace
