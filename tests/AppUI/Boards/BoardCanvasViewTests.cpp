// The board canvas and the boards sidebar on real widgets: what they show
// for a seeded board, the horizontal scroller search, the auto-scroll tick
// on a real scroll area, and reordering boards by a drop.
#include "AppUI/Boards/BoardCanvasView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/AddColumnTile.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/GradientEmptyState.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/BoardsFixture.h"
#include "support/app/DrivenClock.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace std::chrono_literals;

namespace {

// The board tests store boards in a BoardsFixture, call start() for a view model over them, and
// put a real widget on that model. Clicks, keys and menu actions go in through the widget; results
// are read back from the widget, the view model or the fixture's cached board. The auto-scroll
// tests use no boards: they work on a plain QScrollArea, and one of them moves time by hand with a
// DrivenClock. Within a test the steps share one widget, so a later check often depends on the
// state an earlier step left.
PersistedBoard seededBoard()
{
    PersistedBoard board = boardWithColumns(u"Release"_s, {u"Todo"_s, u"Doing"_s, u"Done"_s});
    // The trailing slash on the second path must not produce an empty label: the canvas shows
    // "proj · site", while the tooltip keeps both paths as stored.
    board.linkedDirectories = {u"/home/me/proj"_s, u"/srv/site/"_s};
    board.skills = QStringList{u"deploy"_s};
    // Stored out of order: shown by order.
    board.columns[0].order = 2;
    board.columns[1].order = 0;
    board.columns[2].order = 1;
    Card login = boardCard(board.columns[1].id, u"Fix the login page"_s, 0);
    login.labels = QStringList{u"bug"_s, u"ui"_s};
    login.targetDirectory = u"/home/me/proj"_s;
    login.costUSD = 1.5;
    login.updatedAt = QDateTime::currentDateTimeUtc();
    Card docs = boardCard(board.columns[1].id, u"Write the release notes for the spring train"_s, 1);
    docs.pendingQuestion = u""_s;
    docs.updatedAt = QDateTime::currentDateTimeUtc();
    // The only completed card, and the only card in Done: hiding completed cards there leaves a
    // count of 0 and a "+1 done" label.
    Card done = boardCard(board.columns[2].id, u"Ship 1.0"_s, 0);
    done.completed = true;
    done.updatedAt = QDateTime::currentDateTimeUtc().addDays(-3);
    board.cards << login << docs << done;
    return board;
}

// Follows the order in which the canvas returns its columns, so a comparison covers their order on
// screen as well as their names.
QStringList columnTitles(const BoardCanvasView &canvas)
{
    QStringList out;
    for (const ColumnView *column : canvas.columns())
        out << column->presenter().column().title;
    return out;
}

} // namespace

