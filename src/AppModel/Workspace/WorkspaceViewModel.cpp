// The workspace model itself: its start-up, the wiring of each session, the
// list reload, the notice banner and the small queries on the live sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Connections/MCPCoordinator.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/StartupGate.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceClock.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "Sandbox/DevToolCheck.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"
#include "Support/IdleThread.h"
#include "Support/UnreadableFile.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScopeGuard>

namespace pellox {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using workspace::standardizedPath;
using workspace::startTask;

namespace {

QCoro::Task<> startUp(QPointer<WorkspaceViewModel> self)
{
    if (!self)
        co_return;
    co_await self->refresh();
    if (!self)
        co_return;
    // The prune runs git, which the first window does not wait for.
    StartupGate::whenOpen(self, [self] {
        if (self)
            startTask(self->pruneOrphanWorktrees());
    });
}

QCoro::Task<> connectServers(MCPCoordinator *coordinator)
{
    co_await coordinator->connectEnabled();
}

} // namespace

WorkspaceViewModel::Services WorkspaceViewModel::Services::application()
{
    Services services;
    services.store = AgentViewModel::sharedStore();
    services.notifier = &BoardNotifier::shared();
    services.mcp = &MCPCoordinator::shared();
    services.boards = &BoardsViewModel::shared();
    return services;
}

WorkspaceViewModel &WorkspaceViewModel::shared()
{
    // Lives for the whole process.
    static auto *workspace = new WorkspaceViewModel(Services::application());
    return *workspace;
}

WorkspaceViewModel::WorkspaceViewModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    const QUrl home = SessionDefaults::home();
    AgentViewModel *first = makeSession(home);
    bind(first);
    m_live = {first};
    m_selectedID = first->id();
    m_sessionRepo.insert(first->id(), home);
    if (first->wantsLazyIsolation() != SessionDefaults::alwaysWorktrees())
        first->setWantsLazyIsolation(SessionDefaults::alwaysWorktrees());

    startTask(startUp(QPointer(this)));
    if (m_services.notifier) {
        QPointer<WorkspaceViewModel> self(this);
        m_services.notifier->setApprovalResponder(
            [self](const QUuid &sessionID, const QUuid &requestID, ApprovalNotificationAction action) {
                if (self)
                    self->answerApproval(sessionID, requestID, action);
            });
    }
    // Servers are child processes: they start once the first window has shown.
    if (MCPCoordinator *mcp = m_services.mcp)
        StartupGate::whenOpen(this, [mcp] { startTask(connectServers(mcp)); });
    // A settings file that cannot be read is said once, at the start, once
    // the first window shows (the notice goes after a while): the defaults
    // are in use and the file is left as it is.
    StartupGate::whenOpen(this, [this] {
        if (const std::optional<QString> unreadable = SettingsStore::standard().unreadableNotice())
            showNotice(*unreadable);
    });
    // A setting the file did not take is said where the user looks.
    connect(&SettingsStore::standard(), &SettingsStore::saveFailureChanged, this, [this] {
        if (const std::optional<QString> failure = SettingsStore::standard().saveFailure())
            showNotice(*failure + u". It will be tried again."_s);
    });
    if (BoardsViewModel *boards = m_services.boards) {
        // A board that did not reach the disk is said at once, wherever the user is.
        connect(boards, &BoardsViewModel::saveFailuresChanged, this, [this, boards] {
            const QHash<QUuid, QString> &failures = boards->saveFailures();
            if (failures.isEmpty())
                return;
            const PersistedBoard *board = boards->board(failures.cbegin().key());
            showNotice(u"Couldn't save the board “%1”: %2. It will be tried again."_s.arg(
                board ? board->title : QString(), failures.cbegin().value()));
        });
    }
    // git and gh run as child processes, which the first window does not wait for.
    StartupGate::whenOpen(this, [this] { refreshDevTools(); });
}

WorkspaceViewModel::~WorkspaceViewModel()
{
    // The debounced jobs end their sleeps and find the workspace gone.
    for (auto *task : {&m_recomputeTask, &m_prScanTask, &m_pruneTask})
        if (*task)
            (*task)->cancel();
}

