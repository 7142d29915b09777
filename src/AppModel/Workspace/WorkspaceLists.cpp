// Renaming, archiving, deleting and moving sessions. The published lists
// change at once; the store follows in a background task that ends with a
// reload, so a failed store update shows its stored state again.
#include "AppModel/Workspace/WorkspaceViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceSupport.h"
#include "Orchestrator/WorktreeManager.h"
#include "SessionStore/AsyncFileStore.h"
#include "Support/Error.h"
#include "Support/UnreadableFile.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pellox {

using namespace Qt::StringLiterals;
using workspace::standardizedFolder;
using workspace::standardizedPath;
using workspace::startTask;

namespace {

void sortNewestFirst(QList<SessionSummary> &rows)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionSummary &a, const SessionSummary &b) { return a.updatedAt > b.updatedAt; });
}

QList<SessionSummary> withoutSession(QList<SessionSummary> rows, const QUuid &sessionID)
{
    rows.removeIf([&](const SessionSummary &row) { return row.id == sessionID; });
    return rows;
}

// Awaits a store update, then reloads the lists. A refused update (a file a
// newer version wrote, a failed write) is said in the notice banner, where
// the sidebar says what it could not do, once the row is back in its place.
QCoro::Task<> updateThenRefresh(QPointer<WorkspaceViewModel> self, std::optional<QCoro::Task<>> update)
{
    std::optional<QString> refused;
    if (update) {
        try {
            co_await *update;
        } catch (const std::exception &) {
            refused = describeError(std::current_exception());
            qCWarning(lcSession) << "updating the session store failed:" << *refused;
        }
    }
    if (self)
        co_await self->refresh();
    if (self && refused)
        self->notify(*refused);
}

// A move that a plain rename cannot make (another file system) copies the
// tree and then removes the source, as the platform's move does. Runs off
// the GUI thread; the error text on failure.
std::optional<QString> moveOnDisk(const QString &from, const QString &to)
{
    namespace fs = std::filesystem;
    const fs::path source = QFile::encodeName(from).toStdString();
    const fs::path destination = QFile::encodeName(to).toStdString();
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return QString::fromStdString(error.message());
    fs::rename(source, destination, error);
    if (!error)
        return std::nullopt;
    if (error != std::errc::cross_device_link)
        return QString::fromStdString(error.message());
    error.clear();
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // The source is whole; a half copy would only block the next try.
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        return QString::fromStdString(error.message());
    }
    fs::remove_all(source, error);
    if (error)
        // The project is whole at its destination; what is left at the source is a stale copy.
        qCWarning(lcSession) << "the moved project's old folder could not be removed:" << from
                             << QString::fromStdString(error.message());
    return std::nullopt;
}

} // namespace

void WorkspaceViewModel::rename(const QUuid &sessionID, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    AgentViewModel *session = liveSession(sessionID);
    // Open read-only: its file stays as the newer version wrote it.
    if (session && session->isReadOnly())
        return;
    if (session)
        session->setSessionTitle(trimmed);
    const auto retitled = [&](QList<SessionSummary> rows) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const SessionSummary &r) { return r.id == sessionID; });
        if (row != rows.end())
            row->title = trimmed;
        return rows;
    };
    setSaved(retitled(m_saved));
    setArchivedRows(retitled(m_archived));

    std::optional<QCoro::Task<>> update;
    if (m_services.store)
        update = m_services.store->rename(sessionID, trimmed);
    startTask(updateThenRefresh(QPointer(this), std::move(update)));
}

void WorkspaceViewModel::setArchived(bool archived, const QUuid &sessionID)
{
    std::optional<SessionSummary> row;
    for (const QList<SessionSummary> *list : {&m_saved, &m_archived}) {
        auto found = std::find_if(list->begin(), list->end(), [&](const SessionSummary &r) { return r.id == sessionID; });
        if (found != list->end()) {
            row = *found;
            break;
        }
    }
    if (row) {
        row->archived = archived;
        QList<SessionSummary> saved = withoutSession(m_saved, sessionID);
        QList<SessionSummary> archivedRows = withoutSession(m_archived, sessionID);
        QList<SessionSummary> &target = archived ? archivedRows : saved;
        target.append(*row);
        sortNewestFirst(target);
        setSaved(std::move(saved));
        setArchivedRows(std::move(archivedRows));
    }

    std::optional<QCoro::Task<>> update;
    if (m_services.store)
        update = m_services.store->setArchived(
            sessionID, archived ? FileStore::Shelf::archived : FileStore::Shelf::notArchived);
    startTask(updateThenRefresh(QPointer(this), std::move(update)));
}

