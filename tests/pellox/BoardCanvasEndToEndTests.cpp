// The board canvas in the real application: a board from the board folder
// is listed in the sidebar, shows on the canvas when picked, and a card
// dropped on another column lands there in the board file. The drags are real
// pointer drags through the X server; each check reads the board file. Each
// state is saved as a screenshot in the light and dark schemes.
#include "AppModel/Boards/ColumnDrop.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/BoardDragAutoscroll.h"
#include "AppUI/Boards/CardChip.h"
#include "AppUI/Boards/NewCardSheet.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Banners.h"
#include "support/Printers.h"
#include "support/app/HeardEvents.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/BoardTurnsHarness.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// The application, or the application with card sessions on a loopback
// model, with a way to show a board on the canvas.
template <typename Harness>
class CanvasHarness : public Harness {
protected:
    // The application started on the board, shown on the canvas.
    BoardCanvasView *showBoard(const PersistedBoard &board)
    {
        // The base class depends on the template parameter, so its members are found only through
        // this->. The board must already be seeded, and start() comes first because the main
        // window and both widgets are looked up in the running application.
        this->start();
        QMainWindow &window = this->mainWindow();
        this->key(&window, Qt::Key_2, Qt::ControlModifier);
        // The template keyword is needed because waitForVisible is a member template of a
        // dependent base; without it the compiler reads the angle bracket as a less-than sign.
        auto *sidebar =
            this->template waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
        auto *canvas =
            this->template waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
        // Failure is reported as a null pointer, since the fatal gtest assertions can only stand
        // in functions that return void. Callers check the result with ASSERT_TRUE before they use
        // it.
        if (!sidebar || !canvas)
            return nullptr;
        // The row is waited for before the click: rowOf is negative while the board is not listed,
        // and a negative row gives no valid index and so no rectangle to click in.
        if (!this->waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }))
            return nullptr;
        BoardRowsView *rows = sidebar->list();
        this->click(rows->viewport(),
                    rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
        // The click returns before the canvas need have changed. The canvas counts as ready once
        // its empty state is gone and it has as many columns as the board, so that a caller can
        // look up a column by id straight away.
        const bool shown = this->waitFor([&] {
            return !canvas->showsEmptyState() && canvas->columns().size() == board.columns.size();
        });
        return shown ? canvas : nullptr;
    }
};

class BoardCanvasEndToEnd : public CanvasHarness<test::AppHarness> {};
class BoardCanvasTurnsEndToEnd : public CanvasHarness<test::BoardTurnsHarness> {};

// A board whose cards stand in its columns as `cards` says (one list per
// column); a title ending in "*" is a completed card, the star left off.
PersistedBoard boardOf(const QString &title, const QStringList &columns, const QList<QStringList> &cards)
{
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = title;
    board.createdAt = QDateTime::currentDateTimeUtc();
    board.updatedAt = board.createdAt;
    // A column's order is its place in the title list, counted from 0, so the columns read from
    // left to right as the caller wrote them.
    for (qsizetype i = 0; i < columns.size(); ++i)
        board.columns << Column{.id = QUuid::createUuid(), .title = columns.at(i), .order = i};
    // There may be fewer card lists than columns but not more, since at(c) on the columns has to
    // be in range. One list for three columns fills the first and leaves the other two empty.
    for (qsizetype c = 0; c < cards.size(); ++c) {
        for (qsizetype i = 0; i < cards.at(c).size(); ++i) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = cards.at(c).at(i);
            // completed is an optional flag. "Old chore*" becomes the title "Old chore" with the
            // flag set to true; "Fix the tap" ends with the flag reset, so an open card carries no
            // value at all instead of false.
            card.completed = card.title.endsWith(u'*');
            if (*card.completed)
                card.title.chop(1);
            else
                card.completed.reset();
            card.columnID = board.columns.at(c).id;
            // The order starts again at 0 in each column, so it ranks a card only among the cards
            // of its own column.
            card.order = i;
            card.updatedAt = QDateTime::currentDateTimeUtc();
            board.cards << card;
        }
    }
    return board;
}

// Screen points of a card's chip and of a column's header.
QPoint onCard(ColumnView *column, int row)
{
    // The row is that of the shown model, not the stored position. With a completed card hidden,
    // row 2 can be the fourth card of the column. The row has to be scrolled into sight, or the
    // point falls outside the list.
    CardListView *list = column->list();
    return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).center());
}

QPoint onHeader(ColumnView *column)
{
    // The header is found by its object name, so renaming that object breaks the column drags
    // here. The point is its middle in screen coordinates, which needs a column that is already
    // laid out.
    auto *header = column->findChild<QWidget *>(u"columnHeader"_s);
    return header->mapToGlobal(QPoint(header->width() / 2, header->height() / 2));
}

