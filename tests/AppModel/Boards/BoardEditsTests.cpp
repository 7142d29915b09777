// The user's edits of boards and columns, each checked in the cache and on disk.
#include "AppModel/Boards/BoardsViewModel.h"

#include "support/app/BoardsFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Applies the edits a user can make to boards and columns and checks titles, order numbers and
// time stamps in the cache and in the stored files. Most tests store a board first, start the view
// model on it, make the edits and then call settle before they read the disk. Comparing stored
// JSON with the original shows which boards were really saved, so needless writes are caught as
// well as wrong ones.
QStringList titles(const QList<PersistedBoard> &boards)
{
    QStringList out;
    for (const PersistedBoard &board : boards)
        out << board.title;
    return out;
}

// Column titles in display order, each with its order.
QStringList columnsShown(const PersistedBoard &board)
{
    QList<Column> columns = board.columns;
    // The sort has to be stable: columns with equal orders are shown in array order, and an
    // unstable sort could swap them and fail at random.
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    QStringList out;
    for (const Column &column : columns)
        out << u"%1:%2"_s.arg(column.title).arg(column.order);
    return out;
}

} // namespace

TEST(BoardEdits, MovingBoardsRenumbersOnlyThoseThatMoved)
{
    // The target is a gap counted before the move, so moving A from 0 to 2 puts it in front of C
    // and gives B, A, C. C keeps order 2 and is not saved. A target of 3 means the end, and moving
    // a board to its own place or moving none saves nothing.
    const struct {
        QList<qsizetype> from;
        qsizetype to;
        QStringList order;
        QStringList saved;
    } cases[] = {
        {{0}, 2, {u"B"_s, u"A"_s, u"C"_s}, {u"B"_s, u"A"_s}},
        {{2}, 0, {u"C"_s, u"A"_s, u"B"_s}, {u"C"_s, u"A"_s, u"B"_s}},
        {{0}, 3, {u"B"_s, u"C"_s, u"A"_s}, {u"B"_s, u"C"_s, u"A"_s}},
        {{1}, 1, {u"A"_s, u"B"_s, u"C"_s}, {}},
        {{}, 0, {u"A"_s, u"B"_s, u"C"_s}, {}},
    };
    for (const auto &c : cases) {
        BoardsFixture f;
        QList<PersistedBoard> stored;
        for (int i = 0; i < 3; ++i) {
            PersistedBoard board = boardWithColumns(QString(QChar(u'A' + i)), {u"Todo"_s});
            // A first board without an order is in its place already.
            board.order = i == 0 ? std::nullopt : std::optional<qint64>(i);
            // The stored copy is kept as the baseline against which a later save shows up.
            stored << f.stored(board);
        }
        BoardsViewModel &boards = f.start();
        boards.moveBoard(c.from, c.to);
        EXPECT_EQ(titles(boards.boards()), c.order);
        // The cache is right as soon as the call returns, but the files are not, so the test
        // settles before it reads them.
        f.settle();
        QStringList saved;
        for (qsizetype i = 0; i < boards.boards().size(); ++i) {
            const PersistedBoard &board = boards.boards()[i];
            // Looked up by id because the move has changed the positions.
            const PersistedBoard original = *std::find_if(stored.cbegin(), stored.cend(), [&](const PersistedBoard &b) { return b.id == board.id; });
            if (f.onDisk(board.id)->toJson() != original.toJson()) {
                saved << board.title;
                // A saved board must carry its new position as its order, counted from zero.
                EXPECT_EQ(f.onDisk(board.id)->order, i);
            }
        }
        EXPECT_EQ(saved, c.saved) << c.to;
    }
}

