// The agent's board tools through the model's handler: cached boards change
// in the cache and on disk, uncached ones through the store-only handler;
// every call of a live handler writes one timing line.
#include "AppModel/Boards/BoardOpTiming.h"
#include "AppModel/Boards/BoardsViewModel.h"

#include "support/Deadlines.h"
#include "support/app/BoardsFixture.h"
#include "Support/Ids.h"

#include <QFile>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Counts line breaks, so a line still being written is not counted. A log that does not exist yet
// has 0 lines.
qsizetype logLines()
{
    QFile file(BoardOpTiming::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

// A card with the event that says pellox created it. Deleting depends on that: the table deletes a
// card made here and is refused one made by boardCard() alone.
Card agentCard(const QUuid &column, const QString &title, qint64 order)
{
    Card card = boardCard(column, title, order);
    card.events = {CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::pellox,
                                   CardEvent::Kind::createdBy, u"Created"_s)};
    return card;
}

} // namespace

TEST(BoardToolHandler, OperationsOnCachedAndUncachedBoards)
{
    BoardsFixture f;
    PersistedBoard cached = boardWithColumns(u"Cached"_s, {u"Todo"_s, u"Doing"_s, u"Done"_s});
    // Stored out of order: the listing of titles follows `order`.
    std::swap(cached.columns[1], cached.columns[2]);
    const QUuid todo = cached.columns[0].id;
    // Only A carries the agent's creation event. All three share a column, so the positions in the
    // reorder rows follow from this order and from the moves before them.
    const Card a = agentCard(todo, u"A"_s, 0), b = boardCard(todo, u"B"_s, 1), c = boardCard(todo, u"C"_s, 2);
    cached.cards = {a, b, c};
    f.stored(cached);
    BoardsViewModel &boards = f.start();
    // Written after the load: on disk only.
    PersistedBoard uncached = boardWithColumns(u"Disk"_s, {u"Todo"_s});
    const Card d = boardCard(uncached.columns[0].id, u"D"_s);
    uncached.cards = {d};
    // Goes straight to the store, so the model does not learn of this board and its cards are
    // found on disk alone.
    f.store->save(uncached);
    const QUuid missing = QUuid::createUuid();
    const BoardOpHandler handler = boards.makeHandler();
    const auto id = [](const QUuid &i) { return Ids::uuidText(i); };

    const struct {
        BoardOp op;
        QString text; // a text ending in "…" is a prefix
        bool isError;
    } cases[] = {
        {{BoardOp::CardComment{.cardID = a.id, .body = u"hi"_s}}, u"Commented on \"A\"."_s, false},
        {{BoardOp::CardComment{.cardID = d.id, .body = u"disk"_s}}, u"Commented on \"D\"."_s, false},
        {{BoardOp::CardComment{.cardID = missing, .body = u"x"_s}}, u"No card with id "_s + id(missing) + u"…"_s, true},
        {{BoardOp::CardUpdate{.cardID = b.id}}, u"No changes specified."_s, false},
        {{BoardOp::CardUpdate{.cardID = b.id, .title = u"B2"_s}}, u"Updated …"_s, false},
        {{BoardOp::CardMove{.cardID = b.id, .toColumn = u"doing"_s}}, u"Moved \"B2\": Todo → Doing."_s, false},
        {{BoardOp::CardMove{.cardID = b.id, .toColumn = u"DOING"_s}}, u"Card is already in Doing."_s, false},
        {{BoardOp::CardMove{.cardID = b.id, .toColumn = u"Nope"_s}},
         u"No column \"Nope\" on this board. Columns: Todo, Doing, Done"_s, true},
        {{BoardOp::CardMove{.cardID = d.id, .toColumn = u"Todo"_s}}, u"No card with id "_s + id(d.id) + u"."_s, true},
        {{BoardOp::CardReorder{.cardID = c.id, .toIndex = -5}}, u"Reordered \"C\": position 1 → 0."_s, false},
        {{BoardOp::CardReorder{.cardID = c.id, .toIndex = 0}}, u"Card is already at position 0."_s, false},
        {{BoardOp::CardReorder{.cardID = c.id, .toIndex = 99}}, u"Reordered \"C\": position 0 → 1."_s, false},
        {{BoardOp::CardReorder{.cardID = d.id, .toIndex = 0}}, u"No card with id "_s + id(d.id) + u"."_s, true},
        {{BoardOp::CardDelete{.cardID = c.id}}, u"Cannot delete card \"C\"…"_s, true},
        {{BoardOp::CardDelete{.cardID = a.id}}, u"Deleted card \"A\" (id "_s + id(a.id) + u")."_s, false},
        {{BoardOp::CardCreate{.boardID = cached.id, .title = u"T"_s}}, u"Created card \"T\"…"_s, false},
        {{BoardOp::CardCreate{.boardID = uncached.id, .title = u"U"_s}}, u"Created card \"U\"…"_s, false},
        {{BoardOp::BoardCreate{.title = u"Agent board"_s}}, u"✅ Created board \"Agent board\"…"_s, false},
        {{BoardOp::List{}}, u"…"_s, false},
    };
    for (const auto &row : cases) {
        // Taken before the call, so the row is held to exactly one new line.
        const qsizetype linesBefore = logLines();
        const BoardToolResult result = runTask(handler(row.op));
        const QString shown = result.text.left(120);
        // The closing "…" is taken off and the rest has to begin the answer. For List nothing is
        // left, so its text is not checked.
        if (row.text.endsWith(u"…"_s))
            EXPECT_TRUE(result.text.startsWith(row.text.chopped(1))) << shown.toStdString();
        else
            EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.isError, row.isError) << shown.toStdString();
        // The timing line can come later than the answer. Waiting for it in each row also keeps a
        // late line out of the next row's count.
        EXPECT_TRUE(eventually([&] { return logLines() == linesBefore + 1; }, std::chrono::seconds(10)))
            << BoardOpTiming::name(row.op).toStdString();
    }

    // What the table did, in the cache and on disk.
    EXPECT_TRUE(boards.cardsCommentedThisTurn.contains(a.id));
    // The comment on D went to disk and not through the cached board, so it is not remembered for
    // this turn.
    EXPECT_FALSE(boards.cardsCommentedThisTurn.contains(d.id));
    EXPECT_FALSE(boards.card(a.id));
    const Card movedB = f.cachedCard(b.id);
    EXPECT_EQ(movedB.title, u"B2"_s);
    // A change made through the handler is signed pellox in the card's history.
    EXPECT_EQ(movedB.events.last().actor, u"pellox"_s);
    // The event names the place the card got, 1, and not the 99 that was asked for.
    EXPECT_EQ(f.cachedCard(c.id).events.last().detail, u"Reordered to position 1"_s);
    f.settle();
    // The cached board was changed by many calls. Comparing the whole JSON after the writes have
    // ended shows that none of them was left out on disk.
    EXPECT_EQ(f.onDisk(cached.id)->toJson(), f.cached(cached.id).toJson());
    const PersistedBoard disk = *f.onDisk(uncached.id);
    // D and the created U. The comment on D has to outlive the later write that added U.
    EXPECT_EQ(disk.cards.size(), 2);
    EXPECT_EQ(disk.cards[0].comments.last().body, u"disk"_s);
    // Working on an uncached board does not bring it into the cache.
    EXPECT_FALSE(boards.board(uncached.id));
    // The new board's id is not known here, so it is looked up by its title, and it counts only if
    // it is on disk as well.
    bool agentBoardCached = false;
    for (const PersistedBoard &board : boards.boards())
        agentBoardCached = agentBoardCached || (board.title == u"Agent board"_s && f.onDisk(board.id));
    EXPECT_TRUE(agentBoardCached);
}

