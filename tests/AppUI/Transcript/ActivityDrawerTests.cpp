// The sidebar drawer and its cards on the test display over a real session
// model: the buttons' labels and badges, opening and closing by click and with
// the turn, the resize handle dragged, clicks passing through while idle, the
// thinking box and the plan card; and the transcript's height heal and the
// activity line's shift. Each state saved light and dark.
#include "AppUI/Transcript/SidebarDrawer.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppUI/Kit/Theme.h"
#include "AppModel/Transcript/ThinkingStream.h"
#include "AppModel/Transcript/ActivityCardLabels.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Transcript/ActivityViews.h"
#include "AppUI/Transcript/FrameChangeHeal.h"
#include "AppUI/Transcript/StatusOrnamentViews.h"
#include "AppUI/Transcript/SubagentsCardView.h"
#include "AppUI/Kit/TextStyle.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/MotionProbes.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class ActivityDrawerTest : public ::testing::Test {
protected:
    ActivityDrawerTest() { Kit::setAnimationsEnabled(false); }
    ~ActivityDrawerTest() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    SidebarDrawer &open()
    {
        window = std::make_unique<QWidget>();
        window->resize(320, 1100);
        Kit::applyScheme(window.get(), ColorScheme::light);
        drawer = new SidebarDrawer(model,
                                   {[this] { return expanded; },
                                    [this](std::optional<DrawerSection> s) { expanded = s; }},
                                   window.get());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QCoreApplication::processEvents();
        return *drawer;
    }

    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QAbstractButton *button(const QString &name) const { return find<QAbstractButton>(name); }
    // What a real click at the button's centre lands on.
    bool clickReaches(const QString &name) const
    {
        QAbstractButton *target = button(name);
        return window->childAt(target->mapTo(window.get(), target->rect().center())) == target;
    }

    void screenshot(const QString &state) { test::saveInBothSchemes(*window, state); }

    void addTodos()
    {
        TranscriptItem todos;
        todos.kind = TranscriptItem::Kind::todos;
        todos.todos = {{u"Read the invoices"_s, TodoItem::Status::completed},
                       {u"Sum the totals"_s, TodoItem::Status::inProgress, u"per customer, in euros"_s},
                       {u"Write the summary"_s, TodoItem::Status::pending}};
        model.transcript()->append(todos);
    }

    // Drags the handle by `up` points (positive upwards).
    void drag(int up)
    {
        QWidget *handle = find<QWidget>(u"drawerResizeHandle"_s);
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x(), start.y() - up),
                         handle->mapTo(window.get(), QPointF(start.x(), start.y() - up)),
                         handle->mapToGlobal(QPointF(start.x(), start.y() - up)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(start.x(), start.y() - up));
    }

    test::TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::optional<DrawerSection> expanded;
    std::unique_ptr<QWidget> window;
    SidebarDrawer *drawer = nullptr;
};

