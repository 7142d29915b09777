// The session pane's arrangement: the side panel's width in work areas of
// several widths and under drags past both limits, which panel and which
// full-screen view wins, the question cards by count, and the epoch bits.
#include "AppModel/SessionPane/SessionLayout.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;

TEST(SessionLayoutTest, ShownPanelWidthKeepsTheChatColumnAndTheMinimum)
{
    struct Case {
        double stored, total, shown;
    };
    for (const Case c : {Case{440, 1000, 440}, Case{440, 700, 340}, Case{440, 600, 280}, Case{100, 1000, 280},
                         Case{279, 1000, 280}, Case{900, 1000, 640}, Case{440, 400, 280}}) {
        EXPECT_EQ(shownSidePanelWidth(c.stored, c.total), c.shown) << c.stored << " in " << c.total;
    }
    // At 600 the chat column gets what is left after the handle.
    EXPECT_EQ(600 - shownSidePanelWidth(440, 600) - panelHandleHitWidth, 310);
}

TEST(SessionLayoutTest, DragsStopAtBothLimitsAndTheGhostStandsOnThePanelsEdge)
{
    const double total = 1000;
    // Right narrows the panel, left widens it.
    EXPECT_EQ(proposeSidePanelWidth(440, 80, total), 360);
    EXPECT_EQ(proposeSidePanelWidth(440, -80, total), 520);
    // Far left: the chat column keeps its 360.
    EXPECT_EQ(proposeSidePanelWidth(440, -5000, total), 640);
    EXPECT_EQ(sidePanelGhostX(total, proposeSidePanelWidth(440, -5000, total)), total - std::max(total - 360, 280.0));
    // Far right: the panel keeps its 280.
    EXPECT_EQ(proposeSidePanelWidth(440, 5000, total), 280);
    EXPECT_EQ(sidePanelGhostX(total, proposeSidePanelWidth(440, 5000, total)), total - 280);
    // A narrow area: the panel can be neither narrower nor wider than 280.
    EXPECT_EQ(proposeSidePanelWidth(280, -300, 500), 280);
}

TEST(SessionLayoutTest, TheFirstOpenPanelAndTheFileViewerWin)
{
    EXPECT_EQ(sidePanel(false, false, false), SidePanel::none);
    EXPECT_EQ(sidePanel(true, false, true), SidePanel::files);
    EXPECT_EQ(sidePanel(false, true, true), SidePanel::artifacts);
    EXPECT_EQ(sidePanel(false, false, true), SidePanel::skills);

    const QUrl file = QUrl::fromLocalFile(u"/tmp/a.txt"_s);
    const QUuid cell = QUuid::createUuid();
    EXPECT_EQ(fullScreen(std::nullopt, std::nullopt), FullScreen::none);
    EXPECT_EQ(fullScreen(file, cell), FullScreen::file);
    EXPECT_EQ(fullScreen(std::nullopt, cell), FullScreen::cell);

    EXPECT_EQ(questionCards(0), QuestionCards::none);
    EXPECT_EQ(questionCards(1), QuestionCards::single);
    EXPECT_EQ(questionCards(2), QuestionCards::combined);
    EXPECT_EQ(questionCards(3), QuestionCards::combined);
}

TEST(SessionLayoutTest, LayoutEpochMarksEachHeaderStateWithItsBit)
{
    PRState ahead;
    ahead.branch = u"feature"_s;
    ahead.aheadCount = 2;
    PRState open = ahead;
    open.status = PRStatus::open;
    open.openPRURL = u"https://example.invalid/pr/1"_s;
    PRState merged = ahead;
    merged.status = PRStatus::merged;

    EXPECT_EQ(layoutEpoch(false, false, std::nullopt), 0);
    EXPECT_EQ(layoutEpoch(true, false, std::nullopt), 1);
    EXPECT_EQ(layoutEpoch(false, true, std::nullopt), 2);
    EXPECT_EQ(layoutEpoch(false, false, merged), 4);
    EXPECT_EQ(layoutEpoch(false, false, ahead), 4 | 8);
    EXPECT_EQ(layoutEpoch(false, false, open), 4 | 16);
    EXPECT_EQ(layoutEpoch(true, true, ahead), 1 | 2 | 4 | 8);
    // Title editing on and off moves the epoch by one each way.
    EXPECT_EQ(layoutEpoch(true, false, open) - layoutEpoch(false, false, open), 1);
}