// What the X server shows of `widget` now.
QImage onScreen(const QWidget *widget)
{
    // Window 0 stands for the whole screen, so the corner has to be in global coordinates. The
    // picture is of what is displayed: a popup lying over the widget appears in it too.
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// Whether the chip of `row` shows the accent ring on screen: the middles of
// its top, left and right sides, a pixel in.
bool chipRinged(CardListView *list, int row)
{
    const QImage shown = onScreen(list->viewport());
    // The row's rectangle includes the gap below the chip. It is cut off so that the middle of the
    // rectangle is the middle of the chip itself. Rectangle and picture both start at the
    // viewport's corner, so the points are used in the picture unchanged, which holds at a display
    // scale of 1.
    const QRect chip = list->visualRect(list->model()->index(row, 0)).adjusted(0, 0, 0, -CardChipDelegate::kGap);
    const QColor accent = Kit::color(ColorRole::accent, list);
    for (const QPoint at : {QPoint(chip.center().x(), chip.top() + 1), QPoint(chip.left() + 1, chip.center().y()),
                            QPoint(chip.right() - 1, chip.center().y())}) {
        const QColor seen = shown.pixelColor(at);
        // The three channel differences are added up, and a sum of up to 48 still counts as the
        // accent. Being off by 10 in each channel gives 30 and passes; 20 in each gives 60 and
        // fails. One failing point is enough to say there is no ring.
        if (std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green())
                + std::abs(seen.blue() - accent.blue())
            > 48)
            return false;
    }
    return true;
}

// The rows of `list` that show the ring.
QList<int> ringedRows(CardListView *list)
{
    // Every row is looked at, not just the expected one. Comparing the result with a list of one
    // row therefore proves both that this card has the ring and that no other card has it.
    QList<int> rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (chipRinged(list, row))
            rows << row;
    return rows;
}

// What a screen reader hears of the focus: the name of the control that has
// it, then the name of what its window reports as focused inside it.
QStringList heardFocus()
{
    // With no focus the list is empty, so a comparison with two expected names fails cleanly
    // instead of reading through a null widget.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return {};
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(focus);
    QAccessibleInterface *deepest = QAccessible::queryAccessibleInterface(focus->window())->focusChild();
    return {control ? control->text(QAccessible::Name) : QString(), deepest ? deepest->text(QAccessible::Name) : QString()};
}

QStringList titlesIn(const PersistedBoard &board, const QUuid &column)
{
    // The titles come in the order cardsIn gives. The tests compare whole lists, so a card that is
    // missing, doubled or out of place fails the check just as a wrong title does.
    QStringList out;
    for (const Card &card : board.cardsIn(column))
        out << card.title;
    return out;
}

TEST_F(BoardCanvasEndToEnd, ASeededBoardShowsOnTheCanvasAndADroppedCardLandsInItsFile)
{
    // The first call supplies a board with its title; the columns, cards, folder and skill are
    // added to that value here, and the finished board is seeded again under the same id before
    // the application starts.
    PersistedBoard board = seedBoard(u"Release"_s);
    board.linkedDirectories = {projects().root()};
    board.skills = QStringList{u"deploy"_s};
    QList<QUuid> columns;
    const QStringList names{u"Todo"_s, u"Doing"_s, u"Done"_s};
    for (qsizetype i = 0; i < names.size(); ++i) {
        board.columns << Column{.id = QUuid::createUuid(), .title = names.at(i), .order = i};
        columns << board.columns.last().id;
    }
    const QStringList titles{u"Fix the login page"_s, u"Write the release notes"_s, u"Tidy the settings"_s};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        Card card;
        card.id = QUuid::createUuid();
        card.title = titles.at(i);
        card.columnID = columns.first();
        card.order = i;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        // Only the first card has labels, so the screenshots hold a chip with labels beside two
        // without.
        if (i == 0)
            card.labels = QStringList{u"bug"_s, u"ui"_s};
        board.cards << card;
    }
    seedBoard(board);
    start();
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_2, Qt::ControlModifier);
    auto *sidebar = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(sidebar);
    auto *canvas = waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }));
    BoardRowsView *rows = sidebar->list();
    click(rows->viewport(), rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
    ASSERT_TRUE(waitFor([&] { return !canvas->showsEmptyState() && canvas->columns().size() == columns.size(); }));
    ColumnView *first = canvas->column(columns.first());
    ColumnView *second = canvas->column(columns.at(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->cards().rowCount(), 3);
    screenshot(u"board"_s);

    // A card dropped on the second column.
    QMimeData mime;
    // This drop is made of events sent straight to the column, so the payload text alone says
    // which card is meant. The events keep only a pointer to the mime data, which therefore has to
    // outlive both of them.
    mime.setText(ColumnDrop::cardPayload(board.cards.first().id));
    // The point is in the second column's own coordinates, 12 pixels above its bottom edge,
    // because the events go directly to that widget and are not mapped on the way.
    const QPoint below(150, second->height() - 12);
    QDragEnterEvent enter(below, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &enter);
    QDropEvent drop(QPointF(below), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &drop);
    // sendEvent delivers at once, so whether the drop was accepted is settled here. The board file
    // is a separate matter and is waited for below.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(waitFor([&] {
        // The read gives no value when there is no board to be had from the file; the condition
        // then counts as not yet met and is tried again until the wait runs out.
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && titlesIn(*disk, columns.at(1)) == QStringList{titles.first()};
    }));
    EXPECT_EQ(second->cards().rowCount(), 1);
    EXPECT_EQ(first->cards().rowCount(), 2);
    screenshot(u"card-moved"_s);
}

