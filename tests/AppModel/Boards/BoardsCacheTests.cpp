// The board cache: loading and order, lookups, the core card edit and writes
// that carry the cache to disk, also past a failed write.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardListModel.h"
#include "Support/JsonFile.h"
#include "Support/Error.h"

#include "BoardKit/BoardStore.h"
#include "support/SmallDisk.h"
#include "support/app/BoardsFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// The titles in the order of the list, for comparing the order of the boards.
QStringList titles(const QList<PersistedBoard> &boards)
{
    QStringList out;
    for (const PersistedBoard &board : boards)
        out << board.title;
    return out;
}

// A board with the two values that decide its place: its rank, which may be absent, and how long
// ago it was changed.
PersistedBoard ranked(const QString &title, std::optional<qint64> order, int minutesAgo)
{
    PersistedBoard board = boardWithColumns(title, {u"Todo"_s});
    board.order = order;
    board.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return board;
}

} // namespace

TEST(BoardsCache, LoadsActiveBoardsInBoardOrderAndSkipsBrokenOnes)
{
    BoardsFixture f;
    // A board without a rank is placed as rank 0, and equal ranks go by the latest change. That
    // puts zero-new, 5 minutes old, before zero-old, 30 minutes old, with -1 ahead of both and 2
    // after them.
    f.stored(ranked(u"zero-old"_s, std::nullopt, 30));
    f.stored(ranked(u"zero-new"_s, 0, 5));
    f.stored(ranked(u"negative"_s, -1, 50));
    f.stored(ranked(u"positive"_s, 2, 1));
    // With rank -5 it would come first if archived boards were listed.
    PersistedBoard archived = ranked(u"archived"_s, -5, 1);
    archived.archived = true;
    f.stored(archived);
    const PersistedBoard broken = f.stored(ranked(u"broken"_s, 1, 1));
    // Written over the good file, whose name is the id in capitals without braces. The text is no
    // longer JSON, yet the title "broken" is still expected in the list below.
    f.folder.write(broken.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s, "{ not a board");

    BoardsViewModel &boards = f.start();
    EXPECT_EQ(titles(boards.boards()), (QStringList{u"negative"_s, u"zero-new"_s, u"zero-old"_s, u"positive"_s}));
    // The broken one is listed after them as unreadable, with its reason.
    ASSERT_EQ(boards.unreadableBoards().size(), 1);
    EXPECT_EQ(boards.unreadableBoards().first().id, broken.id);
    EXPECT_EQ(boards.unreadableBoards().first().title, u"broken"_s);
    EXPECT_TRUE(boards.unreadableBoards().first().reason.contains(u"not valid JSON"_s))
        << boards.unreadableBoards().first().reason.toStdString();
    BoardListModel rows(boards);
    // Four readable boards and the unreadable one, which takes the last row, index 4, and can't be
    // selected.
    ASSERT_EQ(rows.rowCount(), 5);
    const QModelIndex last = rows.index(4);
    EXPECT_EQ(last.data(Qt::DisplayRole).toString(), u"broken"_s);
    EXPECT_EQ(last.data(BoardListModel::UnreadableRole).toString(), boards.unreadableBoards().first().reason);
    EXPECT_EQ(last.data(Qt::ToolTipRole).toString(), u"Can't be read: "_s + boards.unreadableBoards().first().reason);
    EXPECT_FALSE(rows.flags(last) & Qt::ItemIsSelectable);
    EXPECT_FALSE(rows.index(0).data(BoardListModel::UnreadableRole).isValid());
    // And it is never saved over.
    const QByteArray kept = f.folder.read(broken.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s);
    EXPECT_THROW(f.store->save(broken), IoError);
    EXPECT_EQ(f.folder.read(broken.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s), kept);
}