void WorkspaceViewModel::archiveLive(const QUuid &id)
{
    AgentViewModel *session = liveByID(id);
    if (!session)
        return;
    // A file a newer version wrote is never rewritten: the session stays open
    // and in its place, and the banner says why.
    if (session->isReadOnly()) {
        if (m_services.store)
            showNotice(UnreadableFile::newerVersionRefusal(m_services.store->sessionPath(session->sessionID())));
        return;
    }
    session->cancelTurn();

    SessionSummary row = session->summary();
    row.archived = true;
    setSaved(withoutSession(m_saved, row.id));
    QList<SessionSummary> archivedRows = withoutSession(m_archived, row.id);
    archivedRows.append(row);
    sortNewestFirst(archivedRows);
    setArchivedRows(std::move(archivedRows));

    const std::optional<WorktreeEntry> entry =
        m_worktrees.contains(id) ? std::optional(m_worktrees.value(id)) : std::nullopt;
    if (session->isBlank() && entry)
        startTask(applyWorktreeRemoval(entry->repo, entry->worktree, true));

    const bool wasSelected = m_selectedID == id;
    dropLive(session);
    if (wasSelected)
        setSelectedID(m_live.isEmpty() ? std::nullopt : std::optional(m_live.first()->id()));
    m_worktrees.remove(id);
    m_sessionRepo.remove(id);

    startTask(finishArchive(QPointer(session)));
}

QCoro::Task<> WorkspaceViewModel::finishArchive(QPointer<AgentViewModel> session)
{
    QPointer<WorkspaceViewModel> self(this);
    // Out of `live`, the session lives on until its archive is written and
    // its stopped turn has ended.
    if (session)
        co_await session->archive();
    startTask(retire(self, session));
    if (!self)
        co_return;
    self->scanClosedSessionsForPR();
    self->schedulePrune();
    co_await self->refresh();
}

QCoro::Task<std::optional<QString>> WorkspaceViewModel::unmergedWarning(QUuid sessionID)
{
    const AgentViewModel *session = liveSession(sessionID);
    if (!session)
        co_return std::nullopt;
    const auto entry = m_worktrees.constFind(session->id());
    if (entry == m_worktrees.constEnd())
        co_return std::nullopt;
    const Worktree worktree = entry->worktree;
    const WorktreeManager manager(entry->repo.toLocalFile(), m_services.searchPathPrefix, m_services.worktreeRecords);
    if (!co_await manager.hasUnmergedWork(worktree))
        co_return std::nullopt;
    co_return u"This session has unmerged work on branch "_s + worktree.branch + u". Deleting keeps the branch — "_s
        + u"recover it with: git switch "_s + worktree.branch;
}

void WorkspaceViewModel::remove(const QUuid &sessionID)
{
    std::optional<WorktreeEntry> liveEntry;
    if (AgentViewModel *session = liveSession(sessionID)) {
        const QUuid id = session->id();
        // Taken out first: close would start a second removal of a blank
        // session's worktree, racing this one's commit of its work.
        if (m_worktrees.contains(id))
            liveEntry = m_worktrees.take(id);
        close(id);
    }
    // A deleted session saves nothing more, not even a stopped turn's end.
    discardRetiring(sessionID);
    removeFromLists(sessionID);
    startTask(finishRemove(sessionID, std::move(liveEntry)));
}

QCoro::Task<> WorkspaceViewModel::finishRemove(QUuid sessionID, std::optional<WorktreeEntry> liveEntry)
{
    // Worktree, files, reload: strictly in that order.
    QPointer<WorkspaceViewModel> self(this);
    co_await removeWorktreeOnDelete(sessionID, std::move(liveEntry));
    if (!self)
        co_return;
    std::optional<QCoro::Task<>> removal;
    if (self->m_services.store)
        removal = self->m_services.store->remove(sessionID);
    co_await updateThenRefresh(self, std::move(removal));
}

void WorkspaceViewModel::removeFromLists(const QUuid &sessionID)
{
    setSaved(withoutSession(m_saved, sessionID));
    setArchivedRows(withoutSession(m_archived, sessionID));
    m_diskArtifacts.removeIf([&](const ArtifactRef &ref) { return ref.sessionID == sessionID; });
    m_artifactRefCache.remove(sessionID);
    QHash<QUuid, PRState> states = m_prStates;
    states.remove(sessionID);
    setPrStates(std::move(states));
    recomputeArtifacts();
}