TEST_F(BoardCanvasEndToEnd, ARealDragReordersPastAHiddenCardAndAColumnHeaderTakesAnotherColumnsPlace)
{
    PersistedBoard board = boardOf(u"Kitchen"_s, {u"Todo"_s, u"Doing"_s, u"Done"_s},
                                   {{u"Paint the shelf"_s, u"Old chore*"_s, u"Fix the tap"_s, u"Oil the hinges"_s}});
    // Hiding completed cards makes shown rows and stored places differ. Shown are Paint the shelf,
    // Fix the tap, Oil the hinges as rows 0 to 2; stored, the last of them is at place 3, behind
    // the hidden Old chore. A move that mixed up the two counts would land wrongly.
    board.columns[0].hideCompleted = true;
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    ColumnView *todo = canvas->column(board.columns[0].id);
    ASSERT_EQ(todo->cards().rowCount(), 3);
    screenshot(u"hiding-completed"_s);

    // "Oil the hinges" (shown third, stored fourth) dropped on the first card.
    ASSERT_TRUE(pointerDrag({onCard(todo, 2), onCard(todo, 0)}));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && titlesIn(*disk, board.columns[0].id).first() == u"Oil the hinges"_s;
    })) << titlesIn(*boardOnDisk(board.id), board.columns[0].id).join(u", "_s).toStdString();
    // The wait above looks only at the first title; this compares the whole column. The hidden
    // card has to keep its place between Paint the shelf and Fix the tap, although the drag never
    // showed it.
    EXPECT_EQ(titlesIn(*boardOnDisk(board.id), board.columns[0].id),
              (QStringList{u"Oil the hinges"_s, u"Paint the shelf"_s, u"Old chore"_s, u"Fix the tap"_s}));

    // The "Done" header dropped on the "Todo" header: Done first.
    ASSERT_TRUE(pointerDrag({onHeader(canvas->column(board.columns[2].id)), onHeader(todo)}));
    // The local board is not changed by the drag, so index 2 still means the "Done" column as
    // seeded. orderedColumns gives the columns of the file by their present place.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && orderedColumns(*disk).first().id == board.columns[2].id;
    }));
    QStringList order;
    for (const Column &column : orderedColumns(*boardOnDisk(board.id)))
        order << column.title;
    EXPECT_EQ(order, (QStringList{u"Done"_s, u"Todo"_s, u"Doing"_s}));
    EXPECT_EQ(canvas->columns().first()->columnID(), board.columns[2].id);
    screenshot(u"column-reordered"_s);
}

TEST_F(BoardCanvasEndToEnd, ACardHeldAtTheRightEdgeScrollsTheBoardAndStopsAfterTheLastEntry)
{
    QStringList columns;
    for (int i = 1; i <= 9; ++i)
        columns << u"Stage %1"_s.arg(i);
    const PersistedBoard board = boardOf(u"Pipeline"_s, columns, {{u"Travel light"_s}});
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    QScrollBar *bar = canvas->scroller()->horizontalScrollBar();
    // The scroll range appears only once the nine columns are laid out. The autoscroll must also
    // be attached to this very bar, since the samples below compare its timer with this bar's
    // value.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && canvas->autoscroll().clipView() == bar; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(canvas->autoscroll().timer().isActive());

    // Sampled while the pointer reaches the edge and is held still there: the
    // board scrolls, then the ticks stop 0.5 s after the last entry into a
    // drop target, although the button is still down.
    struct Sample {
        int value;
        bool ticking;
    };
    QList<Sample> samples;
    // The readings are taken from the event loop while the drag below is under way. The sampler is
    // declared after the list it fills, so it is destroyed first and cannot write into a list that
    // is gone.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        samples << Sample{bar->value(), canvas->autoscroll().timer().isActive()};
    });
    // A reading every 50 ms gives up to twenty a second, so the half second in which the ticks run
    // on covers about ten of them.
    sampler.start(50);
    QWidget *viewport = canvas->scroller()->viewport();
    const QPoint edge = viewport->mapToGlobal(QPoint(viewport->width() - 12, viewport->height() / 2));
    ColumnView *first = canvas->columns().first();
    // Into the column under the edge just past its left side, then straight
    // to the edge: the entry comes right before the edge is reached, however
    // slowly the pointer travelled there.
    ColumnView *underEdge = nullptr;
    // The edge point is turned into each column's own coordinates to find the column that contains
    // it. If it fell between two columns none would match, which the assertion after the loop
    // catches.
    for (ColumnView *column : canvas->columns())
        if (column->rect().contains(column->mapFromGlobal(edge)))
            underEdge = column;
    ASSERT_TRUE(underEdge);
    // The entry point is 4 pixels inside that column's left side, at the same height as the edge
    // point, so the last stretch of the drag is level and stays inside one column.
    const QPoint entry(underEdge->mapToGlobal(QPoint(4, 0)).x(), edge.y());
    ASSERT_TRUE(pointerDrag({onCard(first, 0), entry, edge}, std::chrono::milliseconds(2000), true));
    // Sampling ends before the list is examined, so events handled later cannot add readings taken
    // after the drop.
    sampler.stop();

    qsizetype firstScrolled = -1;
    for (qsizetype i = 0; i < samples.size() && firstScrolled < 0; ++i)
        if (samples.at(i).value > 0)
            firstScrolled = i;
    ASSERT_GE(firstScrolled, 0) << "the board never scrolled";
    // The search starts at the first scrolled reading. The timer is idle before the card reaches
    // the edge as well, and a search from the beginning would take that idle time for the stop.
    qsizetype stopped = -1;
    for (qsizetype i = firstScrolled; i < samples.size() && stopped < 0; ++i)
        if (!samples.at(i).ticking)
            stopped = i;
    ASSERT_GE(stopped, 0) << "the ticks never stopped while the card was held";
    // Once stopped, nothing scrolls until the drop.
    for (qsizetype i = stopped; i + 3 < samples.size(); ++i)
        EXPECT_EQ(samples.at(i).value, samples.at(stopped).value) << "sample " << i;
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(canvas->autoscroll().timer().isActive());
    screenshot(u"autoscrolled"_s);
}

