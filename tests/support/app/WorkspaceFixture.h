#pragma once

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/FileStore.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/DrivenClock.h"
#include "support/app/RankingBook.h"
#include "support/app/SeededSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace pellox::test {

// The application's tests' name for the one waiting helper.
inline bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return eventually(done, timeout);
}

// Whether `object` is gone once the deletions queued so far have run, as
// the application's event loop runs them (processEvents alone never does).
template<typename T>
bool deletedOnceIdle(const QPointer<T> &object)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

// The ids of session rows, in order. A std::vector: Qt 6.4 compares two
// empty QLists of plain values through a null pointer.
inline std::vector<QUuid> sessionIDs(const QList<SessionSummary> &rows)
{
    std::vector<QUuid> ids;
    for (const SessionSummary &row : rows)
        ids.push_back(row.id);
    return ids;
}

// A workspace model over a real session store in a temporary folder, on a
// clock the test moves, with its home folder set to a temporary folder.
// Nothing is notified, no MCP server starts and no board handler is set
// unless the test fills those services in before make(); the sessions rank
// providers with the test's own book.
class WorkspaceFixture : public ::testing::Test {
protected:
    WorkspaceFixture() : m_startedWith(descendantsOf(QCoreApplication::applicationPid()))
    {
        SessionDefaults::setHome(QUrl::fromLocalFile(m_home.root()));
        services.store = m_asyncStore;
        services.clock = &clock;
        services.applicationActive = [this] { return active; };
        services.providerOrderBook = &m_ranking.book();
        services.worktreeRecords = m_worktreeRecords.root();
    }
    ~WorkspaceFixture() override
    {
        // The start-up's check of git and gh runs child processes: let it end.
        if (workspace)
            waitFor([this] { return !workspace->devToolStatuses().isEmpty(); }, std::chrono::seconds(10));
        workspace.reset();
        clock.releaseAll();
        // Work the workspace started (a reload, a scan, a prune) may still
        // wait on the store or on git: a store call queued after it answers
        // after it, and each woken step finds the workspace gone.
        for (int round = 0; round < 3; ++round) {
            runTask(m_asyncStore->modificationDate(QUuid()));
            waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, std::chrono::seconds(10));
            // git (a prune, a scan) ends, and its awaiting step runs.
            // (The test environment's own children, its window manager, stay.)
            waitFor([this] { return (descendantsOf(QCoreApplication::applicationPid()) - m_startedWith).isEmpty(); },
                    std::chrono::seconds(10));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Makes the workspace and waits for its first reload of the lists and
    // its check of the developer tools.
    WorkspaceViewModel &make()
    {
        workspace = std::make_unique<WorkspaceViewModel>(services);
        settle();
        EXPECT_TRUE(waitFor([this] { return !workspace->devToolStatuses().isEmpty(); }));
        return *workspace;
    }
    // Lets the start-up and background work that needs no clock run out.
    // The start-up reload runs beside this one: whichever scans last
    // publishes, so both must have ended.
    void settle()
    {
        runTask(workspace->refresh());
        EXPECT_TRUE(waitFor([this] { return !workspace->isRefreshing(); }));
        QCoreApplication::processEvents();
    }

    // Writes a stored session straight into the store's folder.
    PersistedSession storeSession(const QString &title, const std::optional<QString> &workingDirectory = std::nullopt,
                                  const QDateTime &updatedAt = QDateTime::currentDateTimeUtc(), bool archived = false)
    {
        PersistedSession session = seededSession(title, workingDirectory, updatedAt, archived);
        files.save(session);
        return session;
    }

    // Whether either of a stored session's two files is on disk.
    bool storedFilesExist(const QUuid &id) const
    {
        return QFile::exists(files.sessionPath(id)) || QFile::exists(files.summaryPath(id));
    }

    const QSet<qint64> m_startedWith;
    // Outlives the workspace's sessions and the ranking refreshes they start.
    RankingBook m_ranking;
    TempWorkspace m_home;
    TempWorkspace m_sessions;
    // This installation's records of the worktrees it made.
    TempWorkspace m_worktreeRecords;
    FileStore files{FileStore::Options{m_sessions.root()}};
    std::shared_ptr<AsyncFileStore> m_asyncStore =
        std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{m_sessions.root()}));
    DrivenClock clock;
    bool active = false;
    WorkspaceViewModel::Services services;
    std::unique_ptr<WorkspaceViewModel> workspace;
};

} // namespace pellox::test
