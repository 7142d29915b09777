// Opening, creating and closing sessions.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/ProjectFolders.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "ModelKit/ModelCatalog.h"
#include "Orchestrator/WorktreeManager.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pellox {

using namespace Qt::StringLiterals;
using workspace::standardizedFolder;
using workspace::standardizedPath;
using workspace::startTask;

namespace {

// The rows whose stored session no live session shows, newest first.
QList<SessionSummary> notLive(const QList<SessionSummary> &rows, const QList<AgentViewModel *> &live)
{
    // Compared by `sessionID()`, the stored identity that rows carry; a live session's `id()` is a
    // different key.
    QSet<QUuid> shown;
    for (const AgentViewModel *session : live)
        shown.insert(session->sessionID());
    QList<SessionSummary> result;
    for (const SessionSummary &row : rows)
        if (!shown.contains(row.id))
            result.append(row);
    // Stable, so rows with the same update time keep the order of the list they came from.
    std::stable_sort(result.begin(), result.end(),
                     [](const SessionSummary &a, const SessionSummary &b) { return a.updatedAt > b.updatedAt; });
    return result;
}

// Starts the session's first turn when its model can run, then reloads the
// lists; a session or workspace gone meanwhile ends it quietly.
QCoro::Task<> startFirstTurn(QPointer<WorkspaceViewModel> self, QPointer<AgentViewModel> session, QString shown,
                             QString message, QString titleSeed, bool pickModelWithKey)
{
    // The model is replaced only when the caller asks for it and the backend has a key; otherwise
    // the session keeps the model it has.
    if (session && pickModelWithKey) {
        const Backend backend = session->backend();
        const QString key = co_await AgentViewModel::apiKey(backend);
        // Tested again because the session can be closed while the key is being read.
        if (session && !key.isEmpty())
            session->setModel(ModelCatalog::bestModel(backend, ModelTier::standard, {Modality::text}, true, false, 0, {}));
    }
    if (session)
        co_await session->startProject(shown, message, titleSeed);
    // The reload waits for startProject to finish, and happens even when the session has gone.
    if (self)
        co_await self->refresh();
}

// Takes a weak pointer because nobody awaits it: the workspace may be gone before the reload ends.
QCoro::Task<> refreshLater(QPointer<WorkspaceViewModel> self)
{
    if (self)
        co_await self->refresh();
}

} // namespace

// Focuses the session if it is already live or loading. Otherwise it shows a new one at once,
// filled from the listed row, and then loads the content from the cache or the disk. The folder
// and worktree entries follow only after the load.
QCoro::Task<> WorkspaceViewModel::open(QUuid sessionID)
{
    QElapsedTimer started;
    started.start();
    SessionTrace::event(u"open"_s, u"begin"_s, sessionID);

    AgentViewModel *existing = liveSession(sessionID);
    // A session still loading shows its stored id only once the load is done.
    if (!existing) {
        // Without this look-up, a second open during the load would create a second session for
        // the same file. The test against `m_live` leaves out one that was closed while loading,
        // whose entry is still here.
        const QPointer<AgentViewModel> opening = m_opening.value(sessionID);
        if (opening && m_live.contains(opening.data()))
            existing = opening;
    }
    if (existing) {
        setSelectedID(existing->id());
        SessionTrace::event(u"open"_s, u"already live → focus existing"_s, sessionID);
        co_return;
    }

    // An id with no readable file still opens, on the default folder.
    AgentViewModel *session = makeSession(SessionDefaults::home());
    // Not done through add(), which would record a folder now; the session's real home is known
    // only after the load.
    bind(session);
    // The listed row gives the session something to show while its content loads; the saved list
    // is searched before the archived one.
    for (const QList<SessionSummary> *rows : {&m_saved, &m_archived}) {
        const auto row = std::find_if(rows->begin(), rows->end(),
                                      [&](const SessionSummary &summary) { return summary.id == sessionID; });
        if (row != rows->end()) {
            session->prefill(*row);
            break;
        }
    }
    m_live.append(session);
    Q_EMIT liveChanged();
    setSelectedID(session->id());
    m_opening.insert(sessionID, session);

    QPointer<WorkspaceViewModel> self(this);
    QPointer<AgentViewModel> weakSession(session);
    // Taking the entry removes it from the cache, so a cached copy serves one open and later ones
    // read the disk.
    if (const std::optional<PersistedSession> cached = m_sessionCache.contains(sessionID)
                                                           ? std::optional(m_sessionCache.take(sessionID))
                                                           : std::nullopt) {
        SessionTrace::event(u"open"_s, u"cache HIT → hydrate"_s, sessionID);
        co_await session->hydrate(*cached);
    } else {
        SessionTrace::event(u"open"_s, u"cache MISS → load from disk"_s, sessionID);
        co_await session->load(sessionID);
    }
    // Members are touched only after this test, since the load may outlive the workspace.
    if (!self)
        co_return;
    // If the session was closed and opened again during the load, the entry belongs to the newer
    // one and must stay.
    if (m_opening.value(sessionID) == weakSession)
        m_opening.remove(sessionID);
    // Closed while it loaded: it keeps no entries.
    if (!weakSession || !m_live.contains(weakSession.data()))
        co_return;

    m_sessionRepo.insert(session->id(), session->homeDirectory());
    if (session->isIsolated()) {
        // The trailing slash has to go first, as QFileInfo gives an empty file name for a path
        // that ends in one. A folder ending in `s-12` gives the name `s-12` and the branch
        // `pellox/s-12`.
        const QString path = session->workingDirectory().adjusted(QUrl::StripTrailingSlash).toLocalFile();
        const QString name = QFileInfo(path).fileName();
        m_worktrees.insert(session->id(), WorktreeEntry{*session->repoHome(),
                                                        Worktree{name, path, u"pellox/"_s + name, QString()}});
        holdLiveWorktrees();
    }
    co_await refresh();
    if (!self)
        co_return;
    const qsizetype rows = weakSession ? weakSession->transcript()->items().size() : 0;
    // Nanoseconds are divided down to whole milliseconds: 250,900,000 becomes 250. The row count
    // is 0 if the session went during the refresh.
    SessionTrace::event(u"open"_s, u"done in %1ms · transcript=%2"_s.arg(started.nsecsElapsed() / 1'000'000).arg(rows),
                        sessionID);
}

