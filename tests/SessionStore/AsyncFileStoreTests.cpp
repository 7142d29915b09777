#include "SessionStore/AsyncFileStore.h"

#include "Support/Error.h"
#include "Support/Ids.h"
#include "support/RunTask.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QCoroTask>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

PersistedSession session(const QString &title)
{
    return {
        .id = QUuid::createUuid(),
        .title = title,
        .createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC),
        .updatedAt = QDateTime(QDate(2026, 12, 17), QTime(7, 0), Qt::UTC),
        .model = u"gpt-5"_s,
    };
}

// Calls made one after another without waiting run in that order, off the
// calling thread, and each sees what the ones before it did.
QCoro::Task<QStringList> saveRenameAndLoad(AsyncFileStore *store, PersistedSession saved)
{
    auto save = store->save(saved);
    auto rename = store->rename(saved.id, u"Renamed"_s);
    auto archive = store->setArchived(saved.id, FileStore::Shelf::archived);
    auto load = store->load(saved.id);
    auto archived = store->list(FileStore::Shelf::archived);
    auto remove = store->remove(saved.id);
    auto gone = store->load(saved.id);
    co_await std::move(save);
    co_await std::move(rename);
    co_await std::move(archive);
    const auto loaded = co_await std::move(load);
    const auto listing = co_await std::move(archived);
    co_await std::move(remove);
    const auto afterRemove = co_await std::move(gone);
    QStringList seen;
    seen.append(loaded ? loaded->title + (loaded->archived.value_or(false) ? u" (archived)"_s : u""_s) : u"none"_s);
    for (const SessionSummary &summary : listing.summaries)
        seen.append(summary.title);
    seen.append(afterRemove ? u"still there"_s : u"removed"_s);
    co_return seen;
}

TEST(AsyncFileStore, CallsRunInTheOrderMade)
{
    TempWorkspace workspace;
    AsyncFileStore store(FileStore({.directory = workspace.root()}));
    EXPECT_EQ(store.location(), workspace.root());
    EXPECT_EQ(runTask(saveRenameAndLoad(&store, session(u"Fix"_s))),
              (QStringList{u"Renamed (archived)"_s, u"Renamed"_s, u"removed"_s}));
}

QCoro::Task<QString> loadFailure(AsyncFileStore *store, QUuid id)
{
    try {
        auto load = store->load(id);
        co_await std::move(load);
    } catch (const Error &error) {
        co_return error.description();
    }
    co_return u"loaded"_s;
}

TEST(AsyncFileStore, FailuresReachTheAwaitingCoroutine)
{
    TempWorkspace workspace;
    AsyncFileStore store(FileStore({.directory = workspace.root()}));
    const QUuid id = QUuid::createUuid();
    const QString path = workspace.write(Ids::uuidText(id) + u".json"_s, R"({"id":)");
    const QString failure = runTask(loadFailure(&store, id));
    EXPECT_TRUE(failure.startsWith(path + u" is not valid JSON"_s)) << failure.toStdString();
    EXPECT_EQ(runTask(store.load(QUuid::createUuid())), std::nullopt);
}

QCoro::Task<QString> saveFailure(AsyncFileStore *store, PersistedSession record)
{
    try {
        auto save = store->save(std::move(record));
        co_await std::move(save);
    } catch (const IoError &error) {
        co_return error.description();
    }
    co_return u"saved"_s;
}

// A session file that does not decode (here four invalid bytes in one string
// of an otherwise whole file) is never replaced by the next save under its id;
// once the user removes the session, the id is free again.
TEST(AsyncFileStore, ASessionWhoseFileDidNotLoadIsNeverSavedOver)
{
    TempWorkspace workspace;
    AsyncFileStore store(FileStore({.directory = workspace.root()}));
    PersistedSession record = session(u"Kept"_s);
    runTask(store.save(record));
    const QString name = Ids::uuidText(record.id) + u".json"_s;
    QByteArray damaged = workspace.read(name);
    damaged.insert(damaged.indexOf("Kept"), "\xff\xfe\xc0\x80");
    const QString path = workspace.write(name, damaged);

    EXPECT_NE(runTask(loadFailure(&store, record.id)), u"loaded"_s);
    record.title = u"The next message"_s;
    const QString failure = runTask(saveFailure(&store, record));
    EXPECT_TRUE(failure.startsWith(u"Couldn't save: %1 cannot be read ("_s.arg(path))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(u"). It was left as it is and nothing was saved"_s)) << failure.toStdString();
    EXPECT_EQ(workspace.read(name), damaged);

    runTask(store.remove(record.id));
    EXPECT_EQ(runTask(saveFailure(&store, record)), u"saved"_s);
}

// How a session file that was saved whole can stop reading.
const QList<StoredShape> kDamagedSessions{StoredShape::invalidUtf8, StoredShape::truncated, StoredShape::wrongTypes,
                                          StoredShape::fifo};

