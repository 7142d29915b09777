// The new-card sheet's selection: which board, column and folder it starts
// on, how they follow a change of board or of the board list, and what
// creating a card stores.
#include "AppModel/Boards/NewCardSheetModel.h"
#include "AppModel/Boards/ColumnPresenter.h"

#include "support/app/BoardsFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Columns given as (title, order) in stored order.
PersistedBoard boardOf(const QString &title, const QList<std::pair<QString, qint64>> &columns,
                       const QStringList &folders = {})
{
    // Starts without columns so that each one gets the order value the test names. The place in
    // the list and the order value can then disagree, as they do for "To do", stored first with
    // order 2.
    PersistedBoard board = boardWithColumns(title, {});
    for (const auto &[name, order] : columns)
        board.columns << boardColumn(name, order);
    board.linkedDirectories = folders;
    return board;
}

// Returns the first match, or a null id if no column has the title. Titles need only be unique
// within one board.
QUuid columnTitled(const PersistedBoard &board, const QString &title)
{
    for (const Column &column : board.columns) {
        if (column.title == title)
            return column.id;
    }
    return {};
}

// Records each call as (board, card), so a test can check the order of the two ids as well as the
// number of calls.
struct Created {
    QList<std::pair<QUuid, QUuid>> calls;
    NewCardSheetModel::Created callback()
    {
        // The callback holds a pointer to this object, so the object must outlive the sheet and
        // must not be copied or moved in between.
        return [this](const QUuid &board, const QUuid &card) { calls.append({board, card}); };
    }
};

} // namespace

TEST(NewCardSheetModel, StartingSelectionTable)
{
    BoardsFixture fixture;
    // Stored out of order on purpose: Backlog has the lowest order but is second in the list, so
    // picking the first stored column would wrongly give "To do".
    const PersistedBoard a = fixture.stored(
        boardOf(u"A"_s, {{u"To do"_s, 2}, {u"Backlog"_s, 0}, {u"Doing"_s, 1}}, {u"/work/app"_s, u"/work/lib"_s}));
    const PersistedBoard b = fixture.stored(boardOf(u"B"_s, {{u"First"_s, 0}, {u"Second"_s, 0}}));
    BoardsViewModel &boards = fixture.start();
    ASSERT_EQ(boards.boards().size(), 2);
    // The expected first board is read from the view model, so the test does not depend on how the
    // list is sorted.
    const PersistedBoard &first = boards.boards().first();
    const QString firstColumn = orderedColumns(first).first().title;

    const struct {
        const char *what;
        // Absent and unknown ids are separate cases. Both end on the first board of the list.
        std::optional<QUuid> initial;
        QUuid board;
        QString column;
        QString folder;
    } cases[] = {
        {"no initial board: the first of the list", std::nullopt, first.id, firstColumn,
         first.linkedDirectories.value(0)},
        {"board A: its lowest-ordered column and first folder", a.id, a.id, u"Backlog"_s, u"/work/app"_s},
        {"board B: equal orders keep the stored order, no folder", b.id, b.id, u"First"_s, QString()},
        {"an id naming no board falls back once on screen", QUuid::createUuid(), first.id, firstColumn,
         first.linkedDirectories.value(0)},
    };
    for (const auto &c : cases) {
        NewCardSheetModel sheet(boards, c.initial, {});
        // This step replaces an id that names no board, so it has to come before the selection is
        // read.
        sheet.normalizeSelection();
        // Stops the test here, since the next line dereferences the value.
        ASSERT_TRUE(sheet.boardID()) << c.what;
        EXPECT_EQ(*sheet.boardID(), c.board) << c.what;
        const PersistedBoard *board = boards.board(c.board);
        ASSERT_TRUE(sheet.columnID()) << c.what;
        EXPECT_EQ(*sheet.columnID(), columnTitled(*board, c.column)) << c.what;
        EXPECT_EQ(sheet.targetDirectory(), c.folder) << c.what;
        EXPECT_EQ(sheet.title(), QString()) << c.what;
    }

    // The columns are offered by order value (0, 1, 2) and not as they were stored.
    NewCardSheetModel sheet(boards, a.id, {});
    QStringList listed;
    for (const Column &column : sheet.sortedColumns())
        listed << column.title;
    EXPECT_EQ(listed, (QStringList{u"Backlog"_s, u"Doing"_s, u"To do"_s}));
}

