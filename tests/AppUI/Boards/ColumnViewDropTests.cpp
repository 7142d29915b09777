// Drops on real column views: synthesized drag and drop events over cards
// and over the column, checked against the board afterwards; and the
// column's own editing state; the chips' help and what a reader finds of them.
#include "AppUI/Boards/ColumnView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/CardChip.h"
#include "AppUI/Kit/Pulse.h"
#include "AppUI/Kit/Theme.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/app/BoardsFixture.h"
#include "support/app/DrivenClock.h"
#include "support/app/MotionProbes.h"
#include "support/app/Screenshots.h"
#include "support/app/WorkspaceFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QVariantAnimation>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Titles come out in the order cardsIn() gives, and completed cards are among them even when the
// column hides them. That lets a test compare the whole order, hidden X included, against one
// list.
QStringList titlesIn(const PersistedBoard &board, const QUuid &column)
{
    QStringList out;
    for (const Card &card : board.cardsIn(column))
        out << card.title;
    return out;
}

// A board Todo: A, X (completed), B, C; Doing: D; shown as two real column
// views side by side.
struct Columns {
    // Declaration order is also lifetime order, reversed. The clock outlives the autoscroll that
    // points to it, and the fixture outlives the window, whose child column views hold a reference
    // to its boards model.
    DrivenClock clock;
    BoardsFixture f;
    // This copy keeps the starting state for the whole test. Column ids and card titles are looked
    // up in it, while results are read from the model through f.cached().
    PersistedBoard board = boardWithCards(u"B"_s, {u"Todo"_s, u"Doing"_s}, {{u"A"_s, u"X*"_s, u"B"_s, u"C"_s}, {u"D"_s}});
    QWidget window;
    std::unique_ptr<BoardDragAutoscroll> autoscroll;
    ColumnView *todo = nullptr;
    ColumnView *doing = nullptr;

