#include "SessionStore/AsyncFileStore.h"

#include "Support/Error.h"
#include "Support/Ids.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QCoroTask>
#include <QThread>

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
    } catch (const DecodeError &error) {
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

} // namespace