TEST_F(BoardCanvasEndToEnd, ABoardRowDraggedToTheTopOfTheSidebarComesFirst)
{
    const PersistedBoard first = boardOf(u"Garden"_s, {u"Todo"_s}, {});
    const PersistedBoard second = boardOf(u"House"_s, {u"Todo"_s}, {});
    const PersistedBoard third = boardOf(u"Office"_s, {u"Todo"_s}, {});
    qint64 rank = 0;
    // The loop works on copies, so only the seeded boards get the ranks 0, 1 and 2; the three
    // constants are used afterwards just for their ids.
    for (PersistedBoard board : {first, second, third}) {
        board.order = rank++;
        seedBoard(board);
    }
    start();
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_2, Qt::ControlModifier);
    auto *sidebar = waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(waitFor([&] { return sidebar->model().rowCount() == 3; }));
    BoardRowsView *rows = sidebar->list();
    const auto titles = [&] {
        QStringList out;
        for (const PersistedBoard &board : BoardsViewModel::shared().boards())
            out << board.title;
        return out;
    };
    // The expected order is worked out from what the application shows, not from the seeding. If
    // it shows Garden, House, Office, the last row moved to the top gives Office, Garden, House.
    const QStringList before = titles();
    const QRect top = rows->visualRect(sidebar->model().index(0));
    const QRect last = rows->visualRect(sidebar->model().index(2));
    // The drop point is 3 pixels below the first row's top edge, well above its middle, so that
    // the drop means the place before that row and not the one after it.
    ASSERT_TRUE(pointerDrag({rows->viewport()->mapToGlobal(last.center()),
                             rows->viewport()->mapToGlobal(QPoint(top.center().x(), top.top() + 3))}));
    const QStringList expected{before.at(2), before.at(0), before.at(1)};
    ASSERT_TRUE(waitFor([&] { return titles() == expected; })) << titles().join(u", "_s).toStdString();
    // Stored: a fresh read of the board files gives the same order.
    ASSERT_TRUE(waitFor([&] {
        // Pairs are compared by rank first and by title only when two ranks are equal. Sorting
        // them rebuilds the order from the files alone, without the view model that the earlier
        // check read.
        QList<std::pair<qint64, QString>> stored;
        for (const PersistedBoard &board : {first, second, third}) {
            const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
            if (!disk)
                return false;
            stored.append({disk->resolvedOrder(), disk->title});
        }
        std::sort(stored.begin(), stored.end());
        QStringList order;
        for (const auto &[storedRank, title] : stored)
            order << title;
        return order == expected;
    }));
    screenshot(u"board-row-moved"_s);
}

