// The card sheet's collapsible sections on real widgets: a click on a
// section's header eases its body out and back in, and with animations off
// the body goes and comes at once.
#include "AppUI/CardDetail/CardDetailView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Theme.h"
#include "BoardKit/Comment.h"
#include "ToolKit/TodoItem.h"
#include "support/Deadlines.h"
#include "support/app/BoardsFixture.h"
#include "support/app/WidgetDriving.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

struct Case {
    const char *section;
    const char *toggle;
};

class SectionCollapse : public ::testing::TestWithParam<bool> {
protected:
    // Runs also when an ASSERT has left the test body early, so the run with animations on cannot
    // leave them on for the tests that follow it.
    void TearDown() override { Kit::setAnimationsEnabled(false); }
};

} // namespace

TEST_P(SectionCollapse, AHeaderClickFlipsItsSectionsBody)
{
    const bool animated = GetParam();
    Kit::setAnimationsEnabled(animated);
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    Card card = boardCard(board.columns[0].id, u"Add the login page"_s);
    // One comment, three events and one plan item give each of the three sections something to
    // show, so that every body has a height to compare later.
    card.comments = {Comment::make(QUuid::createUuid(), Comment::Author::user, u"Looks good"_s,
                                   QDateTime::currentDateTimeUtc())};
    for (int i = 0; i < 3; ++i)
        card.events << CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user,
                                       CardEvent::Kind::commented, u"Commented"_s);
    card.plan = QList<TodoItem>{{.content = u"Sketch the form"_s, .status = TodoItem::Status::pending}};
    board.cards = {card};
    f.stored(board);
    CardDetailView sheet(f.start(), card.id, {});
    sheet.resize(720, 900);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, scaledMs(5000)));

    for (const Case &c : {Case{"planSection", "planToggle"}, Case{"commentsSection", "commentsToggle"},
                          Case{"activitySection", "activityToggle"}}) {
        SCOPED_TRACE(c.section);
        auto *section = child<QWidget>(sheet, QString::fromLatin1(c.section));
        auto *toggle = child<SectionToggle>(sheet, QString::fromLatin1(c.toggle));
        // The body needs no name of its own: the section's transition is found by type, and the
        // transition's parent is the widget it hides and shows.
        auto *transition = section->findChild<Kit::SlideFade *>();
        ASSERT_TRUE(transition);
        auto *body = qobject_cast<QWidget *>(transition->parent());
        ASSERT_TRUE(body && body->isVisible());
        // Measured before the first click, as the height the body has to come back to.
        const int fullHeight = body->height();
        ASSERT_GT(fullHeight, 0);

        // Near the left edge and halfway down, so the click lands on the header whatever its
        // width.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
        EXPECT_TRUE(toggle->collapsed());
        // Checked with no wait after the click. Animated, the transition is under way and the body
        // still on screen; otherwise both are already over, so each equals `animated`.
        EXPECT_EQ(transition->isRunning(), animated);
        EXPECT_EQ(body->isVisible(), animated);
        // Holds at once without animations. With them it waits for the end, so the next click
        // opens a section that is fully closed.
        ASSERT_TRUE(eventually([&] { return !body->isVisible() && !transition->isRunning(); },
                               std::chrono::seconds(3)));

        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
        EXPECT_FALSE(toggle->collapsed());
        // Opening differs from closing here: the body is visible from the start in both modes, and
        // at most its transition is still running.
        EXPECT_TRUE(body->isVisible());
        EXPECT_EQ(transition->isRunning(), animated);
        ASSERT_TRUE(eventually([&] { return !transition->isRunning(); }, std::chrono::seconds(3)));
        // The layout's queued requests after the transition have run.
        ASSERT_TRUE(queuedEventsRan());
        // Settled at the height it had before, its own size rules given back.
        EXPECT_EQ(body->height(), fullHeight);
        // The fade has to end at full strength, or the body would stay partly see-through.
        EXPECT_EQ(transition->opacity(), 1.0);
    }
}

// Bool() runs the test for false and for true; the generator names the runs Off and On in place of
// 0 and 1.
INSTANTIATE_TEST_SUITE_P(Animations, SectionCollapse, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "On" : "Off"; });
