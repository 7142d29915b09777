// Drops on real column views: synthesized drag and drop events over cards
// and over the column, checked against the board afterwards; and the
// column's own editing state; the chips' help and what a reader finds of them.
#include "AppUI/Boards/ColumnView.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/CardChip.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/app/BoardsFixture.h"
#include "support/app/DrivenClock.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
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
    DrivenClock clock;
    BoardsFixture f;
    PersistedBoard board = boardWithCards(u"B"_s, {u"Todo"_s, u"Doing"_s}, {{u"A"_s, u"X*"_s, u"B"_s, u"C"_s}, {u"D"_s}});
    QWidget window;
    std::unique_ptr<BoardDragAutoscroll> autoscroll;
    ColumnView *todo = nullptr;
    ColumnView *doing = nullptr;

    explicit Columns(bool hideCompleted)
    {
        Kit::setAnimationsEnabled(false);
        board.columns[0].hideCompleted = hideCompleted;
        f.stored(board);
        BoardsViewModel &boards = f.start();
        autoscroll = std::make_unique<BoardDragAutoscroll>(nullptr, &clock);
        todo = new ColumnView(boards, f.cached(board.id), board.columns[0].id, autoscroll.get(), &window);
        doing = new ColumnView(boards, f.cached(board.id), board.columns[1].id, autoscroll.get(), &window);
        todo->setGeometry(0, 0, 300, 600);
        doing->setGeometry(320, 0, 300, 600);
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
        QListView *list = column->list();
        if (!row)
            return QPoint(150, column->height() - 12);
        const QRect rect = list->visualRect(column->cards().index(*row));
        return list->viewport()->mapTo(column, rect.center());
    }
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
    QMimeData mime;
    if (text)
        mime.setText(*text);
    else
        mime.setData(u"application/octet-stream"_s, "x");
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

} // namespace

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
    for (const auto &c : cases) {
        Columns columns(c.hide);
        ColumnView *target = c.on == u"Todo"_s ? columns.todo : columns.doing;
        const std::optional<QString> text = c.dragged ? std::optional(columns.payload(*c.dragged)) : std::nullopt;
        EXPECT_EQ(dropOn(target, columns.pointOn(target, c.row), text), c.accepted) << c.what;
        EXPECT_FALSE(target->dropTargeted()) << c.what;
        EXPECT_FALSE(target->dropCardIndex()) << c.what;
        const QUuid todoID = columns.board.columns[0].id;
        const QUuid doingID = columns.board.columns[1].id;
        EXPECT_TRUE(eventually([&] { return titlesIn(columns.f.cached(columns.board.id), doingID) == c.doing; }))
            << c.what;
        EXPECT_EQ(titlesIn(columns.f.cached(columns.board.id), todoID), c.todo) << c.what;
        columns.f.settle();
        EXPECT_EQ(titlesIn(*columns.f.onDisk(columns.board.id), todoID), c.todo) << c.what;
    }
}

TEST(ColumnViewDrops, AColumnHeaderDroppedOnAnotherColumnTakesItsPlace)
{
    Columns columns(false);
    EXPECT_TRUE(dropOn(columns.todo, columns.pointOn(columns.todo, std::nullopt), columns.payload(u"column:Doing"_s)));
    const PersistedBoard after = columns.f.cached(columns.board.id);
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
    EXPECT_FALSE(columns.autoscroll->context().dragTargeted);
    // The next tick finds no drag and stops the timer.
    columns.autoscroll->tick(1000);
    EXPECT_FALSE(columns.autoscroll->timer().isActive());
}