    // The window's exposure is checked with EXPECT, since googletest's ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit Columns(bool hideCompleted)
    {
        // The setting is shared by the whole process, so a test that wants motion must switch it
        // on after building Columns.
        Kit::setAnimationsEnabled(false);
        // The flag has to be set before the board is stored: the views are built from the model's
        // cached board, and a later change to this local copy would not reach them.
        board.columns[0].hideCompleted = hideCompleted;
        f.stored(board);
        BoardsViewModel &boards = f.start();
        autoscroll = std::make_unique<BoardDragAutoscroll>(nullptr, &clock);
        todo = new ColumnView(boards, f.cached(board.id), board.columns[0].id, autoscroll.get(), &window);
        doing = new ColumnView(boards, f.cached(board.id), board.columns[1].id, autoscroll.get(), &window);
        todo->setGeometry(0, 0, 300, 600);
        doing->setGeometry(320, 0, 300, 600);
        // The views are handed a fresh board whenever the model reports a change; without this
        // they would go on showing the cards they were built with. Naming the window as context
        // ends the connection together with the views it reaches.
        QObject::connect(&boards, &BoardsViewModel::boardsChanged, &window, [this] {
            todo->setBoard(f.cached(board.id));
            doing->setBoard(f.cached(board.id));
        });
        window.resize(640, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
    }

    // The centre of the shown card at `row`, or of the column's empty part below the cards.
    QPoint pointOn(ColumnView *column, std::optional<int> row) const
    {
        // A row counts shown cards. With X hidden, row 2 is C; with X shown, it is B.
        QListView *list = column->list();
        if (!row)
            return QPoint(150, column->height() - 12);
        // visualRect() answers in the list viewport's coordinates, but the drag events are sent to
        // the column, so the centre is mapped before it is used.
        const QRect rect = list->visualRect(column->cards().index(*row));
        return list->viewport()->mapTo(column, rect.center());
    }
    // Turns a readable name from a test into the text a drag carries: a column's payload, a card's
    // payload, or, when no card has that title, the words themselves. So "A" becomes a card drag
    // and "hello" stays foreign text.
    QString payload(const QString &what) const
    {
        if (what == u"column:Todo"_s)
            return ColumnDrop::columnPayload(board.columns[0].id);
        if (what == u"column:Doing"_s)
            return ColumnDrop::columnPayload(board.columns[1].id);
        const QUuid id = cardTitled(board, what);
        return id.isNull() ? what : ColumnDrop::cardPayload(id);
    }
};

// Sends a whole drag over `target` ending in a drop at `at`; true when the drop was accepted.
bool dropOn(QWidget *target, QPoint at, const std::optional<QString> &text)
{
    // One mime object serves the three events and must outlive them. sendEvent() returns after
    // delivery, so a local is enough.
    QMimeData mime;
    if (text)
        mime.setText(*text);
    else
        mime.setData(u"application/octet-stream"_s, "x");
    // The order follows a real drag. QApplication passes a move or a drop on to the widget that
    // accepted the enter before it, so a drop sent alone would not reach the column.
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Both conditions count: a drop event starts out ignored until a handler accepts it, and a
    // handler may accept it yet set the action to ignore, which also means nothing was taken.
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

} // namespace

// Within a column, a card dropped on another lands in front of it. A onto X therefore changes
// nothing but is still accepted, and A onto B gives X, A, B, C. With X hidden, row 2 is C, so A
// lands before C and the full order is X, B, A, C. From another column, B dropped on D ends up
// behind D.
TEST(ColumnViewDrops, SynthesizedDropsTable)
{
    const struct {
        const char *what;
        bool hide;
        QString on;              // "Todo" or "Doing"
        std::optional<int> row;  // the shown card dropped on; none: the column below the cards
        std::optional<QString> dragged;
        bool accepted;
        QStringList todo;
        QStringList doing;
    } cases[] = {
        {"first onto second", false, u"Todo"_s, 1, u"A"_s, true, {u"A"_s, u"X"_s, u"B"_s, u"C"_s}, {u"D"_s}},
        {"first onto third", false, u"Todo"_s, 2, u"A"_s, true, {u"X"_s, u"A"_s, u"B"_s, u"C"_s}, {u"D"_s}},
        {"past a hidden card", true, u"Todo"_s, 2, u"A"_s, true, {u"X"_s, u"B"_s, u"A"_s, u"C"_s}, {u"D"_s}},
        {"onto itself", false, u"Todo"_s, 0, u"A"_s, false, {u"A"_s, u"X"_s, u"B"_s, u"C"_s}, {u"D"_s}},
        {"a column onto a card", false, u"Todo"_s, 0, u"column:Doing"_s, false, {u"A"_s, u"X"_s, u"B"_s, u"C"_s},
         {u"D"_s}},
        {"foreign text onto the column", false, u"Todo"_s, {}, u"hello"_s, false, {u"A"_s, u"X"_s, u"B"_s, u"C"_s},
         {u"D"_s}},
        {"no text at all", false, u"Todo"_s, {}, std::nullopt, false, {u"A"_s, u"X"_s, u"B"_s, u"C"_s}, {u"D"_s}},
        {"to the end of its own column", false, u"Todo"_s, {}, u"A"_s, true, {u"X"_s, u"B"_s, u"C"_s, u"A"_s},
         {u"D"_s}},
        {"another column's card onto a card", false, u"Doing"_s, 0, u"B"_s, true, {u"A"_s, u"X"_s, u"C"_s},
         {u"D"_s, u"B"_s}},
        {"another column's card onto the column", false, u"Todo"_s, {}, u"D"_s, true,
         {u"A"_s, u"X"_s, u"B"_s, u"C"_s, u"D"_s}, {}},
    };
    // A new board and window for each case, so a move made by one case cannot shift the rows the
    // next one aims at.
    for (const auto &c : cases) {
        Columns columns(c.hide);
        ColumnView *target = c.on == u"Todo"_s ? columns.todo : columns.doing;
        // A case with nothing in `dragged` keeps an empty optional here, and dropOn() then sends
        // data with no text at all, which differs from sending text the column does not know.
        const std::optional<QString> text = c.dragged ? std::optional(columns.payload(*c.dragged)) : std::nullopt;
        EXPECT_EQ(dropOn(target, columns.pointOn(target, c.row), text), c.accepted) << c.what;
        // Both hover marks must be gone after a drop, refused or not; otherwise the column would
        // still look like a target after the drag has ended.
        EXPECT_FALSE(target->dropTargeted()) << c.what;
        EXPECT_FALSE(target->dropCardIndex()) << c.what;
        const QUuid todoID = columns.board.columns[0].id;
        const QUuid doingID = columns.board.columns[1].id;
        EXPECT_TRUE(eventually([&] { return titlesIn(columns.f.cached(columns.board.id), doingID) == c.doing; }))
            << c.what;
        EXPECT_EQ(titlesIn(columns.f.cached(columns.board.id), todoID), c.todo) << c.what;
        // The board is settled before the disk is read, so the comparison sees the order after the
        // drop, not a file from before it.
        columns.f.settle();
        EXPECT_EQ(titlesIn(*columns.f.onDisk(columns.board.id), todoID), c.todo) << c.what;
    }
}

TEST(ColumnViewDrops, AColumnHeaderDroppedOnAnotherColumnTakesItsPlace)
{
    Columns columns(false);
    EXPECT_TRUE(dropOn(columns.todo, columns.pointOn(columns.todo, std::nullopt), columns.payload(u"column:Doing"_s)));
    const PersistedBoard after = columns.f.cached(columns.board.id);
    // The position is read through orderedColumns(), not from the place in `columns`, which the
    // other tests use to find a column's id.
    EXPECT_EQ(orderedColumns(after).first().title, u"Doing"_s);
}

TEST(ColumnViewDrops, HoverMarksTheTargetAndStartsTheAutoscrollOnlyDuringADrag)
{
    Columns columns(false);
    EXPECT_FALSE(columns.autoscroll->timer().isActive()) << "nothing wakes while nothing is dragged";
    QMimeData mime;
    mime.setText(columns.payload(u"D"_s));
    const QPoint overCard = columns.pointOn(columns.todo, 2);
    QDragEnterEvent enter(overCard, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(columns.todo, &enter);
    // Over a card the row is marked and the column as a whole is not; below the cards it is the
    // other way round. The two marks say where a drop would go, so they must not stand together.
    EXPECT_EQ(columns.todo->dropCardIndex(), 2);
    EXPECT_FALSE(columns.todo->dropTargeted());
    EXPECT_TRUE(columns.autoscroll->context().dragTargeted);
    EXPECT_TRUE(columns.autoscroll->timer().isActive());

    QDragMoveEvent below(columns.pointOn(columns.todo, std::nullopt), Qt::MoveAction, &mime, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(columns.todo, &below);
    EXPECT_FALSE(columns.todo->dropCardIndex());
    EXPECT_TRUE(columns.todo->dropTargeted());

    QDragLeaveEvent leave;
    QApplication::sendEvent(columns.todo, &leave);
    EXPECT_FALSE(columns.todo->dropTargeted());
    // Leaving clears the drag from the autoscroll's context at once, while the timer is left to
    // the next tick. The test calls that tick by hand instead of waiting for it.
    EXPECT_FALSE(columns.autoscroll->context().dragTargeted);
    // The next tick finds no drag and stops the timer.
    columns.autoscroll->tick(1000);
    EXPECT_FALSE(columns.autoscroll->timer().isActive());
}

// The drop bar over the card a drag hovers fades in, and fades out as the
// drag moves on or leaves: held halfway, the screen shows the bar half
// strong; then at full strength, or gone. With animations off it is there,
// and gone, at once.
TEST(ColumnViewDrops, TheDropBarFadesInAndOut)
{
    // Building the fixture turns animations off, so the plain chip colours below are taken with
    // nothing in motion. They are turned on again before the steps.
    Columns columns(false);
    CardListView *list = columns.todo->list();
    CardChipDelegate *chips = list->chips();
    ASSERT_TRUE(chips);
    // The animation is found by its object name, so renaming it in the delegate makes the
    // assertion below fail.
    auto *fade = chips->findChild<QVariantAnimation *>(u"dropBarFade"_s);
    ASSERT_TRUE(fade);
    QMimeData mime;
    mime.setText(columns.payload(u"D"_s));
    // Remembers whether the drag is already over the column, because the first point must arrive
    // as an enter and later ones as moves.
    bool inside = false;
    const auto send = [&](std::optional<int> row) {
        if (!row) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(columns.todo, &leave);
            inside = false;
            return;
        }
        const QPoint at = columns.pointOn(columns.todo, *row);
        // std::exchange hands back the old value while setting the new one: the first call sees
        // false and sends an enter, the next sees true and falls through to the move.
        if (!std::exchange(inside, true)) {
            QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(columns.todo, &enter);
            return;
        }
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(columns.todo, &move);
    };
    // Where the bar of `row` lies, and how far its colour on the screen has come from the chip's towards the accent.
    const auto barPoint = [&](int row) {
        const QRect rect = list->visualRect(columns.todo->cards().index(row));
        return QPoint(rect.center().x(), rect.top());
    };
    const QColor accent = Kit::color(ColorRole::accent, list);
    // The sum of the red, green and blue differences: 0 for equal colours, up to 765 between black
    // and white.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    QHash<int, QColor> chip;
    // The resting colour of both rows is the baseline for strength(). Waiting until row 1 differs
    // clearly from the accent also skips a window not yet painted, and keeps the later division
    // away from a distance near zero.
    ASSERT_TRUE(eventually([&] {
        const QImage shown = screenPixels(*list->viewport());
        for (const int row : {1, 2})
            chip[row] = shown.pixelColor(barPoint(row));
        return distance(chip[1], accent) > 60;
    }, std::chrono::seconds(5)));
    // 0 is the bare chip and 1 the pure accent. If the chip was 200 away from the accent and the
    // pixel is now 100 away, the strength is 1 - 100/200 = 0.5.
    const auto strength = [&](int row) {
        const QColor now = screenPixels(*list->viewport()).pixelColor(barPoint(row));
        return 1.0 - double(distance(now, accent)) / distance(chip[row], accent);
    };

    Kit::setAnimationsEnabled(true);
    // The steps build on one another: the drag comes in over row 2, moves up to row 1, then
    // leaves. The middle step has one bar fading in while the other fades out.
    const struct {
        std::optional<int> to;
        std::optional<int> from;
    } steps[] = {{2, std::nullopt}, {1, 2}, {std::nullopt, 1}};
    for (const auto &step : steps) {
        // In the trace, -1 stands for no row.
        SCOPED_TRACE(testing::Message() << step.to.value_or(-1) << " from " << step.from.value_or(-1));
        send(step.to);
        ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
        // With the clock held at half, the row gained and the row lost both stand at 0.5, so the
        // midpoint can be checked without racing the animation.
        holdAt(*fade, 0.5);
        if (step.to)
            EXPECT_NEAR(chips->dropBarOpacity(*step.to), 0.5, 0.02);
        if (step.from)
            EXPECT_NEAR(chips->dropBarOpacity(*step.from), 0.5, 0.02);
        const int shown = step.to.value_or(*step.from);
        double now = 0;
        // The screen is given a wider band than the opacity, 0.3 to 0.7, as it is judged from a
        // painted pixel. The assignment inside the condition keeps the last reading for the
        // failure message.
        EXPECT_TRUE(eventually([&] { return (now = strength(shown)) > 0.3 && now < 0.7; }, std::chrono::seconds(5)))
            << now;
        release(*fade);
        // The fade must have stopped before the next step, which asserts that its own change set
        // it running again.
        ASSERT_TRUE(eventually([&] { return fade->state() == QAbstractAnimation::Stopped; }, std::chrono::seconds(5)));
        if (step.to)
            EXPECT_TRUE(eventually([&] { return strength(*step.to) > 0.95; }, std::chrono::seconds(5)));
        if (step.from)
            EXPECT_TRUE(eventually([&] { return strength(*step.from) < 0.05; }, std::chrono::seconds(5)));
    }

    // With animations off the bar shows and goes at once.
    Kit::setAnimationsEnabled(false);
    // The last step left the column, so this goes out as a fresh enter. The opacity is compared
    // exactly, as no animation lies between 0 and 1.
    send(2);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(chips->dropBarOpacity(2), 1.0);
    EXPECT_TRUE(eventually([&] { return strength(2) > 0.95; }, std::chrono::seconds(5)));
    send(std::nullopt);
    EXPECT_EQ(chips->dropBarOpacity(2), 0.0);
    EXPECT_TRUE(eventually([&] { return strength(2) < 0.05; }, std::chrono::seconds(5)));
}

// The batch-running mark pulses while its column's batch action runs: held
// at the faintest point of a beat, the mark shows on the screen at about a
// third of its ink; at rest, and with animations off, at full strength.
class ColumnViewRunningTest : public WorkspaceFixture {};

TEST_F(ColumnViewRunningTest, TheBatchRunningMarkPulsesWhileTheActionRuns)
{
    // Off while the workspace and board are set up; the loop below sets it anew for each pass.
    Kit::setAnimationsEnabled(false);
    WorkspaceViewModel &made = make();
    // Declared before the boards model, so the folder is still there when the model is destroyed.
    TempWorkspace boardFolder;
    BoardsViewModel boards{std::make_shared<BoardStore>(BoardStore::Options{.directory = boardFolder.root()})};
    boards.setWorkspace(&made);
    AgentViewModel *session = runTask(made.spawnCardSession(QUrl::fromLocalFile(m_home.root()), false));
    ASSERT_TRUE(session);
    // The column counts as running through its session: the board names the session by id further
    // down, and this flag says the session is at work.
    session->setIsRunning(true);
    PersistedBoard board = boardWithCards(u"B"_s, {u"Merge"_s}, {{u"A"_s, u"B"_s}});
    board.columns[0].action = ColumnAction::make(u"Merge the branches"_s, ColumnAction::Scope::aggregate, std::nullopt,
                                                 ColumnAction::Trigger::manual);
    board.columns[0].actionSessionID = session->sessionID();
    // The board goes straight into the model's cache, and the views are given the same local copy.
    boards.replaceInCache(board);
    // Checked up front, so that a missing mark later points at the view and not at the setup.
    ASSERT_TRUE(boards.isColumnActionRunning(board.columns[0].id));

    // Measured in the animated pass and reused in the still one, so `true` must come first. Were
    // it still 0, the still pass would ask for ink both above 0 and below 0 and could not succeed.
    double rest = 0;
    for (const bool animations : {true, false}) {
        SCOPED_TRACE(animations);
        // Set before the column is built, so the mark is under the right setting from the moment
        // it is first shown.
        Kit::setAnimationsEnabled(animations);
        QWidget window;
        // No autoscroll is passed, as nothing is dragged here. The window owns the column, and
        // both go at the end of the pass.
        auto *column = new ColumnView(boards, board, board.columns[0].id, nullptr, &window);
        column->setGeometry(0, 0, 300, 400);
        window.resize(300, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
        auto *mark = window.findChild<QLabel *>(u"batchRunning"_s);
        ASSERT_TRUE(mark);
        ASSERT_TRUE(mark->isVisible());
        auto *pulse = mark->findChild<Kit::Pulse *>();
        ASSERT_TRUE(pulse);
        // Ink is what differs from the background, and the background is taken from the mark's
        // corner pixel. The corner must therefore stay free of the drawing itself.
        const auto ink = [&] {
            const QImage shown = screenPixels(*mark);
            return inkOf(shown, shown.rect(), shown.pixelColor(0, 0));
        };
        if (animations) {
            ASSERT_TRUE(pulse->isRunning());
            auto *beat = pulse->findChild<QVariantAnimation *>();
            ASSERT_TRUE(beat);
            // The start of a beat is full strength, with no graphics effect on the mark, so it
            // gives the reference amount of ink.
            holdAt(*beat, 0.0);
            ASSERT_TRUE(eventually([&] { return (rest = ink()) > 0 && mark->graphicsEffect() == nullptr; },
                                   std::chrono::seconds(5)));
            // The middle of the beat is its faintest point, an opacity of 0.35. For 100 units of
            // ink at rest about 35 are expected, and anything between 15 and 60 passes.
            holdAt(*beat, 0.5);
            EXPECT_NEAR(pulse->opacity(), 0.35, 0.02);
            double faint = 0;
            EXPECT_TRUE(eventually([&] { return (faint = ink()) > rest * 0.15 && faint < rest * 0.6; },
                                   std::chrono::seconds(5)))
                << faint << " of " << rest;
            // The end of a beat is back at full strength, so one beat joins the next without a
            // jump.
            holdAt(*beat, 1.0);
            EXPECT_TRUE(eventually([&] { return ink() > rest * 0.95; }, std::chrono::seconds(5)));
        } else {
            // Drawn still, at full strength.
            EXPECT_FALSE(pulse->isRunning());
            EXPECT_EQ(mark->graphicsEffect(), nullptr);
            double still = 0;
            EXPECT_TRUE(eventually([&] { return (still = ink()) > rest * 0.95 && still < rest * 1.05; },
                                   std::chrono::seconds(5)))
                << still << " of " << rest;
        }
    }
    // The session is stopped and the model flushed before the locals go, so that no write is left
    // pending when the temporary folder is removed.
    session->setIsRunning(false);
    runTask(boards.flush());
}

TEST(ColumnViewEditing, RenameNewCardFilterAndFullIndex)
{
    Columns columns(true);
    ColumnView &todo = *columns.todo;
    // Shown A, B, C of A, X, B, C.
    EXPECT_EQ(todo.fullIndex(1), 2);
    // Row 5 lies beyond the three shown cards and comes back unchanged.
    EXPECT_EQ(todo.fullIndex(5), 5);

    todo.startRename();
    EXPECT_TRUE(todo.renaming());
    EXPECT_EQ(todo.renameField()->text(), u"Todo"_s);
    // The blanks around the title are trimmed when Return commits it.
    todo.renameField()->setText(u"  Backlog  "_s);
    QTest::keyClick(todo.renameField(), Qt::Key_Return);
    EXPECT_FALSE(todo.renaming());
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);
    todo.startRename();
    // A title of blanks alone closes nothing into the board: the column keeps its former name.
    todo.renameField()->setText(u"   "_s);
    todo.commitRename();
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);
    todo.startRename();
    todo.renameField()->setText(u"Other"_s);
    // Escape ends the editing and drops what was typed, so "Other" does not reach the board.
    QTest::keyClick(todo.renameField(), Qt::Key_Escape);
    EXPECT_FALSE(todo.renaming());
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);

