#pragma once

#include "AgentCore/ApprovalRequest.h"
#include "AgentCore/ProjectTemplate.h"
#include "AppModel/Boards/ApprovalNotificationAction.h"
#include "AppModel/Workspace/ArtifactRef.h"
#include "AppModel/Workspace/WorkspaceClock.h"
#include "Orchestrator/PRState.h"
#include "Orchestrator/Worktree.h"
#include "Orchestrator/WorktreeRecords.h"
#include "Sandbox/DevToolStatus.h"
#include "SessionStore/FileStore.h"
#include "SessionStore/PersistedSession.h"
#include "SessionStore/SessionSummary.h"
#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

class AgentViewModel;
class AsyncFileStore;
class BoardNotifier;
class BoardsViewModel;
class MCPCoordinator;
class ProviderOrderBook;
class PullRequestService;

// The application-wide model of sessions: the open (live) sessions, one view
// model each, the saved and archived lists from the session store, the
// artifact index of all sessions, the pull-request states of closed sessions,
// the developer tools' status and the notice banner. It opens, creates,
// closes, renames, archives, deletes, moves, isolates, prunes and purges
// sessions. Lives on the GUI thread; every store and git call is awaited, so
// state read before an await may have changed after it.
//
// Two identities (see AgentViewModel): a live session's `id` keys
// `selectedID`, `sessionRepo`, `worktrees` and what close/archiveLive take;
// its `sessionID` (the stored session's id) is what the store, the summary
// rows and open/rename/setArchived/remove/moveProject take.
class WorkspaceViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)

