#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pellox;

namespace {

// Turns the kit's animations on for one test and back off after it, as the
// test harness runs with them off.
struct AnimationsOn {
    AnimationsOn() { Kit::setAnimationsEnabled(true); }
    ~AnimationsOn() { Kit::setAnimationsEnabled(false); }
};

// A window with a column: a stretching area above a two-line bar.
struct Column {
    QWidget window;
    QWidget *bar = nullptr;

    Column()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(u"transcript"_qs, &window), 1);
        bar = new QWidget(&window);
        auto *rows = new QVBoxLayout(bar);
        rows->addWidget(new QLabel(u"First line of the bar"_qs, bar));
        rows->addWidget(new QLabel(u"Second line of the bar"_qs, bar));
        bar->hide();
        column->addWidget(bar);
        window.resize(400, 300);
    }
};

} // namespace

TEST(KitSlideFade, ChangesAtOnceWithAnimationsOff)
{
    ASSERT_FALSE(Kit::animationsEnabled());
    Column column;
    column.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window, test::scaledMs(5000)));
    Kit::SlideFade &motion = Kit::SlideFade::of(column.bar);
    EXPECT_EQ(&Kit::SlideFade::of(column.bar), &motion);

    motion.setShown(true, 1);
    EXPECT_TRUE(column.bar->isVisible());
    EXPECT_FALSE(motion.isRunning());
    EXPECT_EQ(motion.opacity(), 1.0);
    EXPECT_EQ(column.bar->graphicsEffect(), nullptr);
    // A new key with nothing to play changes nothing.
    motion.setShown(true, 2);
    EXPECT_FALSE(motion.isRunning());

    bool done = false;
    motion.hide([&done] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(column.bar->isVisible());
    EXPECT_FALSE(motion.isRunning());
}

TEST(KitSlideFade, ShownBarEndsAtFullOpacityAndHiddenOneEndsInvisible)
{
    AnimationsOn animations;
    Column column;
    column.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window, test::scaledMs(5000)));
    Kit::SlideFade &motion = Kit::SlideFade::of(column.bar);

    motion.setShown(true, 1);
    // It is on screen from the start, growing and fading in.
    EXPECT_TRUE(column.bar->isVisible());
    EXPECT_TRUE(motion.isRunning());
    EXPECT_LT(motion.opacity(), 1.0);
    EXPECT_LT(column.bar->maximumHeight(), column.bar->sizeHint().height());
    ASSERT_TRUE(test::eventually([&] { return !motion.isRunning(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(column.bar->isVisible());
    EXPECT_EQ(motion.opacity(), 1.0);
    EXPECT_EQ(column.bar->graphicsEffect(), nullptr);
    // Its own limits are back: the layout sizes it again.
    EXPECT_EQ(column.bar->maximumHeight(), QWIDGETSIZE_MAX);
    ASSERT_TRUE(test::eventually([&] { return column.bar->height() == column.bar->sizeHint().height(); },
                                 std::chrono::seconds(5)))
        << column.bar->height() << " against " << column.bar->sizeHint().height();

    // A new key plays the entrance again; the same one does not.
    motion.setShown(true, 1);
    EXPECT_FALSE(motion.isRunning());
    motion.setShown(true, 2);
    EXPECT_TRUE(motion.isRunning());
    ASSERT_TRUE(test::eventually([&] { return !motion.isRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(motion.opacity(), 1.0);

    int done = 0;
    motion.hide([&done] { ++done; });
    // It leaves on screen, then goes.
    EXPECT_TRUE(column.bar->isVisible());
    EXPECT_EQ(done, 0);
    ASSERT_TRUE(test::eventually([&] { return !motion.isRunning(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(column.bar->isVisible());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(column.bar->graphicsEffect(), nullptr);
}

TEST(KitSlideFade, ShowingWhileLeavingTurnsBack)
{
    AnimationsOn animations;
    Column column;
    column.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window, test::scaledMs(5000)));
    Kit::SlideFade &motion = Kit::SlideFade::of(column.bar, Kit::SlideFade::Motion::fade);
    motion.show();
    ASSERT_TRUE(test::eventually([&] { return !motion.isRunning(); }, std::chrono::seconds(5)));

    bool done = false;
    motion.hide([&done] { done = true; });
    motion.show();
    ASSERT_TRUE(test::eventually([&] { return !motion.isRunning(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(column.bar->isVisible());
    EXPECT_EQ(motion.opacity(), 1.0);
    EXPECT_FALSE(done);
}