    todo.startNewCard();
    EXPECT_TRUE(todo.addingCard());
    QTest::keyClicks(todo.newCardField(), u"Write docs"_s);
    QTest::keyClick(todo.newCardField(), Qt::Key_Return);
    EXPECT_FALSE(todo.addingCard());
    // A new card goes to the end of the column. Four rows are then shown, A, B, C and the new one,
    // out of five cards.
    EXPECT_EQ(titlesIn(columns.f.cached(columns.board.id), columns.board.columns[0].id).last(), u"Write docs"_s);
    EXPECT_EQ(todo.cards().rowCount(), 4);

    todo.toggleFilter();
    QTest::keyClicks(todo.filterField(), u"docs"_s);
    EXPECT_EQ(todo.cards().rowCount(), 1);
    // The count sets the matches against the whole column, hidden cards included: one match of A,
    // X, B, C and "Write docs" gives 1/5.
    EXPECT_EQ(todo.presenter().countText(), u"1/5"_s);
    // Escape closes the filter and also lifts it, so the four rows are back.
    QTest::keyClick(todo.filterField(), Qt::Key_Escape);
    EXPECT_FALSE(todo.filteringColumn());
    EXPECT_EQ(todo.cards().rowCount(), 4);

    // The card menu toggles completion; the toggle's square on a chip does too.
    const QListView *list = todo.list();
    const QRect first = list->visualRect(todo.cards().index(0));
    // The click goes to the viewport, as the chip is painted there and its square is no widget of
    // its own. toggleRect() works from the row's rectangle, already in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CardChip::toggleRect(first).center().toPoint());
    EXPECT_TRUE(columns.f.cachedCard(cardTitled(columns.board, u"A"_s)).resolvedCompleted());
    // A has joined X among the hidden completed cards, hence two.
    EXPECT_EQ(todo.presenter().hiddenDoneText(), u"+2 done"_s);
}