// An agent's reorder in a sorted column is the column's order from then on:
// a later edit of another card does not sort it back.
TEST(BoardToolHandler, AnAgentsReorderInASortedColumnOutlivesTheNextEdit)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid todo = board.columns[0].id;
    // The cards already lie in name order. If the column were still sorted after the edit below,
    // "c" would go back to the end.
    board.columns[0].sortKey = u"name"_s;
    const Card a = boardCard(todo, u"a"_s, 0), b = boardCard(todo, u"b"_s, 1), c = boardCard(todo, u"c"_s, 2);
    board.cards = {a, b, c};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    // Reads the cache at each call, so the same check serves before and after the edit.
    const auto titles = [&] {
        QStringList out;
        for (const Card &card : f.cached(board.id).cardsIn(todo))
            out << card.title;
        return out;
    };

    const BoardOpHandler handler = boards.makeHandler();
    const BoardToolResult moved = runTask(handler({BoardOp::CardReorder{.cardID = c.id, .toIndex = 0}}));
    EXPECT_EQ(moved.text, u"Reordered \"c\": position 2 \u2192 0."_s);
    EXPECT_EQ(titles(), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    // An edit of a card sorts its column again when that has a sort key. The reorder took the key
    // away, so the order stays c, a, b.
    boards.setCardDescription(a.id, u"edited"_s);
    EXPECT_EQ(titles(), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    EXPECT_FALSE(f.cached(board.id).columns[0].sortKey);
    f.settle();
    // The key has to be gone from the file too, or the next load would bring the sorting back.
    EXPECT_FALSE(f.onDisk(board.id)->columns[0].sortKey);
}

TEST(BoardToolHandler, WithoutAStoreOrAModel)
{
    // A model without a store still hands out a handler, and its calls are answered with a
    // refusal.
    auto storeless = std::make_unique<BoardsViewModel>(nullptr);
    const BoardOpHandler handler = storeless->makeHandler();
    for (const BoardOp &op : {BoardOp{BoardOp::CardMove{.cardID = QUuid::createUuid(), .toColumn = u"x"_s}},
                              BoardOp{BoardOp::BoardCreate{.title = u"x"_s}}})
        EXPECT_EQ(runTask(handler(op)), BoardToolResult::refused(u"boards unavailable"_s));

    // The handler outlives the model it came from. It has to notice that the model is gone and
    // refuse, with the same text as without a store.
    storeless.reset();
    // The lines of the calls above are written.
    ASSERT_TRUE(test::poolWorkDelivered());
    // Counted once the lines of the earlier calls are in, or one of them could arrive later and
    // look like a line of the call below.
    const qsizetype before = logLines();
    EXPECT_EQ(runTask(handler({BoardOp::List{}})), BoardToolResult::refused(u"boards unavailable"_s));
    // A line would come from a worker: let the workers end, then look.
    ASSERT_TRUE(test::poolWorkDelivered());
    EXPECT_EQ(logLines(), before);
}

TEST(BoardToolHandler, CallsFromAnotherThreadRunOnTheModelsThread)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const Card card = boardCard(board.columns[0].id, u"C"_s);
    board.cards = {card};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    const BoardOpHandler handler = boards.makeHandler();

    // Written by the worker and read here only after the worker has finished, so the two threads
    // don't touch it at once.
    std::optional<BoardToolResult> answer;
    QThread *worker = QThread::create([&] {
        // The answer comes from the model's thread, so the worker needs a loop of its own in which
        // the waiting coroutine can go on.
        QEventLoop loop;
        auto drive = [&]() -> QCoro::Task<> {
            answer = co_await handler({BoardOp::CardComment{.cardID = card.id, .body = u"from a worker"_s}});
            loop.quit();
        };
        // The task is kept in a variable so that it lives for as long as the loop below runs.
        auto task = drive();
        // If the answer came without waiting, quit() was called before the loop started and has no
        // effect. Running exec() then would never end.
        if (!answer)
            loop.exec();
    });
    worker->start();
    // A blocking wait for the worker would hold up the model's thread, where the call has to run,
    // and neither side would get on.
    ASSERT_TRUE(eventually([&] { return worker->isFinished(); }, std::chrono::seconds(20)));
    delete worker;
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, BoardToolResult::ok(u"Commented on \"C\"."_s));
    EXPECT_EQ(f.cachedCard(card.id).comments.last().body, u"from a worker"_s);
}