// Puts `shape` in place of the session file at `path`, saved whole, and
// dates it `when`: the summary beside it is then older or newer.
void damageSessionFile(const QString &path, StoredShape shape, const timespec &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::remove(path));
    placeShape(path, shape, 0, whole);
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// What the damaged file holds now: its bytes, or what stands in its place.
QByteArray standing(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return "not a regular file";
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return "gone";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "mode " + QByteArray::number(status.st_mode & 07777, 8);
    return file.readAll();
}

// One damaged session, from its save to the next save under its id: the
// session is listed as unreadable with its last summary, its load fails with
// the reason, and the next save is refused with the file left as it was.
// `newerThanSummary` says whether the damage came after the summary (the
// listing then reads the session file) or the summary is the newer (only the
// failed load can tell).
void checkDamagedSession(const QString &folder, StoredShape shape, bool newerThanSummary)
{
    AsyncFileStore store(FileStore({.directory = folder}));
    PersistedSession record = session(u"Kept conversation"_s);
    record.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"the whole conversation"_s}};
    runTask(store.save(record));
    const QString path = store.sessionPath(record.id);
    const QString metaPath = folder + u'/' + Ids::uuidText(record.id) + u".meta.json"_s;
    struct stat meta{};
    ASSERT_EQ(::stat(QFile::encodeName(metaPath).constData(), &meta), 0);
    timespec when = meta.st_mtim;
    when.tv_sec += newerThanSummary ? 60 : -60;
    damageSessionFile(path, shape, when);
    if (::testing::Test::HasFatalFailure())
        return;
    const QByteArray before = standing(path);

    if (newerThanSummary) {
        const FileStore::Listing listing = runTask(store.list(FileStore::Shelf::notArchived));
        EXPECT_TRUE(listing.summaries.isEmpty());
        ASSERT_EQ(listing.unreadable.size(), 1);
        EXPECT_EQ(listing.unreadable.at(0).id, record.id);
        EXPECT_EQ(listing.unreadable.at(0).path, path);
        ASSERT_TRUE(listing.unreadable.at(0).summary);
        EXPECT_EQ(listing.unreadable.at(0).summary->title, u"Kept conversation"_s);
    } else {
        EXPECT_EQ(runTask(store.list(FileStore::Shelf::notArchived)).summaries.size(), 1)
            << "a newer summary is trusted until the session is opened";
    }

    const QString reason = runTask(loadFailure(&store, record.id));
    EXPECT_NE(reason, u"loaded"_s);
    EXPECT_TRUE(reason.contains(path)) << reason.toStdString();

    const FileStore::Listing after = runTask(store.list(FileStore::Shelf::notArchived));
    EXPECT_TRUE(after.summaries.isEmpty()) << "its row is not listed as readable";
    ASSERT_EQ(after.unreadable.size(), 1);
    EXPECT_EQ(after.unreadable.at(0).id, record.id);
    ASSERT_TRUE(after.unreadable.at(0).summary);
    EXPECT_EQ(after.unreadable.at(0).summary->title, u"Kept conversation"_s);

    record.history.append(ChatMessage{.role = ChatMessage::Role::user, .content = u"the next message"_s});
    const QString failure = runTask(saveFailure(&store, record));
    EXPECT_TRUE(failure.startsWith(u"Couldn't save: %1 cannot be read ("_s.arg(path))) << failure.toStdString();
    EXPECT_EQ(standing(path), before);

    // Once the user has taken the damaged file away, nothing can be lost.
    // (The unreadable file is kept for the parent of the unprivileged run to read.)
    if (shape == StoredShape::noPermission)
        return;
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(runTask(saveFailure(&store, record)), u"saved"_s);
}

TEST(AsyncFileStore, ADamagedSessionIsListedUnreadableAndNeverSavedOver)
{
    for (const StoredShape shape : kDamagedSessions) {
        for (const bool newer : {true, false}) {
            SCOPED_TRACE(std::string(nameOf(shape)) + (newer ? ", newer than its summary" : ", older than its summary"));
            TempWorkspace workspace;
            checkDamagedSession(workspace.root(), shape, newer);
        }
    }
}

// A session file its user may not read, in a folder that user may write.
// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(AsyncFileStore, ASessionFileItsUserMayNotReadIsNeverSavedOver)
{
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_SESSIONS");
    if (!probeFolder.isEmpty()) {
        checkDamagedSession(QString::fromUtf8(probeFolder), StoredShape::noPermission, true);
        return;
    }
    TempWorkspace workspace;
    if (::geteuid() != 0) {
        checkDamagedSession(workspace.root(), StoredShape::noPermission, true);
        return;
    }
    const QString folder = workspace.mkdir(u"sessions"_s);
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    if (const auto skip = rerunAsNobody("PELLOX_TEST_UNREADABLE_SESSIONS", folder))
        GTEST_SKIP() << *skip;
    // The file the child could not read is still the whole conversation.
    const QStringList sessions = QDir(folder).entryList({u"*.json"_s}, QDir::Files);
    bool whole = false;
    for (const QString &name : sessions) {
        if (name.endsWith(u".meta.json"_s))
            continue;
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        whole = bytes.contains("the whole conversation") && !bytes.contains("the next message");
    }
    EXPECT_TRUE(whole) << "the unreadable file was replaced";
}

} // namespace