public:
    using ArtifactRef = pellox::ArtifactRef;

    // What the workspace talks to. shared() runs on application(); tests
    // hand in their own store, clock, notifier and search path.
    struct Services {
        // The session store; none when it could not be opened.
        std::shared_ptr<AsyncFileStore> store{};
        // Every delay is measured on this clock.
        WorkspaceClock *clock = &WorkspaceClock::system();
        // Approval and completion notices; none: nothing is posted.
        BoardNotifier *notifier = nullptr;
        // Connected once at start; none: no MCP servers are started.
        MCPCoordinator *mcp = nullptr;
        // The board model behind the sessions' board tools; none: no board tools.
        BoardsViewModel *boards = nullptr;
        // Whether the application is active; empty: QGuiApplication's state.
        std::function<bool()> applicationActive{};
        // Folders searched for git and gh before the application's search path.
        QStringList searchPathPrefix{};
        // The provider ranking the sessions' turns use; none: the process's one.
        ProviderOrderBook *providerOrderBook = nullptr;
        // The records of the worktrees this installation made; empty: the
        // per-user folder (WorktreeRecords).
        QString worktreeRecords{};

        // The per-user session store, the application's notifier and MCP coordinator.
        static Services application();
    };

    // A live session's git worktree and the repository it was made from.
    struct WorktreeEntry {
        QUrl repo;
        Worktree worktree;
        bool operator==(const WorktreeEntry &) const = default;
    };

    // What a purge did: sessions removed, and candidates kept because their
    // worktree still holds unmerged work.
    struct PurgeResult {
        int deleted = 0;
        int skippedWithWork = 0;
        bool operator==(const PurgeResult &) const = default;
    };

    explicit WorkspaceViewModel(Services services, QObject *parent = nullptr);
    ~WorkspaceViewModel() override;

    // The application's one instance, made on first use on the GUI thread.
    static WorkspaceViewModel &shared();

    // Published state.
    const QList<AgentViewModel *> &live() const { return m_live; }
    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    const QList<SessionSummary> &saved() const { return m_saved; }
    const QList<SessionSummary> &archived() const { return m_archived; }
    // The listed sessions whose file does not read: their rows stay in
    // `saved` or `archived` (from their last summary, else named after the
    // file) and this says why. Changes are announced with savedChanged.
    const QHash<QUuid, FileStore::Unreadable> &unreadableSessions() const { return m_unreadableSessions; }
    // Why the sessions folder cannot hold sessions (a plain file in its
    // place, a folder this user may not write): nothing will be saved there
    // while it is so. Found by each refresh.
    const std::optional<QString> &sessionsFolderProblem() const { return m_sessionsFolderProblem; }
    // What quitting now would lose: one line per open session and board whose
    // last save failed, with the reason. Empty when everything is saved.
    QStringList unsavedWork() const;
    const QList<ArtifactRef> &artifacts() const { return m_artifacts; }
    const QHash<QUuid, int> &artifactCounts() const { return m_artifactCounts; }
    const QHash<QUuid, PRState> &prStates() const { return m_prStates; }
    const std::optional<QString> &notice() const { return m_notice; }
    const QList<DevToolStatus> &devToolStatuses() const { return m_devToolStatuses; }

    // Plain state, read by tests and the views.
    const std::shared_ptr<AsyncFileStore> &store() const { return m_services.store; }
    const QHash<QUuid, QUrl> &sessionRepo() const { return m_sessionRepo; }
    const QHash<QUuid, WorktreeEntry> &worktrees() const { return m_worktrees; }
    const QHash<QUuid, PersistedSession> &sessionCache() const { return m_sessionCache; }
    // The stored sessions kept decoded for the next open take at most this
    // many bytes of files (and at most 24 sessions): a longer one is read
    // again, which takes a few milliseconds, where keeping a few decoded
    // sessions of usual length held half a megabyte from the start on.
    static constexpr qint64 sessionCacheByteLimit = 64 * 1024;
    // The bytes of the files of the sessions kept decoded now.
    qint64 sessionCacheBytes() const;
    const QList<ArtifactRef> &diskArtifacts() const { return m_diskArtifacts; }
    WorkspaceClock &clock() const { return *m_services.clock; }
    // Folders searched for git and gh before the application's search path,
    // for work done on the workspace's behalf outside a live session.
    const QStringList &searchPathPrefix() const { return m_services.searchPathPrefix; }

    // Reloads the saved and archived lists and the disk artifacts, then
    // schedules the pull-request scan. Every change of stored sessions ends with it.
    QCoro::Task<> refresh();
    // Whether a reload of the lists is still under way; one overtaken by a
    // newer reload ends before the newer one has published.
    bool isRefreshing() const { return m_refreshesRunning > 0; }
    // Shows `text` in the notice banner for 12 s.
    void notify(const QString &text) { showNotice(text); }
    // The banner's close button: no notice.
    void dismissNotice();

    AgentViewModel *selectedSession() const;
    // The live session showing the stored session `sessionID`.
    AgentViewModel *liveSession(const QUuid &sessionID) const;
    // Whether a live session belongs to `folder` (dot segments resolved).
    bool isInUse(const QUrl &folder) const;

    // Opening, creating and closing.
    QCoro::Task<> open(QUuid sessionID);
    void close(const QUuid &id);
    QCoro::Task<bool> savedSessionExists(QUuid sessionID);
    QCoro::Task<AgentViewModel *> spawnCardSession(QUrl home, std::optional<bool> isolate = std::nullopt);
    QList<SessionSummary> recentNotLive() const;
    QList<SessionSummary> archivedNotLive() const;
    void newSession(const QUrl &home, std::optional<bool> isolate = std::nullopt);
    void newProject(const QString &name, const QUrl &parent, const ProjectTemplate &projectTemplate,
                    const QString &description);
    QList<QUrl> recentFolders() const;
    AgentViewModel *launchInstallSession(const QString &toolName, const std::optional<QString> &fixCommand,
                                         const QString &verifyCommand);
    static QString slug(const QString &name);

    // Renaming, archiving, deleting and moving (by stored-session id, but
    // archiveLive by view-model id).
    void rename(const QUuid &sessionID, const QString &title);
    void setArchived(bool archived, const QUuid &sessionID);
    void archiveLive(const QUuid &id);
    QCoro::Task<std::optional<QString>> unmergedWarning(QUuid sessionID);
    // `delete` of the design; a keyword in C++.
    void remove(const QUuid &sessionID);
    void moveProject(const QUuid &sessionID, const QUrl &toParent);

    // Worktrees.
    QCoro::Task<std::optional<QString>> isolateLiveSession(QUuid id, bool forQueuedTurn);
    QCoro::Task<> pruneOrphanWorktrees();
    // Holds the worktrees of the live sessions and lets go of the others.
    void holdLiveWorktrees();

    // Pull requests and developer tools.
    void scanClosedSessionsForPR();
    void updateClosedPRState(const QUuid &sessionID, const QString &openPRURL);
    void refreshDevTools();
    std::optional<DevToolStatus> gitStatus() const;
    std::optional<DevToolStatus> ghStatus() const;
    bool ghUsable() const;

    // The artifact index.
    void scheduleRecompute();
    void recomputeArtifacts();
    // Opens the artifact's session (selecting it when live) with its artifacts shown.
    QCoro::Task<> openArtifact(ArtifactRef ref);

    // Removes old archived sessions and their worktrees, keeping any whose
    // worktree holds unmerged work. `cancel` stops it before the next candidate.
    QCoro::Task<PurgeResult> purgeOldArchivedSessions(QDateTime olderThan, CancelToken cancel = {});