TEST_F(BoardCanvasEndToEnd, CtrlShiftNOpensTheNewCardSheetOnTheShownBoard)
{
    const PersistedBoard board = boardOf(u"Errands"_s, {u"Later"_s, u"Now"_s}, {});
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    QMainWindow &window = mainWindow();
    key(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    auto *sheet = waitForVisible<NewCardSheet>(u"NewCardSheet"_s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->model().boardID(), board.id);
    // Nothing was chosen in the sheet, so this checks the preset: the board's first column,
    // "Later". The card is expected in that column below.
    EXPECT_EQ(find<QComboBox>(u"newCardColumn"_s, sheet)->currentText(), u"Later"_s);
    type(find<QLineEdit>(u"newCardTitle"_s, sheet), u"Post the parcel"_s);
    screenshot(u"new-card-sheet"_s, sheet);
    key(sheet, Qt::Key_Return);
    // The sheet has to be gone, not just hidden, before the file is read: find returns a sheet for
    // as long as it exists.
    ASSERT_TRUE(waitFor([&] { return !find<NewCardSheet>(u"NewCardSheet"_s); }));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && titlesIn(*disk, board.columns[0].id) == QStringList{u"Post the parcel"_s};
    }));
    auto *notice = waitForVisible<NoticeBanner>(u"NoticeBanner"_s, std::chrono::seconds(5), &window);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(), u"Created card"_s);
    EXPECT_EQ(canvas->column(board.columns[0].id)->cards().rowCount(), 1);
    screenshot(u"card-created"_s);
}

TEST_F(BoardCanvasEndToEnd, AColumnsCardsAreWalkedOpenedAndGivenTheirMenuFromTheKeyboard)
{
    const PersistedBoard board = boardOf(u"Garden"_s, {u"Todo"_s, u"Doing"_s},
                                         {{u"Dig the bed"_s, u"Sow the beans"_s, u"Water the roses"_s}, {u"Mow the lawn"_s}});
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    QMainWindow &window = mainWindow();
    const QUuid todo = board.columns[0].id;
    CardListView *list = canvas->column(todo)->list();
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 3; }));
    // A row can be used as a place in the seeded column because no card of this board is hidden
    // and this test moves none. Completing a card later on leaves the rows as they are.
    const auto cardID = [&](int row) { return board.cardsIn(todo).at(row).id; };
    const auto sheetOpenOn = [&](int row) {
        auto *sheet = waitForVisible<CardDetailView>(u"CardDetailView"_s);
        return sheet && canvas->openCard() && canvas->openCard()->id == cardID(row);
    };
    const auto closeSheet = [&] {
        key(find<CardDetailView>(u"CardDetailView"_s), Qt::Key_Escape);
        // All three conditions matter. The keys that follow go to whichever widget has the focus,
        // so they would reach the wrong one if the sheet were still closing or the main window
        // were not yet active again.
        return waitFor([&] {
            auto *sheet = find<CardDetailView>(u"CardDetailView"_s);
            return (!sheet || !sheet->isVisible()) && QApplication::activeWindow() == &window && list->hasFocus();
        });
    };

    // A click opens the card and leaves the list focused without a ring.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // The click is a quarter of the chip's width to the right of its middle. On a chip 240 pixels
    // wide that is 60 pixels over, still 60 from the right side.
    click(list->viewport(), first.center() + QPoint(first.width() / 4, 0));
    ASSERT_TRUE(sheetOpenOn(0));
    ASSERT_TRUE(closeSheet());
    EXPECT_EQ(ringedRows(list), QList<int>{});

    // Tab brings the keyboard back: the ring on the current card, read as the list's focused item.
    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    // The focus has to leave the list first, so that tabTo brings it back by keyboard. The earlier
    // focus came with a click, which shows no ring.
    ASSERT_TRUE(waitFor([&] { return !list->hasFocus(); }));
    ASSERT_TRUE(test::tabTo(list));
    EXPECT_TRUE(waitFor([&] { return ringedRows(list) == QList<int>{0}; })) << "rings: " << ringedRows(list).size();
    EXPECT_EQ(heardFocus(), (QStringList{u"Cards in Todo"_s, u"Dig the bed"_s}));

    // Down and Up move the ring and what is read.
    for (const auto &[pressed, row] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_Down, 2},
                                       std::pair{Qt::Key_Down, 2}, std::pair{Qt::Key_Up, 1}, std::pair{Qt::Key_Down, 2}}) {
        // The key goes to the focused widget, not to the list by name, so a focus that wandered
        // off shows up as a failure. The rows run 1, 2, 2, 1, 2: the third Down is pressed on the
        // last card and must stay there. The walk ends on row 2, the card opened next.
        QTest::keyClick(QApplication::focusWidget(), pressed);
        EXPECT_TRUE(waitFor([&] { return ringedRows(list) == QList<int>{row}; }))
            << "row " << row << ", rings: " << ringedRows(list).size();
        EXPECT_EQ(heardFocus(), (QStringList{u"Cards in Todo"_s, board.cardsIn(todo).at(row).title}));
    }
    screenshot(u"card-list-ringed"_s, canvas);

    // Return and Space open the current card.
    for (const Qt::Key opening : {Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(QApplication::focusWidget(), opening);
        ASSERT_TRUE(sheetOpenOn(2)) << "key " << opening;
        ASSERT_TRUE(closeSheet());
    }

    // The Menu key and Shift+F10, as the display delivers them, open the
    // current card's menu at that card; its entry acts on that card.
    for (const auto &[keys, row] : {std::pair{u"Menu"_s, 1}, std::pair{u"shift+F10"_s, 0}}) {
        // The current card is row 2 at first, so one Up leads to row 1 for the Menu key and
        // another to row 0 for Shift+F10.
        while (list->currentIndex().row() > row)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        ASSERT_TRUE(waitFor([&] { return ringedRows(list) == QList<int>{row}; }));
        ASSERT_TRUE(test::pressOnDisplay(keys));
        QMenu *menu = nullptr;
        ASSERT_TRUE(waitFor([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        })) << keys.toStdString() << " opened no menu";
        // The list gives the card's rectangle in its viewport's coordinates, while a menu's
        // position is on the screen. The corner is mapped and the size kept so that the two can be
        // compared.
        const QRect chip(list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).topLeft()),
                         list->visualRect(list->model()->index(row, 0)).size());
        EXPECT_TRUE(chip.contains(menu->pos())) << keys.toStdString() << ": the menu at " << menu->pos().x() << ","
                                                << menu->pos().y() << " is not at the card";
        QAction *complete = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == u"Mark Complete"_s)
                complete = action;
        ASSERT_TRUE(complete);
        if (row == 1) {
            // The menu is a window of its own: as the screen shows both.
            const QRect area = window.frameGeometry().united(menu->geometry());
            // The folder carries this test's name, written out by hand, so it has to change when
            // the test is renamed. Saving creates no folders: it must exist by now, or the check
            // on save fails.
            const QString path = QCoreApplication::applicationDirPath()
                                 + u"/../screenshots/BoardCanvasEndToEnd.AColumnsCardsAreWalkedOpenedAndGivenTheirMenuFromTheKeyboard/card-menu.png"_s;
            EXPECT_TRUE(window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path));
        }
        menu->setActiveAction(complete);
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] {
            const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
            if (!disk)
                return false;
            for (const Card &card : disk->cards)
                if (card.id == cardID(row))
                    return card.resolvedCompleted();
            return false;
        })) << keys.toStdString() << ": the card of row " << row << " was not completed";
        // The focus must be back on the list before the next round, whose Up keys go to the
        // focused widget.
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window && list->hasFocus(); }));
    }
}

