#include "BoardBuilders.h"

#include "BoardKit/BoardPaths.h"
#include "BoardKit/BoardStore.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

class BoardStoreTest : public ::testing::Test {
protected:
    TempWorkspace workspace;
    BoardStore store{{.directory = workspace.path(u"boards"_s)}};

    QString file(const QUuid &id, const QString &suffix) const
    {
        return store.location() + u'/' + Ids::uuidText(id) + suffix;
    }

    QStringList titles(bool archived)
    {
        QStringList out;
        for (const BoardSummary &summary : store.list(archived))
            out.append(summary.title);
        return out;
    }
};

TEST(BoardPaths, AttachmentFileNamesStayInsideTheCardsFolder)
{
    const QUuid id(u"3F2A9C1D-0000-4000-8000-000000000001"_s);
    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {u"Q3 plan: notes.pdf"_s, u"3F2A9C1D-Q3 plan- notes.pdf"_s},
        {u"   \n"_s, u"3F2A9C1D-attachment"_s},
        {u"../../etc/passwd"_s, u"3F2A9C1D-..-..-etc-passwd"_s},
        {u".."_s, u"3F2A9C1D-.."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardPaths::attachmentFileName(id, c.name), c.expected) << c.name.toStdString();

    EXPECT_EQ(BoardPaths::attachmentsDirectory(u"/s/boards"_s, id), u"/s/boards/attachments/3F2A9C1D-0000-4000-8000-000000000001"_s);
    // Names read back from a board file are held to the folder too.
    EXPECT_EQ(BoardPaths::fileInside(u"/f"_s, u"a.txt"_s), u"/f/a.txt"_s);
    for (const QString &bad : {u""_s, u"."_s, u".."_s, u"../x"_s, u"a/b"_s, u"a\0b"_s})
        EXPECT_EQ(BoardPaths::fileInside(u"/f"_s, bad), std::nullopt) << bad.toStdString();
}

TEST_F(BoardStoreTest, SavedBoardsLoadBackAndSummariesAreRepairedWhenMissingOrStale)
{
    Column todo = makeColumn(u"To Do"_s, 0);
    PersistedBoard board = makeBoard(u"Launch"_s, {todo}, {makeCard(u"Write post"_s, todo.id)});
    board.skills = QStringList{u"seo"_s, u"docx"_s};
    board.updatedAt = at("2026-12-02T09:30:00Z").addMSecs(250); // fractions do not survive
    store.save(board);

    PersistedBoard expected = board;
    expected.updatedAt = at("2026-12-02T09:30:00Z");
    EXPECT_EQ(store.load(board.id)->toJson(), expected.toJson());
    EXPECT_EQ(store.load(QUuid::createUuid()), std::nullopt);
    const QJsonObject summary = JsonFile::readObject(file(board.id, u".meta.json"_s));
    EXPECT_EQ(summary[u"cardCount"_s].toInt(), 1);
    EXPECT_EQ(summary[u"skillCount"_s].toInt(), 2);
    EXPECT_FALSE(summary[u"archived"_s].toBool());

    // Missing, not JSON, lacking a required key: each is rebuilt from the board while listing.
    const QByteArray broken[] = {QByteArray(), QByteArray("{not json"), QByteArray(R"({"id":"x"})")};
    for (const QByteArray &bytes : broken) {
        QFile::remove(file(board.id, u".meta.json"_s));
        if (!bytes.isNull())
            JsonFile::writeBytes(file(board.id, u".meta.json"_s), bytes);
        EXPECT_EQ(titles(false), QStringList{u"Launch"_s});
        EXPECT_EQ(JsonFile::readObject(file(board.id, u".meta.json"_s)), summary);
    }

    // The summary is trusted when it reads: it says active, so the board lists as active.
    QJsonObject active = summary;
    PersistedBoard archivedOnDisk = board;
    archivedOnDisk.archived = true;
    JsonFile::write(file(board.id, u".json"_s), archivedOnDisk.toJson());
    EXPECT_EQ(titles(false), QStringList{u"Launch"_s});
    EXPECT_TRUE(titles(true).isEmpty());
}