// A boards folder that a plain file has replaced is said over the boards,
// with the reason, until it is a folder again.
TEST(BoardsCache, ABoardsFolderReplacedByAPlainFileIsSaidUntilItIsAFolderAgain)
{
    BoardsFixture f;
    BoardsViewModel &boards = f.start();
    EXPECT_EQ(boards.folderProblem(), std::nullopt);
    const QString folder = f.folder.root();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // The inner block closes the file before the folder is loaded again.
        QFile plain(folder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    // The folder is looked at again by a load, so each change to it here is followed by one before
    // the check.
    runTask(boards.load());
    EXPECT_EQ(boards.folderProblem(), folder + u" is not a folder"_s);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    runTask(boards.load());
    EXPECT_EQ(boards.folderProblem(), std::nullopt);
}

TEST(BoardsCache, NewBoardComesFirstAmongRankZeroAndIsSaved)
{
    BoardsFixture f;
    f.stored(ranked(u"negative"_s, -1, 50));
    // Changed just now, so the new board has to go ahead of even the latest one with rank 0, but
    // still behind the negative rank.
    f.stored(ranked(u"zero"_s, 0, 0));
    BoardsViewModel &boards = f.start();
    const std::optional<PersistedBoard> made =
        runTask(boards.createBoard(std::nullopt, u"Fresh"_s, {f.folder.root()}, std::nullopt));
    ASSERT_TRUE(made);
    EXPECT_EQ(titles(boards.boards()), (QStringList{u"negative"_s, u"Fresh"_s, u"zero"_s}));
    ASSERT_TRUE(f.onDisk(made->id));
    EXPECT_EQ(f.onDisk(made->id)->toJson(), made->toJson());

    // Without a store there is nowhere to save, so no board is made and there is no folder for
    // attachments.
    BoardsViewModel storeless(nullptr);
    EXPECT_FALSE(runTask(storeless.createBoard(std::nullopt, u"x"_s, {}, std::nullopt)));
    EXPECT_FALSE(storeless.attachmentsDirectory(QUuid::createUuid()));
}

// The first load lists the folder before writes queued behind it: what was
// created or changed meanwhile keeps its cached state.
TEST(BoardsCache, BoardsCreatedOrChangedBeforeTheFirstLoadEndsKeepTheirState)
{
    BoardsFixture f;
    const PersistedBoard stored = f.stored(ranked(u"stored"_s, 1, 10));
    f.stored(ranked(u"untouched"_s, 2, 10));
    // The model is built by hand and not through start(), because the changes below have to fall
    // in the time before the first load ends.
    f.boards = std::make_unique<BoardsViewModel>(f.store);
    // Started but not waited for. The file still has the title "stored" at this point.
    QCoro::Task<> loading = f.boards->load();
    PersistedBoard renamed = stored;
    renamed.title = u"renamed"_s;
    // Goes into the cache before the load has brought this board in. The load must not put the
    // older title from disk back over it.
    f.boards->replaceInCache(renamed);
    f.boards->persistBoard(renamed.id); // waited for below
    const std::optional<PersistedBoard> made =
        runTask(f.boards->createBoard(std::nullopt, u"Fresh"_s, {f.folder.root()}, std::nullopt));
    ASSERT_TRUE(made);
    // Now the load may end. It adds "untouched", which nobody changed, and puts all three in order
    // of rank.
    runTask(std::move(loading));
    EXPECT_EQ(titles(f.boards->boards()), (QStringList{u"Fresh"_s, u"renamed"_s, u"untouched"_s}));
    f.settle();
    ASSERT_TRUE(f.onDisk(made->id));
    EXPECT_EQ(f.onDisk(stored.id)->title, u"renamed"_s);

    // A later load reads them from disk like any other.
    runTask(f.boards->load());
    EXPECT_EQ(titles(f.boards->boards()), (QStringList{u"Fresh"_s, u"renamed"_s, u"untouched"_s}));
}

TEST(BoardsCache, CoreEditUsesTheFirstHolderStampsAndKeepsTheColumnSorted)
{
    BoardsFixture f;
    PersistedBoard first = ranked(u"first"_s, 0, 10);
    // Holds a card with the same id as one in the first board, so an edit by card id has two
    // places it could go to.
    PersistedBoard second = ranked(u"second"_s, 1, 10);
    const QUuid column = first.columns[0].id;
    first.columns[0].sortKey = u"name"_s;
    Card shared = boardCard(column, u"b"_s, 0);
    // A day old, so the new stamp can't be mistaken for the one the card came with.
    shared.updatedAt = QDateTime::currentDateTimeUtc().addDays(-1);
    first.cards = {boardCard(column, u"a"_s, 0), shared, boardCard(column, u"c"_s, 2)};
    Card twin = shared;
    twin.columnID = second.columns[0].id;
    second.cards = {twin};
    f.stored(first);
    f.stored(second);
    BoardsViewModel &boards = f.start();
    // One second of slack, so that a stamp made right after this still counts as later if it is
    // kept in whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QDateTime secondStamp = f.cached(second.id).updatedAt;

    // For an unknown card the edit is not called at all, and the answer is false.
    EXPECT_FALSE(boards.applyToCache(QUuid::createUuid(), [](Card &) { ADD_FAILURE(); }));
    QSignalSpy changed(&boards, &BoardsViewModel::cardChanged);
    // "b" becomes "z" in a column sorted by name, so the card moves from the middle to the end: a,
    // c, z.
    EXPECT_TRUE(boards.applyToCache(shared.id, [](Card &card) { card.title = u"z"_s; }));
    EXPECT_EQ(changed.count(), 1);

    const PersistedBoard edited = f.cached(first.id);
    QStringList order;
    for (const Card &card : edited.cardsIn(column))
        order << card.title;
    EXPECT_EQ(order, (QStringList{u"a"_s, u"c"_s, u"z"_s}));
    EXPECT_GE(edited.updatedAt, before);
    // The same card in the second board keeps its title, and that board keeps its stamp: the edit
    // stops at the first board that holds the card.
    EXPECT_EQ(f.cached(second.id).cards[0].title, u"b"_s);
    EXPECT_EQ(f.cached(second.id).updatedAt, secondStamp);
    const Card &z = *std::find_if(edited.cards.cbegin(), edited.cards.cend(), [&](const Card &c) { return c.id == shared.id; });
    ASSERT_TRUE(z.updatedAt);
    EXPECT_GE(*z.updatedAt, before);

    // An edit that changes nothing still stamps.
    boards.applyToCache(first.cards[0].id, [](Card &) {});
    EXPECT_TRUE(f.cachedCard(first.cards[0].id).updatedAt.has_value());
    // The core edit writes nothing by itself.
    f.settle();
    EXPECT_EQ(f.onDisk(first.id)->cards[1].title, u"b"_s);
}

TEST(BoardsCache, ReplacingAnUncachedBoardPutsItFirstUnsorted)
{
    BoardsFixture f;
    f.stored(ranked(u"a"_s, 0, 1));
    f.stored(ranked(u"b"_s, 1, 1));
    BoardsViewModel &boards = f.start();
    // Rank 9 would put it last. Replacing does not sort, so it stands first until something else
    // puts the boards in order.
    boards.replaceInCache(ranked(u"late"_s, 9, 1));
    EXPECT_EQ(titles(boards.boards()), (QStringList{u"late"_s, u"a"_s, u"b"_s}));
}

TEST(BoardsCache, WritesCarryTheCacheAndAFreshStoreReadsItBack)
{
    BoardsFixture f;
    PersistedBoard board = f.stored(boardWithColumns(u"Work"_s, {u"Todo"_s, u"Done"_s}));
    BoardsViewModel &boards = f.start();
    QList<QUuid> cards;
    // Sixty changes in a row without waiting, so writes can pile up behind one another. The last
    // one on disk has to hold the newest state and not an older one that came late.
    for (int i = 0; i < 30; ++i)
        cards << *boards.addCard(board.id, board.columns[0].id, u"card %1"_s.arg(i));
    // The const view keeps the loop from making its own copy of the list.
    for (const QUuid &id : std::as_const(cards))
        boards.setCardDescription(id, u"described"_s);
    f.settle();
    ASSERT_TRUE(f.onDisk(board.id));
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}

TEST(BoardsCache, AFailedWriteKeepsTheCacheAndTheNextWriteSavesItWhole)
{
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Work"_s, {u"Todo"_s}));
    const QString file = f.folder.path(board.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s);
    ASSERT_TRUE(QFile::exists(file));
    BoardsViewModel &boards = f.start();

    ASSERT_TRUE(QFile::remove(file));
    // A folder now stands where the board's file belongs, so the file can't be put in place and
    // the write fails.
    ASSERT_TRUE(QDir().mkpath(file));
    const QUuid first = *boards.addCard(board.id, board.columns[0].id, u"first"_s);
    f.settle();
    // The failure takes nothing back: the card stays in the cache and the board is marked as
    // unsaved.
    EXPECT_TRUE(boards.unsavedBoards().contains(board.id));
    EXPECT_TRUE(boards.card(first));

    ASSERT_TRUE(QDir(file).removeRecursively());
    // This changes the title alone, but a write carries the whole board, so the card whose own
    // write failed reaches the disk too and the mark goes.
    boards.renameCard(first, u"renamed"_s);
    f.settle();
    EXPECT_FALSE(boards.unsavedBoards().contains(board.id));
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}

TEST(BoardsCache, ABoardWhoseWriteFailedIsSavedAtExit)
{
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Work"_s, {u"Todo"_s}));
    const QString file = f.folder.path(board.id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s);
    BoardsViewModel &boards = f.start();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    // Its write fails because of the folder in the file's place, and no further edit follows that
    // could save it.
    boards.addCard(board.id, board.columns[0].id, u"kept"_s);
    f.settle();
    ASSERT_TRUE(boards.unsavedBoards().contains(board.id));
    // Taken before the model goes, since the cache goes with it.
    const QJsonObject expected = f.cached(board.id).toJson();

    // The way has to be free before the model is destroyed, because its last attempt to save is
    // made then.
    ASSERT_TRUE(QDir(file).removeRecursively());
    f.boards.reset();
    ASSERT_TRUE(f.onDisk(board.id));
    EXPECT_EQ(f.onDisk(board.id)->toJson(), expected);
}

TEST(BoardsCache, WritesInFlightFinishBeforeTheModelIsGone)
{
    BoardsFixture f;
    const PersistedBoard board = f.stored(boardWithColumns(u"Work"_s, {u"Todo"_s}));
    BoardsViewModel &boards = f.start();
    for (int i = 0; i < 20; ++i)
        boards.addCard(board.id, board.columns[0].id, u"card %1"_s.arg(i));
    const QJsonObject expected = f.cached(board.id).toJson();
    // No settle() before this, so some of the twenty writes may still be waiting. Destroying the
    // model has to wait for them, or the last cards would be missing on disk.
    f.boards.reset();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), expected);
}