void WorkspaceViewModel::bind(AgentViewModel *session)
{
    // Every hook holds what it works on weakly and does nothing once it is gone.
    QPointer<WorkspaceViewModel> self(this);
    QPointer<AgentViewModel> weakSession(session);
    const QUuid id = session->id();
    session->setOnArtifactsChange([self] {
        if (self)
            self->scheduleRecompute();
    });
    session->setOnNotice([self](QString text) {
        if (self)
            self->showNotice(text);
    });
    session->setOnIsolateWorktree([self, id]() -> QCoro::Task<std::optional<QString>> {
        return [](QPointer<WorkspaceViewModel> self, QUuid id) -> QCoro::Task<std::optional<QString>> {
            if (!self)
                co_return std::nullopt;
            co_return co_await self->isolateLiveSession(id, false);
        }(self, id);
    });
    session->setOnLazyIsolate([self, id]() -> QCoro::Task<std::optional<QString>> {
        return [](QPointer<WorkspaceViewModel> self, QUuid id) -> QCoro::Task<std::optional<QString>> {
            if (!self)
                co_return std::nullopt;
            co_return co_await self->isolateLiveSession(id, true);
        }(self, id);
    });
    if (m_services.boards)
        session->setBoardHandler(m_services.boards->makeHandler());
    // The board model hears of every turn, also once the workspace is gone.
    QPointer<BoardsViewModel> boards(m_services.boards);
    QPointer<BoardNotifier> notifier(m_services.notifier);
    session->setOnTurnComplete([self, weakSession, boards, notifier](bool success, double costUSD, QString finalAnswer) {
        if (weakSession)
            turnCompleted(self, boards, notifier, weakSession, success, costUSD, finalAnswer);
    });
    session->setOnNeedsApproval([self, weakSession](ApprovalRequest request) {
        if (self && weakSession)
            self->sessionNeedsApproval(weakSession, request);
    });
    session->setOnNeedsInput([self, weakSession](QString question) {
        if (self && weakSession)
            self->sessionNeedsInput(weakSession, question);
    });
}

void WorkspaceViewModel::setSelectedID(std::optional<QUuid> id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

void WorkspaceViewModel::setSaved(QList<SessionSummary> rows)
{
    if (m_saved == rows)
        return;
    m_saved = std::move(rows);
    Q_EMIT savedChanged();
}

QStringList WorkspaceViewModel::unsavedWork() const
{
    QStringList lines;
    for (const AgentViewModel *session : m_live) {
        if (session->saveFailure())
            lines.append(u"The session “%1”: %2"_s.arg(session->sessionTitle(), *session->saveFailure()));
        lines += session->unsavedPastes();
    }
    if (const BoardsViewModel *boards = m_services.boards) {
        for (auto failure = boards->saveFailures().cbegin(); failure != boards->saveFailures().cend(); ++failure) {
            const PersistedBoard *board = boards->board(failure.key());
            lines.append(u"The board “%1”: %2"_s.arg(board ? board->title : failure.key().toString(), failure.value()));
        }
    }
    return lines;
}

QList<SessionSummary> WorkspaceViewModel::withUnreadable(const FileStore::Listing &listing, FileStore::Shelf shelf,
                                                         QHash<QUuid, FileStore::Unreadable> &unreadable) const
{
    QList<SessionSummary> rows = listing.summaries;
    const bool wantArchived = shelf == FileStore::Shelf::archived;
    for (const FileStore::Unreadable &entry : listing.unreadable) {
        if (!entry.id)
            continue;
        unreadable.insert(*entry.id, entry);
        SessionSummary row;
        if (entry.summary) {
            row = *entry.summary;
        } else {
            // Nothing else names it: its file does.
            row.id = *entry.id;
            row.title = QFileInfo(entry.path).fileName();
            row.updatedAt = entry.modified;
        }
        if (row.archived != wantArchived)
            continue;
        if (std::none_of(rows.begin(), rows.end(), [&](const SessionSummary &listed) { return listed.id == row.id; }))
            rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionSummary &a, const SessionSummary &b) { return a.updatedAt > b.updatedAt; });
    return rows;
}

void WorkspaceViewModel::setArchivedRows(QList<SessionSummary> rows)
{
    if (m_archived == rows)
        return;
    m_archived = std::move(rows);
    Q_EMIT archivedChanged();
}

void WorkspaceViewModel::setPrStates(QHash<QUuid, PRState> states)
{
    if (m_prStates == states)
        return;
    m_prStates = std::move(states);
    Q_EMIT prStatesChanged();
}

void WorkspaceViewModel::setDevToolStatuses(QList<DevToolStatus> statuses)
{
    if (m_devToolStatuses == statuses)
        return;
    m_devToolStatuses = std::move(statuses);
    Q_EMIT devToolStatusesChanged();
}