TEST_F(BoardStoreTest, ListingSkipsStrangeNamesAndBadBoardsAndSortsByOrderThenNewest)
{
    const auto saveBoard = [&](const QString &title, std::optional<qint64> order, const char *updated) {
        PersistedBoard board = makeBoard(title);
        board.order = order;
        board.updatedAt = at(updated);
        store.save(board);
        return board;
    };
    saveBoard(u"two"_s, 2, "2026-12-01T10:00:00Z");
    saveBoard(u"none"_s, std::nullopt, "2026-12-01T10:00:00Z");
    saveBoard(u"one-older"_s, 1, "2026-12-01T09:00:00Z");
    saveBoard(u"one-newer"_s, 1, "2026-12-01T11:00:00Z");

    const PersistedBoard stray = makeBoard(u"stray"_s);
    const QString strayId = Ids::uuidText(stray.id);
    for (const QString &name : {u"notes.json"_s, u"X.meta.json"_s, strayId + u".JSON"_s, strayId + u".json.bak"_s,
                                u"{"_s + strayId + u"}.json"_s})
        JsonFile::write(store.location() + u'/' + name, stray.toJson());
    // A board file that does not decode and has no summary is left out, and load reports it.
    const QUuid corrupt = QUuid::createUuid();
    JsonFile::writeBytes(file(corrupt, u".json"_s), "{\"id\": 3");

    EXPECT_EQ(titles(false), (QStringList{u"none"_s, u"one-newer"_s, u"one-older"_s, u"two"_s}));
    EXPECT_THROW(store.load(corrupt), DecodeError);

    TempWorkspace empty;
    BoardStore emptyStore({.directory = empty.path(u"nothing/here"_s)});
    EXPECT_TRUE(QFileInfo(empty.path(u"nothing/here"_s)).isDir());
    EXPECT_TRUE(emptyStore.list(false).isEmpty());
}