// A full disk: the failed write says why, and the board is written again on
// its timer until the card reaches the disk once there is room.
TEST(BoardsCache, AFailedWriteSaysWhyAndIsRetriedUntilTheCardIsSaved)
{
    // A disk of 256 KiB that can really be filled. Where the system can't provide one, the test is
    // skipped.
    SmallDisk disk(256 * 1024);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    BoardsFixture f;
    // Replaced before the board is stored and the model started, so that both work on the small
    // disk.
    f.store = std::make_shared<BoardStore>(BoardStore::Options{.directory = disk.path(u"boards"_s)});
    const PersistedBoard board = f.stored(boardWithColumns(u"Work"_s, {u"Todo"_s}));
    BoardsViewModel &boards = f.start();
    // Short, so that several attempts fit into the waiting time below.
    boards.setSaveRetryInterval(std::chrono::milliseconds(50));

    // Filled after the board was saved, so the first write to fail is the one for the new card.
    disk.fill();
    const QUuid card = *boards.addCard(board.id, board.columns[0].id, u"added on a full disk"_s);
    ASSERT_TRUE(eventually([&] { return boards.saveFailures().contains(board.id); })) << "the failed write was silent";
    // The reason has to carry the system's own text for a full disk, not just say that saving
    // failed.
    EXPECT_TRUE(boards.saveFailures().value(board.id).contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << boards.saveFailures().value(board.id).toStdString();

    // No edit follows, so only the repeated attempt can empty the list of failures.
    disk.free();
    ASSERT_TRUE(eventually([&] { return boards.saveFailures().isEmpty(); }));
    EXPECT_FALSE(boards.unsavedBoards().contains(board.id));
    // A second store reads the file anew, so the card can't come from anything the first store
    // remembers.
    BoardStore fresh(BoardStore::Options{.directory = disk.path(u"boards"_s)});
    const std::optional<PersistedBoard> stored = fresh.load(board.id);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::ranges::any_of(stored->cards, [&](const Card &c) { return c.id == card; }));
}