QCoro::Task<> WorkspaceViewModel::refresh()
{
    const std::shared_ptr<AsyncFileStore> store = m_services.store;
    QPointer<WorkspaceViewModel> self(this);
    ++m_refreshesRunning;
    const auto done = qScopeGuard([self] {
        if (self)
            --self->m_refreshesRunning;
    });
    // A folder that cannot hold sessions is said where the sessions are
    // listed: otherwise every save would fail unseen.
    const QString folder = store ? store->location() : FileStore::defaultDirectory();
    std::optional<QString> problem = co_await QtConcurrent::run([folder] { return UnreadableFile::folderProblem(folder); });
    if (!self)
        co_return;
    if (!problem && !store)
        problem = u"the session store cannot be opened"_s;
    setSessionsFolderProblem(problem);
    if (!store)
        co_return;
    // Both listings are queued at once: the store's one worker starts the
    // second as soon as the first ends, not once this (busy, at start-up)
    // thread has published the first. Each is awaited whatever happens, so
    // no pending call outlives its task.
    // While the first window is still to draw, many sessions' files are read
    // on a processor it leaves idle, and at full pace once it has drawn: their
    // list comes after the first frame either way.
    std::shared_ptr<IdleThread::Hurry> hurry;
    if (StartupGate::isHeld()) {
        hurry = std::make_shared<IdleThread::Hurry>();
        StartupGate::whenOpen(this, [hurry] { hurry->set(); });
    }
    QCoro::Task<FileStore::Listing> savedListing = store->list(FileStore::Shelf::notArchived, hurry);
    QCoro::Task<FileStore::Listing> archivedListing = store->list(FileStore::Shelf::archived, hurry);
    std::optional<QString> failure;
    QHash<QUuid, FileStore::Unreadable> unreadable;
    try {
        const FileStore::Listing saved = co_await std::move(savedListing);
        if (self) {
            QList<SessionSummary> rows = withUnreadable(saved, FileStore::Shelf::notArchived, unreadable);
            const bool changed = m_unreadableSessions != unreadable;
            m_unreadableSessions = unreadable;
            if (rows == m_saved && changed)
                Q_EMIT savedChanged();
            setSaved(std::move(rows));
            for (AgentViewModel *session : std::as_const(m_live))
                session->setSessions(m_saved);
        }
    } catch (const Error &error) {
        failure = error.description();
    }
    try {
        const FileStore::Listing archived = co_await std::move(archivedListing);
        if (self && !failure) {
            QList<SessionSummary> rows = withUnreadable(archived, FileStore::Shelf::archived, unreadable);
            if (m_unreadableSessions != unreadable) {
                m_unreadableSessions = unreadable;
                Q_EMIT savedChanged();
            }
            setArchivedRows(std::move(rows));
            for (AgentViewModel *session : std::as_const(m_live))
                session->setArchivedSessions(m_archived);
        }
    } catch (const Error &error) {
        failure = failure.value_or(error.description());
    }
    if (!self)
        co_return;
    if (failure) {
        qCWarning(lcSession) << "listing the stored sessions failed:" << *failure;
        co_return;
    }
    co_await loadDiskArtifacts();
    if (!self)
        co_return;
    scanClosedSessionsForPR();
}

void WorkspaceViewModel::setSessionsFolderProblem(std::optional<QString> problem)
{
    if (problem == m_sessionsFolderProblem)
        return;
    m_sessionsFolderProblem = std::move(problem);
    Q_EMIT sessionsFolderProblemChanged();
}

void WorkspaceViewModel::showNotice(const QString &text)
{
    if (m_notice != text) {
        m_notice = text;
        Q_EMIT noticeChanged();
    }
    QPointer<WorkspaceViewModel> self(this);
    WorkspaceClock *clock = m_services.clock;
    startTask([](QPointer<WorkspaceViewModel> self, WorkspaceClock *clock, QString text) -> QCoro::Task<> {
        co_await clock->sleep(12s, CancelToken());
        // A newer, different notice is cleared by its own timer.
        if (self && self->m_notice == text) {
            self->m_notice.reset();
            Q_EMIT self->noticeChanged();
        }
    }(self, clock, text));
}

void WorkspaceViewModel::dismissNotice()
{
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT noticeChanged();
}

void WorkspaceViewModel::debounce(std::optional<CancelToken> &slot, std::chrono::milliseconds delay, DebouncedWork work)
{
    if (slot)
        slot->cancel();
    const CancelToken cancel;
    slot = cancel;
    startTask([](QPointer<WorkspaceViewModel> self, WorkspaceClock *clock, std::chrono::milliseconds delay,
                 CancelToken cancel, DebouncedWork work) -> QCoro::Task<> {
        co_await clock->sleep(delay, cancel);
        if (cancel.isCancelled() || !self)
            co_return;
        co_await work(*self, cancel);
    }(QPointer(this), m_services.clock, delay, cancel, std::move(work)));
}