TEST_F(BoardStoreTest, LoadIfMentionsDecodesOnlyBoardsNamingTheIdInAnyLetterCase)
{
    const Column column = makeColumn(u"To Do"_s, 0);
    const Card card = makeCard(u"Card"_s, column.id);
    const PersistedBoard board = makeBoard(u"Board"_s, {column}, {card});
    store.save(board);
    EXPECT_EQ(store.loadIfMentions(board.id, QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(store.loadIfMentions(QUuid::createUuid(), card.id), std::nullopt);

    // A hand-edited file whose card id is in mixed case still counts.
    QString text = QString::fromUtf8(JsonFile::encode(QJsonDocument(board.toJson())));
    QString mixed = Ids::uuidText(card.id);
    for (qsizetype i = 0; i < mixed.size(); i += 2)
        mixed[i] = mixed.at(i).toLower();
    text.replace(Ids::uuidText(card.id), mixed);
    JsonFile::writeBytes(file(board.id, u".json"_s), text.toUtf8());
    const auto loaded = store.loadIfMentions(board.id, card.id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->cards.at(0).id, card.id);
}

TEST_F(BoardStoreTest, ArchiveAndRenameStampTheBoardAndItsSummary)
{
    PersistedBoard board = makeBoard(u"Old"_s);
    store.save(board);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    store.rename(board.id, u"  New  "_s);
    store.setArchived(true, board.id);
    EXPECT_TRUE(titles(false).isEmpty());
    EXPECT_EQ(titles(true), QStringList{u"  New  "_s});
    const PersistedBoard stored = *store.load(board.id);
    EXPECT_GE(stored.updatedAt, before);
    EXPECT_EQ(stored.archived, std::optional<bool>(true));

    // Neither does anything, nor fails, for a board without a file.
    const QUuid missing = QUuid::createUuid();
    store.rename(missing, u"x"_s);
    store.setArchived(true, missing);
    EXPECT_FALSE(QFile::exists(file(missing, u".json"_s)));
    EXPECT_EQ(store.modificationDate(missing), std::nullopt);
    EXPECT_TRUE(store.modificationDate(board.id).has_value());
}

TEST_F(BoardStoreTest, ACopyOfABoardUnderAnotherNameIsLeftOutAndRemovingItKeepsTheOriginal)
{
    const Column column = makeColumn(u"To Do"_s, 0);
    const Card card = makeCard(u"Has files"_s, column.id);
    const PersistedBoard original = makeBoard(u"Original"_s, {column}, {card});
    store.save(original);
    (void)store.storeAttachment(card.id, workspace.write(u"in/notes.txt"_s, "notes"));

    // Copied beside it, summary and all, as a file manager's copy does.
    const QUuid copy = QUuid::createUuid();
    ASSERT_TRUE(QFile::copy(file(original.id, u".json"_s), file(copy, u".json"_s)));
    ASSERT_TRUE(QFile::copy(file(original.id, u".meta.json"_s), file(copy, u".meta.json"_s)));
    const QByteArray copyBytes = workspace.read(u"boards/"_s + Ids::uuidText(copy) + u".json"_s);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "with the copied summary" : "with the summary rebuilt");
        const QList<BoardSummary> listed = store.list(false);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed.at(0).id, original.id);
        // The copy is shown as a board that cannot be read, with why.
        const QList<BoardStore::Unreadable> unreadable = store.unreadable();
        ASSERT_EQ(unreadable.size(), 1);
        EXPECT_EQ(unreadable.at(0).id, copy);
        EXPECT_TRUE(unreadable.at(0).reason.contains(u"not the one its name gives"_s)) << unreadable.at(0).reason.toStdString();
        if (round == 0)
            QFile::remove(file(copy, u".meta.json"_s));
    }
    try {
        (void)store.load(copy);
        ADD_FAILURE() << "the copy loaded";
    } catch (const DecodeError &error) {
        EXPECT_TRUE(error.description().contains(u"not the one its name gives"_s)) << error.what();
    }
    // Edits of the copy write nothing, over it or over the original.
    EXPECT_THROW(store.rename(copy, u"Renamed"_s), DecodeError);
    EXPECT_EQ(workspace.read(u"boards/"_s + Ids::uuidText(copy) + u".json"_s), copyBytes);
    EXPECT_EQ(store.load(original.id)->title, u"Original"_s);

    store.remove(copy);
    EXPECT_FALSE(QFileInfo::exists(file(copy, u".json"_s)));
    EXPECT_FALSE(QFileInfo::exists(file(copy, u".meta.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(file(original.id, u".json"_s)));
    EXPECT_TRUE(QFileInfo::exists(file(original.id, u".meta.json"_s)));
    EXPECT_EQ(QDir(store.attachmentsDirectory(card.id)).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(titles(false), QStringList{u"Original"_s});
}

TEST_F(BoardStoreTest, AttachmentsAreCopiedUnderTheCapAndGoWithTheirCardOrBoard)
{
    const Column column = makeColumn(u"To Do"_s, 0);
    const Card card = makeCard(u"Has files"_s, column.id);
    const PersistedBoard board = makeBoard(u"Files"_s, {column}, {card});
    store.save(board);

    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + QByteArray(3000, 'p');
    const CardAttachment image = store.storeAttachment(card.id, workspace.write(u"in/shot.bin"_s, png));
    EXPECT_TRUE(image.isImage); // told by its bytes, whatever the name
    EXPECT_EQ(image.bytes, 3008);
    EXPECT_EQ(image.name, u"shot.bin"_s);
    EXPECT_EQ(image.fileName, Ids::uuidText(image.id).left(8) + u"-shot.bin"_s);
    const QString folder = store.attachmentsDirectory(card.id);
    QFile stored(folder + u'/' + image.fileName);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), png);

    const CardAttachment blank = store.storeAttachment(card.id, workspace.write(u"in/ \t"_s, "text"));
    EXPECT_EQ(blank.name, u" \t"_s);
    EXPECT_EQ(blank.fileName, Ids::uuidText(blank.id).left(8) + u"-attachment"_s);
    EXPECT_FALSE(blank.isImage);

    // Over the cap: refused, nothing left behind (and no folder made for it).
    TempWorkspace small;
    BoardStore capped({.directory = small.path(u"boards"_s), .attachmentByteCap = 1000});
    const QUuid other = QUuid::createUuid();
    EXPECT_THROW(capped.storeAttachment(other, workspace.write(u"in/big.txt"_s, QByteArray(1001, 'x'))), IoError);
    EXPECT_FALSE(QFileInfo::exists(capped.attachmentsDirectory(other)));
    // A source that reports no size (a device) is held to the cap while it streams.
    EXPECT_THROW(capped.storeAttachment(other, u"/dev/zero"_s), IoError);
    EXPECT_FALSE(QFileInfo::exists(capped.attachmentsDirectory(other)));
    EXPECT_THROW(capped.storeAttachment(other, workspace.path(u"in/missing"_s)), IoError);

    // A stored name that would leave the folder removes nothing outside it.
    const QString outside = workspace.write(u"boards/attachments/keep.txt"_s, "keep");
    store.removeAttachmentFile(card.id, u"../keep.txt"_s);
    EXPECT_TRUE(QFile::exists(outside));

    store.removeAttachmentFile(card.id, image.fileName);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    store.removeAttachmentFile(card.id, blank.fileName); // the last one takes the folder along
    EXPECT_FALSE(QFileInfo::exists(folder));
    QDir().mkpath(folder);
    store.removeAttachmentFile(card.id, u"never-there"_s);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Deleting the board takes its cards' folders; a corrupt board keeps them.
    store.storeAttachment(card.id, workspace.write(u"in/a.txt"_s, "a"));
    store.remove(board.id);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFile::exists(file(board.id, u".json"_s)));
    EXPECT_FALSE(QFile::exists(file(board.id, u".meta.json"_s)));

    store.save(board);
    store.storeAttachment(card.id, workspace.write(u"in/a.txt"_s, "a"));
    JsonFile::writeBytes(file(board.id, u".json"_s), "garbage");
    store.remove(board.id);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFile::exists(file(board.id, u".json"_s)));
    EXPECT_FALSE(QFile::exists(file(board.id, u".meta.json"_s)));
    store.remove(board.id); // nothing left: still no failure
}

} // namespace

