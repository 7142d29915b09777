#pragma once

#include "SessionStore/FileStore.h"
#include "Support/IdleThread.h"

#include <QCoroTask>
#include <QHash>
#include <QUuid>
#include <QSet>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The session store as the application awaits it: each call runs a
// FileStore operation on the store's own worker thread, so that file work
// and decoding never block the event loop, and calls run one at a time in
// the order they were made (a save issued before a load is seen by it).
// Failures are the FileStore's, rethrown to the awaiting coroutine.
class AsyncFileStore {
public:
    explicit AsyncFileStore(FileStore store);
    // Waits for calls already made to finish.
    ~AsyncFileStore();
    AsyncFileStore(const AsyncFileStore &) = delete;
    AsyncFileStore &operator=(const AsyncFileStore &) = delete;

    const QString &location() const { return m_store.location(); }
    QString sessionPath(const QUuid &id) const { return m_store.sessionPath(id); }

    // A session whose file failed to load here is never saved over: the save
    // throws IoError "Couldn't save: <file> cannot be read (<reason>). It was
    // left as it is and nothing was saved", until a load succeeds, the
    // session is removed or nothing stands at its file's name any more. So is
    // a session whose loaded file a newer version wrote
    // (PersistedSession::isOfNewerSchema): it is open read-only.
    QCoro::Task<> save(PersistedSession session);
    QCoro::Task<std::optional<PersistedSession>> load(QUuid id);
    QCoro::Task<std::optional<QDateTime>> modificationDate(QUuid id);
    // The modification dates of many sessions' files in one call.
    QCoro::Task<QHash<QUuid, QDateTime>> modificationDates(QList<QUuid> ids);
    // A loaded session as load() has it, with its file's size in bytes and its
    // modification date, handed to `take` on the worker thread; false when
    // there is no session. A caller that needs a little of many sessions so
    // keeps only that, and neither decodes nor frees them whole on its own thread.
    using Take = std::function<void(PersistedSession &&session, qint64 fileBytes, std::optional<QDateTime> modified)>;
    QCoro::Task<bool> loadInto(QUuid id, Take take);
    // Whether the session's file was written by a newer version of Pellox
    // (PersistedSession::isOfNewerSchema): it is open read-only, and neither
    // saved, renamed nor archived. False for a missing file or one that does
    // not load.
    QCoro::Task<bool> isOfNewerSchema(QUuid id);
    // Frees the buffers the worker keeps for reading its next file: after a
    // run of whole session files (a scan), they are sized for one.
    QCoro::Task<> releaseReadBuffers();
    // The store's listing, where a session whose file failed to load here is
    // reported unreadable (with its summary) even while that summary is
    // trusted; every session found unreadable is then refused a save too.
    // With a hurry, many files are read where a processor is idle until it is
    // set (FileStore::list); the worker waits for them meanwhile.
    QCoro::Task<FileStore::Listing> list(FileStore::Shelf shelf, std::shared_ptr<IdleThread::Hurry> hurry = {});
    QCoro::Task<> setArchived(QUuid id, FileStore::Shelf shelf);
    QCoro::Task<> rename(QUuid id, QString title);
    QCoro::Task<> remove(QUuid id);
    // FileStore::savePaste, the text encoded on the worker too.
    QCoro::Task<> savePaste(QUuid id, QString name, QString text);
    QString pasteFolder(const QUuid &id) const { return m_store.pasteFolder(id); }
    // Waits for the calls already made to finish (at quit: their awaiters
    // may never run again, but their files are written).
    void finishCallsNow() { m_worker->waitForDone(); }
    // Whether no call is running or waiting to run.
    bool idle() const { return m_worker->activeThreadCount() == 0; }

private:
    // The result of the operations that return nothing (QCoro's tasks
    // reserve std::monostate for themselves).
    struct Done {};
    template<typename T>
    struct Outcome {
        std::optional<T> value{};
        std::exception_ptr error{};
    };
    // Runs `work(store)` on the worker thread and hands back its result or
    // its exception.
    template<typename T, typename Work>
    QCoro::Task<T> run(Work work);

    FileStore m_store;
    // Why each session whose file did not load cannot be read. Touched only
    // on the worker thread, where calls run one at a time.
    std::unique_ptr<QHash<QUuid, QString>> m_unreadable = std::make_unique<QHash<QUuid, QString>>();
    // The sessions whose loaded file a newer version wrote; the worker's too.
    std::unique_ptr<QSet<QUuid>> m_newer = std::make_unique<QSet<QUuid>>();
    // One thread: the store's calls are serialised like an actor's.
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace pellox
