// The user's edits of single cards.
#include "AppModel/Boards/BoardsViewModel.h"

#include "ToolKit/TodoItem.h"
#include "support/Deadlines.h"
#include "support/app/BoardsFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Renders each card of the column as "title@order", in the sequence cardsIn gives, so one list
// comparison checks both the sequence and the stored numbers. A card "a" with order 0 becomes
// "a@0".
QStringList shown(const PersistedBoard &board, const QUuid &column)
{
    QStringList out;
    for (const Card &card : board.cardsIn(column))
        out << u"%1@%2"_s.arg(card.title).arg(card.order);
    return out;
}

} // namespace

// Each row gets its own fixture and board, so the orders and events of one row can't leak into the
// next.
TEST(CardEdits, AddingCardsTable)
{
    const struct {
        QString title;
        QList<qint64> existing;
        std::optional<QString> sortKey;
        QStringList linked;
        std::optional<QString> targetDir;
        std::optional<QString> storedTitle; // none: refused
        // The new card goes one past the highest order in the column, not at the card count:
        // existing orders 0, 1 and 7 give 8, and an empty column gives 0.
        qint64 order;
        // With no target given, the first linked directory is taken, so /repo wins over /other. A
        // given target such as /given replaces it.
        QString folder;
    } cases[] = {
        {u" \n  "_s, {}, {}, {}, {}, std::nullopt, 0, {}},
        {u"  Fix\nlogin \n"_s, {}, {}, {}, {}, u"Fix\nlogin"_s, 0, {}},
        {u"New"_s, {0, 1, 7}, {}, {u"/repo"_s, u"/other"_s}, {}, u"New"_s, 8, u"/repo"_s},
        {u"New"_s, {}, {}, {u"/repo"_s}, u""_s, u"New"_s, 0, u""_s},
        {u"New"_s, {}, {}, {u"/repo"_s}, u"/given"_s, u"New"_s, 0, u"/given"_s},
    };
    for (const auto &c : cases) {
        BoardsFixture f;
        PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
        board.linkedDirectories = c.linked;
        const QUuid column = board.columns[0].id;
        for (const qint64 order : c.existing)
            board.cards << boardCard(column, u"old%1"_s.arg(order), order);
        f.stored(board);
        BoardsViewModel &boards = f.start();
        const std::optional<QUuid> id = boards.addCard(board.id, column, c.title, c.targetDir);
        // This has to be an ASSERT, because the lines below dereference both the id and the
        // expected title. In the refused row both are empty, and the loop moves on.
        ASSERT_EQ(id.has_value(), c.storedTitle.has_value()) << c.title.toStdString();
        if (!id)
            continue;
        const Card card = f.cachedCard(*id);
        EXPECT_EQ(card.title, *c.storedTitle);
        EXPECT_EQ(card.order, c.order);
        EXPECT_EQ(card.targetDirectory, c.folder);
        ASSERT_EQ(card.events.size(), 1);
        EXPECT_EQ(card.events[0].actor, u"user"_s);
        EXPECT_EQ(card.events[0].kind, u"createdBy"_s);
        EXPECT_EQ(card.events[0].detail, u"Created"_s);
        // The cache is checked before this call and the file after it, so the edit must show in
        // memory without waiting for the save.
        f.settle();
        EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
    }
}

// Placing "b" at the end would give it order 2. The name sort puts it at 1 instead, and "c" is
// renumbered from 1 to 2.
TEST(CardEdits, NewCardTakesItsPlaceInASortedColumn)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    board.columns[0].sortKey = u"name"_s;
    board.cards = {boardCard(column, u"a"_s, 0), boardCard(column, u"c"_s, 1)};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    boards.addCard(board.id, column, u"b"_s);
    EXPECT_EQ(shown(f.cached(board.id), column), (QStringList{u"a@0"_s, u"b@1"_s, u"c@2"_s}));
}

TEST(CardEdits, ReorderingWithinAColumn)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    board.columns[0].sortKey = u"name"_s;
    board.cards = {boardCard(column, u"a"_s, 0), boardCard(column, u"b"_s, 1), boardCard(column, u"c"_s, 2)};
    f.stored(board);
    BoardsViewModel &boards = f.start();

    // "b" is already at position 1, so this must be a complete no-op. Comparing the whole board
    // shows that no event was logged, no order changed and the sort key stayed.
    boards.userReorderCard(board.cards[1].id, 1);
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), board.toJson());

    // Moving "c" from 2 to 0 pushes "a" and "b" down by one. An order made by hand contradicts
    // sorting by name, so the column's sort key is dropped with it.
    boards.userReorderCard(board.cards[2].id, 0);
    EXPECT_EQ(shown(f.cached(board.id), column), (QStringList{u"c@0"_s, u"a@1"_s, u"b@2"_s}));
    EXPECT_FALSE(f.cached(board.id).columns[0].sortKey);
    EXPECT_EQ(f.cachedCard(board.cards[2].id).events.last().detail, u"Reordered to position 0"_s);
    // A move is logged as an event but does not count as an update of the card, so the timestamp
    // stays unset.
    EXPECT_FALSE(f.cachedCard(board.cards[2].id).updatedAt);

    // A position past the end is clamped to the last index, which is 2 for three cards. The event
    // records the clamped position, not the 99 asked for.
    boards.userReorderCard(board.cards[2].id, 99);
    EXPECT_EQ(f.cachedCard(board.cards[2].id).events.last().detail, u"Reordered to position 2"_s);
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}

