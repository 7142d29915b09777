// The sidebar drawer's motion on the test display over a real session model:
// its section rising from the strip while fading in on the drawer's spring,
// and the activity card's rows easing in and out as a click folds or unfolds
// a step or the card. Each is read on its own clock, paused; with animations
// off, or the window hidden, each change is at its end at once.
#include "AppUI/Transcript/SidebarDrawer.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"
#include "support/app/MotionProbes.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class DrawerMotionTest : public ::testing::Test {
protected:
    DrawerMotionTest() { Kit::setAnimationsEnabled(false); }
    ~DrawerMotionTest() override
    {
        Kit::setAnimationsEnabled(false);
        window.reset();
        QCoreApplication::processEvents();
    }

    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(320, 1100);
        Kit::applyScheme(window.get(), ColorScheme::light);
        drawer = new SidebarDrawer(model,
                                   {[this] { return expanded; },
                                    [this](std::optional<DrawerSection> s) { expanded = s; }},
                                   window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QCoreApplication::processEvents();
    }

    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    static QString shotName(const char *state)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) + u'/' +
               QString::fromLatin1(state);
    }

    // A row's clock goes with the row that has eased out.
    static bool ends(QPointer<QVariantAnimation> clock)
    {
        return test::eventually([&] { return !clock || clock->state() != QAbstractAnimation::Running; },
                                std::chrono::seconds(5));
    }

    // The steps' rows of the card shown now, newest first.
    QList<QWidget *> stepRows() const
    {
        return find<QWidget>(u"SessionActivityCard"_s)->findChildren<QWidget *>(u"ActivityStepRow"_s);
    }

    // The ones easing in or out now, each with its own clock.
    using Easing = QList<std::pair<QPointer<QWidget>, QPointer<QVariantAnimation>>>;
    static Easing easing(const QList<QWidget *> &widgets)
    {
        Easing found;
        for (QWidget *widget : widgets) {
            auto *motion = widget->findChild<Kit::SlideFade *>(QString(), Qt::FindDirectChildrenOnly);
            if (motion && motion->isRunning())
                found.append({widget, motion->findChild<QVariantAnimation *>()});
        }
        return found;
    }

    test::TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::optional<DrawerSection> expanded;
    std::unique_ptr<QWidget> window;
    SidebarDrawer *drawer = nullptr;
};

// The section enters from the strip, pushing the drawer's top up, while it
// fades in; it passes its height by little, as a spring of that damping
// does, and settles without its fade; it leaves the same way. A click and a
// turn starting both open it so.
TEST_F(DrawerMotionTest, TheSectionRisesFromTheStripFadingInOnTheSpringAndSinksTheSameWay)
{
    open();
    auto *spring = find<QVariantAnimation>(u"drawerSpring"_s);
    auto *section = find<QWidget>(u"drawerSection"_s);
    auto *activity = find<QAbstractButton>(u"drawerActivityButton"_s);
    ASSERT_TRUE(spring && section && activity);
    const int full = int(drawer->drawerHeight());
    const int collapsedTop = drawer->y();
    const auto midway = [&](const char *state) {
        spring->pause();
        spring->setCurrentTime(spring->duration() / 8);
        EXPECT_TRUE(section->isVisible());
        EXPECT_GT(section->height(), 0);
        EXPECT_LT(section->height(), full);
        EXPECT_GT(test::opacityOf(section), 0.0);
        EXPECT_LT(test::opacityOf(section), 1.0);
        EXPECT_LT(drawer->y(), collapsedTop);
        EXPECT_GT(drawer->y(), collapsedTop - full);
        if (state)
            test::saveInBothSchemes(*window, QString::fromLatin1(state));
        spring->resume();
    };
    const struct {
        const char *how;
        std::function<void()> open;
    } openings[] = {{"a click", [&] { activity->click(); }}, {"a turn starting", [&] { model.setIsRunning(true); }}};
    bool first = true;
    for (const auto &o : openings) {
        SCOPED_TRACE(o.how);
        Kit::setAnimationsEnabled(true);
        o.open();
        EXPECT_EQ(expanded, DrawerSection::activity);
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        midway(first ? "opening-midway" : nullptr);
        // Over its whole course the section grows past its height by a
        // spring's little, not by a bounce.
        spring->pause();
        int tallest = 0;
        for (int step = 0; step <= 50; ++step) {
            spring->setCurrentTime(spring->duration() * step / 50);
            tallest = std::max(tallest, section->height());
        }
        EXPECT_LE(tallest, full + full / 50);
        spring->resume();
        ASSERT_TRUE(ends(spring));
        EXPECT_EQ(section->height(), full);
        EXPECT_EQ(drawer->y(), collapsedTop - full);
        EXPECT_EQ(section->graphicsEffect(), nullptr) << "settled, it paints without an effect";

        activity->click();
        EXPECT_EQ(expanded, std::nullopt);
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        midway(first ? "closing-midway" : nullptr);
        ASSERT_TRUE(ends(spring));
        EXPECT_FALSE(section->isVisible());
        EXPECT_EQ(drawer->y(), collapsedTop);
        EXPECT_EQ(section->graphicsEffect(), nullptr);
        model.setIsRunning(false);
        QCoreApplication::processEvents();
        first = false;
    }

    // With animations off, and in a hidden window, it is open or closed at once.
    const struct {
        const char *how;
        bool animations;
        bool windowShown;
    } jumps[] = {{"animations off", false, true}, {"window hidden", true, false}};
    for (const auto &j : jumps) {
        SCOPED_TRACE(j.how);
        Kit::setAnimationsEnabled(j.animations);
        window->setVisible(j.windowShown);
        activity->click();
        EXPECT_EQ(expanded, DrawerSection::activity);
        EXPECT_NE(spring->state(), QAbstractAnimation::Running);
        EXPECT_EQ(section->height(), full);
        EXPECT_EQ(section->graphicsEffect(), nullptr);
        EXPECT_EQ(section->isVisible(), j.windowShown);
        activity->click();
        EXPECT_NE(spring->state(), QAbstractAnimation::Running);
        EXPECT_TRUE(section->isHidden());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
    }
}