// `id` is the live id. The session leaves the live list at once, but its object stays until the
// stopped turn has ended, which retire waits for.
void WorkspaceViewModel::close(const QUuid &id)
{
    if (AgentViewModel *session = liveByID(id)) {
        session->cancelTurn();
        // Only a blank session's worktree is removed here. One that was used keeps its folder on
        // disk, and just the entry in `m_worktrees` goes.
        if (session->isBlank() && m_worktrees.contains(id)) {
            const WorktreeEntry entry = m_worktrees.value(id);
            startTask(applyWorktreeRemoval(entry.repo, entry.worktree, true));
        }
        m_worktrees.remove(id);
        m_sessionRepo.remove(id);
        // Closing saves nothing itself: the stopped turn's end does.
        dropLive(session);
        // Runs after dropLive, so the session is already out of the live list when its turn's end
        // is handled.
        startTask(retire(QPointer(this), QPointer(session)));
    } else {
        // No live session has this id; leftover entries are cleared all the same, or the folder
        // would go on counting as in use.
        m_worktrees.remove(id);
        m_sessionRepo.remove(id);
    }
    // Must follow dropLive, or the first live session could be the one being closed. With none
    // left the selection becomes empty.
    if (m_selectedID == id)
        setSelectedID(m_live.isEmpty() ? std::nullopt : std::optional(m_live.first()->id()));
    scanClosedSessionsForPR();
    schedulePrune();
}

// False means that no date could be read: there is no store, no such file, or the look-up failed
// with an Error.
QCoro::Task<bool> WorkspaceViewModel::savedSessionExists(QUuid sessionID)
{
    const std::shared_ptr<AsyncFileStore> store = m_services.store;
    if (!store)
        co_return false;
    try {
        co_return (co_await store->modificationDate(sessionID)).has_value();
    } catch (const Error &) {
        co_return false;
    }
}

QCoro::Task<AgentViewModel *> WorkspaceViewModel::spawnCardSession(QUrl home, std::optional<bool> isolate)
{
    // An explicit choice wins; without one, a folder another session uses or the setting for
    // worktrees leads to isolation.
    const bool isolated = isolate.value_or(isInUse(home) || SessionDefaults::alwaysWorktrees());
    QPointer<WorkspaceViewModel> self(this);
    QPointer<AgentViewModel> session =
        isolated ? co_await isolatedSession(home, u"card-"_s) : add(makeSession(home), home);
    if (!self)
        co_return nullptr;
    co_await refresh();
    // Null when the session was closed during the refresh, so callers must test the result.
    co_return session.data();
}