AgentViewModel *WorkspaceViewModel::selectedSession() const
{
    return m_selectedID ? liveByID(*m_selectedID) : nullptr;
}

AgentViewModel *WorkspaceViewModel::liveSession(const QUuid &sessionID) const
{
    for (AgentViewModel *session : m_live)
        if (session->sessionID() == sessionID)
            return session;
    return nullptr;
}

AgentViewModel *WorkspaceViewModel::liveByID(const QUuid &id) const
{
    for (AgentViewModel *session : m_live)
        if (session->id() == id)
            return session;
    return nullptr;
}

bool WorkspaceViewModel::isInUse(const QUrl &folder) const
{
    const QString wanted = standardizedPath(folder);
    for (const QUrl &repo : m_sessionRepo)
        if (standardizedPath(repo) == wanted)
            return true;
    return false;
}

AgentViewModel *WorkspaceViewModel::makeSession(const QUrl &cwd, std::optional<QUrl> home, std::optional<QString> base)
{
    auto *session = new AgentViewModel(cwd, std::move(home), std::move(base), m_services.store, this);
    session->setProviderOrderBook(m_services.providerOrderBook);
    // The workspace lists the store for all its sessions (refresh hands them the lists).
    session->setSessionListsSupplied(true);
    session->setSessions(m_saved);
    session->setArchivedSessions(m_archived);
    // Its pull requests and delays go through the workspace's git, gh and clock.
    session->setSearchPathPrefix(m_services.searchPathPrefix);
    session->setClock(m_services.clock);
    return session;
}

AgentViewModel *WorkspaceViewModel::add(AgentViewModel *session, const QUrl &repo)
{
    bind(session);
    m_live.append(session);
    Q_EMIT liveChanged();
    setSelectedID(session->id());
    m_sessionRepo.insert(session->id(), repo);
    return session;
}

QCoro::Task<> WorkspaceViewModel::retire(QPointer<WorkspaceViewModel> self, QPointer<AgentViewModel> session)
{
    const bool wasRunning = session && session->isRunning();
    // The stopped turn's end saves the session and tells its host.
    if (session)
        co_await session->turnEnded();
    if (session)
        session->deleteLater();
    // The recent list shows what that end saved, also of a first turn.
    if (wasRunning && self)
        co_await self->refresh();
}

void WorkspaceViewModel::dropLive(AgentViewModel *session)
{
    if (!m_live.removeOne(session))
        return;
    Q_EMIT liveChanged();
    m_retiring.removeAll(QPointer<AgentViewModel>());
    m_retiring.append(QPointer(session));
}

void WorkspaceViewModel::discardRetiring(const QUuid &sessionID)
{
    for (const QPointer<AgentViewModel> &session : std::as_const(m_retiring))
        if (session && session->sessionID() == sessionID) {
            session->forgoSaveAtQuit();
            session->deleteLater();
        }
}

bool WorkspaceViewModel::applicationActive() const
{
    if (m_services.applicationActive)
        return m_services.applicationActive();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool WorkspaceViewModel::userIsWatching(const AgentViewModel *session) const
{
    return applicationActive() && m_selectedID == session->id();
}

void WorkspaceViewModel::refreshDevTools()
{
    DevToolCheck check(DevToolCheck::Options{.searchPathPrefix = m_services.searchPathPrefix});
    startTask([](QPointer<WorkspaceViewModel> self, DevToolCheck check) -> QCoro::Task<> {
        QList<DevToolStatus> statuses = co_await check.all();
        if (self)
            self->setDevToolStatuses(std::move(statuses));
    }(QPointer(this), check));
}

std::optional<DevToolStatus> WorkspaceViewModel::gitStatus() const
{
    for (const DevToolStatus &status : m_devToolStatuses)
        if (status.tool == DevTool::git)
            return status;
    return std::nullopt;
}

std::optional<DevToolStatus> WorkspaceViewModel::ghStatus() const
{
    for (const DevToolStatus &status : m_devToolStatuses)
        if (status.tool == DevTool::gh)
            return status;
    return std::nullopt;
}

bool WorkspaceViewModel::ghUsable() const
{
    const std::optional<DevToolStatus> status = ghStatus();
    return !status || status->ok();
}

} // namespace pellox