TEST(BoardEdits, ColumnMovesRenumberInDisplayOrder)
{
    // An absolute target is kept within the row, so 99 means last and -3 means first. A relative
    // move past either end, or by zero, does nothing. A real move numbers all the columns afresh,
    // so orders 5, 5, 9 and 12 become 0 to 3.
    const struct {
        int which; // 0 X, 1 Y, 2 Z, 3 W
        bool relative;
        qsizetype to;
        QStringList shown; // empty: unchanged and unsaved
    } cases[] = {
        {2, false, 0, {u"Z:0"_s, u"X:1"_s, u"Y:2"_s, u"W:3"_s}},
        {0, false, 99, {u"Y:0"_s, u"Z:1"_s, u"W:2"_s, u"X:3"_s}},
        {3, false, -3, {u"W:0"_s, u"X:1"_s, u"Y:2"_s, u"Z:3"_s}},
        {1, false, 1, {}},
        {0, true, -1, {}},
        {3, true, 1, {}},
        {1, true, 0, {}},
        {1, true, 1, {u"X:0"_s, u"Z:1"_s, u"Y:2"_s, u"W:3"_s}},
    };
    for (const auto &c : cases) {
        BoardsFixture f;
        PersistedBoard board = boardWithColumns(u"B"_s, {u"X"_s, u"Y"_s, u"Z"_s, u"W"_s});
        // Equal orders keep their array order; the numbers are not positions.
        board.columns[0].order = 5;
        board.columns[1].order = 5;
        board.columns[2].order = 9;
        board.columns[3].order = 12;
        f.stored(board);
        BoardsViewModel &boards = f.start();
        // The row's number picks a column from the original array, but the move itself goes by id.
        const QUuid column = board.columns[c.which].id;
        if (c.relative)
            boards.moveColumnRelative(board.id, column, c.to);
        else
            boards.moveColumn(board.id, column, c.to);
        f.settle();
        if (c.shown.isEmpty()) {
            EXPECT_EQ(f.onDisk(board.id)->toJson(), board.toJson()) << c.which << " " << c.to;
            // Equal stamps show that the cached board was not marked as changed either, which the
            // comparison on disk alone would miss.
            EXPECT_EQ(f.cached(board.id).updatedAt, f.onDisk(board.id)->updatedAt);
        } else {
            EXPECT_EQ(columnsShown(f.cached(board.id)), c.shown) << c.which << " " << c.to;
            EXPECT_EQ(columnsShown(*f.onDisk(board.id)), c.shown);
        }
    }
}

TEST(BoardEdits, DeletingAColumnRehomesItsCardsAfterTheFallbacksCards)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"A"_s, u"B"_s, u"C"_s});
    const QUuid a = board.columns[0].id, b = board.columns[1].id;
    // The card in B has order 4, so the cards from A follow it as 5 and 6 and keep their own
    // sequence. Their old orders 0 and 1 would have put them in front of it.
    board.cards = {boardCard(a, u"a1"_s, 0), boardCard(b, u"b1"_s, 4), boardCard(a, u"a2"_s, 1)};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    boards.pendingAggregateRuns.insert(a);
    boards.deleteColumn(board.id, a);
    // A run still waiting for the column goes with it, since its id no longer names a column.
    EXPECT_FALSE(boards.pendingAggregateRuns.contains(a));
    f.settle();
    const PersistedBoard after = *f.onDisk(board.id);
    EXPECT_EQ(columnsShown(after), (QStringList{u"B:0"_s, u"C:1"_s}));
    QStringList inB;
    for (const Card &card : after.cardsIn(b))
        inB << u"%1@%2"_s.arg(card.title).arg(card.order);
    EXPECT_EQ(inB, (QStringList{u"b1@4"_s, u"a1@5"_s, u"a2@6"_s}));
    for (const Card &card : after.cards) {
        if (card.title == u"b1"_s)
            continue;
        // Each card that moved has exactly one event, which names the column it ended up in.
        ASSERT_EQ(card.events.size(), 1);
        EXPECT_EQ(card.events[0].actor, u"user"_s);
        EXPECT_EQ(card.events[0].kind, u"moved"_s);
        EXPECT_EQ(card.events[0].detail, u"Column deleted → B"_s);
    }

    // The last column stays.
    boards.deleteColumn(board.id, board.columns[2].id);
    boards.deleteColumn(board.id, b);
    EXPECT_EQ(f.cached(board.id).columns.size(), 1);
}