// Makes a worktree and a session in it, or a session in `home` itself when git can't provide one.
// Null is returned only when the workspace is gone.
QCoro::Task<AgentViewModel *> WorkspaceViewModel::isolatedSession(QUrl home, QString prefix)
{
    QPointer<WorkspaceViewModel> self(this);
    const WorktreeManager manager(standardizedPath(home), m_services.searchPathPrefix, m_services.worktreeRecords);
    const QString name = worktreeName(prefix);
    // The prune must not take the folder for an orphan while git makes it.
    const QString folder = manager.worktreeNamed(name).path;
    m_worktreesInCreation.insert(folder);
    std::optional<Worktree> worktree;
    try {
        co_await manager.ensureRepo();
        worktree = co_await manager.create(name);
    } catch (const Error &error) {
        // Not a repository, or git failed: the session works in the folder itself.
        qCDebug(lcSession) << "no worktree for" << home.toLocalFile() << ":" << error.description();
    }
    if (!self)
        co_return nullptr;
    AgentViewModel *session = nullptr;
    if (worktree) {
        // The session works in the worktree's folder but is recorded under `home`, so isInUse
        // still answers for the repository.
        session = add(makeSession(QUrl::fromLocalFile(worktree->path), home, worktree->base), home);
        m_worktrees.insert(session->id(), WorktreeEntry{home, *worktree});
        holdLiveWorktrees();
    } else {
        session = add(makeSession(home), home);
    }
    // Released only once `m_worktrees` holds the folder, or once no worktree came of it, so there
    // is no gap in its protection.
    m_worktreesInCreation.remove(folder);
    co_return session;
}

QList<SessionSummary> WorkspaceViewModel::recentNotLive() const
{
    return notLive(m_saved, m_live);
}

QList<SessionSummary> WorkspaceViewModel::archivedNotLive() const
{
    return notLive(m_archived, m_live);
}

// Selects a blank live session on the same folder if there is one, instead of adding another.
// Otherwise it starts an isolated or a plain session.
void WorkspaceViewModel::newSession(const QUrl &home, std::optional<bool> isolate)
{
    const QString wanted = standardizedPath(home);
    for (AgentViewModel *session : std::as_const(m_live)) {
        // Both sides are standardized, so `/a/b/` and `/a/./b` count as the same folder.
        if (standardizedPath(session->homeDirectory()) != wanted || !session->isBlank())
            continue;
        setSelectedID(session->id());
        // isInUse is left out here because the blank session's own entry would normally make it
        // true. The worktree isn't made now; the session is only marked to want one later.
        if (isolate.value_or(SessionDefaults::alwaysWorktrees()) && !session->isIsolated())
            session->setWantsLazyIsolation(true);
        return;
    }

    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would go with the temporary lambda at the first wait.
    if (isolate.value_or(isInUse(home) || SessionDefaults::alwaysWorktrees())) {
        // The session becomes live once its worktree exists.
        startTask([](QPointer<WorkspaceViewModel> self, QUrl home) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->isolatedSession(home, u"s-"_s);
            if (self)
                co_await self->refresh();
        }(QPointer(this), home));
        return;
    }
    add(makeSession(home), home);
    startTask(refreshLater(this));
}

// A name that is empty after trimming does nothing. Otherwise a folder is created and the
// template's kickoff prompt starts the first turn in a new session.
void WorkspaceViewModel::newProject(const QString &name, const QUrl &parent, const ProjectTemplate &projectTemplate,
                                    const QString &description)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString folder = uniqueFolder(trimmed, parent);
    // With an error code the failure comes back as a value and becomes a notice, instead of an
    // exception leaving this method.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        showNotice(u"Couldn't create the project folder: "_s + QString::fromStdString(error.message()));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    AgentViewModel *session = add(makeSession(url), url);
    // The transcript text and the prompt sent to the model are separate; the trimmed name seeds
    // the title. The last false keeps the session's model.
    startTask(startFirstTurn(this, session, u"Start a "_s + projectTemplate.name + u" project: "_s + trimmed,
                             projectTemplate.kickoffPrompt(trimmed, description), trimmed, false));
}