// Takes one canvas from no selection through a board, a search, a hidden completed card and a
// board edit, and back to the empty state.
TEST(BoardCanvasView, ShowsTheSelectedBoardAndTheEmptyStateOtherwise)
{
    // Turned off before the canvas is built, because the checks below read the widgets straight
    // after each change and do not wait for a transition.
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    const PersistedBoard board = f.stored(seededBoard());
    BoardsViewModel &boards = f.start();
    BoardCanvasView canvas(boards);
    canvas.resize(1100, 640);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, scaledMs(5000)));

    EXPECT_TRUE(canvas.showsEmptyState());
    EXPECT_EQ(child<GradientEmptyState>(canvas, QString())->title(), u"Select a board"_s);
    saveInBothSchemes(canvas, u"no-board-selected"_s);

    canvas.setSelectedBoardID(board.id);
    EXPECT_FALSE(canvas.showsEmptyState());
    EXPECT_EQ(child<QLabel>(canvas, u"boardTitle"_s)->text(), u"Release"_s);
    EXPECT_EQ(child<QLabel>(canvas, u"linkedFolders"_s)->text(), u"proj \u00B7 site"_s);
    EXPECT_EQ(child<QLabel>(canvas, u"linkedFolders"_s)->toolTip(), u"/home/me/proj\n/srv/site/"_s);
    QToolButton *skills = child<QToolButton>(canvas, u"skillsIndicator"_s);
    EXPECT_EQ(skills->text(), u"1"_s);
    EXPECT_TRUE(skills->toolTip().startsWith(u"1 skill attached: deploy\n"_s));
    EXPECT_EQ(columnTitles(canvas), (QStringList{u"Doing"_s, u"Done"_s, u"Todo"_s}));

    QLabel *count = child<QLabel>(canvas, u"searchCount"_s);
    EXPECT_FALSE(count->isVisible());
    // A query of spaces still counts as a search, so the count appears, but it filters nothing:
    // all 3 seeded cards match.
    canvas.setSearchQuery(u"   "_s);
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), u"3"_s);
    canvas.setSearchQuery(u"login"_s);
    EXPECT_EQ(count->text(), u"1"_s);
    // Matches over total for the column: Doing holds two cards and only "Fix the login page"
    // contains the query.
    EXPECT_EQ(canvas.column(board.columns[1].id)->presenter().countText(), u"1/2"_s);
    saveInBothSchemes(canvas, u"search"_s);
    QTest::mouseClick(child<QToolButton>(canvas, u"clearBoardSearch"_s), Qt::LeftButton);
    EXPECT_EQ(canvas.searchQuery(), QString());
    EXPECT_FALSE(count->isVisible());

    // A column hiding its completed card.
    boards.toggleColumnHideCompleted(board.id, board.columns[2].id);
    ColumnView *done = canvas.column(board.columns[2].id);
    EXPECT_EQ(done->presenter().countText(), u"0"_s);
    EXPECT_EQ(child<QLabel>(*done, u"hiddenDone"_s)->text(), u"+1 done"_s);
    QApplication::processEvents();
    saveInBothSchemes(canvas, u"board-hiding-completed"_s);

    // A column keeps its view, and its state, across a board edit.
    ColumnView *doing = canvas.column(board.columns[1].id);
    doing->toggleFilter();
    boards.addCard(board.id, board.columns[1].id, u"Third"_s);
    // The same pointer means the column's view was kept and not rebuilt; a new view would have
    // lost the filter row opened just before.
    EXPECT_EQ(canvas.column(board.columns[1].id), doing);
    EXPECT_TRUE(doing->filteringColumn());
    // Two seeded cards plus "Third". The open filter has no text yet, so it hides none of them.
    EXPECT_EQ(doing->cards().rowCount(), 3);

    // Selecting another board empties the search; a board gone shows the empty state.
    canvas.setSearchQuery(u"x"_s);
    // A fresh random id matches no stored board, which stands for a selected board that has gone
    // away.
    canvas.setSelectedBoardID(QUuid::createUuid());
    EXPECT_EQ(canvas.searchQuery(), QString());
    EXPECT_TRUE(canvas.showsEmptyState());
}

// Takes the tile's editor through a blank name, a padded name and Escape. Only the padded name may
// reach the board, trimmed from "  Review " to "Review".
TEST(BoardCanvasView, AddColumnTileAddsAtTheEnd)
{
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"B"_s, {}));
    BoardsViewModel &boards = f.start();
    BoardCanvasView canvas(boards);
    canvas.setSelectedBoardID(board.id);
    canvas.resize(900, 500);
    canvas.show();
    EXPECT_TRUE(canvas.columns().isEmpty()) << "a board without columns shows only the tile";
    // This reference is used until the end of the test, so the tile has to survive the canvas
    // update that follows an added column.
    AddColumnTile &tile = *canvas.addColumnTile();
    QTest::mouseClick(tile.addButton(), Qt::LeftButton);
    EXPECT_TRUE(tile.adding());
    EXPECT_FALSE(tile.confirmButton()->isEnabled());
    QTest::keyClicks(tile.field(), u"   "_s);
    QTest::keyClick(tile.field(), Qt::Key_Return);
    EXPECT_TRUE(tile.adding()) << "a blank name leaves the editor open";
    EXPECT_EQ(tile.field()->text(), u"   "_s);
    tile.field()->setText(u"  Review "_s);
    QTest::keyClick(tile.field(), Qt::Key_Return);
    EXPECT_FALSE(tile.adding());
    EXPECT_EQ(columnTitles(canvas), QStringList{u"Review"_s});
    QTest::mouseClick(tile.addButton(), Qt::LeftButton);
    QTest::keyClicks(tile.field(), u"Gone"_s);
    QTest::keyClick(tile.field(), Qt::Key_Escape);
    EXPECT_FALSE(tile.adding());
    // Opening the editor again after Escape must start from an empty field, without the abandoned
    // "Gone".
    QTest::mouseClick(tile.addButton(), Qt::LeftButton);
    EXPECT_EQ(tile.field()->text(), QString());
    // The cached board confirms it: neither the blank name nor the cancelled one left a column
    // behind.
    EXPECT_EQ(f.cached(board.id).columns.size(), 1);
}