// A chip's row follows what decides its height: the title's lines, the
// labels' rows and the width; and settles back when they do.
TEST(ColumnViewChips, ARowsHeightFollowsTheCardsTitleLabelsAndWidth)
{
    Columns columns(false);
    ColumnView &todo = *columns.todo;
    BoardsViewModel &boards = *columns.f.boards;
    const QUuid a = cardTitled(columns.board, u"A"_s);
    QListView *list = todo.list();
    // Events are processed first so the change reaches the view, then the layout is forced, since
    // item views put layout off. The row is looked up by the card's id, not assumed.
    const auto rowHeight = [&] {
        QCoreApplication::processEvents();
        list->doItemsLayout();
        return list->visualRect(todo.cards().index(todo.cards().rowOf(a))).height();
    };
    const int single = rowHeight();
    // X has a one-line title too, so both rows must agree; this shows the starting height is the
    // ordinary one.
    EXPECT_EQ(list->visualRect(todo.cards().index(1)).height(), single);

    boards.renameCard(a, u"A title long enough to wrap onto a second line of this column's chip"_s);
    const int wrapped = rowHeight();
    EXPECT_GT(wrapped, single);

    boards.addLabel(a, u"backend"_s);
    const int labelled = rowHeight();
    EXPECT_GT(labelled, wrapped);

    // Narrower, the title still takes two lines but the labels may wrap: never shorter.
    todo.setFixedWidth(200);
    EXPECT_GE(rowHeight(), labelled);
    todo.setFixedWidth(300);
    // Back at the old width the height must match exactly, which shows that no height from the
    // narrow layout was kept.
    EXPECT_EQ(rowHeight(), labelled);

    boards.removeLabel(a, u"backend"_s);
    boards.renameCard(a, u"A"_s);
    // Label and long title are both gone, so the row must return to its first height and not stay
    // stretched.
    EXPECT_EQ(rowHeight(), single);
}