TEST_F(ActivityDrawerTest, ButtonsOpenAndSwitchSectionsAlsoWhileTheSessionIsIdle)
{
    open();
    EXPECT_EQ(button(u"drawerActivityButton"_s)->text(), u"Activity"_s);
    EXPECT_FALSE(find<QWidget>(u"drawerSection"_s)->isVisible());
    // Idle, collapsed, nothing to show: the buttons still take a real click.
    EXPECT_TRUE(clickReaches(u"drawerActivityButton"_s));
    EXPECT_TRUE(clickReaches(u"drawerPlanButton"_s));
    screenshot(u"collapsed"_s);

    QTest::mouseClick(button(u"drawerActivityButton"_s), Qt::LeftButton);
    EXPECT_EQ(expanded, DrawerSection::activity);
    EXPECT_TRUE(find<QWidget>(u"drawerSection"_s)->isVisible());
    EXPECT_EQ(find<QWidget>(u"drawerSection"_s)->height(), 440);
    EXPECT_EQ(find<QLabel>(u"drawerHint"_s)->text(), u"Session idle — activity appears here when the agent works"_s);
    screenshot(u"idle-activity"_s);

    QTest::mouseClick(button(u"drawerPlanButton"_s), Qt::LeftButton);
    EXPECT_EQ(expanded, DrawerSection::plan);
    EXPECT_EQ(find<QLabel>(u"drawerHint"_s)->text(), u"No plan yet"_s);
    QTest::mouseClick(button(u"drawerPlanButton"_s), Qt::LeftButton);
    EXPECT_EQ(expanded, std::nullopt);
    EXPECT_TRUE(clickReaches(u"drawerActivityButton"_s));

    addTodos();
    QTest::mouseClick(button(u"drawerPlanButton"_s), Qt::LeftButton);
    ASSERT_TRUE(find<QWidget>(u"SessionPlanCard"_s));
    EXPECT_EQ(find<QLabel>(u"planProgress"_s)->text(), u"1/3"_s);
    const QList<QLabel *> contents = find<QWidget>(u"SessionPlanCard"_s)->findChildren<QLabel *>(u"planContent"_s);
    ASSERT_EQ(contents.size(), 3);
    EXPECT_TRUE(contents[0]->font().strikeOut());
    EXPECT_EQ(contents[1]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(contents[2]->font().weight(), QFont::Normal);
    EXPECT_EQ(find<QWidget>(u"SessionPlanCard"_s)->findChildren<QLabel *>(u"planNote"_s).size(), 1);
    screenshot(u"plan"_s);
}

TEST_F(ActivityDrawerTest, ATurnOpensTheActivitySectionAndItsEndClosesItOneTurnLater)
{
    open();
    model.setIsRunning(true);
    EXPECT_EQ(expanded, DrawerSection::activity);
    EXPECT_EQ(find<QLabel>(u"drawerHint"_s)->text(), model.activity().label());

    model.appendReasoning(u"First I look at the folder.\nThen I read the notes."_s);
    model.startToolStep(u"read_file"_s, uR"({"path":"notes.md"})"_s);
    model.finishToolStep(u"greeting = hello"_s, false);
    model.startToolStep(u"bash"_s, uR"({"command":"ls -la"})"_s);
    QCoreApplication::processEvents();
    ASSERT_TRUE(find<QWidget>(u"SessionActivityCard"_s));
    EXPECT_EQ(button(u"drawerActivityButton"_s)->text(),
              model.activity().label() + u" · "_s + AgentViewModel::commandSummary(u"bash"_s, uR"({"command":"ls -la"})"_s));
    EXPECT_EQ(find<QWidget>(u"SessionActivityCard"_s)->findChildren<QWidget *>(u"ActivityStepRow"_s).size(),
              int(model.currentActivityItem()->steps.size()));
    // The heartbeat ticks while the turn runs.
    const int beats = drawer->heartbeat();
    EXPECT_TRUE(test::eventually([&] { return drawer->heartbeat() > beats; }, std::chrono::seconds(3)));
    screenshot(u"running"_s);

    // A click on a step row expands it in the session's set.
    QWidget *row = find<QWidget>(u"SessionActivityCard"_s)->findChildren<QWidget *>(u"ActivityStepRow"_s).last();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(model.expandedSteps().size(), 1);
    ASSERT_TRUE(test::eventually([&] { return find<QWidget>(u"ToolArgumentRows"_s) != nullptr; },
                                 std::chrono::seconds(3)));
    screenshot(u"step-expanded"_s);

    // The turn ends: the section stays until the next event-loop turn, then
    // closes because the activity item is finished.
    model.finishActivity();
    model.setIsRunning(false);
    EXPECT_EQ(expanded, DrawerSection::activity);
    QCoreApplication::processEvents();
    EXPECT_EQ(expanded, std::nullopt);

    // A turn that starts with the plan open keeps the plan.
    expanded = DrawerSection::plan;
    drawer->readExpanded();
    model.setIsRunning(true);
    EXPECT_EQ(expanded, DrawerSection::plan);
    model.setIsRunning(false);
}

TEST_F(ActivityDrawerTest, TheHandleResizesBetween200And900)
{
    open();
    expanded = DrawerSection::activity;
    drawer->readExpanded();
    QCoreApplication::processEvents();
    drag(1000);
    EXPECT_EQ(drawer->drawerHeight(), 900);
    EXPECT_EQ(find<QWidget>(u"drawerSection"_s)->height(), 900);
    screenshot(u"tallest"_s);
    drag(-500);
    EXPECT_EQ(drawer->drawerHeight(), 400);
    drag(-500);
    EXPECT_EQ(drawer->drawerHeight(), 200);
    // The height lasts across closing and opening.
    expanded = std::nullopt;
    drawer->readExpanded();
    expanded = DrawerSection::plan;
    drawer->readExpanded();
    EXPECT_EQ(find<QWidget>(u"drawerSection"_s)->height(), 200);
}

TEST_F(ActivityDrawerTest, ThinkingBoxSplitsTheTextAndNamesTheEffort)
{
    window = std::make_unique<QWidget>();
    window->resize(320, 260);
    auto *box = new ThinkingStreamBox(window.get());
    box->setGeometry(0, 0, 320, 240);
    box->setText(u"Looking at the files.\nReading notes.md now"_s, u"high"_s);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
    EXPECT_EQ(box->current(), u"Reading notes.md now"_s);
    EXPECT_EQ(box->history(), u"Looking at the files."_s);
    EXPECT_EQ(find<QLabel>(u"thinkingEffort"_s)->text(), u"· effort high"_s);
    EXPECT_TRUE(find<QWidget>(u"thinkingHistory"_s)->isVisible());
    screenshot(u"thinking"_s);
    box->setText(u"just one line"_s, std::nullopt);
    EXPECT_FALSE(find<QLabel>(u"thinkingEffort"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(u"thinkingHistory"_s)->isVisible());
}

TEST_F(ActivityDrawerTest, ThinkingBoxHistoryFollowsALongStreamWhoseShownTailSlides)
{
    window = std::make_unique<QWidget>();
    window->resize(320, 260);
    auto *box = new ThinkingStreamBox(window.get());
    box->setGeometry(0, 0, 320, 240);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
    auto *shown = find<QTextEdit>(u"thinkingHistory"_s);
    ASSERT_TRUE(shown);
    // Past 2,000 characters every flush moves the shown tail on; pieces of
    // every length, line breaks and a repeated phrase included.
    QString text;
    for (int n = 0; n < 260; ++n) {
        text += n % 5 == 4 ? u"so the totals match.\n"_s : u"checking row %1 of the invoices "_s.arg(n % 3);
        if (n % 37 == 36)
            text += QString(120, u'x');
        box->setText(text, std::nullopt);
        const ThinkingStream::DisplayParts parts = ThinkingStream::displayParts(text);
        ASSERT_EQ(box->history(), parts.history) << n;
        ASSERT_EQ(shown->toPlainText(), parts.history) << n;
        ASSERT_EQ(box->current(), parts.current) << n;
    }
    EXPECT_GT(text.size(), 4000);
}

// An expanded step's argument rows and blocks are drawn by the transcript's
// own painters, pixel for pixel, and their texts still select and copy.
TEST_F(ActivityDrawerTest, AStepsArgumentsAndResultAreTheTranscriptsArgumentRowsAndCodeBlocks)
{
    using Paint = std::function<int(QPainter *, int, const QWidget *)>;
    const auto row = [](const QString &key, const QString &value, bool block) -> Paint {
        return [=](QPainter *p, int width, const QWidget *w) {
            return TranscriptRowDelegate::argRow(p, {}, width, SessionPane::ArgRow{key, value, block}, w);
        };
    };
    const auto code = [](const QString &text, std::optional<ColorRole> tint) -> Paint {
        return [=](QPainter *p, int width, const QWidget *w) {
            return TranscriptRowDelegate::codeBlock(p, {}, width, text,
                                                    tint ? std::optional(Kit::color(*tint, w)) : std::nullopt, w);
        };
    };
    struct Case {
        const char *name;
        ActivityStep step;
        QList<Paint> painted; // in the order the drawer shows them
        QStringList copied;   // what a drag across each one's text copies
    };
    const QString content = u"total = sum(rows)\nprint(total)"_s;
    const Case cases[] = {
        {"a scalar and a block",
         {.title = u"write_file"_s, .detail = u"{\"path\": \"totals.py\", \"content\": \"total = sum(rows)\\nprint(total)\"}"_s,
          .result = u"wrote 2 lines"_s},
         {row(u"path"_s, u"totals.py"_s, false), row(u"content"_s, content, true), code(u"wrote 2 lines"_s, std::nullopt)},
         {u"totals.py"_s, content, u"wrote 2 lines"_s}},
        {"arguments that are no object, a failed result",
         {.title = u"bash"_s, .detail = u"[\"ls\", \"-la\"]"_s, .result = u"ls: cannot open"_s, .isError = true},
         {code(u"[\"ls\", \"-la\"]"_s, std::nullopt), code(u"ls: cannot open"_s, ColorRole::red)},
         {u"[\"ls\", \"-la\"]"_s, u"ls: cannot open"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<QWidget>();
        window->resize(360, 420);
        Kit::applyScheme(window.get(), ColorScheme::light);
        auto *stepRow = new ActivityStepRow(c.step, true, {}, window.get());
        // As tall as the drawer's card makes it: its content's height at its width.
        stepRow->setGeometry(10, 10, 340, stepRow->hasHeightForWidth() ? stepRow->heightForWidth(340)
                                                                          : stepRow->sizeHint().height());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QList<QWidget *> shown;
        for (QWidget *child : stepRow->findChildren<QWidget *>())
            if (child->objectName() == u"argumentRow"_s || child->objectName() == u"codeBlock"_s)
                shown.append(child);
        ASSERT_EQ(shown.size(), c.painted.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            QWidget *widget = shown.at(i);
            ASSERT_TRUE(test::eventually([&] { return widget->isVisible() && widget->height() > 0; }));
            EXPECT_EQ(widget->height(), c.painted.at(i)(nullptr, widget->width(), widget));
            QImage expected(widget->size(), QImage::Format_RGB32);
            expected.fill(window->palette().color(QPalette::Window));
            {
                QPainter painter(&expected);
                c.painted.at(i)(&painter, widget->width(), widget);
            }
            QImage onScreen;
            EXPECT_TRUE(test::eventually([&] {
                onScreen = test::screenPixels(*widget).convertToFormat(QImage::Format_RGB32);
                return onScreen == expected;
            })) << "the drawer paints this one otherwise";
        }
        if (c.step.isError)
            screenshot(u"failed-step"_s);
        else
            screenshot(u"expanded-step"_s);
        // Dragged across from its first character, each text copies whole.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            QWidget *widget = shown.at(i);
            TranscriptRowDelegate::SelectableText text;
            if (widget->objectName() == u"argumentRow"_s) {
                const SessionPane::ArgRow arg = ToolArgumentRows::from(c.step.detail).rows.at(i);
                TranscriptRowDelegate::argRow(nullptr, {}, widget->width(), arg, widget, &text);
            } else {
                const bool result = i == shown.size() - 1;
                TranscriptRowDelegate::codeBlock(nullptr, {}, widget->width(), result ? c.step.result : c.step.detail,
                                                 std::nullopt, widget, &text);
            }
            QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(text.rect.left() + 1, text.rect.top() + 4));
            auto *lent = widget->findChild<QPlainTextEdit *>(u"argumentTextView"_s);
            ASSERT_TRUE(lent);
            EXPECT_TRUE(lent->isVisible());
            QTest::mouseMove(widget, text.rect.bottomRight() + QPoint(30, 0));
            QTest::mouseRelease(widget, Qt::LeftButton, {}, text.rect.bottomRight() + QPoint(30, 0));
            QApplication::clipboard()->clear();
            QTest::keyClick(lent, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text(), c.copied.at(i));
        }
    }
}

TEST(TranscriptHealTest, HeightChangesHealWidthChangesDoNot)
{
    // A child, which only this test resizes (a window's size is the window manager's too).
    QWidget window;
    window.resize(600, 400);
    auto *widget = new QWidget(&window);
    widget->setGeometry(0, 0, 300, 200);
    int heals = 0;
    new FrameChangeHeal(*widget, [&] { ++heals; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
    heals = 0;
    widget->resize(400, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(heals, 0);
    widget->resize(400, 260);
    QCoreApplication::processEvents();
    EXPECT_EQ(heals, 1);
}

} // namespace
} // namespace pellox

namespace pellox {
namespace {

SubagentLane lane(const QString &id, SubagentLane::Phase phase, int traceEntries)
{
    SubagentLane l;
    l.id = id;
    l.name = u"researcher"_s;
    l.model = u"openai/gpt-oss-120b"_s;
    l.task = u"Read the orders"_s;
    l.phase = phase;
    l.toolCalls = traceEntries;
    l.startedAt = QDateTime::currentDateTimeUtc().addSecs(-75);
    for (int i = 0; i < traceEntries; ++i)
        l.trace.append({i, i % 2 ? SubagentTraceEntry::Kind::narration : SubagentTraceEntry::Kind::tool,
                        i % 2 ? u"Looking at the totals"_s : u"→ read_file orders.txt"_s});
    return l;
}

TEST(SubagentsCardViewTest, OnlyRunningLanesExpandAndTheTraceShowsItsLastSix)
{
    QWidget widget;
    widget.resize(600, 400);
    const QList<SubagentLane> runs{lane(u"a"_s, SubagentLane::Phase::running, 10),
                                   lane(u"b"_s, SubagentLane::Phase::completed, 2)};
    const QRect rect(0, 0, 560, 0);
    const int folded = SubagentsCardView::paint(nullptr, rect, runs, false, {}, &widget);
    const int open = SubagentsCardView::paint(nullptr, rect, runs, false, {u"a"_s}, &widget);
    EXPECT_GT(open, folded);
    // The trace shows 6 entries however many the lane holds.
    QList<SubagentLane> more = runs;
    more[0] = lane(u"a"_s, SubagentLane::Phase::running, 40);
    EXPECT_EQ(SubagentsCardView::paint(nullptr, rect, more, false, {u"a"_s}, &widget), open);
    // A tap on the running lane's row names it; on the finished one nothing.
    const int header = QFontMetrics(Kit::font(Kit::TextStyle::caption, QFont::Bold)).height() + 9;
    EXPECT_EQ(SubagentsCardView::laneAt(rect, runs, false, {}, QPoint(40, 10 + header + 4), &widget), u"a"_s);
    EXPECT_EQ(SubagentsCardView::laneAt(rect, runs, false, {}, QPoint(40, folded - 14), &widget), std::nullopt);
    // Embedded with no lanes draws nothing.
    EXPECT_EQ(SubagentsCardView::paint(nullptr, rect, {}, true, {}, &widget), 0);

    QPixmap card(560, open);
    card.fill(Qt::white);
    QPainter painter(&card);
    SubagentsCardView::paint(&painter, QRect(0, 0, 560, open), runs, false, {u"a"_s}, &widget);
    painter.end();
    EXPECT_TRUE(card.save(QCoreApplication::applicationDirPath() + u"/../screenshots/SubagentsCardView-light.png"_s));
}

// A tool's name in the trace keeps its underscores: they sit below the
// line's descent in the monospaced font, where a row clipped to its own
// height would cut them off ("read file").
TEST(SubagentsCardViewTest, ATraceRowShowsTheUnderscoresOfAToolsName)
{
    QWidget widget;
    widget.resize(600, 400);
    const auto drawn = [&](const QString &tool) {
        SubagentLane running = lane(u"a"_s, SubagentLane::Phase::running, 0);
        running.trace.append({0, SubagentTraceEntry::Kind::tool, tool});
        const QRect rect(0, 0, 560, 0);
        const int height = SubagentsCardView::paint(nullptr, rect, {running}, false, {u"a"_s}, &widget);
        QImage card(560, height, QImage::Format_ARGB32_Premultiplied);
        card.fill(Qt::white);
        QPainter painter(&card);
        SubagentsCardView::paint(&painter, QRect(0, 0, 560, height), {running}, false, {u"a"_s}, &widget);
        painter.end();
        return card;
    };
    EXPECT_NE(drawn(u"→ read_file orders.txt"_s), drawn(u"→ read file orders.txt"_s));
}

TEST(SubagentsCardViewTest, TheSpinnersTurnAndADetailLineSlidesToItsNewestEnd)
{
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    SubagentsCardView::Motion motion;
    const qreal first = motion.spinnerAngle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return motion.spinnerAngle() != first; }));

    // On a held clock the spinners stand still; moved on by a quarter turn's time, they have turned a quarter.
    motion.pauseClock();
    const qreal held = motion.spinnerAngle();
    EXPECT_EQ(motion.spinnerAngle(), held);
    motion.stepClock(225);
    EXPECT_NEAR(std::fmod(motion.spinnerAngle() - held + 360, 360), 90, 0.5);

    // A line that fits is not shifted; one seen first overflowing shows its end at once.
    EXPECT_EQ(motion.shift(u"card/fits"_s, 0), 0);
    EXPECT_EQ(motion.shift(u"card/long"_s, 40), 40);
    EXPECT_FALSE(motion.sliding());
    // The text grew 40 points wider: the line slides on from where it was to
    // the new end, easing out: halfway through its time it has come 7/8 of the way.
    EXPECT_EQ(motion.shift(u"card/long"_s, 80), 40);
    EXPECT_TRUE(motion.sliding());
    motion.stepClock(SubagentsCardView::Motion::slideMs / 2);
    EXPECT_NEAR(motion.shift(u"card/long"_s, 80), 40 + 40 * 7.0 / 8, 0.01);
    EXPECT_TRUE(motion.sliding());
    motion.stepClock(SubagentsCardView::Motion::slideMs / 2);
    EXPECT_EQ(motion.shift(u"card/long"_s, 80), 80);
    EXPECT_FALSE(motion.sliding());
    // Widened so that the text fits again: back to the leading edge, from where it stood.
    EXPECT_EQ(motion.shift(u"card/long"_s, 0), 80);
    motion.stepClock(SubagentsCardView::Motion::slideMs / 2);
    EXPECT_NEAR(motion.shift(u"card/long"_s, 0), 80 / 8.0, 0.01);
    motion.stepClock(SubagentsCardView::Motion::slideMs / 2);
    EXPECT_EQ(motion.shift(u"card/long"_s, 0), 0);
    // Let go, the clock runs on from where it was held.
    const qreal stood = motion.spinnerAngle();
    motion.resumeClock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return motion.spinnerAngle() != stood; }));

    // With animations off nothing turns and a line jumps to its end.
    Kit::setAnimationsEnabled(false);
    EXPECT_EQ(motion.spinnerAngle(), 0);
    EXPECT_EQ(motion.shift(u"card/long"_s, 25), 25);
    Kit::setAnimationsEnabled(animations);
}