void WorkspaceViewModel::moveProject(const QUuid &sessionID, const QUrl &toParent)
{
    if (AgentViewModel *session = liveSession(sessionID))
        moveLiveProject(session, toParent);
    else
        startTask(moveSavedProject(sessionID, toParent));
}

void WorkspaceViewModel::moveLiveProject(AgentViewModel *session, const QUrl &toParent)
{
    if (session->isRunning()) {
        showNotice(u"Finish the current turn before moving the project."_s);
        return;
    }
    if (session->isIsolated()) {
        showNotice(u"This session runs in a git worktree — move its repo, not the worktree."_s);
        return;
    }
    const QUrl source = standardizedFolder(session->repoHome().value_or(session->workingDirectory()));
    const std::optional<QUrl> destination = resolveMoveDestination(source, toParent);
    if (!destination)
        return;
    startTask(finishLiveMove(QPointer(session), source, *destination));
}

QCoro::Task<> WorkspaceViewModel::finishLiveMove(QPointer<AgentViewModel> session, QUrl source, QUrl destination)
{
    QPointer<WorkspaceViewModel> self(this);
    const bool moved = co_await moveFolder(source, destination);
    if (!self || !moved)
        co_return;
    if (session) {
        session->relocate(destination);
        self->m_sessionRepo.insert(session->id(), destination);
    }
    startTask(self->refresh());
    self->showNotice(u"Moved project to "_s + destination.toLocalFile());
}

QCoro::Task<> WorkspaceViewModel::moveSavedProject(QUuid sessionID, QUrl toParent)
{
    const QString noFolder = u"This session has no folder to move."_s;
    const std::shared_ptr<AsyncFileStore> store = m_services.store;
    if (!store) {
        showNotice(noFolder);
        co_return;
    }
    QPointer<WorkspaceViewModel> self(this);
    std::optional<PersistedSession> stored;
    try {
        stored = co_await store->load(sessionID);
    } catch (const std::exception &error) {
        qCWarning(lcSession) << "loading the session to move failed:" << error.what();
    }
    if (!self)
        co_return;
    if (!stored || !stored->workingDirectory || stored->workingDirectory->isEmpty()) {
        self->showNotice(noFolder);
        co_return;
    }
    const QUrl source = standardizedFolder(QUrl::fromLocalFile(*stored->workingDirectory));
    const std::optional<QUrl> destination = self->resolveMoveDestination(source, toParent);
    if (!destination)
        co_return;
    if (!co_await self->moveFolder(source, *destination) || !self)
        co_return;

    // The moved folder gets no sessionRepo entry: no live session works there.
    stored->workingDirectory = destination->toLocalFile();
    if (!stored->history.isEmpty())
        stored->movedFrom = source.toLocalFile();
    try {
        co_await store->save(std::move(*stored));
    } catch (const std::exception &error) {
        qCWarning(lcSession) << "saving the moved session failed:" << error.what();
    }
    if (!self)
        co_return;
    co_await self->refresh();
    if (self)
        self->showNotice(u"Moved project to "_s + destination->toLocalFile());
}

std::optional<QUrl> WorkspaceViewModel::resolveMoveDestination(const QUrl &source, const QUrl &newParent)
{
    const QString parent = standardizedPath(newParent);
    const QString name = QFileInfo(standardizedPath(source)).fileName();
    const QUrl destination = standardizedFolder(QUrl::fromLocalFile(parent + u'/' + name));
    if (standardizedPath(destination) == standardizedPath(source)) {
        showNotice(u"The project is already in that folder."_s);
        return std::nullopt;
    }
    // A dangling link counts as something in the way too.
    const QFileInfo existing(destination.toLocalFile());
    if (existing.exists() || existing.isSymLink()) {
        showNotice(u"“"_s + name + u"” already exists in "_s + QFileInfo(parent).fileName() + u"."_s);
        return std::nullopt;
    }
    return destination;
}

QCoro::Task<bool> WorkspaceViewModel::moveFolder(QUrl from, QUrl to)
{
    QPointer<WorkspaceViewModel> self(this);
    const QString source = from.toLocalFile();
    const QString destination = to.toLocalFile();
    const QFuture<std::optional<QString>> work =
        QtConcurrent::run([source, destination] { return moveOnDisk(source, destination); });
    const std::optional<QString> failure = co_await work;
    if (!failure)
        co_return true;
    if (self)
        self->showNotice(u"Couldn't move the project: "_s + *failure);
    co_return false;
}

} // namespace pellox
