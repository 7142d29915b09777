// The board canvas in the real application: a board from the board folder
// is listed in the sidebar, shows on the canvas when picked, and a card
// dropped on another column lands there in the board file. Each state is
// saved as a screenshot in the light and dark schemes.
#include "AppModel/Boards/ColumnDrop.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/BoardsSidebarList.h"
#include "AppUI/Boards/ColumnView.h"
#include "support/app/e2e/AppHarness.h"

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

class BoardCanvasEndToEnd : public test::AppHarness {};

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

} // namespace
} // namespace pellox