QList<QUrl> WorkspaceViewModel::recentFolders() const
{
    // A copy is sorted, so the order of the live sessions themselves doesn't change.
    QList<AgentViewModel *> byAge = m_live;
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const AgentViewModel *a, const AgentViewModel *b) { return a->createdAt() > b->createdAt(); });
    QList<QUrl> folders;
    QSet<QString> taken;
    // The first mention of a folder fixes its place. Live sessions' homes come before saved rows,
    // so a folder in both lists appears once, among the live ones.
    const auto take = [&](const QUrl &folder) {
        const QUrl standardized = standardizedFolder(folder);
        if (!taken.contains(standardized.path())) {
            taken.insert(standardized.path());
            folders.append(standardized);
        }
    };
    for (const AgentViewModel *session : std::as_const(byAge))
        take(session->homeDirectory());
    for (const SessionSummary &row : m_saved)
        if (row.workingDirectory && !row.workingDirectory->isEmpty())
            take(QUrl::fromLocalFile(*row.workingDirectory));
    return folders;
}

// Returns the session at once while its first turn goes on in the background. The sandbox and
// approval settings must be made before startTask, as the task runs straight away up to its first
// wait.
AgentViewModel *WorkspaceViewModel::launchInstallSession(const QString &toolName, const std::optional<QString> &fixCommand,
                                                         const QString &verifyCommand)
{
    const QUrl home = SessionDefaults::home();
    AgentViewModel *session = add(makeSession(home), home);
    session->setSandboxDisabled(true);
    // It runs outside the sandbox, so it asks before every command, for this
    // session only; the user's own policy stays as stored.
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);
    session->setAllowAllAllowsOneCall(true);
    setSelectedID(session->id());

    QString message = u"Install "_s + toolName + u" on this computer so pellox can use it. "_s;
    // Without a fix command the prompt goes straight on to the general advice on packages.
    if (fixCommand)
        message += u"The standard fix is `"_s + *fixCommand + u"`. "_s;
    message += u"Prefer Debian's packages: this session has no terminal, so install them with "
               "`pkexec apt-get install -y <packages>` (a password dialog asks the user); otherwise use the tool's "
               "documented installer. This session is unsandboxed so installers can write outside the workspace — "
               "run only what the install needs. If a step needs interactive input or a GUI (e.g. signing in with "
               "`gh auth login`), say exactly what I should do and wait. When done, verify by running `"_s
               + verifyCommand + u"` and clearly report success or what is still missing."_s;
    // The last true lets startFirstTurn pick a standard-tier model when the backend has a key.
    startTask(startFirstTurn(this, session, u"Install "_s + toolName + u" (unsandboxed session — approve each command)"_s,
                             message, u"Install "_s + toolName, true));
    return session;
}

// The namespace has to be written out: inside the class the plain name finds this member, which
// would call itself.
QString WorkspaceViewModel::slug(const QString &name) { return pellox::slug(name); }

QString WorkspaceViewModel::uniqueFolder(const QString &name, const QUrl &parent) const
{
    return pellox::uniqueFolder(name, parent.toLocalFile());
}

// Removes a worktree and tells the user when something had to be kept. A failure is logged and
// leaves `outcome` empty, so no notice is shown but the scan can still follow.
QCoro::Task<> WorkspaceViewModel::applyWorktreeRemoval(QUrl repo, Worktree worktree, bool scanPR)
{
    QPointer<WorkspaceViewModel> self(this);
    const WorktreeManager manager(repo.toLocalFile(), m_services.searchPathPrefix, m_services.worktreeRecords);
    std::optional<WorktreeManager::RemovalOutcome> outcome;
    try {
        outcome = co_await manager.removePreservingWork(worktree);
    } catch (const Error &error) {
        qCWarning(lcSession) << "removing the worktree" << worktree.path << "failed:" << error.description();
    }
    if (!self)
        co_return;
    // Only the two outcomes that leave something behind are reported, each with how to get at the
    // work; a complete removal stays silent.
    if (outcome) {
        if (const auto *kept = std::get_if<WorktreeManager::KeptBranch>(&*outcome))
            showNotice(u"Kept branch "_s + kept->branch + u" — its commits weren't merged. "_s
                       + u"Recover with: git switch "_s + kept->branch);
        else if (const auto *left = std::get_if<WorktreeManager::KeptWorktree>(&*outcome))
            showNotice(u"Left the worktree at "_s + left->path + u" — it had uncommitted changes "_s
                       + u"I couldn't auto-commit (configure git user.name/email to enable this)."_s);
    }
    // Closing a blank session passes true, while the purge passes false.
    if (scanPR)
        scanClosedSessionsForPR();
}

} // namespace pellox