TEST(NewCardSheetModel, ChangingBoardResetsColumnAndKeepsASharedFolder)
{
    BoardsFixture fixture;
    const PersistedBoard a =
        fixture.stored(boardOf(u"A"_s, {{u"Todo"_s, 0}}, {u"/work/app"_s, u"/work/shared"_s}));
    const PersistedBoard b =
        fixture.stored(boardOf(u"B"_s, {{u"Later"_s, 1}, {u"Now"_s, 0}}, {u"/work/other"_s, u"/work/shared"_s}));
    const PersistedBoard c = fixture.stored(boardOf(u"C"_s, {{u"Only"_s, 0}}, {u"/work/c"_s}));
    BoardsViewModel &boards = fixture.start();

    // No callback is given; this test creates no card.
    NewCardSheetModel sheet(boards, a.id, {});
    sheet.normalizeSelection();
    sheet.setTitle(u"kept"_s);
    // The sheet stood on A's first folder, which B does not link, so it takes B's first. The
    // column becomes "Now", stored second but with order 0.
    sheet.setBoardID(b.id);
    EXPECT_EQ(sheet.columnID(), columnTitled(b, u"Now"_s));
    EXPECT_EQ(sheet.targetDirectory(), u"/work/other"_s) << "A's first folder is not B's";

    // Chooses a folder that is not first in either list. Returning to A would give "/work/app" if
    // the folder were simply reset.
    sheet.setTargetDirectory(u"/work/shared"_s);
    sheet.setBoardID(a.id);
    EXPECT_EQ(sheet.columnID(), columnTitled(a, u"Todo"_s));
    EXPECT_EQ(sheet.targetDirectory(), u"/work/shared"_s) << "a folder both boards link stays chosen";

    // C does not link the shared folder, so the choice falls back to C's only one. The title
    // survives all three changes of board.
    sheet.setBoardID(c.id);
    EXPECT_EQ(sheet.targetDirectory(), u"/work/c"_s);
    EXPECT_EQ(sheet.title(), u"kept"_s);
}

TEST(NewCardSheetModel, TheSelectionFollowsTheBoardListWhileOpen)
{
    BoardsFixture fixture;
    const PersistedBoard a = fixture.stored(boardOf(u"A"_s, {{u"Todo"_s, 0}, {u"Doing"_s, 1}}));
    const PersistedBoard b = fixture.stored(boardOf(u"B"_s, {{u"Inbox"_s, 0}}));
    BoardsViewModel &boards = fixture.start();
    // Opens on B and is switched to A afterwards, so the selection being followed is one made by
    // hand and not the starting one.
    NewCardSheetModel sheet(boards, b.id, {});
    sheet.normalizeSelection();

    // The chosen column deleted: the board's first remaining one.
    sheet.setBoardID(a.id);
    sheet.setColumnID(columnTitled(a, u"Doing"_s));
    // The sheet is not told of the deletion, and normalizeSelection is not called again. It has to
    // notice by itself that its column is gone.
    boards.deleteColumn(a.id, columnTitled(a, u"Doing"_s));
    EXPECT_EQ(sheet.columnID(), columnTitled(a, u"Todo"_s));

    // The chosen board deleted: never a column of the board that went.
    fixture.settle();
    fixture.store->setArchived(true, a.id);
    // The archiving reaches the view model only through this refresh.
    runTask(boards.refresh());
    // Without this check, a board that had not left the list would make the next lines fail for an
    // unclear reason.
    ASSERT_EQ(boards.boards().size(), 1);
    EXPECT_EQ(sheet.boardID(), b.id);
    EXPECT_EQ(sheet.columnID(), columnTitled(b, u"Inbox"_s));

    // Every board gone: nothing selected, nothing to create.
    fixture.store->setArchived(true, b.id);
    runTask(boards.refresh());
    ASSERT_TRUE(boards.boards().isEmpty());
    // With a title set, the refusal below can only come from the missing board and column, not
    // from an empty title.
    sheet.setTitle(u"Orphan"_s);
    EXPECT_FALSE(sheet.boardID());
    EXPECT_FALSE(sheet.columnID());
    EXPECT_FALSE(sheet.canCreate());
    EXPECT_FALSE(sheet.create());
    fixture.settle();
}

