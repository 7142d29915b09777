/*
 * Checks how a server list kept in one JSON file behaves when it is edited, partly unreadable,
 * wholly unreadable or impossible to write. Rows from a small helper go through the store's edits,
 * and the tests then compare what the store loads with the raw JSON on disk, since rows the store
 * skips show up only in the file. The shape tests put damaged content in the file's place and
 * require an empty load that does not block, edits that throw, and an unchanged inode and size.
 * Folders are temporary, so what carries over between tests is first-use state of the process,
 * which the first shape test sets up before it measures memory.
 */
#include "MCPKit/MCPConfigStore.h"

#include "Support/Error.h"

#include "support/FileSizeCap.h"
#include "support/JsonText.h"
#include "support/ScopedEnv.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Gives an equal row for each call with the same id, so a test can compare a loaded row with a
// fresh call. The name is the id in upper case: "a" is named "A".
MCPServerConfig manual(const QString &id)
{
    return MCPServerConfig{.id = id, .name = id.toUpper(), .source = MCPServerConfig::Manual{},
                           .command = u"node"_s};
}

// Keeps the order of the list, so comparing the result checks the position of rows as well as
// their presence.
QStringList ids(const QList<MCPServerConfig> &servers)
{
    QStringList result;
    for (const MCPServerConfig &server : servers)
        result.append(server.id);
    return result;
}

} // namespace

TEST(MCPConfigStore, KeepsItsFileUnderTheMCPFolderOfTheUserData)
{
    TempWorkspace home;
    // Has to be set before the store is built without a path: the default location then falls
    // inside the temporary home and the real user data stays untouched.
    ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    MCPConfigStore store;
    EXPECT_EQ(store.path(), home.path(u"pellox/mcp/servers.json"_s));
    // A missing file is an empty list and not an error. Here even the folder is absent.
    EXPECT_TRUE(store.load().isEmpty());

    store.upsert(manual(u"a"_s));  // writing creates the folder
    const QJsonArray rows = jsonValue(home.read(u"pellox/mcp/servers.json"_s)).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject(), manual(u"a"_s).toJson());
}

TEST(MCPConfigStore, UpsertsRemovesAndSwitchesRowsByIdInPlace)
{
    TempWorkspace dir;
    MCPConfigStore store(dir.path(u"servers.json"_s));
    store.upsert(manual(u"a"_s));
    store.upsert(manual(u"b"_s));
    store.upsert(manual(u"c"_s));

    // Same id, new arguments: the row has to be replaced where it stands. Removing it and
    // appending the new one would give a, c, b and fail the order check below.
    MCPServerConfig changed = manual(u"b"_s);
    changed.args = QStringList{u"server.js"_s};
    store.upsert(changed);
    EXPECT_EQ(ids(store.load()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(store.get(u"b"_s), changed);

    store.setEnabled(u"c"_s, false);
    store.setTrusted(u"c"_s, true);
    // An id without a row must not make a switch throw, and the same holds for the removal further
    // down.
    store.setTrusted(u"nobody"_s, true);
    const auto c = store.get(u"c"_s);
    // The optional is dereferenced in the next checks, so the test has to stop here when the row
    // is gone.
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->enabled);
    EXPECT_TRUE(c->trusted);

    store.remove(u"a"_s);
    store.remove(u"nobody"_s);
    EXPECT_EQ(ids(store.load()), (QStringList{u"b"_s, u"c"_s}));
    EXPECT_FALSE(store.get(u"a"_s));
}

TEST(MCPConfigStore, DropsRowsItCannotReadButKeepsThemInTheFile)
{
    TempWorkspace dir;
    // One row that loads and three that do not: a source kind the store does not know, an array
    // element that is no object, and an "enabled" holding a string where a boolean belongs.
    const QString path = dir.write(u"servers.json"_s, R"([
        {"id": "good", "name": "Good", "source": {"imported": {}}, "enabled": true, "trusted": false,
         "command": "npx"},
        {"id": "future", "name": "Future", "source": {"remote": {"url": "https://x"}}, "enabled": true,
         "trusted": false},
        "not a row",
        {"id": "typo", "name": "Typo", "source": {"manual": {}}, "enabled": "yes", "trusted": false}
    ])");
    MCPConfigStore store(path);
    EXPECT_EQ(ids(store.load()), QStringList{u"good"_s});

    store.upsert(manual(u"new"_s));
    store.upsert(manual(u"typo"_s));  // the user's own id replaces the unreadable row
    // "typo" comes before "new" although it was upserted later, because it took over the place of
    // the unreadable row with its id.
    EXPECT_EQ(ids(store.load()), (QStringList{u"good"_s, u"typo"_s, u"new"_s}));
    const QJsonArray rows = jsonValue(dir.read(u"servers.json"_s)).toArray();
    // Four stored rows plus "new" make five, as replacing "typo" adds none. The two rows that
    // still do not load keep their indexes 1 and 2.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.at(1).toObject().value(u"id"_s), u"future"_s);
    EXPECT_EQ(rows.at(2), u"not a row"_s);
}