// The card's other moving parts on the same clock: a change of the count
// done eases over (the counter rolls from the old figures to the new), and a
// lane's trace list opens and closes over a height that grows and shrinks
// with it. Each starts where the card was, ends where a still card is, and
// with animations off is there at once.
TEST(SubagentsCardViewTest, TheCountChangesOverAndATraceListOpensAndClosesOnTheClock)
{
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    QWidget widget;
    widget.resize(600, 400);
    SubagentsCardView::Motion motion;
    int starts = 0;
    motion.started = [&] { ++starts; };

    // A card seen first is settled; a change starts from the old figures.
    SubagentsCardView::Motion::Count count = motion.count(u"card"_s, 2, 3);
    EXPECT_EQ(count.progress, 1);
    EXPECT_EQ(count.fromDone, 2);
    EXPECT_FALSE(motion.moving(u"card"_s));
    count = motion.count(u"card"_s, 3, 3);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(count.fromDone, 2);
    EXPECT_EQ(count.done, 3);
    EXPECT_TRUE(count.wasRunning());
    EXPECT_FALSE(count.running());
    EXPECT_EQ(count.progress, 0);
    // It runs on, never back, and ends.
    qreal last = 0;
    bool forwards = true;
    EXPECT_TRUE(test::eventually([&] {
        const qreal now = motion.count(u"card"_s, 3, 3).progress;
        forwards = forwards && now >= last;
        last = now;
        return now == 1;
    }, std::chrono::seconds(5)));
    EXPECT_TRUE(forwards);
    EXPECT_FALSE(motion.moving(u"card"_s));
    EXPECT_EQ(starts, 1) << "asking again starts nothing";

    // A trace list: folded at first sight; opening grows the card from its
    // folded height to its open one.
    const QList<SubagentLane> runs{lane(u"a"_s, SubagentLane::Phase::running, 10),
                                   lane(u"b"_s, SubagentLane::Phase::completed, 2)};
    const QRect rect(0, 0, 560, 0);
    const int folded = SubagentsCardView::paint(nullptr, rect, runs, false, {}, &widget);
    const int open = SubagentsCardView::paint(nullptr, rect, runs, false, {u"a"_s}, &widget);
    const auto height = [&](const QSet<QString> &expanded) {
        return SubagentsCardView::paint(nullptr, rect, runs, false, expanded, &widget, &motion, u"card"_s);
    };
    EXPECT_EQ(height({}), folded);
    EXPECT_FALSE(motion.resizing(u"card"_s));
    EXPECT_EQ(height({u"a"_s}), folded);
    EXPECT_EQ(starts, 2);
    int grown = folded;
    forwards = true;
    EXPECT_TRUE(test::eventually([&] {
        const int now = height({u"a"_s});
        forwards = forwards && now >= grown && now <= open;
        grown = now;
        return now == open && !motion.resizing(u"card"_s);
    }, std::chrono::seconds(5)));
    EXPECT_TRUE(forwards);
    EXPECT_EQ(motion.expansion(u"card/a"_s, true), 1);
    // Folded again, it shrinks back to the folded height.
    EXPECT_EQ(height({}), open);
    EXPECT_TRUE(test::eventually([&] { return height({}) == folded && !motion.resizing(u"card"_s); },
                                 std::chrono::seconds(5)));
    EXPECT_FALSE(motion.moving(u"card"_s));

    // With animations off every change is at its end at once.
    Kit::setAnimationsEnabled(false);
    EXPECT_EQ(height({u"a"_s}), open);
    EXPECT_EQ(motion.count(u"card"_s, 1, 3).progress, 1);
    EXPECT_FALSE(motion.moving(u"card"_s));
    Kit::setAnimationsEnabled(animations);
}