TEST(ColumnViewEditing, RenameNewCardFilterAndFullIndex)
{
    Columns columns(true);
    ColumnView &todo = *columns.todo;
    // Shown A, B, C of A, X, B, C.
    EXPECT_EQ(todo.fullIndex(1), 2);
    EXPECT_EQ(todo.fullIndex(5), 5);

    todo.startRename();
    EXPECT_TRUE(todo.renaming());
    EXPECT_EQ(todo.renameField()->text(), u"Todo"_s);
    todo.renameField()->setText(u"  Backlog  "_s);
    QTest::keyClick(todo.renameField(), Qt::Key_Return);
    EXPECT_FALSE(todo.renaming());
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);
    todo.startRename();
    todo.renameField()->setText(u"   "_s);
    todo.commitRename();
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);
    todo.startRename();
    todo.renameField()->setText(u"Other"_s);
    QTest::keyClick(todo.renameField(), Qt::Key_Escape);
    EXPECT_FALSE(todo.renaming());
    EXPECT_EQ(columns.f.cached(columns.board.id).columns[0].title, u"Backlog"_s);

    todo.startNewCard();
    EXPECT_TRUE(todo.addingCard());
    QTest::keyClicks(todo.newCardField(), u"Write docs"_s);
    QTest::keyClick(todo.newCardField(), Qt::Key_Return);
    EXPECT_FALSE(todo.addingCard());
    EXPECT_EQ(titlesIn(columns.f.cached(columns.board.id), columns.board.columns[0].id).last(), u"Write docs"_s);
    EXPECT_EQ(todo.cards().rowCount(), 4);

    todo.toggleFilter();
    QTest::keyClicks(todo.filterField(), u"docs"_s);
    EXPECT_EQ(todo.cards().rowCount(), 1);
    EXPECT_EQ(todo.presenter().countText(), u"1/5"_s);
    QTest::keyClick(todo.filterField(), Qt::Key_Escape);
    EXPECT_FALSE(todo.filteringColumn());
    EXPECT_EQ(todo.cards().rowCount(), 4);

    // The card menu toggles completion; the toggle's square on a chip does too.
    const QListView *list = todo.list();
    const QRect first = list->visualRect(todo.cards().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CardChip::toggleRect(first).center().toPoint());
    EXPECT_TRUE(columns.f.cachedCard(cardTitled(columns.board, u"A"_s)).resolvedCompleted());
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
    const auto rowHeight = [&] {
        QCoreApplication::processEvents();
        list->doItemsLayout();
        return list->visualRect(todo.cards().index(todo.cards().rowOf(a))).height();
    };
    const int single = rowHeight();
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
    EXPECT_EQ(rowHeight(), labelled);

    boards.removeLabel(a, u"backend"_s);
    boards.renameCard(a, u"A"_s);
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
    const auto chipRect = [&](int row) {
        return QRectF(list->visualRect(column->cards().index(row))).adjusted(0, 0, 0, -CardChipDelegate::kGap);
    };
    const auto partCentre = [&](int row, CardChip::Part part) {
        const CardChip chip(CardChipTexts::make(column->cards().cardAt(row), false), viewport);
        const QRectF rect = chip.partRect(chipRect(row), part);
        EXPECT_FALSE(rect.isEmpty());
        return rect.center().toPoint();
    };
    // A hidden tip fades out for a moment: a place with no help leaves a marker tip standing instead.
    const QString none = u"(no help here)"_s;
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
        EXPECT_TRUE(row->rect().contains(toggle->rect()));
        toggles << toggle->text(QAccessible::Name);
    }
    EXPECT_EQ(rows, (QStringList{u"Asking"_s, u"Done"_s}));
    EXPECT_EQ(toggles, (QStringList{u"Mark Complete"_s, u"Mark Incomplete"_s}));
    QAccessibleInterface *toggle = tree->child(0)->child(0);
    ASSERT_TRUE(toggle->actionInterface());
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(f.cachedCard(asking.id).resolvedCompleted());
    EXPECT_EQ(toggle->text(QAccessible::Name), u"Mark Incomplete"_s);

    // The card the keyboard is on is what the window reports as focused.
    list->setFocus();
    list->setCurrentIndex(column->cards().index(1));
    ASSERT_TRUE(eventually([&] { return list->hasFocus(); }));
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&window)->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(QAccessible::Name), u"Done"_s);
}