Q_SIGNALS:
    void liveChanged();
    void selectedIDChanged();
    void savedChanged();
    void archivedChanged();
    void artifactsChanged();
    void artifactCountsChanged();
    void prStatesChanged();
    void noticeChanged();
    void devToolStatusesChanged();
    void sessionsFolderProblemChanged();

private:
    // Wiring and notices.
    void bind(AgentViewModel *session);
    void showNotice(const QString &text);
    void setSessionsFolderProblem(std::optional<QString> problem);
    void answerApproval(const QUuid &sessionID, const QUuid &requestID, ApprovalNotificationAction action);
    void sessionTurnCompleted(AgentViewModel *session, bool success, double costUSD, const QString &finalAnswer);
    // The same once the workspace may be gone (none: nobody is watching); the
    // board model and the notifier still hear of the turn.
    static void turnCompleted(const WorkspaceViewModel *workspace, BoardsViewModel *boards, BoardNotifier *notifier,
                              AgentViewModel *session, bool success, double costUSD, const QString &finalAnswer);
    void sessionNeedsApproval(AgentViewModel *session, const ApprovalRequest &request);
    void sessionNeedsInput(AgentViewModel *session, const QString &question);
    bool userIsWatching(const AgentViewModel *session) const;
    bool applicationActive() const;
    // Runs `work` after `delay` on the clock, unless `slot` is scheduled again
    // first: the pending run is cancelled (a running one sees its token set)
    // and the new one waits its whole delay. Nothing runs once the workspace is gone.
    using DebouncedWork = std::function<QCoro::Task<>(WorkspaceViewModel &self, CancelToken cancel)>;
    void debounce(std::optional<CancelToken> &slot, std::chrono::milliseconds delay, DebouncedWork work);
    // A new session view model on the workspace's store.
    AgentViewModel *makeSession(const QUrl &cwd, std::optional<QUrl> home = std::nullopt,
                                std::optional<QString> base = std::nullopt);
    AgentViewModel *add(AgentViewModel *session, const QUrl &repo);
    AgentViewModel *liveByID(const QUuid &id) const;
    // Takes a view model out of `live`. A closed or archived session lives on,
    // out of every list, until its stopped turn has ended and saved it
    // (`retire`); a deleted one goes at once, with any closed view model of
    // the same stored session, so that nothing writes its files again.
    void dropLive(AgentViewModel *session);
    void discardRetiring(const QUuid &sessionID);

    // Setters of the published state; each notifies when the value changes.
    void setSaved(QList<SessionSummary> rows);
    void setArchivedRows(QList<SessionSummary> rows);
    // Adds the unreadable sessions of `listing` and the rows they keep on `shelf`.
    QList<SessionSummary> withUnreadable(const FileStore::Listing &listing, FileStore::Shelf shelf,
                                         QHash<QUuid, FileStore::Unreadable> &unreadable) const;
    void setPrStates(QHash<QUuid, PRState> states);
    void setDevToolStatuses(QList<DevToolStatus> statuses);

    // Opening and creating.
    // Tests reach the cache and the worktrees in creation through it.
    friend struct WorkspaceTestPeer;
    QCoro::Task<AgentViewModel *> isolatedSession(QUrl home, QString prefix);
    QString uniqueFolder(const QString &name, const QUrl &parent) const;
    QCoro::Task<> applyWorktreeRemoval(QUrl repo, Worktree worktree, bool scanPR);

    // Lists and moves.
    void removeFromLists(const QUuid &sessionID);
    void moveLiveProject(AgentViewModel *session, const QUrl &toParent);
    QCoro::Task<> moveSavedProject(QUuid sessionID, QUrl toParent);
    std::optional<QUrl> resolveMoveDestination(const QUrl &source, const QUrl &newParent);
    QCoro::Task<bool> moveFolder(QUrl from, QUrl to);
    // The background halves of archiveLive, remove and moveLiveProject.
    QCoro::Task<> finishArchive(QPointer<AgentViewModel> session);
    // Deletes a dropped session once its turn has ended, then reloads the
    // lists when that turn's end saved it.
    static QCoro::Task<> retire(QPointer<WorkspaceViewModel> self, QPointer<AgentViewModel> session);
    QCoro::Task<> finishRemove(QUuid sessionID, std::optional<WorktreeEntry> liveEntry);
    QCoro::Task<> finishLiveMove(QPointer<AgentViewModel> session, QUrl source, QUrl destination);
    // Tests of the purge check that a stored worktree can be reconstructed.
    friend class PurgeTestPeer;

    // Worktrees.
    QCoro::Task<std::optional<WorktreeEntry>> reconstructWorktree(QUuid sessionID);
    QCoro::Task<> removeWorktreeOnDelete(QUuid sessionID, std::optional<WorktreeEntry> liveEntry);
    void schedulePrune();
    // A worktree name ("s-" or "card-" and six upper-case hex digits).
    static QString worktreeName(const QString &prefix);
    // Whether the prune must leave the worktree folder `path` alone right now:
    // a live session works in it, a running turn holds it, or it is being made.
    bool worktreeHeldNow(const QString &path) const;
    // Reaches the worktree parts above.
    friend class WorkspaceWorktreesPeer;

    // Pull requests.
    // Tests of the scans reach the published setters and the artifact scan.
    friend struct WorkspaceScansPeer;
    QCoro::Task<> performClosedPRScan(CancelToken cancel);
    QCoro::Task<std::optional<PRState>> closedPRState(SessionSummary row);
    QCoro::Task<std::optional<QString>> cachedOpenPR(QString branch, PullRequestService service);

    // The artifact scan of stored sessions.
    QCoro::Task<> loadDiskArtifacts();

    Services m_services;

    // Published.
    QList<AgentViewModel *> m_live;
    // Closed and archived view models whose turn or archive is still ending.
    QList<QPointer<AgentViewModel>> m_retiring;
    std::optional<QUuid> m_selectedID;
    QList<SessionSummary> m_saved;
    QList<SessionSummary> m_archived;
    QHash<QUuid, FileStore::Unreadable> m_unreadableSessions;
    std::optional<QString> m_sessionsFolderProblem;
    QList<ArtifactRef> m_artifacts;
    QHash<QUuid, int> m_artifactCounts;
    QHash<QUuid, PRState> m_prStates;
    std::optional<QString> m_notice;
    QList<DevToolStatus> m_devToolStatuses;

    // Plain.
    QList<ArtifactRef> m_diskArtifacts;
    QHash<QUuid, PersistedSession> m_sessionCache;
    // The file size of each session put into the cache.
    QHash<QUuid, qint64> m_sessionCacheSizes;
    struct CachedRefs {
        QDateTime mtime;
        QList<ArtifactRef> refs;
    };
    QHash<QUuid, CachedRefs> m_artifactRefCache;
    QHash<QUuid, QUrl> m_sessionRepo;
    QHash<QUuid, WorktreeEntry> m_worktrees;
    // The pending debounced jobs; cancelling one ends its sleep early.
    std::optional<CancelToken> m_recomputeTask;
    std::optional<CancelToken> m_prScanTask;
    std::optional<CancelToken> m_pruneTask;
    // Open pull-request look-ups by repository folder and branch.
    struct CachedOpenPR {
        std::optional<QString> url;
        std::chrono::nanoseconds at;
    };
    QHash<QString, CachedOpenPR> m_openPRCache;
    // Stored-session ids being opened, to the view model that will show them.
    QHash<QUuid, QPointer<AgentViewModel>> m_opening;
    // Worktree folders whose creation is in flight; the prune leaves them alone.
    QSet<QString> m_worktreesInCreation;
    // The locks by which this instance holds the worktrees its live sessions
    // work in, so that no other process's prune takes them; by resolved path.
    QHash<QString, std::shared_ptr<WorktreeRecords::Hold>> m_worktreeHolds;
    // Each artifact scan takes the next number; one that a newer scan has
    // overtaken publishes nothing.
    quint64 m_artifactScanGeneration = 0;
    int m_refreshesRunning = 0;
    bool m_returnedStartupMemory = false;
};

} // namespace pellox