// The card painted halfway through a change and at its end, light and dark,
// on a held clock: halfway the counter's digits stand between the old
// figures and the new, and the border between its running and its settled
// strength; an opening trace list has half its room and shows faded. Each
// state is saved for review.
TEST(SubagentsCardViewTest, PaintsItsCountAndTraceListMidwayAndSettled)
{
    const bool animations = Kit::animationsEnabled();
    Kit::setAnimationsEnabled(true);
    QList<SubagentLane> runs{lane(u"a"_s, SubagentLane::Phase::running, 4),
                             lane(u"b"_s, SubagentLane::Phase::completed, 2),
                             lane(u"c"_s, SubagentLane::Phase::running, 0)};
    QList<SubagentLane> finished = runs;
    finished[0].phase = SubagentLane::Phase::completed;
    finished[2].phase = SubagentLane::Phase::completed;
    const QString shots = QCoreApplication::applicationDirPath() + u"/../screenshots/SubagentsCardViewTest/"_s;
    QDir().mkpath(shots);
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, {ColorScheme::dark, u"dark"_s}}) {
        SCOPED_TRACE(name.toStdString());
        QWidget widget;
        widget.resize(600, 400);
        Kit::applyScheme(&widget, scheme);
        SubagentsCardView::Motion motion;
        motion.pauseClock();
        const QRect rect(0, 0, 560, 0);
        // The count and the trace list on cards of their own, so that each shows one change.
        QString key = u"card"_s;
        const auto draw = [&](const QList<SubagentLane> &lanes, const QSet<QString> &expanded, const QString &state) {
            const int h = SubagentsCardView::paint(nullptr, rect, lanes, false, expanded, &widget, &motion, key);
            QImage card(560, std::max(h, 1), QImage::Format_RGB32);
            card.fill(widget.palette().color(QPalette::Base));
            QPainter painter(&card);
            SubagentsCardView::paint(&painter, QRect(0, 0, 560, h), lanes, false, expanded, &widget, &motion, key);
            painter.end();
            EXPECT_TRUE(card.save(shots + state + u'-' + name + u".png"_s));
            return card;
        };
        draw(runs, {}, u"running"_s);
        const QImage before = draw(finished, {}, u"count-start"_s);
        motion.stepClock(SubagentsCardView::Motion::countMs / 2);
        const QImage midway = draw(finished, {}, u"count-midway"_s);
        motion.stepClock(SubagentsCardView::Motion::countMs);
        const QImage settled = draw(finished, {}, u"count-settled"_s);
        EXPECT_FALSE(motion.moving(u"card"_s));
        // The counter at the header's trailing end: rolling, it is neither figure.
        const QRect counter(560 - 80, 0, 80, 30);
        EXPECT_GT(test::differenceOf(before, settled, counter), 0);
        EXPECT_GT(test::differenceOf(midway, before, counter), 0);
        EXPECT_GT(test::differenceOf(midway, settled, counter), 0);
        // The border along the leading edge, where it changes most: halfway, between its two strengths.
        QPoint edge;
        int most = 0;
        for (int y = 14; y < 40; ++y) {
            for (int x = 0; x < 3; ++x) {
                if (const int d = distance(before.pixelColor(x, y), settled.pixelColor(x, y)); d > most) {
                    most = d;
                    edge = QPoint(x, y);
                }
            }
        }
        ASSERT_GT(most, 0);
        const int fromBefore = distance(midway.pixelColor(edge), before.pixelColor(edge));
        const int fromSettled = distance(midway.pixelColor(edge), settled.pixelColor(edge));
        EXPECT_GT(fromBefore, 0);
        EXPECT_GT(fromSettled, 0);
        EXPECT_LE(fromBefore + fromSettled, most + 3);

        // The trace list of lane a opens: halfway it has half its room, and
        // what shows there is faded against the open list.
        key = u"other"_s;
        const QImage folded = draw(runs, {}, u"trace-folded"_s);
        EXPECT_EQ(draw(runs, {u"a"_s}, u"trace-opening"_s).height(), folded.height());
        motion.stepClock(SubagentsCardView::Motion::expandMs / 2);
        const QImage opening = draw(runs, {u"a"_s}, u"trace-midway"_s);
        motion.stepClock(SubagentsCardView::Motion::expandMs);
        const QImage open = draw(runs, {u"a"_s}, u"trace-open"_s);
        EXPECT_FALSE(motion.moving(u"other"_s));
        const int room = open.height() - folded.height();
        ASSERT_GT(room, 0);
        EXPECT_NEAR(opening.height() - folded.height(), room / 2.0, 1);
        const std::optional<QRect> laneRow = SubagentsCardView::laneRect(QRect(0, 0, 560, folded.height()), runs, false,
                                                                         {}, u"a"_s, &widget);
        ASSERT_TRUE(laneRow);
        const QRect trace(0, laneRow->bottom() + 1, 540, opening.height() - folded.height());
        const QColor ground = open.pixelColor(556, trace.top() + 2);
        const double half = test::inkOf(opening, trace, ground);
        const double whole = test::inkOf(open, trace, ground);
        EXPECT_GT(half, whole * 0.15) << half << " of " << whole;
        EXPECT_LT(half, whole * 0.85) << half << " of " << whole;
    }
    Kit::setAnimationsEnabled(animations);
}

