/*
 * Drives the board tool requests against a real store in a temporary folder. A request goes
 * through run, which waits for the handler's coroutine and returns its text and error flag; the
 * tests then reload the board from the store to see what was written. Expected texts partly come
 * from BoardRender, so those checks are about which board or card was chosen, not about wording.
 * Boards are reloaded after a request because local copies do not follow the store.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardPaths.h"
#include "BoardKit/BoardRender.h"
#include "BoardKit/BoardStoreHandler.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <vector>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// gtest makes a new fixture for each test, so a test starts with its own folder, store, handler
// and column ids.
class BoardStoreHandlerTest : public ::testing::Test {
protected:
    // Declared before the store, whose directory lies inside it. Members are built in this order
    // and destroyed in reverse, so the folder outlives the fixture's own hold on the store.
    TempWorkspace workspace;
    std::shared_ptr<BoardStore> store =
        std::make_shared<BoardStore>(BoardStore::Options{.directory = workspace.path(u"boards"_s)});
    std::shared_ptr<BoardStoreHandler> handler = BoardStoreHandler::make(store);

    // The columns exist before any board does, so a card can be given its column id first. Boards
    // saved in one test share these column ids.
    Column todo = makeColumn(u"To Do"_s, 0);
    Column doing = makeColumn(u"Doing"_s, 1);
    Column done = makeColumn(u"Done"_s, 2);

    // Takes the request by value, so rows of a test table can be passed without being used up.
    BoardToolResult run(BoardOp::Case request) { return runTask(handler->handle(BoardOp{std::move(request)})); }

    // A board of three columns with the given cards, saved.
    PersistedBoard saved(const QString &title, QList<Card> cards = {})
    {
        // The columns are passed out of order on purpose: messages that list them must go by their
        // order value and say To Do, Doing, Done.
        PersistedBoard board = makeBoard(title, {done, todo, doing}, std::move(cards));
        board.linkedDirectories = {u"/work/app"_s};
        store->save(board);
        return board;
    }

    // Reads the stored file directly, without decoding it, so that even a rewrite with equal
    // content but a new time would show. A file that cannot be opened gives empty bytes.
    QByteArray boardBytes(const QUuid &id) const
    {
        QFile file(store->location() + u'/' + Ids::uuidText(id) + u".json"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString notFound(const QUuid &cardID)
    {
        return u"No card with id "_s + Ids::uuidText(cardID) + u" on any board."_s;
    }
};

TEST_F(BoardStoreHandlerTest, ListsBoardsAndReadsBoardsAndCardsWhereverTheyAre)
{
    Card card = makeCard(u"Wanted"_s, todo.id);
    const PersistedBoard active = saved(u"Active"_s);
    PersistedBoard archived = saved(u"Archived"_s, {card});
    store->setArchived(true, archived.id);
    // Archiving changed the stored board, so the local copy is replaced before it is used to build
    // expected texts.
    archived = *store->load(archived.id);

    EXPECT_EQ(run(BoardOp::List{}), BoardToolResult::ok(BoardRender::list(store->list(false))));
    // Archived boards come after the active ones, which is why the text has to end in
    // "[archived]".
    EXPECT_EQ(run(BoardOp::List{.includeArchived = true}),
              BoardToolResult::ok(BoardRender::list(store->list(false) + store->list(true))));
    EXPECT_TRUE(run(BoardOp::List{.includeArchived = true}).text.endsWith(u"[archived]"_s));

    // Reading by id reaches archived boards too, without a flag in the request.
    EXPECT_EQ(run(BoardOp::Get{.boardID = archived.id}), BoardToolResult::ok(BoardRender::board(archived)));
    const QUuid missing = QUuid::createUuid();
    EXPECT_EQ(run(BoardOp::Get{.boardID = missing}),
              BoardToolResult::refused(u"No board with id "_s + Ids::uuidText(missing) + u'.'));

    // Found on the archived board; with no attachments there is no attachment section.
    EXPECT_EQ(run(BoardOp::CardGet{.cardID = card.id}), BoardToolResult::ok(BoardRender::card(card, archived)));
    // The same id on an active board wins: active boards are searched first.
    Card twin = card;
    twin.title = u"Twin"_s;
    // Now two boards hold a card with the same id; the title tells which of them was found.
    saved(u"Second"_s, {twin});
    EXPECT_TRUE(run(BoardOp::CardGet{.cardID = card.id}).text.startsWith(u"Card: Twin"_s));
    EXPECT_EQ(run(BoardOp::CardGet{.cardID = missing}), BoardToolResult::refused(notFound(missing)));
    Q_UNUSED(active);
}

TEST_F(BoardStoreHandlerTest, CardWithAttachmentsShowsTheirStoredPaths)
{
    Card card = makeCard(u"Files"_s, todo.id);
    // Storing puts the file into the card's folder but does not touch a board, so the attachment
    // is added to the card and saved separately. The five bytes of "notes" are the "5 B" expected
    // below.
    const CardAttachment attachment = store->storeAttachment(card.id, workspace.write(u"in/notes.txt"_s, "notes"));
    card.attachments = QList<CardAttachment>{attachment};
    saved(u"Board"_s, {card});
    const QString path = BoardPaths::attachmentsDirectory(store->location(), card.id) + u'/' + attachment.fileName;
    EXPECT_TRUE(run(BoardOp::CardGet{.cardID = card.id}).text.contains(u"📎 notes.txt (5 B, file) at "_s + path));
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
}

TEST_F(BoardStoreHandlerTest, ATurnCreatesMovesCommentsAndFinishesCards)
{
    // The board comes from a template here instead of saved, so its columns are the template's
    // own.
    const BoardToolResult created =
        run(BoardOp::BoardCreate{.title = u"Launch"_s, .templateID = u"engineering"_s, .linkedDirectories = {u"/work/app"_s}});
    ASSERT_FALSE(created.isError);
    const QList<BoardSummary> boards = store->list(false);
    // The next line takes the first entry, so the test must stop if the list is empty.
    ASSERT_EQ(boards.size(), 1);
    PersistedBoard board = *store->load(boards.at(0).id);
    EXPECT_EQ(created.text, BoardRender::created(board));
    EXPECT_EQ(board.createdAt, board.updatedAt);

    // The column name matches in any case. No target directory is given, so the card takes the
    // board's linked one, /work/app.
    const BoardToolResult card = run(BoardOp::CardCreate{.boardID = board.id, .title = u"Write tests"_s, .column = u"to do"_s});
    ASSERT_FALSE(card.isError) << card.text.toStdString();
    board = *store->load(board.id);
    // A copy, not a reference, because board is replaced further down while made is still needed
    // for its id.
    const Card made = board.cards.at(0);
    EXPECT_EQ(made.targetDirectory, u"/work/app"_s);

    EXPECT_EQ(run(BoardOp::CardComment{.cardID = made.id, .body = u"Started."_s}),
              BoardToolResult::ok(u"Commented on \"Write tests\"."_s));
    EXPECT_EQ(run(BoardOp::CardUpdate{.cardID = made.id, .labels = QStringList{u"qa"_s}}),
              BoardToolResult::ok(u"Updated labels on \"Write tests\"."_s));
    const BoardToolResult moved = run(BoardOp::CardMove{.cardID = made.id, .toColumn = u"done"_s});
    EXPECT_EQ(moved, BoardToolResult::ok(u"Moved \"Write tests\": To Do → Done."_s));

    board = *store->load(board.id);
    const Card &finished = board.cards.at(0);
    // Done is the fifth column of this template; the card must point to that column's id.
    EXPECT_EQ(board.columns.at(4).id, finished.columnID);
    EXPECT_EQ(finished.comments.size(), 1);
    EXPECT_EQ(finished.labels, std::optional<QStringList>(QStringList{u"qa"_s}));
    EXPECT_TRUE(finished.updatedAt.has_value());
    QStringList details;
    for (const CardEvent &event : finished.events)
        details.append(event.detail);
    // Each successful request added one event, in the order of the calls: create, comment, label,
    // move.
    EXPECT_EQ(details, (QStringList{u"Created in To Do"_s, u"Commented: Started."_s, u"+[qa]"_s, u"To Do → Done"_s}));
    EXPECT_EQ(finished.events.last().kind, u"moved"_s);
    EXPECT_EQ(finished.events.last().actor, u"pellox"_s);

    // The agent made it, so it may delete it; its attachment folder goes too.
    const QString folder = store->attachmentsDirectory(made.id);
    // The file is stored but not listed on the card, so the delete has to remove the folder as a
    // whole rather than go through the card's attachments.
    store->storeAttachment(made.id, workspace.write(u"in/a.txt"_s, "a"));
    EXPECT_EQ(run(BoardOp::CardDelete{.cardID = made.id}),
              BoardToolResult::ok(u"Deleted card \"Write tests\" (id "_s + Ids::uuidText(made.id) + u")."_s));
    EXPECT_TRUE(store->load(board.id)->cards.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(BoardStoreHandlerTest, RefusalsAndNoOpsWriteNothing)
{
    // This card has no record of being created by the agent, so the delete request below is
    // refused.
    Card mine = makeCard(u"Users card"_s, todo.id);
    Card lost = makeCard(u"Lost"_s, QUuid::createUuid(), 3); // its column is gone
    const PersistedBoard board = saved(u"Board"_s, {mine, lost});
    // The reference for the whole table: neither a refusal nor a request with nothing to do may
    // change the file, its time stamps included.
    const QByteArray before = boardBytes(board.id);
    const QUuid missing = QUuid::createUuid();

    struct Case {
        BoardOp::Case request;
        BoardToolResult expected;
    };
    // Case is ignored in column names but spaces are not, so "TO DO" matches while " Done" is
    // refused. Index -5 is raised to 0, where the only card of To Do already is, so that is a
    // success with nothing to do. The unknown card id is tried with each request that changes an
    // existing card.
    const Case cases[] = {
        {BoardOp::CardMove{.cardID = mine.id, .toColumn = u" Done"_s},
         BoardToolResult::refused(u"No column \" Done\" on this board. Columns: To Do, Doing, Done"_s)},
        {BoardOp::CardMove{.cardID = mine.id, .toColumn = u"TO DO"_s}, BoardToolResult::ok(u"Card is already in To Do."_s)},
        {BoardOp::CardReorder{.cardID = mine.id, .toIndex = -5}, BoardToolResult::ok(u"Card is already at position 0."_s)},
        {BoardOp::CardDelete{.cardID = mine.id},
         BoardToolResult::refused(u"Cannot delete card \"Users card\" — it was created by the user, not by you. You can only delete cards you created via card_create. Consider card_move instead, or ask the user to delete it."_s)},
        {BoardOp::CardCreate{.boardID = board.id, .title = u"x"_s, .targetDir = u"/etc"_s},
         BoardToolResult::refused(u"target_dir \"/etc\" is not one of this board's linked directories: /work/app"_s)},
        {BoardOp::CardCreate{.boardID = missing, .title = u"x"_s},
         BoardToolResult::refused(u"No board with id "_s + Ids::uuidText(missing) + u'.')},
        {BoardOp::CardComment{.cardID = missing, .body = u"x"_s}, BoardToolResult::refused(notFound(missing))},
        {BoardOp::CardUpdate{.cardID = missing, .title = u"x"_s}, BoardToolResult::refused(notFound(missing))},
        {BoardOp::CardMove{.cardID = missing, .toColumn = u"Done"_s}, BoardToolResult::refused(notFound(missing))},
        {BoardOp::CardReorder{.cardID = missing, .toIndex = 0}, BoardToolResult::refused(notFound(missing))},
        {BoardOp::CardDelete{.cardID = missing}, BoardToolResult::refused(notFound(missing))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.request), c.expected);
        // Checked after each request, so the first one that writes is the one reported.
        EXPECT_EQ(boardBytes(board.id), before);
    }

    // A card whose column is gone moves from "?".
    EXPECT_EQ(run(BoardOp::CardMove{.cardID = lost.id, .toColumn = u"Done"_s}),
              BoardToolResult::ok(u"Moved \"Lost\": ? → Done."_s));
    // The event keeps the "?" as well, since the old column's name can no longer be looked up.
    EXPECT_EQ(store->load(board.id)->cards.at(1).events.last().detail, u"? → Done"_s);
}

TEST_F(BoardStoreHandlerTest, MovesLandAtTheBottomAndReordersClampAndDropTheSortKey)
{
    Card a = makeCard(u"a"_s, todo.id, 0), b = makeCard(u"b"_s, todo.id, 1), c = makeCard(u"c"_s, todo.id, 2);
    Card mover = makeCard(u"mover"_s, doing.id, 7);
    PersistedBoard board = makeBoard(u"Board"_s, {todo, doing}, {a, b, c, mover});
    // A sorted column, so the reorder below has a key to drop.
    board.columns[0].sortKey = u"name"_s;
    // A fixed early time, so the later check for a newer time does not depend on how fast the test
    // runs.
    board.updatedAt = at("2026-12-01T08:00:00Z");
    store->save(board);

    // To the bottom: one past the highest order there (the card's own old order counts).
    Card d = makeCard(u"d"_s, doing.id, 0), e = makeCard(u"e"_s, doing.id, 1);
    // Card x brings order 7 into a column whose cards have 0 and 1. The highest of the three is 7,
    // so it lands at 8, where the column's own cards alone would have given 2.
    PersistedBoard second = makeBoard(u"Second"_s, {todo, doing}, {d, e, makeCard(u"x"_s, todo.id, 7)});
    store->save(second);
    run(BoardOp::CardMove{.cardID = second.cards.at(2).id, .toColumn = u"Doing"_s});
    EXPECT_EQ(store->load(second.id)->cards.at(2).order, 8);

    // Index 99 is cut to 2, the last position among three cards, and the message names the
    // position actually used.
    EXPECT_EQ(run(BoardOp::CardReorder{.cardID = a.id, .toIndex = 99}),
              BoardToolResult::ok(u"Reordered \"a\": position 0 → 2."_s));
    PersistedBoard after = *store->load(board.id);
    QStringList order;
    for (const Card &card : after.cardsIn(todo.id))
        order.append(card.title);
    EXPECT_EQ(order, (QStringList{u"b"_s, u"c"_s, u"a"_s}));
    // Placing a card by hand ends the sorting by name; a key left in place would contradict the
    // new order.
    EXPECT_FALSE(after.columns.at(0).sortKey.has_value());
    EXPECT_FALSE(after.cards.at(0).updatedAt.has_value()); // a reorder leaves the card's time alone
    EXPECT_GT(after.updatedAt, board.updatedAt);
    EXPECT_EQ(after.cards.at(0).events.last().detail, u"Reordered to position 2"_s);
    // After the first reorder the column reads b, c, a, so c starts from position 1. Index -5
    // becomes 0.
    EXPECT_EQ(run(BoardOp::CardReorder{.cardID = c.id, .toIndex = -5}),
              BoardToolResult::ok(u"Reordered \"c\": position 1 → 0."_s));
}

TEST_F(BoardStoreHandlerTest, ACorruptBoardIsReportedAndSkippedNotFatal)
{
    // Many boards; the card sits on the last one listed, after boards that do not decode.
    for (int i = 0; i < 20; ++i) {
        // Saved twice because the helper does not take an order; the second save sets the position
        // among the boards.
        PersistedBoard board = saved(u"Board %1"_s.arg(i), {makeCard(u"filler"_s, todo.id)});
        board.order = i;
        store->save(board);
    }
    const QUuid missing = QUuid::createUuid();
    Card wanted = makeCard(u"Wanted"_s, todo.id);
    // Saves a good board first, so that the file exists under its proper name, and then overwrites
    // its content with bytes that do not decode.
    const auto breakBoard = [&](qint64 order, const QByteArray &bytes) {
        PersistedBoard broken = saved(u"Broken"_s);
        broken.order = order;
        store->save(broken);
        JsonFile::writeBytes(store->location() + u'/' + Ids::uuidText(broken.id) + u".json"_s, bytes);
        return broken.id;
    };
    // One cut off mid-card (it names both ids, in lower case), one that names neither.
    const QUuid namesBoth = breakBoard(50, "{\"cards\": [{\"id\": \"" + Ids::uuidText(missing).toLower().toLatin1()
                                               + "\", \"title\": \"" + Ids::uuidText(wanted.id).toLower().toLatin1());
    const QUuid namesNeither = breakBoard(51, "not json at all");
    // Order 99 puts this board behind the broken ones at 50 and 51, so the search has to get past
    // both to find the card.
    PersistedBoard last = saved(u"Last"_s, {wanted});
    last.order = 99;
    store->save(last);

    // The text starts with the card itself: once the card is found, the broken boards are not
    // mentioned ahead of it.
    EXPECT_TRUE(run(BoardOp::CardGet{.cardID = wanted.id}).text.startsWith(u"Card: Wanted"_s));
    EXPECT_EQ(run(BoardOp::CardComment{.cardID = wanted.id, .body = u"done"_s}),
              BoardToolResult::ok(u"Commented on \"Wanted\"."_s));
    EXPECT_EQ(store->load(last.id)->cards.at(0).comments.size(), 1);

    // The board that might have held the card is named; the one that cannot have is not.
    const BoardToolResult notThere = run(BoardOp::CardGet{.cardID = missing});
    EXPECT_TRUE(notThere.isError);
    // Two boards are broken but only one is counted. The id is looked for in the raw text without
    // regard to case, as the file has it in lower case.
    EXPECT_TRUE(notThere.text.startsWith(notFound(missing) + u"\nSkipped 1 board file(s) that could not be read"_s))
        << notThere.text.toStdString();
    EXPECT_TRUE(notThere.text.contains(Ids::uuidText(namesBoth)));
    EXPECT_FALSE(notThere.text.contains(Ids::uuidText(namesNeither)));

    // Asked for by id, a broken board is the store's error.
    EXPECT_THROW(run(BoardOp::Get{.boardID = namesNeither}), DecodeError);
}

TEST_F(BoardStoreHandlerTest, ConcurrentCallsNeverLoseAChange)
{
    Card card = makeCard(u"Busy"_s, todo.id);
    const PersistedBoard board = saved(u"Board"_s, {card});
    // Two handlers over one store, as the view model's and the store-only one are.
    const BoardOpHandler first = handler->asHandler();
    // The shared pointer to this second handler is not kept here, so the callable has to keep
    // alive what it needs.
    const BoardOpHandler second = BoardStoreHandler::make(store)->asHandler();
    // A QCoro task begins to run when it is called, so collecting the tasks first lets several
    // calls be under way before the first one is waited for.
    std::vector<QCoro::Task<BoardToolResult>> calls;
    // Odd numbers go through the first handler and even ones through the second, twelve each, all
    // to the same card.
    for (int i = 0; i < 24; ++i)
        calls.push_back((i % 2 ? first : second)(BoardOp{BoardOp::CardComment{.cardID = card.id, .body = u"n%1"_s.arg(i)}}));
    // A task can be moved but not copied, so each is handed over to runTask.
    for (QCoro::Task<BoardToolResult> &call : calls)
        EXPECT_FALSE(runTask(std::move(call)).isError);
    // A comment means loading the board, changing it and saving it. If two calls overlapped in
    // that, the later save would drop the other's comment and the count would fall below 24.
    EXPECT_EQ(store->load(board.id)->cards.at(0).comments.size(), 24);
}

} // namespace