TEST(BoardDragAutoscroll, FindsOnlyAScrollerThatCanScrollSideways)
{
    // The limit lies between 1 and 2: a single pixel of overflow still counts as content that
    // fits, two pixels count as scrollable.
    const struct {
        int extra; // content width beyond the viewport
        bool found;
    } cases[] = {{0, false}, {1, false}, {2, true}, {400, true}};
    for (const auto &c : cases) {
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        // With the vertical bar off and the horizontal one always on, neither can appear later and
        // change the viewport's size. The horizontal range is then exactly the extra width of the
        // case.
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(300, 200);
        auto *content = new QWidget;
        area.setWidget(content);
        area.show();
        // Sized after show(), once the viewport has its laid-out width; a width read earlier could
        // be off by more than the one pixel that separates the cases.
        content->resize(area.viewport()->width() + c.extra, 100);
        QApplication::processEvents();
        auto *inner = new QWidget(content);
        // The search starts at a widget inside the content, so it has to climb through its parents
        // to reach the scroll area.
        QScrollBar *found = findHorizontalClipView(inner);
        // This check ties a hit to this area's own bar, and the next one makes a miss a null
        // pointer and not some other bar.
        EXPECT_EQ(found == area.horizontalScrollBar(), c.found) << c.extra;
        EXPECT_EQ(found != nullptr, c.found) << c.extra;
    }
    // A widget with no parent has no scroller above it, so the search ends with null.
    QWidget lone;
    EXPECT_EQ(findHorizontalClipView(&lone), nullptr);
}

// Covers the path from the scout, which reports the bar, to the ticks that move it, and ends with
// the time limit that stops the timer.
TEST(BoardDragAutoscroll, TicksScrollARealScrollerAndTheScoutFindsItWhenTheBoardGrows)
{
    DrivenClock clock;
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(1000, 200);
    auto *content = new QWidget;
    area.setWidget(content);
    content->resize(1000, 100);
    BoardDragAutoscroll autoscroll(&area, &clock);
    // The scout belongs to the content widget, which deletes it. It passes the bar on through the
    // callback once the content can scroll sideways.
    auto *scout = new ClipViewScout([&](QScrollBar *bar) { autoscroll.setClipView(bar); }, content);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, scaledMs(5000)));
    EXPECT_EQ(autoscroll.clipView(), nullptr) << "content that fits is not reported";
    // Content 3000 wide in a viewport 1000 wide gives the bar a range of 0 to 2000, so the scout
    // now has something to report.
    content->resize(3000, 100);
    QApplication::processEvents();
    EXPECT_EQ(autoscroll.clipView(), area.horizontalScrollBar()) << "found when the range changes";
    // The scout lies within the content, so it must let mouse events through to the widgets around
    // it.
    EXPECT_TRUE(scout->testAttribute(Qt::WA_TransparentForMouseEvents));

    QScrollBar *bar = area.horizontalScrollBar();
    bar->setValue(3);
    EXPECT_FALSE(autoscroll.timer().isActive());
    // The timer waits for a drag to enter; having a scroller to move is not enough to start it.
    autoscroll.dragEntered();
    EXPECT_TRUE(autoscroll.timer().isActive());
    // The two drag positions are the edges of a viewport 1000 wide: x = 0 scrolls left, x = 1000
    // scrolls right.
    autoscroll.dragMoved(area.viewport(), QPointF(0, 50));
    // Ticks are called directly, and no events are processed between entry and the last check, so
    // the timer cannot add ticks of its own to the offsets.
    autoscroll.tick(1000);
    EXPECT_EQ(bar->value(), 0) << "the clamp at offset 3";
    autoscroll.dragMoved(area.viewport(), QPointF(1000, 50));
    autoscroll.tick(1000);
    autoscroll.tick(1000);
    // Two ticks from 0 reach 16, or 8 a tick. A step of that size to the left from 3 would have
    // ended at -5, which is why the earlier tick had to stop at 0.
    EXPECT_EQ(bar->value(), 16);
    // The clock has not moved since the drag entered, so the ticks above ran at an age of zero. At
    // 501 ms the next tick scrolls nothing and stops the timer itself, although no drag exit was
    // reported.
    clock.advance(501ms);
    autoscroll.tick(1000);
    EXPECT_EQ(bar->value(), 16) << "the cut-off half a second after the latest entry";
    EXPECT_FALSE(autoscroll.timer().isActive());
}