// The drag's keyboard equivalent: Ctrl+Shift with an arrow, as the display
// delivers it, moves the focused card to the end of the column beside or
// within its own column. The board file shows each move, the keyboard and
// its ring stay on the card, and a screen reader is told where it went.
TEST_F(BoardCanvasEndToEnd, CtrlShiftArrowsMoveTheFocusedCardAndTheKeyboardGoesWithIt)
{
    const PersistedBoard board = boardOf(u"Garden"_s, {u"Todo"_s, u"Doing"_s},
                                         {{u"Dig the bed"_s, u"Sow the beans"_s, u"Water the roses"_s}, {u"Mow the lawn"_s}});
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    QMainWindow &window = mainWindow();
    const QUuid todo = board.columns[0].id;
    const QUuid doing = board.columns[1].id;
    CardListView *todoList = canvas->column(todo)->list();
    ASSERT_TRUE(waitFor([&] { return todoList->model()->rowCount() == 3; }));
    ASSERT_TRUE(test::tabTo(todoList));
    ASSERT_TRUE(waitFor([&] { return ringedRows(todoList) == QList<int>{0}; }));
    // Listening starts before the first move and only to changed descriptions, the event by which
    // a card's new place is announced.
    test::HeardEvents told({QAccessible::DescriptionChanged});
    ASSERT_TRUE(told.listening()) << "the application's accessibility did not come on";
    const auto toldLines = [&] {
        QStringList lines;
        for (const test::HeardEvents::Heard &heard : told.heard())
            lines << heard.name + u": "_s + heard.description;
        return lines;
    };

    struct Step {
        QString keys;
        QStringList todo, doing; // the columns' cards in the board file, in order
        QUuid column;            // where the keyboard is then
        int row;
        QString place;           // the card's description there
    };
    const QString dig = u"Dig the bed"_s, sow = u"Sow the beans"_s, water = u"Water the roses"_s, mow = u"Mow the lawn"_s;
    // One card, "Dig the bed", makes all the moves, each from where the last one left it. A change
    // of column puts it at the end: Right into a column holding "Mow the lawn" gives row 1. Rows
    // count from 0 and the spoken place from 1, so row 1 of three reads "2 of 3".
    const QList<Step> steps{
        {u"ctrl+shift+Down"_s, {sow, dig, water}, {mow}, todo, 1, u"Todo, 2 of 3"_s},
        {u"ctrl+shift+Down"_s, {sow, water, dig}, {mow}, todo, 2, u"Todo, 3 of 3"_s},
        {u"ctrl+shift+Right"_s, {sow, water}, {mow, dig}, doing, 1, u"Doing, 2 of 2"_s},
        {u"ctrl+shift+Up"_s, {sow, water}, {dig, mow}, doing, 0, u"Doing, 1 of 2"_s},
        {u"ctrl+shift+Left"_s, {sow, water, dig}, {mow}, todo, 2, u"Todo, 3 of 3"_s},
        {u"ctrl+shift+Up"_s, {sow, dig, water}, {mow}, todo, 1, u"Todo, 2 of 3"_s},
    };
    for (const Step &step : steps) {
        const std::string at = step.keys.toStdString() + " to " + step.place.toStdString();
        told.clear();
        ASSERT_TRUE(test::pressOnDisplay(step.keys)) << at;
        EXPECT_TRUE(waitFor([&] {
            const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
            return disk && titlesIn(*disk, todo) == step.todo && titlesIn(*disk, doing) == step.doing;
        })) << at << ": the board file shows " << titlesIn(*boardOnDisk(board.id), todo).join(u", "_s).toStdString()
            << " | " << titlesIn(*boardOnDisk(board.id), doing).join(u", "_s).toStdString();
        CardListView *list = canvas->column(step.column)->list();
        // Focus, current row and ring are asked for together in one wait, because they may settle
        // one after another. After a sideways move the list is that of the new column, so the
        // focus must have changed widgets.
        EXPECT_TRUE(waitFor([&] {
            return QApplication::focusWidget() == list && list->currentIndex().row() == step.row
                   && ringedRows(list) == QList<int>{step.row};
        })) << at << ": the keyboard is not on the card in its new place (ringed rows: " << ringedRows(list).size()
            << ")";
        EXPECT_EQ(heardFocus(), (QStringList{u"Cards in "_s + canvas->column(step.column)->presenter().column().title,
                                             dig}))
            << at;
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&window)->focusChild();
        ASSERT_TRUE(focused) << at;
        EXPECT_EQ(focused->text(QAccessible::Description), step.place) << at;
        EXPECT_TRUE(waitFor([&] { return toldLines().contains(dig + u": "_s + step.place); }))
            << at << ": told " << toldLines().join(u" | "_s).toStdString();
        if (step.column == doing && step.row == 1)
            screenshot(u"moved-to-doing"_s, canvas);
    }
}