// Under the pointer, each part of a chip with help of its own shows it (the
// toggle, the question mark, the spend) and the rest shows none; to
// assistive tools the toggle is a button named by that help, pressed to
// toggle the card.
TEST(ColumnViewChips, EachPartOfAChipShowsItsHelpAndTheToggleIsANamedButton)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    Card asking = boardCard(board.columns[0].id, u"Asking"_s, 0);
    // The question mark and the spend exist on the chip only when the card has something for them,
    // so this card is given both.
    asking.pendingQuestion = u""_s;
    asking.costUSD = 1.5;
    Card done = boardCard(board.columns[0].id, u"Done"_s, 1);
    done.completed = true;
    board.cards << asking << done;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    QWidget window;
    ColumnView *column = new ColumnView(boards, f.cached(board.id), board.columns[0].id, nullptr, &window);
    column->setGeometry(0, 0, 300, 500);
    QObject::connect(&boards, &BoardsViewModel::boardsChanged, &window, [&] { column->setBoard(f.cached(board.id)); });
    window.resize(320, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
    QListView *list = column->list();
    QWidget *viewport = list->viewport();
    // A row is taller than its chip by the gap beneath it. Without taking the gap off, parts
    // placed from the bottom edge would be looked for too low.
    const auto chipRect = [&](int row) {
        return QRectF(list->visualRect(column->cards().index(row))).adjusted(0, 0, 0, -CardChipDelegate::kGap);
    };
    // Builds the chip again from the card's texts and asks it where the part lies, so the points
    // follow the layout instead of fixed numbers. An empty rectangle means the part is absent, and
    // hovering over it would prove nothing.
    const auto partCentre = [&](int row, CardChip::Part part) {
        const CardChip chip(CardChipTexts::make(column->cards().cardAt(row), false), viewport);
        const QRectF rect = chip.partRect(chipRect(row), part);
        EXPECT_FALSE(rect.isEmpty());
        return rect.center().toPoint();
    };
    // A hidden tip fades out for a moment: a place with no help leaves a marker tip standing instead.
    const QString none = u"(no help here)"_s;
    // The help event is sent synchronously, so the tip's text can be read straight after. If the
    // marker is still there, the chip offered nothing, and that is returned as an empty string.
    const auto tipAt = [&](QPoint at) {
        QToolTip::showText(viewport->mapToGlobal(at), none, viewport);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &help);
        return QToolTip::text() == none ? QString() : QToolTip::text();
    };
    const QRectF first = chipRect(0);
    const struct {
        const char *part;
        QPoint at;
        QString help;
    } cases[] = {
        {"toggle", partCentre(0, CardChip::Part::toggle), u"Mark Complete"_s},
        {"question mark", partCentre(0, CardChip::Part::question), u"An external agent is waiting on your answer to continue"_s},
        {"spend", partCentre(0, CardChip::Part::cost), u"Model spend across all this card's turns and sessions, sub-agents included"_s},
        {"completed card's toggle", partCentre(1, CardChip::Part::toggle), u"Mark Incomplete"_s},
        {"title", QPoint(int(first.left() + 60), int(first.top() + 20)), QString()},
        {"footer's clock", QPoint(int(first.left() + 14), int(first.bottom() - 12)), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tipAt(c.at), c.help) << c.part;
    QToolTip::hideText();

    // What a reader finds: the rows by title, each toggle by its help.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list)));
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->childCount(), 2);
    QStringList rows, toggles;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface *row = tree->child(i);
        ASSERT_TRUE(row && row->isValid());
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        rows << row->text(QAccessible::Name);
        ASSERT_EQ(row->childCount(), 1);
        QAccessibleInterface *toggle = row->child(0);
        EXPECT_EQ(toggle->role(), QAccessible::Button);
        // The toggle's rectangle must lie inside its row's, or a reader that points by position
        // would find it in the wrong place.
        EXPECT_TRUE(row->rect().contains(toggle->rect()));
        toggles << toggle->text(QAccessible::Name);
    }
    EXPECT_EQ(rows, (QStringList{u"Asking"_s, u"Done"_s}));
    EXPECT_EQ(toggles, (QStringList{u"Mark Complete"_s, u"Mark Incomplete"_s}));
    QAccessibleInterface *toggle = tree->child(0)->child(0);
    ASSERT_TRUE(toggle->actionInterface());
    // Pressing goes through the accessible action, with no mouse event, and must change the card
    // in the model just the same.
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(f.cachedCard(asking.id).resolvedCompleted());
    // The interface obtained before the press is asked again: its name has to follow the card's
    // state, not the state at the time of the query.
    EXPECT_EQ(toggle->text(QAccessible::Name), u"Mark Incomplete"_s);

    // The card the keyboard is on is what the window reports as focused.
    list->setFocus();
    list->setCurrentIndex(column->cards().index(1));
    ASSERT_TRUE(eventually([&] { return list->hasFocus(); }));
    // The question is put to the window, so the answer has to pass through the list down to the
    // row; stopping at the list would give the wrong name.
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&window)->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(QAccessible::Name), u"Done"_s);
}