// Uses two fixtures: one without boards for the empty state, and one with three boards for the
// rows, the selection and the drop.
TEST(BoardsSidebarList, RowsEmptyStateSelectionAndReorderByDrop)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    BoardsViewModel &empty = f.start();
    {
        // The block destroys this list before the second fixture and its list are built.
        BoardsSidebarList list(empty);
        list.resize(260, 400);
        list.show();
        EXPECT_TRUE(list.showsEmptyState());
        EXPECT_EQ(child<GradientEmptyState>(list, QString())->message(),
                  u"Create a board to organize work into cards."_s);
        bool asked = false;
        QObject::connect(&list, &BoardsSidebarList::newBoardRequested, [&] { asked = true; });
        QTest::mouseClick(list.newBoardButton(), Qt::LeftButton);
        EXPECT_TRUE(asked);
        saveInBothSchemes(list, u"no-boards"_s);
    }

    BoardsFixture g;
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        PersistedBoard board = boardWithColumns(u"Board %1"_s.arg(i), {u"Todo"_s});
        board.order = i;
        for (int c = 0; c < (i == 0 ? 1 : 12); ++c)
            board.cards << boardCard(board.columns[0].id, u"c"_s, c);
        // Only the third board has a skill, and the tooltip check on row 2 relies on that.
        if (i == 2)
            board.skills = QStringList{u"deploy"_s};
        ids << g.stored(board).id;
    }
    BoardsViewModel &boards = g.start();
    BoardsSidebarList list(boards);
    list.resize(260, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, scaledMs(5000)));
    EXPECT_FALSE(list.showsEmptyState());
    ASSERT_EQ(list.model().rowCount(), 3);
    EXPECT_EQ(list.model().index(2).data(Qt::ToolTipRole).toString(), u"1 skill attached"_s);
    std::optional<QUuid> selected;
    QObject::connect(&list, &BoardsSidebarList::boardSelected, [&](const QUuid &id) { selected = id; });
    BoardRowsView *rows = list.list();
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list view around it.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(list.model().index(1)).center());
    EXPECT_EQ(selected, ids[1]);
    // The click is observed here only as a signal carrying the board's id; the test then sets the
    // selection itself, as the owner of the list would.
    list.setSelectedBoardID(ids[1]);
    saveInBothSchemes(list, u"boards"_s);

    // The third row dropped above the first.
    rows->selectionModel()->setCurrentIndex(list.model().index(2), QItemSelectionModel::ClearAndSelect);
    // mimeData() returns a new object that the caller owns. The drop is made by handing it to
    // dropRows(), with no real drag running.
    std::unique_ptr<QMimeData> mime(list.model().mimeData({list.model().index(2)}));
    // Two pixels below the top edge of the first row, so the drop lands before that row, at
    // destination 0.
    const QPoint top = rows->visualRect(list.model().index(0)).topLeft() + QPoint(10, 2);
    EXPECT_EQ(rows->destinationAt(top), 0);
    // Plain text is refused even though it equals a board's title: the drop needs the data made by
    // the list's own model.
    QMimeData foreign;
    foreign.setText(u"Board 2"_s);
    EXPECT_FALSE(rows->dropRows(&foreign, top));
    EXPECT_TRUE(rows->dropRows(mime.get(), top));
    QStringList order;
    // Read from the view model and not from the list, so the drop must have changed the boards
    // themselves. Moving row 2 to place 0 turns 0, 1, 2 into 2, 0, 1.
    for (const PersistedBoard &board : boards.boards())
        order << board.title;
    EXPECT_EQ(order.join(u','), u"Board 2,Board 0,Board 1"_s);
}