TEST(NewCardSheetModel, CreateTrimsTheTitleAndReportsBoardThenCard)
{
    BoardsFixture fixture;
    const PersistedBoard linked = fixture.stored(boardOf(u"Linked"_s, {{u"Todo"_s, 0}}, {u"/work/app"_s}));
    const PersistedBoard bare = fixture.stored(boardOf(u"Bare"_s, {{u"Todo"_s, 0}}));
    // A board may have no columns at all. The sheet can select it but has no place to put a card.
    const PersistedBoard empty = fixture.stored(boardOf(u"Empty"_s, {}));
    BoardsViewModel &boards = fixture.start();

    const struct {
        const char *what;
        QUuid board;
        QString title;
        bool canCreate;
        // Absent means that nothing may be created: create() returns false and the callback is not
        // called.
        std::optional<QString> storedTitle;
        QString storedTarget;
    } cases[] = {
        {"spaces and newlines only", linked.id, u"  \n \n"_s, false, std::nullopt, {}},
        {"a padded title is stored trimmed", linked.id, u"  Fix it \n"_s, true, u"Fix it"_s, u"/work/app"_s},
        {"a board without folders gives no target", bare.id, u"Plain"_s, true, u"Plain"_s, QString()},
        {"a board without columns", empty.id, u"Nowhere"_s, false, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        // Declared before the sheet and so destroyed after it, which keeps the callback's pointer
        // valid.
        Created created;
        NewCardSheetModel sheet(boards, c.board, created.callback());
        sheet.normalizeSelection();
        sheet.setTitle(c.title);
        EXPECT_EQ(sheet.canCreate(), c.canCreate) << c.what;
        const bool done = sheet.create();
        EXPECT_EQ(done, c.storedTitle.has_value()) << c.what;
        // A refused creation leaves the title exactly as typed, blanks and newlines included.
        if (!c.storedTitle) {
            EXPECT_TRUE(created.calls.isEmpty()) << c.what;
            EXPECT_EQ(sheet.title(), c.title) << c.what << ": the input stays";
            continue;
        }
        // Checked straight after create(), so the report has to arrive during the call and not
        // later.
        ASSERT_EQ(created.calls.size(), 1) << c.what;
        EXPECT_EQ(created.calls.first().first, c.board) << c.what;
        // Looks the card up by the reported id, which also proves that the second id is the
        // card's.
        const Card card = fixture.cachedCard(created.calls.first().second);
        EXPECT_EQ(card.title, *c.storedTitle) << c.what;
        EXPECT_EQ(card.columnID, columnTitled(*boards.board(c.board), u"Todo"_s)) << c.what;
        EXPECT_EQ(card.targetDirectory, c.storedTarget) << c.what;
    }
    // The checks so far read the cache, so the file is compared only after settling.
    fixture.settle();
    const std::optional<PersistedBoard> disk = fixture.onDisk(linked.id);
    ASSERT_TRUE(disk);
    // Two cases used this board. The one card shows that the blank title stored nothing.
    ASSERT_EQ(disk->cards.size(), 1);
    EXPECT_EQ(disk->cards.first().title, u"Fix it"_s);
}

TEST(NewCardSheetModel, TargetFolderLabels)
{
    // The label is the last part of the path, with a trailing slash ignored. The root has no such
    // part and stays "/".
    const struct {
        QString path;
        QString label;
    } cases[] = {
        {u"/work/app"_s, u"app"_s},
        {u"/work/app/"_s, u"app"_s},
        {u"/"_s, u"/"_s},
        {u"relative/dir"_s, u"dir"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(targetFolderLabel(c.path), c.label) << c.path.toStdString();
}