// Members a newer version wrote, in a row's top level and inside its known
// members, survive every kind of edit: of another row, of that row through the
// store, and of that row rebuilt from scratch by an editor.
TEST(MCPConfigStore, ANewerVersionsMembersSurviveEveryEdit)
{
    // The extra members are "signed" inside the bundle source, "transport" at the top of row "a"
    // and "timeoutSeconds" at the top of row "b".
    const QByteArray stored = R"([
        {"id": "a", "name": "A", "source": {"bundle": {"installDir": "/b", "manifestVersion": "0.3", "signed": true}},
         "enabled": true, "trusted": false, "transport": {"kind": "sse"}},
        {"id": "b", "name": "B", "source": {"manual": {}}, "enabled": true, "trusted": false, "command": "node",
         "timeoutSeconds": 30}
    ])";
    // The name is more than a trace label: names that start with "another row" also switch on the
    // check of the nested member below, so renaming a case can change what it checks.
    struct Edit {
        const char *name;
        std::function<void(MCPConfigStore &)> apply;
    };
    const Edit edits[] = {
        {"another row added", [](MCPConfigStore &store) { store.upsert(manual(u"c"_s)); }},
        {"another row removed", [](MCPConfigStore &store) { store.remove(u"nobody"_s); }},
        {"the rows switched", [](MCPConfigStore &store) {
             store.setEnabled(u"a"_s, false);
             store.setTrusted(u"b"_s, true);
         }},
        {"the rows rebuilt by an editor", [](MCPConfigStore &store) {
             // These rows are built without the extra members, so the store has to take them over
             // from the stored row with the same id. A plain overwrite would lose "transport" and
             // "timeoutSeconds".
             store.upsert(MCPServerConfig{.id = u"a"_s, .name = u"A2"_s,
                                          .source = MCPServerConfig::Bundle{u"/b"_s, u"0.3"_s}});
             store.upsert(manual(u"b"_s));
         }},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        // A new folder for each edit, so that every case starts from the same stored bytes and not
        // from the result of the one before.
        TempWorkspace dir;
        const QString path = dir.write(u"servers.json"_s, stored);
        MCPConfigStore store(path);
        edit.apply(store);
        const QJsonArray rows = jsonValue(dir.read(u"servers.json"_s)).toArray();
        // At least two, not exactly two, because the first edit adds a third row. The rows are
        // then read by index, which needs both to exist.
        ASSERT_GE(rows.size(), 2);
        const QJsonObject a = rows.at(0).toObject();
        const QJsonObject b = rows.at(1).toObject();
        EXPECT_EQ(a.value(u"transport"_s).toObject().value(u"kind"_s), u"sse"_s);
        EXPECT_EQ(b.value(u"timeoutSeconds"_s).toInt(), 30);
        if (QByteArray(edit.name).startsWith("another row"))
            EXPECT_TRUE(a.value(u"source"_s).toObject().value(u"bundle"_s).toObject().value(u"signed"_s).toBool())
                << "a row this edit did not change is written as it was read";
    }
}

// Replacing a file that does not read would lose it (and a copy beside it
// would leave the user's rows out of the list): the edit is refused until
// the file reads again or is gone.
TEST(MCPConfigStore, ReadsAnUnreadableFileAsEmptyAndNeverWritesOverIt)
{
    TempWorkspace dir;
    const QString path = dir.write(u"servers.json"_s, "{\"mcpServers\": oops");
    MCPConfigStore store(path);
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_THROW(store.upsert(manual(u"a"_s)), IoError);
    EXPECT_EQ(dir.read(u"servers.json"_s), "{\"mcpServers\": oops");
    EXPECT_FALSE(QFile::exists(path + u".unreadable"_s));
    // Once the file is gone the same store object saves again, so the refusal must depend on the
    // file as it is at the time of the edit and not on a remembered failure.
    ASSERT_TRUE(QFile::remove(path));
    store.upsert(manual(u"a"_s));
    EXPECT_EQ(ids(store.load()), QStringList{u"a"_s});
}

TEST(MCPConfigStore, AFailedWriteLeavesTheFileAsItWas)
{
    TempWorkspace dir;
    MCPConfigStore store(dir.path(u"servers.json"_s));
    store.upsert(manual(u"a"_s));
    const QByteArray before = dir.read(u"servers.json"_s);

    MCPServerConfig big = manual(u"b"_s);
    // 200 arguments of 39 characters come to at least 7800 bytes, which is far more than the cap
    // set below.
    big.args = QStringList(200, u"an argument long enough to pass the cap"_s);
    {
        // Leaves 16 bytes beyond the old content, and never less than 512 in total, so the
        // enlarged list cannot be written in full. The inner block limits the cap to the one write
        // that has to fail.
        FileSizeCap cap(qMax<rlim_t>(before.size() + 16, 512));
        EXPECT_THROW(store.upsert(big), IoError);
    }
    EXPECT_EQ(dir.read(u"servers.json"_s), before);
    EXPECT_EQ(ids(store.load()), QStringList{u"a"_s});
}