TEST(WorkingAcknowledgmentTest, TheSparklesPulseOnlyWhileShownAndAnimationsAreOn)
{
    QWidget window;
    auto *ack = new WorkingAcknowledgment(&window);
    ack->setText(u"On it — reading the orders"_s);
    ack->resize(ack->sizeHint());
    for (const bool animations : {false, true}) {
        SCOPED_TRACE(animations);
        Kit::setAnimationsEnabled(animations);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
        EXPECT_EQ(ack->sparklesPulse().isRunning(), animations);
        if (animations) {
            ASSERT_TRUE(test::eventually([&] { return ack->sparklesPulse().opacity() < 1.0; },
                                         std::chrono::seconds(5)));
        } else {
            EXPECT_EQ(ack->sparklesPulse().opacity(), 1.0);
        }
        window.hide();
        EXPECT_FALSE(ack->sparklesPulse().isRunning());
    }
    Kit::setAnimationsEnabled(false);
}

TEST(RunStatusRowTest, AcknowledgmentOrPhraseThenElapsedTime)
{
    Kit::setAnimationsEnabled(false);
    test::TempWorkspace folder;
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    QWidget window;
    auto *row = new RunStatusRow(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
    row->read(model);
    EXPECT_FALSE(row->isVisible());
    model.setIsRunning(true);
    model.setWorkingMessage(u"On it — reading the orders"_s);
    row->read(model);
    EXPECT_TRUE(row->acknowledgment()->isVisible());
    EXPECT_FALSE(row->phrase()->isVisible());
    EXPECT_TRUE(row->elapsed()->isVisible());
    model.setWorkingMessage({});
    row->read(model);
    EXPECT_TRUE(row->phrase()->isVisible());
    EXPECT_EQ(row->phrase()->text(),
              RunningPhraseText::phrase(*model.runStartedAt(), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(row->elapsed()->text(), u"0:00"_s);
    model.setIsRunning(false);
}

} // namespace
} // namespace pellox