// Six columns do not fit a 1,000-pixel window: whichever control of the
// canvas Tab or Shift+Tab reaches is scrolled into sight first.
TEST_F(BoardCanvasEndToEnd, EveryControlTabReachesOnTheCanvasIsScrolledIntoView)
{
    QStringList columns;
    QList<QStringList> cards;
    for (int i = 1; i <= 6; ++i) {
        columns << u"Stage %1"_s.arg(i);
        cards << QStringList{u"Card %1"_s.arg(i)};
    }
    const PersistedBoard board = boardOf(u"Pipeline"_s, columns, cards);
    seedBoard(board);
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    QMainWindow &window = mainWindow();
    window.resize(1000, 720);
    QScrollArea *scroller = canvas->scroller();
    QWidget *viewport = scroller->viewport();
    // The window system may apply the new size later, so it is waited for. A scroll range above 0
    // then proves that the columns do not fit, without which the test would show nothing.
    ASSERT_TRUE(waitFor([&] { return window.width() == 1000 && scroller->horizontalScrollBar()->maximum() > 0; }));

    for (const bool backwards : {false, true}) {
        // Each direction has its own record of visited widgets. A pass has to begin outside the
        // canvas, or the names would start in the middle of a column and not match the expected
        // order.
        QSet<QWidget *> seen;
        QStringList onCanvas;
        // A pass normally ends when the focus comes round to a widget it has already visited. The
        // limit of 200 presses only keeps a focus chain that never repeats from running on.
        for (int press = 0; press < 200; ++press) {
            QWidget *before = QApplication::focusWidget();
            ASSERT_TRUE(test::pressOnDisplay(backwards ? u"shift+Tab"_s : u"Tab"_s));
            QWidget *focus = nullptr;
            // The key arrives through the display and not at once. Waiting for a focus other than
            // the one before the press keeps a slow key from being counted as a widget visited
            // twice.
            ASSERT_TRUE(waitFor([&] { return (focus = QApplication::focusWidget()) && focus != before; }));
            if (seen.contains(focus))
                break;
            seen.insert(focus);
            // Controls outside the canvas, such as those of the sidebar, count towards the full
            // circle but are neither named nor measured. Passing this test also means the viewport
            // is an ancestor, which mapTo below requires.
            if (!scroller->widget()->isAncestorOf(focus))
                continue;
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            QString name = QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name);
            if (name.isEmpty())
                name = focus->objectName();
            // The nearest column above the control is added to its name, giving "Cards in Stage 2
            // of Stage 2". This shows that the control really sits in the column it names. The
            // add-column button has no column above it and keeps its plain name.
            for (QWidget *up = focus->parentWidget(); up; up = up->parentWidget())
                if (auto *column = qobject_cast<ColumnView *>(up)) {
                    name += u" of "_s + column->presenter().column().title;
                    break;
                }
            onCanvas << name;
            // The whole rectangle must lie in the viewport, so a control that is cut off at one
            // side fails too.
            const QRect shown(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
            EXPECT_TRUE(viewport->rect().contains(shown))
                << name.toStdString() << (backwards ? " (Shift+Tab)" : " (Tab)") << " at " << shown.x() << ","
                << shown.y() << " " << shown.width() << "x" << shown.height() << ", outside the "
                << viewport->width() << "x" << viewport->height() << " viewport";
            // Nine controls are three columns' worth. Forwards that is the card list of Stage 3;
            // backwards, where the add-column button comes first, it is the add button of Stage 4.
            if (onCanvas.size() == 9)
                screenshot(backwards ? u"tab-backwards"_s : u"tab-forwards"_s);
        }
        // In reading order: each column's filter toggle, add button and card
        // list, left to right, then the add-column tile's button.
        QStringList expected;
        for (const QString &column : columns)
            expected << u"Filter cards in "_s + column + u" of "_s + column << u"Add a card in "_s + column + u" of "_s + column
                     << u"Cards in "_s + column + u" of "_s + column;
        expected << u"Add column"_s;
        if (backwards)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(onCanvas, expected) << (backwards ? "Shift+Tab" : "Tab");
    }
}