namespace {

// A board file in any stored shape: loading it fails at once with a reason
// (it is never read as "no board"), listing never waits on it and reports it
// as unreadable with the reason (titled from its summary when that reads),
// a save over it is refused, the file is left as it was and memory stays
// under the cap.
void checkDamagedBoard(BoardStore &store, StoredShape shape)
{
    constexpr qint64 kCap = 64 * 1024 * 1024;
    SCOPED_TRACE(nameOf(shape));
    const auto file = [&](const QUuid &id, const QString &suffix) {
        return store.location() + u'/' + Ids::uuidText(id) + suffix;
    };
    const PersistedBoard board = makeBoard(u"Kept"_s);
    store.save(board);
    const QString path = file(board.id, u".json"_s);
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray json = whole.readAll();
    whole.close();
    ASSERT_TRUE(QFile::remove(path));
    placeShape(path, shape, kCap, json);
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    const qint64 peakBefore = peakResidentBytes();

    expectReturnsWithoutBlocking(path, [&] { EXPECT_THROW((void)store.load(board.id), Error); },
                                 std::string("load of ") + nameOf(shape));
    expectReturnsWithoutBlocking(path, [&] { (void)store.list(false); }, std::string("list of ") + nameOf(shape));
    const QList<BoardStore::Unreadable> found = store.unreadable();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().id, board.id);
    EXPECT_EQ(found.first().title, u"Kept"_s);
    EXPECT_FALSE(found.first().reason.isEmpty());
    try {
        store.save(board);
        ADD_FAILURE() << nameOf(shape) << " was saved over";
    } catch (const IoError &error) {
        EXPECT_EQ(error.description(), u"Couldn't save: %1 cannot be read (%2). It was left as it is and nothing was saved"_s.arg(path, found.first().reason));
    }

    // Without its summary, a listing alone finds it, named by its file.
    ASSERT_TRUE(QFile::remove(file(board.id, u".meta.json"_s)));
    BoardStore fresh{{.directory = store.location()}};
    expectReturnsWithoutBlocking(path, [&] { EXPECT_TRUE(fresh.list(false).isEmpty()); },
                                 std::string("fresh list of ") + nameOf(shape));
    const QList<BoardStore::Unreadable> listed = fresh.unreadable();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().path, path);
    EXPECT_TRUE(listed.first().title.isEmpty());
    EXPECT_THROW(fresh.save(board), IoError);

    EXPECT_LT(peakResidentBytes() - peakBefore, kCap / 2) << nameOf(shape) << " was held whole";
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << nameOf(shape) << " was replaced";
    EXPECT_EQ(after.st_size, before.st_size) << nameOf(shape) << " was written";
    // (The unreadable file is kept for the parent of an unprivileged run to read.)
    if (shape == StoredShape::noPermission)
        return;
    QDir(path).removeRecursively();
    QFile::remove(path);
    QFile::remove(file(board.id, u".meta.json"_s));
    // Once nothing is at its name, the board saves again.
    EXPECT_TRUE(store.unreadable().isEmpty());
    EXPECT_NO_THROW(store.save(board));
    QFile::remove(path);
    QFile::remove(file(board.id, u".meta.json"_s));
}

TEST_F(BoardStoreTest, EveryDamagedShapeOfABoardFailsAtOnceAndIsLeftAsItIs)
{
    QList<StoredShape> shapes = kAllShapes;
    shapes << StoredShape::wrongTypes << StoredShape::empty;
    for (const StoredShape shape : shapes)
        checkDamagedBoard(store, shape);
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(BoardStoreShapes, ABoardItsUserMayNotReadFailsAndIsLeftAsItIs)
{
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_BOARD");
    if (!probeFolder.isEmpty()) {
        BoardStore store{{.directory = QString::fromUtf8(probeFolder) + u"/boards"_s}};
        checkDamagedBoard(store, StoredShape::noPermission);
        return;
    }
    TempWorkspace workspace;
    if (::geteuid() != 0) {
        BoardStore store{{.directory = workspace.path(u"boards"_s)}};
        checkDamagedBoard(store, StoredShape::noPermission);
        return;
    }
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    if (const auto skip = rerunAsNobody("PELLOX_TEST_UNREADABLE_BOARD", workspace.root()))
        GTEST_SKIP() << *skip;
    const QStringList boards = QDir(workspace.path(u"boards"_s)).entryList({u"*.json"_s}, QDir::Files);
    bool kept = false;
    for (const QString &name : boards) {
        if (!name.endsWith(u".meta.json"_s))
            kept = workspace.read(u"boards/"_s + name).contains("Kept");
    }
    EXPECT_TRUE(kept) << "the unreadable board was replaced";
}

} // namespace
