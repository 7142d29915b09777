// Worktree isolation of live sessions and the prune of orphaned worktrees.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "Orchestrator/WorktreeManager.h"
#include "Sandbox/DevToolCheck.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"

#include <QFileInfo>

namespace pellox {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using workspace::standardizedPath;
using workspace::startTask;

namespace {

// Turns a worktree's folder name into its branch name: folder "s-1A2B3C" goes with branch
// "pellox/s-1A2B3C". The prune derives the branch this way, so the prefix has to agree with the
// branches found in saved sessions.
const QString kBranchPrefix = u"pellox/"_s;
// The slashes at both ends make it match whole path components. The prune looks for it anywhere in
// a path; reconstructWorktree puts it between the repository and the folder name and wants an
// exact match.
const QString kWorktreesMarker = u"/.pellox/worktrees/"_s;
constexpr auto kPruneDelay = 5s;

// A path with symbolic links resolved; a path that does not exist (nothing
// to resolve) is only cleaned.
QString resolvedPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QString lastComponent(const QUrl &folder)
{
    return QFileInfo(standardizedPath(folder)).fileName();
}

// Names at most three branches and counts the rest. With 6 reclaimed and 5 kept branches the text
// reads "Reclaimed 6 orphaned worktree(s). Kept unmerged branch(es): a, b, c (+2 more) — recover
// with git switch."
QString prunedNotice(int reclaimed, const QStringList &keptBranches)
{
    QString text = u"Reclaimed "_s + QString::number(reclaimed) + u" orphaned worktree(s). Kept unmerged branch(es): "_s
                   + keptBranches.mid(0, 3).join(u", "_s);
    if (keptBranches.size() > 3)
        text += u" (+"_s + QString::number(keptBranches.size() - 3) + u" more)"_s;
    return text + u" — recover with git switch."_s;
}

} // namespace

// Moves a live session into a fresh worktree of its repository and returns the sentence to show,
// for refusals and git failures as well as for success. An empty result means there is nothing to
// tell: the session or the view model went away.
QCoro::Task<std::optional<QString>> WorkspaceViewModel::isolateLiveSession(QUuid id, bool forQueuedTurn)
{
    AgentViewModel *session = liveByID(id);
    if (!session)
        co_return std::nullopt;
    if (session->isIsolated())
        co_return u"Already isolated in worktree branch "_s + kBranchPrefix + lastComponent(session->workingDirectory())
            + u'.';
    // A queued turn may isolate although the session counts as running; other callers have to wait
    // for the turn to end.
    if (!forQueuedTurn && session->isRunning())
        co_return u"Finish the current turn before isolating."_s;

    const QUrl repo = session->repoHome().value_or(session->workingDirectory());
    const WorktreeManager manager(standardizedPath(repo), m_services.searchPathPrefix, m_services.worktreeRecords);
    // A suspended coroutine does not keep the view model alive. This pointer turns null when it is
    // destroyed.
    QPointer<WorkspaceViewModel> self(this);
    // C++ allows no co_await inside a catch block, so the failure is kept in a flag and the lookup
    // of git, which is awaited, comes after the handler.
    bool isRepo = true;
    try {
        co_await manager.ensureRepo();
    } catch (const Error &) {
        isRepo = false;
    }
    if (!isRepo) {
        // ensureRepo fails alike for a plain folder and for a missing git, so the tool is looked
        // up to choose the right sentence.
        const DevToolCheck check(DevToolCheck::Options{.searchPathPrefix = m_services.searchPathPrefix});
        const DevToolStatus git = co_await check.status(DevTool::git);
        if (git.installed)
            co_return u"Not a git repo — can't isolate "_s + lastComponent(repo) + u'.';
        co_return u"Git isn’t installed — install it in Settings → Dependencies, then retry."_s;
    }
    if (!self)
        co_return std::nullopt;

    const QString name = worktreeName(u"s-"_s);
    // Until the session holds it, only this record keeps the prune off the new folder.
    const QString folder = manager.worktreeNamed(name).path;
    // Recorded before the await below, because a prune can run while git works and would find a
    // folder that no session names yet.
    m_worktreesInCreation.insert(folder);
    Worktree worktree;
    std::optional<QString> failure;
    try {
        worktree = co_await manager.create(name);
    } catch (const Error &error) {
        failure = error.description();
    }
    if (!self)
        co_return std::nullopt;
    // Nothing was created, so the record goes; left behind, it would make worktreeHeldNow report
    // this folder as held from then on.
    if (failure) {
        m_worktreesInCreation.remove(folder);
        co_return u"Couldn't create a worktree: "_s + *failure + u'.';
    }

    // The session may have been closed while git ran.
    session = liveByID(id);
    // Looked up again by id, since the pointer taken before the awaits may belong to a session
    // that is destroyed by now.
    if (!session) {
        // Still recorded while it goes, so a prune does not remove it a second time.
        co_await applyWorktreeRemoval(repo, worktree, true);
        if (self)
            m_worktreesInCreation.remove(folder);
        co_return std::nullopt;
    }
    // The order of these steps matters. The session and m_worktrees must name the new folder
    // before holdLiveWorktrees runs, as it collects folders from both, and the creation record is
    // dropped last, so the folder is covered at each step.
    session->migrateToWorktree(QUrl::fromLocalFile(worktree.path), repo, worktree.base);
    m_worktrees.insert(id, WorktreeEntry{repo, worktree});
    m_sessionRepo.insert(id, repo);
    holdLiveWorktrees();
    m_worktreesInCreation.remove(folder);
    co_return u"Isolated in worktree branch "_s + worktree.branch + u" at "_s + QFileInfo(worktree.path).fileName()
        + u'.';
}

// Rebuilds the worktree entry of a session from its saved form, taken from the cache or else read
// from the store. Gives nothing when there is no saved form, when it names no worktree or working
// directory, or when the recorded folder fails the path check.
QCoro::Task<std::optional<WorkspaceViewModel::WorktreeEntry>> WorkspaceViewModel::reconstructWorktree(QUuid sessionID)
{
    std::optional<PersistedSession> stored;
    if (auto cached = m_sessionCache.constFind(sessionID); cached != m_sessionCache.cend()) {
        stored = *cached;
    } else if (const std::shared_ptr<AsyncFileStore> store = m_services.store) {
        try {
            stored = co_await store->load(sessionID);
        } catch (const Error &) {
            // An unreadable session has no worktree to find.
        }
    }
    if (!stored || !stored->worktreePath || !stored->workingDirectory)
        co_return std::nullopt;

    // Only a real folder of the repository's worktrees folder is taken, so a
    // session file that names another folder, or a link planted there, never
    // leads a removal (or its commit of uncommitted work) elsewhere. A
    // recorded path that reaches the folder through a symbolic link counts.
    const QString recorded = QFileInfo(*stored->worktreePath).canonicalFilePath();
    const QString realRepo = QFileInfo(*stored->workingDirectory).canonicalFilePath();
    const QString name = QFileInfo(recorded).fileName();
    // The path is rebuilt from the repository and the last component, then compared whole. For
    // repository /src/app, /src/app/.pellox/worktrees/s-1A2B3C passes, but
    // /src/app/.pellox/worktrees/x/s-1A2B3C does not, since its rebuilt form lacks the "x". An
    // empty canonical path means that the folder no longer exists.
    if (recorded.isEmpty() || realRepo.isEmpty() || !WorktreeManager::isPlainName(name)
        || recorded != realRepo + kWorktreesMarker + name)
        co_return std::nullopt;
    const WorktreeManager manager(*stored->workingDirectory, m_services.searchPathPrefix, m_services.worktreeRecords);
    Worktree worktree = manager.worktreeNamed(name);
    // A recorded branch wins over the one derived from the folder name. The base stays empty when
    // none was recorded.
    worktree.branch = stored->prBranch.value_or(worktree.branch);
    worktree.base = stored->prBase.value_or(QString());
    co_return WorktreeEntry{QUrl::fromLocalFile(manager.repo()), worktree};
}

// Prefers the entry handed in, which needs no reading, and falls back to the saved session.
// Without an entry from either, the delete leaves the disk alone.
QCoro::Task<> WorkspaceViewModel::removeWorktreeOnDelete(QUuid sessionID, std::optional<WorktreeEntry> liveEntry)
{
    QPointer<WorkspaceViewModel> self(this);
    std::optional<WorktreeEntry> entry = liveEntry ? liveEntry : co_await reconstructWorktree(sessionID);
    if (!entry || !self)
        co_return;
    co_await applyWorktreeRemoval(entry->repo, entry->worktree, true);
}

// Answers from the state at the moment of the call, without suspending. The prune asks it just
// before a removal, because its own set of folders in use was gathered several awaits earlier.
bool WorkspaceViewModel::worktreeHeldNow(const QString &path) const
{
    const QString resolved = resolvedPath(path);
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // An entry matches as a bare folder name or as a path. While git has not made the folder yet,
    // resolvedPath gives the cleaned path on both sides, so the comparison still works.
    for (const QString &creating : m_worktreesInCreation)
        if (creating == name || resolvedPath(creating) == resolved)
            return true;
    for (const AgentViewModel *session : m_live) {
        if (session->isIsolated() && resolvedPath(session->workingDirectory().toLocalFile()) == resolved)
            return true;
        for (const QString &retained : session->retainedWorktreeFolders())
            if (resolvedPath(retained) == resolved)
                return true;
    }
    return false;
}

// Rebuilds the map of holds from the live sessions, the folders they retain and m_worktrees. Call
// it after a change to any of these; a folder that none of them names loses its place in the map.
void WorkspaceViewModel::holdLiveWorktrees()
{
    const WorktreeRecords records(m_services.worktreeRecords);
    QHash<QString, std::shared_ptr<WorktreeRecords::Hold>> holds;
    const auto keep = [&](const QString &folder) {
        const QString resolved = resolvedPath(folder);
        if (holds.contains(resolved))
            return;
        // A hold already in the map is carried over, so it is not let go between the old map and
        // the new one. When hold() gives nothing, the folder is left out and tried again at the
        // next call.
        std::shared_ptr<WorktreeRecords::Hold> held = m_worktreeHolds.value(resolved);
        if (!held)
            held = records.hold(resolved);
        if (held)
            holds.insert(resolved, held);
    };
    for (const AgentViewModel *session : std::as_const(m_live)) {
        if (session->isIsolated())
            keep(session->workingDirectory().toLocalFile());
        for (const QString &retained : session->retainedWorktreeFolders())
            keep(retained);
    }
    for (const WorktreeEntry &entry : std::as_const(m_worktrees))
        keep(entry.worktree.path);
    // Replacing the map gives up its share in the holds that were not carried over.
    m_worktreeHolds = std::move(holds);
}

// Works in two phases: first it gathers each folder and branch that a live or saved session still
// uses, then it goes through the repositories and removes what is left over. Without a store the
// saved sessions cannot be asked, so nothing is pruned.
QCoro::Task<> WorkspaceViewModel::pruneOrphanWorktrees()
{
    const std::shared_ptr<AsyncFileStore> store = m_services.store;
    if (!store)
        co_return;
    QPointer<WorkspaceViewModel> self(this);
    holdLiveWorktrees();
    const WorktreeRecords records(m_services.worktreeRecords);

    // A session file that does not read may name any of the worktrees: until
    // it reads again (or goes), nothing is taken for an orphan.
    bool unreadableSession = false;
    try {
        const FileStore::Listing listing = co_await store->list(FileStore::Shelf::notArchived);
        unreadableSession = !listing.unreadable.isEmpty();
    } catch (const Error &) {
        unreadableSession = true;
    }
    if (!self)
        co_return;

    QStringList repos; // in the order found, each once
    QSet<QString> foldersInUse;
    QSet<QString> recordedBranches;
    const auto addRepo = [&repos](const QUrl &folder) {
        const QString path = standardizedPath(folder);
        if (!repos.contains(path))
            repos << path;
    };
    for (const AgentViewModel *session : std::as_const(m_live)) {
        addRepo(session->repoHome().value_or(session->workingDirectory()));
        if (session->isIsolated())
            foldersInUse.insert(resolvedPath(session->workingDirectory().toLocalFile()));
    }
    // A copy of both lists, since the loop suspends at each load and the members may change
    // meanwhile.
    const QList<SessionSummary> rows = m_saved + m_archived;
    for (const SessionSummary &row : rows) {
        if (row.workingDirectory && !row.workingDirectory->isEmpty())
            addRepo(QUrl::fromLocalFile(*row.workingDirectory));
        // A branch recorded in a row protects its worktree even if the session file names no
        // worktree path.
        if (row.prBranch && !row.prBranch->isEmpty())
            recordedBranches.insert(*row.prBranch);
        std::optional<PersistedSession> stored;
        try {
            stored = co_await store->load(row.id);
        } catch (const Error &) {
            // This also catches archived sessions, which the notArchived listing above leaves out.
            // The loop reads on, and the decision falls after it.
            unreadableSession = true;
        }
        if (!self)
            co_return;
        if (stored && stored->worktreePath && !stored->worktreePath->isEmpty())
            foldersInUse.insert(resolvedPath(*stored->worktreePath));
    }

    if (unreadableSession) {
        SessionTrace::event(u"prune-worktrees"_s, u"skipped: a session file cannot be read"_s);
        co_return;
    }

    int reclaimed = 0;
    QStringList keptBranches;
    for (const QString &repo : std::as_const(repos)) {
        const WorktreeManager manager(repo, m_services.searchPathPrefix, m_services.worktreeRecords);
        co_await manager.prune();
        // None: not a repository, gone, or git failing.
        const QStringList listed = (co_await manager.listIfRepository()).value_or(QStringList());
        if (!self)
            co_return;
        for (const QString &path : std::as_const(listed)) {
            // The main work tree and worktrees of other tools are never touched.
            if (!path.contains(kWorktreesMarker))
                continue;
            // A path ending in /.pellox/worktrees/s-1A2B3C gives the name "s-1A2B3C" and the
            // branch "pellox/s-1A2B3C", which is then looked up among the recorded branches.
            const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
            const QString branch = kBranchPrefix + name;
            // The two sets are a snapshot from the first phase; worktreeHeldNow adds sessions that
            // were started or isolated during the awaits since.
            if (foldersInUse.contains(resolvedPath(path)) || recordedBranches.contains(branch) || worktreeHeldNow(path))
                continue;
            // Only what this installation made, and no live process holds:
            // another home's instance may be working in any other.
            if (!records.isRecorded(path) || records.isHeld(path))
                continue;
            const WorktreeManager::RemovalOutcome outcome =
                co_await manager.removePreservingWork(Worktree{.name = name, .path = path, .branch = branch, .base = {}});
            if (!self)
                co_return;
            // Both outcomes in which the folder is gone count as reclaimed. Two clean removals,
            // one kept branch and one kept worktree make 3, with one branch for the notice.
            if (std::holds_alternative<WorktreeManager::RemovedClean>(outcome)) {
                ++reclaimed;
            } else if (const auto *kept = std::get_if<WorktreeManager::KeptBranch>(&outcome)) {
                ++reclaimed;
                keptBranches << kept->branch;
            }
            // KeptWorktree: its work could not be committed; it stays, unreported.
        }
    }

    // A prune that removed nothing leaves no trace event and starts no scan. One that removed only
    // clean worktrees is traced but shows no notice, as there is no branch to recover.
    if (reclaimed == 0)
        co_return;
    SessionTrace::event(u"prune-worktrees"_s, u"reclaimed "_s + QString::number(reclaimed) + u" orphaned worktree(s)"_s);
    scanClosedSessionsForPR();
    if (!keptBranches.isEmpty())
        showNotice(prunedNotice(reclaimed, keptBranches));
}

// Puts the prune off by kPruneDelay through the debounced m_pruneTask. refresh is awaited first,
// so the prune starts from the session lists as they stand after it, and the view model may be
// gone by then.
void WorkspaceViewModel::schedulePrune()
{
    debounce(m_pruneTask, kPruneDelay, [](WorkspaceViewModel &self, CancelToken) -> QCoro::Task<> {
        QPointer<WorkspaceViewModel> alive(&self);
        co_await self.refresh();
        if (alive)
            co_await alive->pruneOrphanWorktrees();
    });
}

// Takes the first six hex digits of a random UUID, which lie before its first hyphen: 9f3c1a7b-…
// with prefix "s-" gives "s-9F3C1A". That makes 16^6 = 16,777,216 possible names for a prefix.
QString WorkspaceViewModel::worktreeName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
}

} // namespace pellox