TEST_F(BoardCanvasTurnsEndToEnd, ACardDraggedToAnotherColumnLandsThereAndStartsThatColumnsAction)
{
    const QString folder = projects().path(u"site"_s);
    // The folder is both the board's linked directory and the card's target, so it is made on disk
    // before the board that names it is seeded.
    ASSERT_TRUE(QDir().mkpath(folder));
    PersistedBoard board = boardOf(u"Website"_s, {u"Todo"_s, u"Review"_s}, {{u"Tidy the footer"_s}});
    board.linkedDirectories = {folder};
    board.cards[0].targetDirectory = folder;
    board.columns[1].action = ColumnAction::make(u"Review the change"_s, ColumnAction::Scope::perCard, std::nullopt,
                                                 ColumnAction::Trigger::onEntry);
    seedBoard(board);
    // The review's reply comes slowly, so the running card can be seen.
    model.setHandler([](const test::RecordedRequest &request) {
        // Only a request that offers tools and has the column's prompt as a line of a user message
        // gets the review. Any other is answered with error 400, so an unexpected request cannot
        // pass for the turn under test.
        const QJsonObject body = test::bodyOf(request);
        if (body.contains(u"tools"_s) && test::userMessageHasLine(body, u"Review the change"_s))
            return test::ScriptedReply{.text = u"Looks good."_s, .cost = 0.01}.paced(u"call_0"_s, 400);
        return test::ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
    });
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    // The sessions are pointed at the loopback model before the drag, because the drop itself
    // starts a turn.
    sessionsOnLoopback();
    ColumnView *todo = canvas->column(board.columns[0].id);
    ColumnView *review = canvas->column(board.columns[1].id);
    QWidget *reviewList = review->list()->viewport();
    const QPoint into = reviewList->mapToGlobal(QPoint(reviewList->width() / 2, 30));
    ASSERT_TRUE(pointerDrag({onCard(todo, 0), into}));

    BoardsViewModel &boards = BoardsViewModel::shared();
    const QUuid cardID = board.cards[0].id;
    // The number of cards is checked before the first is read, since an empty list has no element
    // 0.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->cards.size() == 1 && disk->cards[0].columnID == board.columns[1].id;
    })) << activity(boards, cardID);
    const Card moved = boardOnDisk(board.id)->cards[0];
    ASSERT_FALSE(moved.events.isEmpty());
    bool movedEvent = false;
    // The whole event list is searched because other events may stand beside the move, and their
    // order is not part of this check.
    for (const CardEvent &event : moved.events)
        movedEvent = movedEvent || event.kind == u"moved"_s;
    EXPECT_TRUE(movedEvent) << activity(boards, cardID);
    EXPECT_EQ(review->cards().rowCount(), 1);
    EXPECT_EQ(todo->cards().rowCount(), 0);

    // The column's action runs a turn in the card's own session.
    ASSERT_TRUE(waitFor([&] { return boards.isCardRunning(cardID); }, std::chrono::seconds(30)))
        << activity(boards, cardID);
    screenshot(u"card-session-running"_s);
    // A session id and a cost must both be in the file. Waiting for the stored cost keeps the
    // check below from reading the card while its turn is still under way.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->cards[0].sessionID && disk->cards[0].costUSD;
    }, std::chrono::seconds(60))) << activity(boards, cardID);
    bool ranTurn = false;
    const Card reviewed = boardOnDisk(board.id)->cards[0];
    // Only the beginning of the detail is compared, so the text after "Ran a turn" may vary.
    for (const CardEvent &event : reviewed.events)
        ranTurn = ranTurn || event.detail.startsWith(u"Ran a turn"_s);
    EXPECT_TRUE(ranTurn) << activity(boards, cardID);
    screenshot(u"card-turn-ended"_s);
}

} // namespace
} // namespace pellox