TEST(BoardEdits, ColumnSettingsTitlesAndMetadataTable)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"Board"_s, {u"Todo"_s, u"Done"_s});
    // The gap in the orders matters: a new column gets one more than the highest order, so 4,
    // where counting the columns would give 2.
    board.columns[1].order = 3;
    const QUuid todo = board.columns[0].id;
    board.cards = {boardCard(todo, u"b"_s, 0), boardCard(todo, u"a"_s, 1)};
    f.stored(board);
    BoardsViewModel &boards = f.start();

    // A blank title and an unknown board both give no id, and a usable title is trimmed before it
    // is stored.
    EXPECT_FALSE(boards.addColumn(board.id, u"  \n "_s));
    EXPECT_FALSE(boards.addColumn(QUuid::createUuid(), u"x"_s));
    const std::optional<QUuid> added = boards.addColumn(board.id, u"  Review \n"_s);
    ASSERT_TRUE(added);
    // Searches the cache afresh on each call, so it sees the latest edit. An unknown id gives a
    // default column, which makes the comparison fail instead of crashing.
    const auto column = [&](const QUuid &id) {
        for (const Column &c : f.cached(board.id).columns)
            if (c.id == id)
                return c;
        return Column{};
    };
    EXPECT_EQ(column(*added).title, u"Review"_s);
    EXPECT_EQ(column(*added).order, 4);

    // A blank name leaves the old title in place, so a column cannot lose its name by a rename.
    boards.renameColumn(board.id, todo, u"   "_s);
    EXPECT_EQ(column(todo).title, u"Todo"_s);
    boards.renameColumn(board.id, todo, u"  Next  "_s);
    EXPECT_EQ(column(todo).title, u"Next"_s);

    boards.toggleColumnHideCompleted(board.id, todo);
    EXPECT_EQ(column(todo).hideCompleted, true);
    boards.toggleColumnHideCompleted(board.id, todo);
    EXPECT_EQ(column(todo).hideCompleted, false);

    // The sort both reorders the cards and records its key on the column. The cards start as b, a
    // so that the change can be seen.
    boards.sortColumn(board.id, todo, CardSortKey::name);
    EXPECT_EQ(column(todo).sortKey, u"name"_s);
    EXPECT_EQ(f.cached(board.id).cardsIn(todo).first().title, u"a"_s);
    f.settle();
    // The stamp is taken after settling, when the earlier edits are done. Sorting again by the
    // same key and clearing a key that was never set must both leave it as it is.
    const QDateTime stamped = f.cached(board.id).updatedAt;
    // Nothing to change: neither stamped nor saved.
    boards.sortColumn(board.id, todo, CardSortKey::name);
    EXPECT_EQ(f.cached(board.id).updatedAt, stamped);
    boards.sortColumn(board.id, board.columns[1].id, std::nullopt);
    EXPECT_EQ(f.cached(board.id).updatedAt, stamped);
    // Manual keeps the cards where they are.
    boards.sortColumn(board.id, todo, std::nullopt);
    EXPECT_FALSE(column(todo).sortKey);
    EXPECT_EQ(f.cached(board.id).cardsIn(todo).first().title, u"a"_s);

    // A blank title rejects the whole update, so the skills passed with it are not applied either.
    boards.updateBoardMetadata(board.id, u"  "_s, {u"lint"_s});
    EXPECT_EQ(f.cached(board.id).title, u"Board"_s);
    EXPECT_FALSE(f.cached(board.id).skills);
    boards.updateBoardMetadata(board.id, u" Renamed "_s, {u"lint"_s, u"review"_s});
    EXPECT_EQ(f.cached(board.id).title, u"Renamed"_s);
    EXPECT_EQ(f.cached(board.id).skills, (QStringList{u"lint"_s, u"review"_s}));
    // The title is the same as before, so only the skills change: they become unset.
    boards.updateBoardMetadata(board.id, u"Renamed"_s, {});
    EXPECT_FALSE(f.cached(board.id).skills);

    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}

TEST(BoardEdits, SortingNeedsTheStore)
{
    // Without a store the cache still works, so the board can be put in and read back, but the
    // sort below must leave no key on the column.
    BoardsViewModel boards(nullptr);
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    boards.replaceInCache(board);
    boards.sortColumn(board.id, board.columns[0].id, CardSortKey::name);
    EXPECT_FALSE(boards.board(board.id)->columns[0].sortKey);
    // Other edits still change the cache.
    EXPECT_TRUE(boards.addColumn(board.id, u"More"_s));
}