// A click on a step's row folds or unfolds its detail, and a click on the
// card's header the steps other than the running one: what the click shows
// eases in, what it hides eases out, each over the row's own clock.
TEST_F(DrawerMotionTest, AClickOnAStepOrTheHeaderEasesTheRowsItShowsOrHides)
{
    open();
    model.setIsRunning(true);
    model.startToolStep(u"read_file"_s, uR"({"path":"notes.md"})"_s);
    model.finishToolStep(u"greeting = hello"_s, false);
    model.startToolStep(u"list_files"_s, uR"({"path":"."})"_s);
    model.finishToolStep(u"notes.md"_s, false);
    model.startToolStep(u"bash"_s, uR"({"command":"ls -la"})"_s);
    ASSERT_TRUE(test::eventually([&] { return find<QWidget>(u"SessionActivityCard"_s) && stepRows().size() == 3; }));
    const auto restore = qScopeGuard([&] { model.setIsRunning(false); });

    // Halfway through each of `moving`, each is on screen, partly faded.
    const auto halfway = [&](const Easing &moving, const char *state) {
        for (const auto &[widget, clock] : moving) {
            ASSERT_TRUE(clock);
            clock->pause();
            clock->setCurrentTime(clock->duration() / 2);
            EXPECT_TRUE(widget->isVisible());
            EXPECT_GT(test::opacityOf(widget), 0.0);
            EXPECT_LT(test::opacityOf(widget), 1.0);
        }
        // One scheme: a change of scheme builds the card again. The clock
        // stays put while the layouts catch up with the frame.
        ASSERT_TRUE(test::queuedEventsRan());
        if (state)
            EXPECT_FALSE(test::saveScreenshot(*window, shotName(state)).isEmpty());
        for (const auto &[widget, clock] : moving)
            clock->resume();
        for (const auto &[widget, clock] : moving)
            ASSERT_TRUE(ends(clock));
    };
    const auto shownRows = [&] {
        int shown = 0;
        for (QWidget *row : stepRows())
            shown += row->isVisible() ? 1 : 0;
        return shown;
    };
    const auto shownDetails = [&] {
        int shown = 0;
        for (QWidget *detail : window->findChildren<QWidget *>(u"stepDetail"_s))
            shown += detail->isVisible() ? 1 : 0;
        return shown;
    };
    // A click goes where the window shows the row: once the card built for
    // the last one has been laid out.
    const auto clickOldestStep = [&] {
        ASSERT_TRUE(test::queuedEventsRan());
        QTest::mouseClick(stepRows().last(), Qt::LeftButton, {}, QPoint(10, 5));
    };
    const auto clickHeader = [&] {
        ASSERT_TRUE(test::queuedEventsRan());
        QWidget *header = find<QWidget>(u"activityHeader"_s);
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, header->height() / 2));
    };

    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "animations off");
        Kit::setAnimationsEnabled(animated);
        const struct {
            const char *click;
            std::function<void()> press;
            std::function<QList<QWidget *>()> moving; // what the click eases
            int easing;                               // how many of them
            std::function<int()> shown;
            int shownAfter;
        } clicks[] = {
            {"unfolds a step", clickOldestStep, [&] { return window->findChildren<QWidget *>(u"stepDetail"_s); }, 1,
             shownDetails, 1},
            {"folds it", clickOldestStep, [&] { return window->findChildren<QWidget *>(u"stepDetail"_s); }, 1,
             shownDetails, 0},
            {"folds the card", clickHeader, [&] { return stepRows(); }, 2, shownRows, 1},
            {"unfolds the card", clickHeader, [&] { return stepRows(); }, 2, shownRows, 3},
        };
        for (const auto &c : clicks) {
            SCOPED_TRACE(c.click);
            c.press();
            const auto moving = easing(c.moving());
            if (animated) {
                ASSERT_EQ(moving.size(), c.easing);
                halfway(moving, c.click == clicks[0].click && animated ? "step-unfolding-halfway" : nullptr);
                ASSERT_TRUE(test::queuedEventsRan());
            } else {
                EXPECT_TRUE(moving.isEmpty());
            }
            EXPECT_EQ(c.shown(), c.shownAfter);
            for (QWidget *widget : c.moving())
                EXPECT_EQ(widget->graphicsEffect(), nullptr) << "settled, it paints without an effect";
        }
    }
}

} // namespace
} // namespace pellox
