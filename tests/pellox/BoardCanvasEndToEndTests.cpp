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
#include "AppUI/Boards/NewCardSheet.h"
#include "AppUI/Sidebar/Banners.h"
#include "support/app/e2e/BoardTurnsHarness.h"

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
        this->start();
        QMainWindow &window = this->mainWindow();
        this->key(&window, Qt::Key_2, Qt::ControlModifier);
        auto *sidebar =
            this->template waitForVisible<BoardsSidebarList>(u"BoardsSidebarList"_s, std::chrono::seconds(5), &window);
        auto *canvas =
            this->template waitForVisible<BoardCanvasView>(u"BoardCanvasView"_s, std::chrono::seconds(5), &window);
        if (!sidebar || !canvas)
            return nullptr;
        if (!this->waitFor([&] { return sidebar->model().rowOf(board.id) >= 0; }))
            return nullptr;
        BoardRowsView *rows = sidebar->list();
        this->click(rows->viewport(),
                    rows->visualRect(sidebar->model().index(sidebar->model().rowOf(board.id))).center());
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
    for (qsizetype i = 0; i < columns.size(); ++i)
        board.columns << Column{.id = QUuid::createUuid(), .title = columns.at(i), .order = i};
    for (qsizetype c = 0; c < cards.size(); ++c) {
        for (qsizetype i = 0; i < cards.at(c).size(); ++i) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = cards.at(c).at(i);
            card.completed = card.title.endsWith(u'*');
            if (*card.completed)
                card.title.chop(1);
            else
                card.completed.reset();
            card.columnID = board.columns.at(c).id;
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
    CardListView *list = column->list();
    return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).center());
}

QPoint onHeader(ColumnView *column)
{
    auto *header = column->findChild<QWidget *>(u"columnHeader"_s);
    return header->mapToGlobal(QPoint(header->width() / 2, header->height() / 2));
}

QStringList titlesIn(const PersistedBoard &board, const QUuid &column)
{
    QStringList out;
    for (const Card &card : board.cardsIn(column))
        out << card.title;
    return out;
}