// The steps share one card and build on each other, so their order matters to the expected event
// lists.
TEST(CardEdits, SettersTable)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    board.cards = {boardCard(column, u"card"_s, 0)};
    const QUuid id = board.cards[0].id;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    // Fetches the card anew on each call, so it reports the events as they stand at that moment.
    const auto events = [&] {
        QStringList out;
        for (const CardEvent &event : f.cachedCard(id).events)
            out << event.detail;
        return out;
    };

    // Asking for the state the card is already in still stamps updatedAt, but logs no event.
    boards.setCardCompleted(id, false);
    EXPECT_FALSE(f.cachedCard(id).completed);
    EXPECT_TRUE(f.cachedCard(id).updatedAt);
    EXPECT_TRUE(events().isEmpty());
    // Four calls leave three events: the second "true" changes nothing and logs nothing, then the
    // toggles go to incomplete and back to complete.
    boards.setCardCompleted(id, true);
    boards.setCardCompleted(id, true);
    boards.toggleCardCompleted(id);
    boards.toggleCardCompleted(id);
    EXPECT_EQ(f.cachedCard(id).completed, true);
    EXPECT_EQ(events(), (QStringList{u"Marked complete"_s, u"Marked incomplete"_s, u"Marked complete"_s}));

    // A title that is blank once trimmed is ignored and the old one stays. Other titles are
    // trimmed, while a description is kept exactly as given.
    boards.renameCard(id, u"  "_s);
    EXPECT_EQ(f.cachedCard(id).title, u"card"_s);
    boards.renameCard(id, u" Renamed\n"_s);
    EXPECT_EQ(f.cachedCard(id).title, u"Renamed"_s);
    boards.setCardDescription(id, u"  as given \n"_s);
    EXPECT_EQ(f.cachedCard(id).description, u"  as given \n"_s);
    boards.setCardPlan(id, {});
    EXPECT_EQ(f.cachedCard(id).plan, QList<TodoItem>{});
    boards.setCardComplexity(id, Card::Complexity::involved);
    EXPECT_EQ(f.cachedCard(id).complexity, u"involved"_s);
    // The unspecified value clears the field instead of being stored as a word.
    boards.setCardComplexity(id, Card::Complexity::unspecified);
    EXPECT_FALSE(f.cachedCard(id).complexity);

    // An unknown card changes nothing anywhere.
    const QJsonObject before = f.cached(board.id).toJson();
    boards.renameCard(QUuid::createUuid(), u"x"_s);
    boards.toggleCardCompleted(QUuid::createUuid());
    EXPECT_EQ(f.cached(board.id).toJson(), before);
    // The file must match the same snapshot, so this also checks that the setters' results above
    // were saved.
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), before);
}

TEST(CardEdits, EditsOfALowerCardMoveItUpInANewestFirstColumn)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    board.columns[0].sortKey = u"newestFirst"_s;
    Card top = boardCard(column, u"top"_s, 0);
    // Both stamps lie in the past, a minute apart, so "top" starts out newer and the stamp of the
    // edit below is later than either. That edit has to re-sort the column.
    top.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    Card low = boardCard(column, u"low"_s, 1);
    low.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-120);
    board.cards = {top, low};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    boards.setCardDescription(low.id, u"x"_s);
    EXPECT_EQ(f.cached(board.id).cardsIn(column).first().title, u"low"_s);
}

TEST(CardEdits, DeletingACardSavesTheBoardThenRemovesItsAttachments)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const QUuid column = board.columns[0].id;
    board.cards = {boardCard(column, u"a"_s, 0), boardCard(column, u"b"_s, 1), boardCard(column, u"c"_s, 2)};
    f.stored(board);
    const QString source = f.folder.write(u"in/note.txt"_s, "hello");
    f.store->storeAttachment(board.cards[1].id, source);
    const QString attachments = f.store->attachmentsDirectory(board.cards[1].id);
    // Without this check the later test for a missing folder would also pass if the attachment had
    // never been stored.
    ASSERT_TRUE(QDir(attachments).exists());
    BoardsViewModel &boards = f.start();

    boards.deleteCard(board.cards[1].id);
    EXPECT_FALSE(boards.card(board.cards[1].id));
    f.settle();
    // The remaining cards keep their orders, so deleting "b" leaves a gap between 0 and 2.
    EXPECT_EQ(shown(*f.onDisk(board.id), column), (QStringList{u"a@0"_s, u"c@2"_s}));
    // The folder may still be there when the board has been saved, so its removal is polled for,
    // up to ten seconds.
    EXPECT_TRUE(eventually([&] { return !QDir(attachments).exists(); }, std::chrono::seconds(10)));

    // With no store the deletion can't be saved, so the card has to stay in the cache. The board
    // is put there by hand because there is nothing to load it from.
    BoardsViewModel storeless(nullptr);
    storeless.replaceInCache(board);
    storeless.deleteCard(board.cards[0].id);
    EXPECT_TRUE(storeless.card(board.cards[0].id));
}