namespace {

// servers.json in any stored shape reads as no rows at once, within its cap,
// and is left as it was.
void checkDamagedServersFile(const QString &folder, StoredShape shape)
{
    constexpr qint64 kCap = 4 * 1024 * 1024;
    SCOPED_TRACE(nameOf(shape));
    const QString path = folder + u"/servers.json"_s;
    placeShape(path, shape, kCap, R"([{"id":"files","name":"Files","command":"npx"}])");
    // lstat describes the entry itself and does not follow a symbolic link, so a link replaced by
    // a regular file would show as a changed inode. It also needs no read permission on the file.
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // A peak can only rise, so the difference taken at the end is what loading, listing and the
    // refused edits added to it.
    const qint64 peakBefore = peakResidentBytes();
    MCPConfigStore store(path);
    expectReturnsWithoutBlocking(path, [&] { EXPECT_TRUE(store.load().isEmpty()) << nameOf(shape); },
                                 std::string("load of ") + nameOf(shape));
    // The pane is told why; every edit is refused and writes nothing.
    const MCPConfigStore::Listing listing = store.list();
    ASSERT_TRUE(listing.unreadable.has_value()) << nameOf(shape);
    // Fails when the edit returns normally. The expected text contains the reason from the
    // listing, so the list and the refused edit have to explain the file in the same words.
    const auto refused = [&](const std::function<void()> &edit, const char *what) {
        try {
            edit();
            ADD_FAILURE() << what << " over " << nameOf(shape) << " went ahead";
        } catch (const IoError &error) {
            EXPECT_EQ(error.description(), u"Couldn't save: %1 cannot be read (%2). It was left as it is and nothing was saved"_s.arg(path, *listing.unreadable))
                << what;
        }
    };
    refused([&] { store.upsert(manual(u"new"_s)); }, "an upsert");
    // "files" is the id in the content handed to placeShape and "new" is not, so replacing a row
    // and adding one are both tried.
    refused([&] { store.upsert(manual(u"files"_s)); }, "an edit");
    EXPECT_FALSE(QFile::exists(path + u".unreadable"_s)) << nameOf(shape);
    // The cap is 4 MiB, so growth has to stay below 2 MiB; reading a file of about the cap's size
    // into memory would exceed that.
    EXPECT_LT(peakResidentBytes() - peakBefore, kCap / 2) << nameOf(shape) << " was held whole";
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // The inode reveals a replacement that the size alone could miss: a new file renamed over the
    // old one has a different inode even when its length is the same.
    EXPECT_EQ(after.st_ino, before.st_ino) << nameOf(shape);
    EXPECT_EQ(after.st_size, before.st_size) << nameOf(shape);
}

TEST(MCPConfigStoreShapes, EveryDamagedShapeReadsAtOnceAndIsLeftAsItIs)
{
    // The process's first load, listing and refused edit on a thread set up
    // what every later one reuses (Qt's and the sanitizer's first-use state):
    // that happens here, before the first shape's memory is measured.
    {
        TempWorkspace warm;
        const QString path = warm.write(u"servers.json"_s, "{\"mcpServers\": oops");
        MCPConfigStore store(path);
        expectReturnsWithoutBlocking(path, [&] { EXPECT_TRUE(store.load().isEmpty()); }, "a first load");
        EXPECT_TRUE(store.list().unreadable.has_value());
        EXPECT_THROW(store.upsert(manual(u"new"_s)), IoError);
    }
    QList<StoredShape> shapes = kAllShapes;
    // The empty shape goes through the same check, so edits over it are refused too, whereas a
    // missing file accepts them.
    shapes << StoredShape::empty;
    for (const StoredShape shape : shapes) {
        TempWorkspace workspace;
        checkDamagedServersFile(workspace.root(), shape);
    }
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(MCPConfigStoreShapes, AFileItsUserMayNotReadIsLeftAsItIs)
{
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_SERVERS");
    // The variable is set only in the child run, and its value is the folder to work in. The child
    // must return here, or it would go on to the code meant for the parent.
    if (!probeFolder.isEmpty()) {
        checkDamagedServersFile(QString::fromUtf8(probeFolder), StoredShape::noPermission);
        return;
    }
    TempWorkspace workspace;
    if (::geteuid() != 0) {
        checkDamagedServersFile(workspace.root(), StoredShape::noPermission);
        return;
    }
    // The child places servers.json itself, so its user must own the folder to be able to create
    // the file there.
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    if (const auto skip = rerunAsNobody("PELLOX_TEST_UNREADABLE_SERVERS", workspace.root()))
        GTEST_SKIP() << *skip;
    // Root can read the file again, so the parent compares its content, which the inode and size
    // checks in the child cannot do.
    EXPECT_EQ(workspace.read(u"servers.json"_s), R"([{"id":"files","name":"Files","command":"npx"}])");
}

} // namespace