TEST_F(BoardCanvasEndToEnd, ASeededBoardShowsOnTheCanvasAndADroppedCardLandsInItsFile)
{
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
    mime.setText(ColumnDrop::cardPayload(board.cards.first().id));
    const QPoint below(150, second->height() - 12);
    QDragEnterEvent enter(below, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &enter);
    QDropEvent drop(QPointF(below), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(waitFor([&] {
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
    EXPECT_EQ(titlesIn(*boardOnDisk(board.id), board.columns[0].id),
              (QStringList{u"Oil the hinges"_s, u"Paint the shelf"_s, u"Old chore"_s, u"Fix the tap"_s}));

    // The "Done" header dropped on the "Todo" header: Done first.
    ASSERT_TRUE(pointerDrag({onHeader(canvas->column(board.columns[2].id)), onHeader(todo)}));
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
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        samples << Sample{bar->value(), canvas->autoscroll().timer().isActive()};
    });
    sampler.start(50);
    QWidget *viewport = canvas->scroller()->viewport();
    const QPoint edge = viewport->mapToGlobal(QPoint(viewport->width() - 12, viewport->height() / 2));
    ColumnView *first = canvas->columns().first();
    // Into the column under the edge just past its left side, then straight
    // to the edge: the entry comes right before the edge is reached, however
    // slowly the pointer travelled there.
    ColumnView *underEdge = nullptr;
    for (ColumnView *column : canvas->columns())
        if (column->rect().contains(column->mapFromGlobal(edge)))
            underEdge = column;
    ASSERT_TRUE(underEdge);
    const QPoint entry(underEdge->mapToGlobal(QPoint(4, 0)).x(), edge.y());
    ASSERT_TRUE(pointerDrag({onCard(first, 0), entry, edge}, std::chrono::milliseconds(2000), true));
    sampler.stop();

    qsizetype firstScrolled = -1;
    for (qsizetype i = 0; i < samples.size() && firstScrolled < 0; ++i)
        if (samples.at(i).value > 0)
            firstScrolled = i;
    ASSERT_GE(firstScrolled, 0) << "the board never scrolled";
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
    const QStringList before = titles();
    const QRect top = rows->visualRect(sidebar->model().index(0));
    const QRect last = rows->visualRect(sidebar->model().index(2));
    ASSERT_TRUE(pointerDrag({rows->viewport()->mapToGlobal(last.center()),
                             rows->viewport()->mapToGlobal(QPoint(top.center().x(), top.top() + 3))}));
    const QStringList expected{before.at(2), before.at(0), before.at(1)};
    ASSERT_TRUE(waitFor([&] { return titles() == expected; })) << titles().join(u", "_s).toStdString();
    // Stored: a fresh read of the board files gives the same order.
    ASSERT_TRUE(waitFor([&] {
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
    EXPECT_EQ(find<QComboBox>(u"newCardColumn"_s, sheet)->currentText(), u"Later"_s);
    type(find<QLineEdit>(u"newCardTitle"_s, sheet), u"Post the parcel"_s);
    screenshot(u"new-card-sheet"_s, sheet);
    key(sheet, Qt::Key_Return);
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

TEST_F(BoardCanvasTurnsEndToEnd, ACardDraggedToAnotherColumnLandsThereAndStartsThatColumnsAction)
{
    const QString folder = projects().path(u"site"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    PersistedBoard board = boardOf(u"Website"_s, {u"Todo"_s, u"Review"_s}, {{u"Tidy the footer"_s}});
    board.linkedDirectories = {folder};
    board.cards[0].targetDirectory = folder;
    board.columns[1].action = ColumnAction::make(u"Review the change"_s, ColumnAction::Scope::perCard, std::nullopt,
                                                 ColumnAction::Trigger::onEntry);
    seedBoard(board);
    // The review's reply comes slowly, so the running card can be seen.
    model.setHandler([](const test::RecordedRequest &request) {
        const QJsonObject body = test::bodyOf(request);
        if (body.contains(u"tools"_s) && test::userMessageHasLine(body, u"Review the change"_s))
            return test::ScriptedReply{.text = u"Looks good."_s, .cost = 0.01}.paced(u"call_0"_s, 400);
        return test::ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
    });
    BoardCanvasView *canvas = showBoard(board);
    ASSERT_TRUE(canvas);
    sessionsOnLoopback();
    ColumnView *todo = canvas->column(board.columns[0].id);
    ColumnView *review = canvas->column(board.columns[1].id);
    QWidget *reviewList = review->list()->viewport();
    const QPoint into = reviewList->mapToGlobal(QPoint(reviewList->width() / 2, 30));
    ASSERT_TRUE(pointerDrag({onCard(todo, 0), into}));

    BoardsViewModel &boards = BoardsViewModel::shared();
    const QUuid cardID = board.cards[0].id;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->cards.size() == 1 && disk->cards[0].columnID == board.columns[1].id;
    })) << activity(boards, cardID);
    const Card moved = boardOnDisk(board.id)->cards[0];
    ASSERT_FALSE(moved.events.isEmpty());
    bool movedEvent = false;
    for (const CardEvent &event : moved.events)
        movedEvent = movedEvent || event.kind == u"moved"_s;
    EXPECT_TRUE(movedEvent) << activity(boards, cardID);
    EXPECT_EQ(review->cards().rowCount(), 1);
    EXPECT_EQ(todo->cards().rowCount(), 0);

    // The column's action runs a turn in the card's own session.
    ASSERT_TRUE(waitFor([&] { return boards.isCardRunning(cardID); }, std::chrono::seconds(30)))
        << activity(boards, cardID);
    screenshot(u"card-session-running"_s);
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> disk = boardOnDisk(board.id);
        return disk && disk->cards[0].sessionID && disk->cards[0].costUSD;
    }, std::chrono::seconds(60))) << activity(boards, cardID);
    bool ranTurn = false;
    const Card reviewed = boardOnDisk(board.id)->cards[0];
    for (const CardEvent &event : reviewed.events)
        ranTurn = ranTurn || event.detail.startsWith(u"Ran a turn"_s);
    EXPECT_TRUE(ranTurn) << activity(boards, cardID);
    screenshot(u"card-turn-ended"_s);
}

} // namespace
} // namespace pellox
