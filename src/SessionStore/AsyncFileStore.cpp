/*
 * Runs the operations of a FileStore on a single worker thread and hands their results back to
 * coroutines. A method packs its arguments into a job, and run() queues the job, awaits it and
 * returns its value or rethrows its exception in the awaiting coroutine. The jobs share two
 * records: the sessions whose file failed to load, with the reason, and those a newer version
 * wrote. Loading and listing fill these records, and save() consults them before it overwrites a
 * file. They have no lock, so they may be touched only from inside a job.
 */
#include "SessionStore/AsyncFileStore.h"

#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/UnreadableFile.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

AsyncFileStore::AsyncFileStore(FileStore store) : m_store(std::move(store)), m_worker(std::make_unique<QThreadPool>())
{
    // One thread makes the jobs run one at a time in the order they were queued, so a load queued
    // after a save sees the saved file. A second thread would also make the unlocked records race.
    m_worker->setMaxThreadCount(1);
}

AsyncFileStore::~AsyncFileStore()
{
    // Queued jobs hold raw pointers to the two records, so they must all have finished before the
    // members are destroyed.
    m_worker->waitForDone();
}

template<typename T, typename Work>
QCoro::Task<T> AsyncFileStore::run(Work work)
{
    // The future is built in a statement of its own (g++ 12 may destroy the
    // temporaries of an awaited expression twice), and nothing of `this` is
    // touched after the await. The work holds its own copy of the store.
    // Exceptions cross threads as values: QFuture rethrows only QException.
    auto job = [store = m_store, work = std::move(work)] {
        Outcome<T> outcome;
        try {
            // Stays empty when the work throws, which is why the awaiting side looks at the error
            // before it takes the value. Work with nothing to return gives Done, so that there is
            // still a value to hold.
            outcome.value.emplace(work(store));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    const QFuture<Outcome<T>> future = QtConcurrent::run(m_worker.get(), std::move(job));
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Each call builds its work and its task in statements of their own, for the
// same reason as in run().

QCoro::Task<> AsyncFileStore::save(PersistedSession session)
{
    auto work = [session = std::move(session), unreadable = m_unreadable.get(), newer = m_newer.get()](const FileStore &store) {
        // Replacing a file that did not load would lose what it holds; once
        // nothing is there any more, nothing can be lost. A file a newer
        // version wrote is open read-only: what this one drops would go.
        if (newer->contains(session.id))
            throw IoError(UnreadableFile::newerVersionRefusal(store.sessionPath(session.id)));
        if (const auto reason = unreadable->constFind(session.id); reason != unreadable->constEnd()) {
            const QFileInfo file(store.sessionPath(session.id));
            // exists() follows links and is false for a dangling one, so a link is asked about
            // separately: it still counts as something at the path.
            if (file.exists() || file.isSymLink())
                throw IoError(UnreadableFile::refusedSave(file.filePath(), *reason));
            // The path is free again, so the mark goes and later saves skip this check. `reason`
            // is invalid from here on.
            unreadable->remove(session.id);
        }
        store.save(session);
        return Done{};
    };
    auto task = run<Done>(std::move(work));
    co_await std::move(task);
}

namespace {

// FileStore::load, noting which files failed to load and which a newer version wrote.
std::optional<PersistedSession> loadNoting(const FileStore &store, const QUuid &id, QHash<QUuid, QString> &unreadable,
                                           QSet<QUuid> &newer)
{
    // A load that finds no record clears both marks, just as a readable file of a known schema
    // does. A failed one records its reason and leaves the newer-version mark as it was, then
    // rethrows the same exception to the caller.
    try {
        std::optional<PersistedSession> record = store.load(id);
        unreadable.remove(id);
        if (record && record->isOfNewerSchema())
            newer.insert(id);
        else
            newer.remove(id);
        return record;
    } catch (const Error &error) {
        unreadable.insert(id, error.description());
        throw;
    }
}

} // namespace

QCoro::Task<std::optional<PersistedSession>> AsyncFileStore::load(QUuid id)
{
    auto work = [id, unreadable = m_unreadable.get(), newer = m_newer.get()](const FileStore &store) {
        return loadNoting(store, id, *unreadable, *newer);
    };
    auto task = run<std::optional<PersistedSession>>(std::move(work));
    co_return co_await std::move(task);
}

// `take` runs on the worker thread, before the awaiting coroutine resumes, and holds up the jobs
// behind it until it returns. Without a record it isn't called and the result is false; an
// exception it throws reaches the awaiter.
QCoro::Task<bool> AsyncFileStore::loadInto(QUuid id, Take take)
{
    auto work = [id, take = std::move(take), unreadable = m_unreadable.get(),
                 newer = m_newer.get()](const FileStore &store) {
        std::optional<PersistedSession> record = loadNoting(store, id, *unreadable, *newer);
        if (!record)
            return false;
        const QFileInfo file(store.sessionPath(id));
        take(std::move(*record), file.size(), store.modificationDate(id));
        return true;
    };
    auto task = run<bool>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QHash<QUuid, QDateTime>> AsyncFileStore::modificationDates(QList<QUuid> ids)
{
    auto work = [ids = std::move(ids)](const FileStore &store) {
        QHash<QUuid, QDateTime> dates;
        // An id without a date is left out rather than given an invalid one: three ids of which
        // one has no date give two entries.
        for (const QUuid &id : ids)
            if (const std::optional<QDateTime> date = store.modificationDate(id))
                dates.insert(id, *date);
        return dates;
    };
    auto task = run<QHash<QUuid, QDateTime>>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QDateTime>> AsyncFileStore::modificationDate(QUuid id)
{
    auto work = [id](const FileStore &store) { return store.modificationDate(id); };
    auto task = run<std::optional<QDateTime>>(std::move(work));
    co_return co_await std::move(task);
}

// False also stands for a missing record and for one that fails to load. This check only ever adds
// a newer-version mark; it neither clears one nor notes a failed load as unreadable.
QCoro::Task<bool> AsyncFileStore::isOfNewerSchema(QUuid id)
{
    auto work = [id, newer = m_newer.get()](const FileStore &store) {
        try {
            const std::optional<PersistedSession> record = store.load(id);
            if (!record || !record->isOfNewerSchema())
                return false;
            newer->insert(id);
            return true;
        } catch (const Error &) {
            return false;
        }
    };
    auto task = run<bool>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<FileStore::Listing> AsyncFileStore::list(FileStore::Shelf shelf, std::shared_ptr<IdleThread::Hurry> hurry)
{
    // The job shares ownership of `hurry`, so the plain pointer given to the store stays valid
    // even if the caller lets go of it.
    auto work = [shelf, hurry = std::move(hurry), unreadable = m_unreadable.get()](const FileStore &store) {
        FileStore::Listing listing = store.list(shelf, hurry.get());
        for (const FileStore::Unreadable &entry : std::as_const(listing.unreadable))
            if (entry.id)
                unreadable->insert(*entry.id, entry.reason);
        // A fresh summary does not make its session file readable.
        for (qsizetype i = listing.summaries.size() - 1; i >= 0; --i) {
            const SessionSummary &summary = listing.summaries.at(i);
            const auto reason = unreadable->constFind(summary.id);
            if (reason == unreadable->constEnd())
                continue;
            const QString path = store.sessionPath(summary.id);
            // `summary` refers into the list, so it has to be copied into the new entry before the
            // removal below.
            listing.unreadable.append({.path = path, .reason = *reason, .id = summary.id, .summary = summary,
                                       .modified = QFileInfo(path).lastModified().toUTC()});
            listing.summaries.removeAt(i);
        }
        return listing;
    };
    auto task = run<FileStore::Listing>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<> AsyncFileStore::releaseReadBuffers()
{
    // Queued like any other job, so the release comes after the reads requested earlier and never
    // in the middle of one.
    auto task = run<Done>([](const FileStore &) {
        FieldDocument::releaseKept();
        return Done{};
    });
    co_await std::move(task);
}

QCoro::Task<> AsyncFileStore::setArchived(QUuid id, FileStore::Shelf shelf)
{
    auto work = [id, shelf](const FileStore &store) {
        store.setArchived(id, shelf);
        return Done{};
    };
    auto task = run<Done>(std::move(work));
    co_await std::move(task);
}

QCoro::Task<> AsyncFileStore::rename(QUuid id, QString title)
{
    auto work = [id, title = std::move(title)](const FileStore &store) {
        store.rename(id, title);
        return Done{};
    };
    auto task = run<Done>(std::move(work));
    co_await std::move(task);
}

QCoro::Task<> AsyncFileStore::remove(QUuid id)
{
    auto work = [id, unreadable = m_unreadable.get(), newer = m_newer.get()](const FileStore &store) {
        // The marks go only once the removal has succeeded; if it throws, the file may still be
        // there and save() must go on refusing to replace it.
        store.remove(id);
        unreadable->remove(id);
        newer->remove(id);
        return Done{};
    };
    auto task = run<Done>(std::move(work));
    co_await std::move(task);
}

QCoro::Task<> AsyncFileStore::savePaste(QUuid id, QString name, QString text)
{
    auto work = [id, name = std::move(name), text = std::move(text)](const FileStore &store) {
        // The conversion to UTF-8 happens here, on the worker, so a long paste doesn't hold up the
        // calling thread.
        store.savePaste(id, name, text.toUtf8());
        return Done{};
    };
    auto task = run<Done>(std::move(work));
    co_await std::move(task);
}

} // namespace pellox
