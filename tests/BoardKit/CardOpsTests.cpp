/*
 * Runs the create, comment, update and remove operations on boards and cards held in memory, and
 * checks both the change made and the reply text. Data comes from the helpers in BoardBuilders.h;
 * a CardOps call then changes the board or card in place and returns a BoardToolResult, which the
 * test compares. A refusal is a result with isError set, not an exception, and must leave the card
 * list as it was. The rows of a creation table share one board, so cards pile up from row to row
 * and the order of the rows matters.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardRender.h"
#include "BoardKit/CardOps.h"
#include "Support/Ids.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Leaves column and targetDir at their defaults, so a test sets just the one it is about.
BoardOp::CardCreate createRequest(const PersistedBoard &board, const QString &title)
{
    return {.boardID = board.id, .title = title};
}

TEST(CardOps, CreatePicksTheColumnAndPlacesTheCardAtTheBottom)
{
    // List place and order disagree on purpose: To Do is stored first but has order 2, while In
    // Progress has order 0. A fallback that took the first stored column would fail the rows
    // below.
    Column todo = makeColumn(u"To Do"_s, 2);
    Column doing = makeColumn(u"In Progress"_s, 0);
    Column done = makeColumn(u"Done"_s, 1);
    // The gap between 1 and 5 tells highest order plus one (6) from the number of cards (3).
    PersistedBoard board = makeBoard(u"Work"_s, {todo, doing, done},
                                     {makeCard(u"a"_s, doing.id, 0), makeCard(u"b"_s, doing.id, 1),
                                      makeCard(u"c"_s, doing.id, 5)});
    board.linkedDirectories = {u"/work/app"_s, u"/work/lib"_s};

    struct Case {
        std::optional<QString> column;
        QUuid expectedColumn;
        qint64 expectedOrder;
    };
    // Rows that land in In Progress raise its highest order by one each time, hence 6, 7, 8, 9.
    // Moving or dropping a row changes the numbers after it.
    const Case cases[] = {
        {u"in progress"_s, doing.id, 6},  // letter case does not matter
        {u"Nowhere"_s, doing.id, 7},      // no such column: the first by order, no error
        {std::nullopt, doing.id, 8},
        {u" Done"_s, doing.id, 9},        // not trimmed
        {u"DONE"_s, done.id, 0},          // an empty column starts at 0
    };
    for (const Case &c : cases) {
        BoardOp::CardCreate request = createRequest(board, u"New"_s);
        request.column = c.column;
        const BoardToolResult result = CardOps::create(board, request);
        // Must stop the test here: after a refusal, last() would be the card of an earlier row and
        // the checks below would compare the wrong one.
        ASSERT_FALSE(result.isError) << result.text.toStdString();
        const Card &card = board.cards.last();
        EXPECT_EQ(card.columnID, c.expectedColumn);
        EXPECT_EQ(card.order, c.expectedOrder);
        // The reply names the column the card ended in, not the one asked for: a request for
        // "Nowhere" is answered with "In Progress".
        const QString columnTitle = c.expectedColumn == doing.id ? u"In Progress"_s : u"Done"_s;
        EXPECT_EQ(result.text, u"Created card \"New\" (id "_s + Ids::uuidText(card.id) + u") in "_s + columnTitle
                                   + u" of Work."_s);
    }

    // This is the card of the "DONE" row, so its event speaks of Done, in the column's own
    // spelling. The request named no folder, so the card gets the first linked directory.
    const Card &card = board.cards.last();
    EXPECT_EQ(card.targetDirectory, u"/work/app"_s);
    // Creation is recorded as an event and leaves updatedAt absent.
    EXPECT_FALSE(card.updatedAt.has_value());
    EXPECT_TRUE(card.queue.isEmpty());
    EXPECT_TRUE(card.comments.isEmpty());
    ASSERT_EQ(card.events.size(), 1);
    EXPECT_EQ(card.events.at(0).kind, u"createdBy"_s);
    EXPECT_EQ(card.events.at(0).actor, u"pellox"_s);
    EXPECT_EQ(card.events.at(0).detail, u"Created in Done"_s);
    // Follows from the createdBy event with actor "pellox" checked above; remove() depends on the
    // same mark to allow a deletion.
    EXPECT_TRUE(card.isAgentCreated());
}

TEST(CardOps, CreateKeepsTheCardInsideTheBoardsLinkedFolders)
{
    Column column = makeColumn(u"To Do"_s, 0);
    PersistedBoard board = makeBoard(u"Work"_s, {column});
    // The second folder is stored with a trailing slash, which makes it visible whether a card
    // gets the board's spelling or the request's.
    board.linkedDirectories = {u"/work/app"_s, u"/work/lib/"_s};

    struct Case {
        QString targetDir;
        std::optional<QString> stored; // none: refused
    };
    // Paths are compared in cleaned form as whole folders. "/work/app/./" comes down to /work/app
    // and is stored that way, "/work/app/../../etc" climbs out to /etc and is refused, and
    // "/work/ap" is refused although it is a textual prefix of a linked folder.
    const Case cases[] = {
        {u"/work/lib/"_s, u"/work/lib/"_s},
        {u"/work/lib"_s, u"/work/lib/"_s}, // a trailing slash is the same folder
        {u"/work/app/./"_s, u"/work/app"_s},
        {u"/etc"_s, std::nullopt},
        {u"/work/app/../../etc"_s, std::nullopt},
        {u"/work/ap"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        BoardOp::CardCreate request = createRequest(board, u"Card"_s);
        request.targetDir = c.targetDir;
        // Taken anew for each row, since the accepted rows before it have added cards.
        const qsizetype before = board.cards.size();
        const BoardToolResult result = CardOps::create(board, request);
        if (c.stored) {
            ASSERT_FALSE(result.isError) << result.text.toStdString();
            EXPECT_EQ(board.cards.last().targetDirectory, *c.stored);
        } else {
            EXPECT_TRUE(result.isError);
            // The message quotes the request as typed and the linked directories as stored, slash
            // included.
            EXPECT_EQ(result.text, u"target_dir \""_s + c.targetDir
                                       + u"\" is not one of this board's linked directories: /work/app, /work/lib/"_s);
            EXPECT_EQ(board.cards.size(), before);
        }
    }

    // With nothing linked and no folder requested, creation still succeeds and the target
    // directory is empty.
    PersistedBoard unlinked = makeBoard(u"Bare"_s, {column});
    EXPECT_TRUE(CardOps::create(unlinked, createRequest(unlinked, u"x"_s)).text.startsWith(u"Created card"_s));
    EXPECT_EQ(unlinked.cards.last().targetDirectory, u""_s);

    // Without a column there is no place to fall back to, so this is refused, unlike an unknown
    // column name.
    PersistedBoard empty = makeBoard(u"No columns"_s);
    const BoardToolResult refused = CardOps::create(empty, createRequest(empty, u"x"_s));
    EXPECT_EQ(refused, BoardToolResult::refused(u"board "_s + Ids::uuidText(empty.id) + u" has no columns"_s));
    EXPECT_TRUE(empty.cards.isEmpty());
}

TEST(CardOps, CommentKeepsTheBodyAndRecordsItCut)
{
    Card card = makeCard(u"Card"_s, QUuid::createUuid());
    // Longer than the 80 that the event detail is cut to, so a body that was cut as well would
    // show up.
    const QString body = QString(200, u'x');
    EXPECT_EQ(CardOps::comment(card, body), BoardToolResult::ok(u"Commented on \"Card\"."_s));
    ASSERT_EQ(card.comments.size(), 1);
    EXPECT_EQ(card.comments.at(0).body, body);
    EXPECT_EQ(card.comments.at(0).author, u"pellox"_s);
    EXPECT_FALSE(card.comments.at(0).mentionsAgent);
    // The expected text goes through the same truncate(), so this fixes the limit and the
    // "Commented: " prefix, but not how a cut is marked.
    EXPECT_EQ(card.events.last().detail, u"Commented: "_s + BoardRender::truncate(body, 80));
    EXPECT_EQ(card.events.last().kind, u"commented"_s);

    CardOps::comment(card, u"@codex run the suite"_s);
    EXPECT_TRUE(card.comments.last().mentionsAgent);
    EXPECT_TRUE(card.queue.isEmpty()); // a mention sets the flag only
    // Two comments later updatedAt is still absent: a comment leaves its trace in the events.
    EXPECT_FALSE(card.updatedAt.has_value());
}

TEST(CardOps, UpdateReportsWhatChangedAndRecordsLabelChanges)
{
    struct Case {
        std::optional<QStringList> oldLabels;
        QStringList newLabels;
        QString detail;
    };
    // The detail is the difference between the old and new labels: from b, c to a, b it names a as
    // added and c as removed and leaves out b. With no difference it lists the whole new set
    // instead, which for an empty set leaves nothing after "Labels set to ".
    const Case cases[] = {
        {QStringList{u"b"_s, u"c"_s}, {u"a"_s, u"b"_s}, u"+[a] −[c]"_s},
        {QStringList{u"b"_s, u"c"_s}, {u"b"_s, u"c"_s}, u"Labels set to b, c"_s},
        {std::nullopt, {}, u"Labels set to "_s},
        {QStringList{u"x"_s}, {}, u"−[x]"_s},
    };
    for (const Case &c : cases) {
        Card card = makeCard(u"Card"_s, QUuid::createUuid());
        card.labels = c.oldLabels;
        const BoardToolResult result = CardOps::update(card, {.cardID = card.id, .labels = c.newLabels});
        EXPECT_EQ(result, BoardToolResult::ok(u"Updated labels on \"Card\"."_s));
        // Compared as an optional, so clearing the labels must store an empty list, not make them
        // absent.
        EXPECT_EQ(card.labels, std::optional<QStringList>(c.newLabels));
        EXPECT_EQ(card.events.last().detail, c.detail);
        EXPECT_EQ(card.events.last().kind, u"labeled"_s);
    }

    Card card = makeCard(u"Old"_s, QUuid::createUuid());
    // The reply uses the title after the update, so it says "New", and lists the changed fields
    // with the title first.
    EXPECT_EQ(CardOps::update(card, {.cardID = card.id, .title = u"New"_s, .labels = QStringList{u"a"_s}}),
              BoardToolResult::ok(u"Updated title, labels on \"New\"."_s));
    EXPECT_EQ(CardOps::update(card, {.cardID = card.id, .description = u"Text"_s}),
              BoardToolResult::ok(u"Updated description on \"New\"."_s));
    EXPECT_EQ(card.description, u"Text"_s);
    // Counted after the updates above, so that the comparison covers just the empty request, which
    // must succeed without recording an event.
    const qsizetype events = card.events.size();
    EXPECT_EQ(CardOps::update(card, {.cardID = card.id}), BoardToolResult::ok(u"No changes specified."_s));
    EXPECT_EQ(card.events.size(), events);
}

TEST(CardOps, DeleteTakesOnlyCardsTheAgentCreated)
{
    Column column = makeColumn(u"To Do"_s, 0);
    PersistedBoard board = makeBoard(u"Work"_s, {column});
    CardOps::create(board, createRequest(board, u"Mine"_s));
    // Read before more cards are appended, because last() would then be another card.
    const QUuid mine = board.cards.last().id;
    // Its createdBy event names the user, while the next card stands for one without a record of
    // who made it. Both count as not made by the agent, so an unknown origin is refused too.
    Card byUser = makeCard(u"Theirs"_s, column.id, 1);
    byUser.events = {CardEvent::make(QUuid::createUuid(), at("2026-12-01T08:00:00Z"), CardEvent::Actor::user,
                                     CardEvent::Kind::createdBy, u"Created"_s)};
    const Card noEvent = makeCard(u"Old"_s, column.id, 2);
    board.cards += {byUser, noEvent};

    for (const Card &card : {byUser, noEvent}) {
        const BoardToolResult refused = CardOps::remove(board, card.id);
        EXPECT_TRUE(refused.isError);
        EXPECT_EQ(refused.text, u"Cannot delete card \""_s + card.title
                                    + u"\" — it was created by the user, not by you. You can only delete cards you created via card_create. Consider card_move instead, or ask the user to delete it."_s);
    }
    // Three cards remain, so neither refusal removed its card.
    EXPECT_EQ(board.cards.size(), 3);
    EXPECT_EQ(CardOps::remove(board, mine),
              BoardToolResult::ok(u"Deleted card \"Mine\" (id "_s + Ids::uuidText(mine) + u")."_s));
    EXPECT_EQ(board.cards.size(), 2);
    // An id that matches nothing is an error result with a message of its own, not a silent
    // success.
    const QUuid missing = QUuid::createUuid();
    EXPECT_EQ(CardOps::remove(board, missing),
              BoardToolResult::refused(u"No card with id "_s + Ids::uuidText(missing) + u" on any board."_s));
}

} // namespace