// Checks the column menu at both ends of the board, then uses one menu to sort and move, goes
// through the inline editors and finally deletes the column.
TEST(BoardCanvasView, ColumnMenusConfirmationAndEditingStates)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard seeded = seededBoard();
    seeded.columns[1].sortKey = u"newest"_s; // no key: reads as manual
    const PersistedBoard board = f.stored(seeded);
    BoardsViewModel &boards = f.start();
    BoardCanvasView canvas(boards);
    canvas.setSelectedBoardID(board.id);
    canvas.resize(1100, 640);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, scaledMs(5000)));
    // Shown left to right: Doing, Done, Todo.
    ColumnView *doing = canvas.column(board.columns[1].id);
    ColumnView *todo = canvas.column(board.columns[0].id);

    // Writes a menu as one line, "+" for an enabled entry and "-" for a disabled one, leaving out
    // separators. It deletes the menu it is given, so each call needs a newly built one.
    const auto enabled = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                out << (action->isEnabled() ? u"+"_s : u"-"_s) + action->text();
        }
        delete menu;
        return out.join(u'|');
    };
    EXPECT_EQ(enabled(doing->columnMenu(nullptr)),
              u"+Rename Column|+Add Column Action\u2026|-Move Left|+Move Right|+Sort Cards By|+Delete Column"_s);
    EXPECT_EQ(enabled(todo->columnMenu(nullptr)),
              u"+Rename Column|+Add Column Action\u2026|+Move Left|-Move Right|+Sort Cards By|+Delete Column"_s);

    // The sort menu: one exclusive group with "Manual" marked for a key that names none.
    std::unique_ptr<QMenu> menu(doing->columnMenu(nullptr));
    // The submenu and its actions are reached through the menu above, which therefore stays alive
    // to the end of the test and is used again for "Move Right".
    QMenu *sort = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->menu())
            sort = action->menu();
    }
    ASSERT_TRUE(sort);
    QStringList checked;
    for (QAction *action : sort->actions())
        checked << (action->isChecked() ? u"*"_s : QString()) + action->text();
    EXPECT_EQ(checked.join(u'|'), u"*Manual|Name|Tag|Date (Newest First)|Date (Oldest First)"_s);
    sort->popup(doing->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sort, scaledMs(5000)));
    saveInBothSchemes(*sort, u"sort-menu"_s);
    sort->hide();
    // Entry 0 is "Manual", so entry 1 is "Name". Triggering it replaces the unknown key "newest"
    // with "name" in the cached board.
    sort->actions().at(1)->trigger();
    EXPECT_EQ(f.cached(board.id).columns[1].sortKey, u"name"_s);

    // "Move Right" moves the column one place.
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Move Right"_s)
            action->trigger();
    }
    EXPECT_EQ(columnTitles(canvas), (QStringList{u"Done"_s, u"Doing"_s, u"Todo"_s}));

    // Editing states, each saved for review.
    doing->startRename();
    QApplication::processEvents();
    saveInBothSchemes(canvas, u"rename-in-place"_s);
    // Each editor is closed before the next one opens, so a saved picture shows one editing state
    // at a time.
    doing->cancelRename();
    doing->startNewCard();
    QTest::keyClicks(doing->newCardField(), u"A new card"_s);
    QApplication::processEvents();
    saveInBothSchemes(canvas, u"inline-new-card"_s);
    doing->cancelNewCard();
    doing->toggleFilter();
    QTest::keyClicks(doing->filterField(), u"login"_s);
    QApplication::processEvents();
    saveInBothSchemes(canvas, u"filter-row"_s);
    doing->toggleFilter();
    canvas.addColumnTile()->startAdding();
    QTest::keyClicks(canvas.addColumnTile()->field(), u"Review"_s);
    QApplication::processEvents();
    saveInBothSchemes(canvas, u"add-column-editing"_s);
    canvas.addColumnTile()->cancel();

    // The delete confirmation: its title and message, and "Delete" deletes.
    QMessageBox *confirm = doing->confirmDelete();
    // confirmDelete() returns while the box is open, without blocking until an answer, which lets
    // the test inspect it and click its button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirm, scaledMs(5000)));
    EXPECT_EQ(confirm->text(), u"Delete \"Doing\"?"_s);
    EXPECT_EQ(confirm->informativeText(), u"Cards in this column will be moved to the first remaining column."_s);
    EXPECT_EQ(confirm->windowModality(), Qt::WindowModal);
    saveInBothSchemes(*confirm, u"delete-confirmation"_s);
    // After this click the column is gone, so the pointer to its view is not used again.
    QTest::mouseClick(buttonWithText(confirm, u"Delete"_s), Qt::LeftButton);
    EXPECT_EQ(columnTitles(canvas), (QStringList{u"Done"_s, u"Todo"_s}));
    // Doing held two of the three cards. A count still at 3 shows that deleting a column does not
    // delete its cards.
    EXPECT_EQ(f.cached(board.id).cards.size(), 3) << "the deleted column's cards moved";
}
