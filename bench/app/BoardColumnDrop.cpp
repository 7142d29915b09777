// The board canvas over a 2,000-card board (two columns of 1,000): a card
// dropped into the other 1,000-card column, from the drop event to the end of
// the next paint of that column's list, and that column scrolled a page per
// frame; beside a bare QListView over a QStringListModel of 1,000 rows of the
// same size, after a row move and scrolling alike, in one run. Prints one line
// per variant and figure:
//   <variant> <what> <n> median-ms <m> p95-ms <p> max-ms <x>
// Goal: the canvas's drop and each scrolled frame within 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-board-drop
//   scripts/test-env.sh build/release/bench/pellox-bench-board-drop
#include "PaintTiming.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Boards/ColumnCardsModel.h"
#include "AppModel/Boards/ColumnDrop.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/Kit/Theme.h"
#include "BoardKit/BoardStore.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kPerColumn = 1000;
constexpr int kDrops = 100;
const QSize kWindow(1200, 820);

PersistedBoard generated()
{
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = u"Big board"_s;
    board.createdAt = QDateTime::currentDateTimeUtc();
    board.updatedAt = board.createdAt;
    board.columns = {Column{.id = QUuid::createUuid(), .title = u"Backlog"_s, .order = 0},
                     Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 1}};
    const QStringList tags{u"bug"_s, u"ui"_s, u"docs"_s, u"backend"_s};
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kPerColumn; ++i) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = u"Card %1: tidy the invoice export and check the totals"_s.arg(c * kPerColumn + i);
            card.columnID = board.columns[c].id;
            card.order = i;
            card.updatedAt = board.createdAt.addSecs(-i * 60);
            if (i % 3 == 0)
                card.labels = QStringList{tags.at(i % 4), tags.at((i + 1) % 4)};
            board.cards << card;
        }
    }
    return board;
}

// Milliseconds until `probe` saw a paint and the loop turned once more.
double untilPainted(bench::PaintProbe &probe, QElapsedTimer &timer)
{
    while (!probe.painted && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(timer.nsecsElapsed()) / 1e6;
}

// A drop of `card` on the first shown card of `column`, as a drag's would arrive.
void drop(ColumnView *column, const QUuid &card)
{
    QMimeData mime;
    mime.setText(ColumnDrop::cardPayload(card));
    CardListView *list = column->list();
    const QPoint at = list->viewport()->mapTo(column, list->visualRect(list->model()->index(0, 0)).center());
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(column, &enter);
    QDropEvent event(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(column, &event);
}

std::vector<double> scrollPages(QAbstractItemView &view)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    std::vector<double> samples;
    QElapsedTimer timer;
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        timer.start();
        bar->setValue(value);
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Kit::installStyle();
    Kit::setAnimationsEnabled(false);
    QTemporaryDir scratch;
    auto store = std::make_shared<BoardStore>(BoardStore::Options{.directory = scratch.filePath(u"boards"_s)});
    const PersistedBoard board = generated();
    store->save(board);
    BoardsViewModel boards(store);
    test::runTask(boards.load(), std::chrono::minutes(1));

    BoardCanvasView canvas(boards);
    canvas.setSelectedBoardID(board.id);
    canvas.resize(kWindow);
    if (!bench::showAndSettle(canvas, 500))
        return 1;
    ColumnView *backlog = canvas.column(board.columns[0].id);
    ColumnView *doing = canvas.column(board.columns[1].id);

    // The board's drops: a card from one column into the other, back and forth.
    std::vector<double> drops;
    bench::PaintProbe canvasProbe;
    backlog->list()->viewport()->installEventFilter(&canvasProbe);
    doing->list()->viewport()->installEventFilter(&canvasProbe);
    for (int i = 0; i < kDrops; ++i) {
        ColumnView *from = i % 2 == 0 ? doing : backlog;
        ColumnView *into = i % 2 == 0 ? backlog : doing;
        const QUuid card = from->cards().index(from->cards().rowCount() / 2, 0).data(ColumnCardsModel::IdRole).toUuid();
        QCoreApplication::processEvents();
        canvasProbe.painted = false;
        QElapsedTimer timer;
        timer.start();
        drop(into, card);
        drops.push_back(untilPainted(canvasProbe, timer));
    }
    test::runTask(boards.flush(), std::chrono::minutes(1));
    const std::vector<double> boardScroll = scrollPages(*backlog->list());

    // The anchor: a bare list of the same size with a row moved and scrolled alike.
    QStringList texts;
    for (int i = 0; i < kPerColumn; ++i)
        texts << u"Card %1: tidy the invoice export and check the totals"_s.arg(i);
    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    plain.resize(backlog->list()->size());
    if (!bench::showAndSettle(plain, 300))
        return 1;
    bench::PaintProbe plainProbe;
    plain.viewport()->installEventFilter(&plainProbe);
    std::vector<double> moves;
    for (int i = 0; i < kDrops; ++i) {
        QCoreApplication::processEvents();
        plainProbe.painted = false;
        QElapsedTimer timer;
        timer.start();
        plainModel.moveRow({}, kPerColumn / 2, {}, 0);
        plain.viewport()->update();
        moves.push_back(untilPainted(plainProbe, timer));
    }
    const std::vector<double> plainScroll = scrollPages(plain);

    bench::report("board-canvas", "drop-to-paint", drops);
    bench::report("plain-list", "move-to-paint", moves);
    bench::report("board-canvas", "scroll-page-frame", boardScroll);
    bench::report("plain-list", "scroll-page-frame", plainScroll);
    return 0;
}