// A board file another program changes (a sync tool, an editor) between two
// edits made here: the next write finds the file is not the one it wrote,
// applies its edit to what the file holds now, and the board shows both. An
// edit to a card the other program deleted has nothing to go to: it is said
// in the board's feedback, and the card stays deleted. No timer is involved:
// only the write looks.
TEST(BoardsCache, AnOutsideChangeBetweenTwoEditsKeepsBothAndALostEditIsSaid)
{
    const struct {
        const char *name;
        // Changes the board's JSON as the other program does; what it added.
        std::function<void(QJsonObject &board, const PersistedBoard &original)> outside;
        QString editedTitle; // the card edited here after the outside change
        bool editLost;
    } cases[] = {
        {"a card added outside",
         [](QJsonObject &board, const PersistedBoard &original) {
             // toArray() gives a copy, so the changed cards have to be put back into the board
             // afterwards.
             QJsonArray cards = board.value(u"cards"_s).toArray();
             cards.append(boardCard(original.columns[0].id, u"synced from the laptop"_s, 5).toJson());
             board.insert(u"cards"_s, cards);
         },
         u"Write the report"_s, false},
        {"the edited card deleted outside",
         [](QJsonObject &board, const PersistedBoard &) {
             QJsonArray cards = board.value(u"cards"_s).toArray();
             // Taking a card out moves the next one to the same index, so the index steps back
             // once or that card would be skipped.
             for (qsizetype i = 0; i < cards.size(); ++i)
                 if (cards.at(i).toObject().value(u"title"_s).toString() == u"Call the bank"_s)
                     cards.removeAt(i--);
             board.insert(u"cards"_s, cards);
         },
         u"Call the bank"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoardsFixture f;
        const PersistedBoard board =
            f.stored(boardWithCards(u"Work"_s, {u"Todo"_s}, {{u"Write the report"_s, u"Call the bank"_s}}));
        BoardFeedback feedback;
        BoardsViewModel &boards = f.start();
        boards.setFeedback(&feedback);
        // The ids are looked up by the original titles, since the first card is renamed next. In
        // the first case both ids are the same card, so the later edit lands on the renamed one.
        const QUuid report = cardTitled(board, u"Write the report"_s);
        const QUuid edited = cardTitled(board, c.editedTitle);

        // A write of its own comes first, so there is a state of the file that the next write can
        // compare with. It has to end before the other program reads the file.
        boards.renameCard(report, u"Write the quarterly report"_s);
        f.settle();
        const QString file = f.store->boardFilePath(board.id);
        QJsonObject onDisk = JsonFile::readObject(file);
        c.outside(onDisk, board);
        {
            // The new content goes to a temporary file that takes the old one's place at commit(),
            // so the file is replaced and not changed in place.
            QSaveFile other(file); // as an editor saves
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(QJsonDocument(onDisk).toJson());
            ASSERT_TRUE(other.commit());
        }

        // The edit is made while the cache still shows the board without the outside change.
        boards.setCardDescription(edited, u"Edited after the other program wrote"_s);
        f.settle();
        const std::optional<PersistedBoard> stored = f.onDisk(board.id);
        ASSERT_TRUE(stored);
        QStringList titlesOnDisk;
        for (const Card &card : stored->cards)
            titlesOnDisk.append(card.title);
        // The case is told by its name, so renaming that row means changing the text here too.
        const bool added = std::string_view(c.name) == "a card added outside";
        EXPECT_EQ(titlesOnDisk.contains(u"synced from the laptop"_s), added) << titlesOnDisk.join(u", "_s).toStdString();
        // The rename was on disk before the other program wrote, and it has to be kept in both
        // cases.
        EXPECT_TRUE(titlesOnDisk.contains(u"Write the quarterly report"_s)) << titlesOnDisk.join(u", "_s).toStdString();
        EXPECT_EQ(titlesOnDisk.contains(u"Call the bank"_s), !c.editLost) << titlesOnDisk.join(u", "_s).toStdString();
        // A card that is gone gives no value, which differs from a card with an empty description.
        // So the lost edit is told from one that was saved empty.
        const auto description = [&](const PersistedBoard &of) -> std::optional<QString> {
            for (const Card &card : of.cards)
                if (card.id == edited)
                    return card.description;
            return std::nullopt;
        };
        EXPECT_EQ(description(*stored), c.editLost ? std::nullopt : std::optional(u"Edited after the other program wrote"_s));
        // The board shows what the file holds.
        EXPECT_TRUE(eventually([&] {
            return f.cached(board.id).toJson().value(u"cards"_s) == stored->toJson().value(u"cards"_s);
        }));
        QStringList said;
        for (const FeedbackMessage &message : feedback.messages())
            said.append(message.text);
        // A lost edit gives exactly one message, which names the card by its title. When both
        // changes could be kept, nothing is said.
        if (c.editLost)
            EXPECT_EQ(said, QStringList{u"“Call the bank” was deleted outside pellox, so the change to it was not saved."_s});
        else
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
    }
}
