// Loading a stored session into the view model, and its summary row.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Session/SessionSupport.h"
#include "BrowserKit/BrowserSession.h"
#include "KernelKit/PythonKernel.h"
#include "NotebookKit/FileArtifact.h"
#include "SessionStore/AsyncFileStore.h"
#include "SessionStore/PastedTexts.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The attachments of a saved row that holds a paste, each paste with the
// file in `pastes` that keeps it whole, and the row's text without the line
// of their names; none when the body no longer ends with that line (the
// stored attachments then go back as they were read).
std::optional<std::pair<QString, QList<Attachment>>> attachmentsOf(const TranscriptLine &line, const QString &pastes)
{
    QStringList names;
    for (const StoredAttachment &stored : *line.attachments)
        names.append(stored.name);
    std::optional<QString> text = SessionSupport::withoutAttachedNames(line.body, names);
    if (!text)
        return std::nullopt;
    QList<Attachment> attachments;
    for (const StoredAttachment &stored : *line.attachments) {
        Attachment attachment{.name = stored.name, .bytes = stored.bytes};
        if (stored.sentBytes || stored.pastedText) {
            PastedText pasted{.sentBytes = stored.sentBytes.value_or(stored.bytes)};
            if (stored.pastedText && !pastes.isEmpty())
                pasted.file = PastedTexts::pathOf(pastes, *stored.pastedText).value_or(QString());
            attachment.pasted = std::move(pasted);
        }
        attachments.append(std::move(attachment));
    }
    return std::pair{std::move(*text), std::move(attachments)};
}

// A saved line as a row; a role this version does not know shows as a
// system row and keeps its role for the next save.
TranscriptItem rowOf(const TranscriptLine &line, const QString &pastes)
{
    TranscriptItem item;
    if (const std::optional<TranscriptItem::Kind> kind = transcriptItemKindFromRawValue(line.role)) {
        item.kind = *kind;
    } else {
        item.kind = TranscriptItem::Kind::system;
        item.storedRole = line.role;
    }
    item.title = line.title;
    item.body = line.body;
    item.isError = line.isError;
    if (line.diff) {
        const DiffPayload &diff = *line.diff;
        const ChangePreview::Kind kind =
            diff.kind == u"create"_s ? ChangePreview::Kind::create : ChangePreview::Kind::modify;
        item.preview = ChangePreview(diff.path, kind, diff.before, diff.after);
        item.storedDiffUnknownMembers = diff.unknownMembers;
    }
    item.outputs = line.outputs.value_or(QList<Output>{});
    item.storedUnknownMembers = line.unknownMembers;
    if (line.attachments && !line.attachments->isEmpty()) {
        if (auto restored = attachmentsOf(line, pastes)) {
            item.body = std::move(restored->first);
            item.attachments = std::move(restored->second);
        } else {
            QJsonArray stored;
            for (const StoredAttachment &attachment : *line.attachments)
                stored.append(attachment.toJson());
            item.storedUnknownMembers.insert(u"attachments"_s, stored);
        }
    }
    return item;
}

// The rows of a long session, made off the GUI thread.
QList<TranscriptItem> rowsOf(const QList<TranscriptLine> &lines, const QString &pastes)
{
    QList<TranscriptItem> rows;
    rows.reserve(lines.size());
    for (const TranscriptLine &line : lines)
        rows.append(rowOf(line, pastes));
    return rows;
}

// What a replaced session held is freed on a worker: megabytes of text whose
// freeing would otherwise stall the GUI thread. Shared text is counted
// atomically, so the last owner may let go anywhere.
struct Previous {
    QList<ChatMessage> history;
    QList<TranscriptItem> rows;
    Notebook notebook;
    PersistedSession record;
};

void releaseElsewhere(Previous previous)
{
    const QFuture<void> released = QtConcurrent::run([previous = std::move(previous)]() mutable {
        previous = Previous{};
    });
    Q_UNUSED(released)
}

QCoro::Task<> refreshPRLater(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->refreshPRState();
}

} // namespace

QCoro::Task<bool> AgentViewModel::beginLoad()
{
    if (!m_loading) {
        m_loading = true;
        co_return true;
    }
    // The load before this one is still switching sessions: this one goes
    // next, once it has finished (endLoad hands the turn over).
    auto [turn, answer] = OneShot<bool>::create(false);
    m_loadWaiters.push_back(std::move(answer));
    co_return co_await turn;
}

void AgentViewModel::endLoad()
{
    if (m_loadWaiters.empty()) {
        m_loading = false;
        return;
    }
    OneShot<bool>::Answer next = std::move(m_loadWaiters.front());
    m_loadWaiters.pop_front();
    next.resume(true);
}

QCoro::Task<> AgentViewModel::load(QUuid id)
{
    if (!m_store)
        co_return;
    QPointer<AgentViewModel> self(this);
    // A view model dropped while this waited answers false.
    if (!co_await beginLoad() || !self)
        co_return;
    const auto done = qScopeGuard([self] {
        if (self)
            self->endLoad();
    });
    const std::shared_ptr<AsyncFileStore> store = m_store;
    std::optional<PersistedSession> record;
    std::optional<LoadFailure> failure;
    try {
        record = co_await store->load(id);
    } catch (const Error &error) {
        failure = LoadFailure{.path = store->sessionPath(id), .reason = error.description()};
    }
    if (!self)
        co_return;
    if (failure) {
        // The session stays under its id, so that nothing else is saved
        // there, and says why it shows nothing.
        self->setSessionID(id);
        self->setLoadFailure(std::move(failure));
        co_return;
    }
    if (!record)
        co_return;
    co_await self->hydrateLoaded(std::move(*record));
}

QCoro::Task<> AgentViewModel::retryLoad()
{
    if (m_loadFailure)
        co_await load(m_sessionID);
}

void AgentViewModel::setReadOnly(bool readOnly)
{
    if (m_isReadOnly == readOnly)
        return;
    m_isReadOnly = readOnly;
    Q_EMIT isReadOnlyChanged();
}

void AgentViewModel::setLoadFailure(std::optional<LoadFailure> failure)
{
    if (m_loadFailure == failure)
        return;
    m_loadFailure = std::move(failure);
    Q_EMIT loadFailureChanged();
}

QCoro::Task<> AgentViewModel::hydrate(PersistedSession session)
{
    QPointer<AgentViewModel> self(this);
    if (!co_await beginLoad() || !self)
        co_return;
    const auto done = qScopeGuard([self] {
        if (self)
            self->endLoad();
    });
    co_await hydrateLoaded(std::move(session));
}

QCoro::Task<> AgentViewModel::hydrateLoaded(PersistedSession session)
{
    QElapsedTimer started;
    started.start();
    SessionTrace::event(u"hydrate"_s,
                        u"begin · history=%1 transcript=%2"_s.arg(session.history.size()).arg(session.transcript.size()),
                        session.id);
    QPointer<AgentViewModel> self(this);
    // The rows are made on a worker while the old session's processes stop.
    const QString pastes = m_store ? m_store->pasteFolder(session.id) : QString();
    QFuture<QList<TranscriptItem>> mapping =
        QtConcurrent::run(rowsOf, std::exchange(session.transcript, {}), pastes);

    // A running turn stops first. Its end, whenever it comes (also before
    // the new session is in place), writes nothing.
    if (m_isRunning)
        m_letGoTurn = currentTurn();
    cancelTurn();
    // Whatever the session shown so far waits for ends unanswered.
    cancelPendingApproval();
    cancelPendingQuestion();
    if (const std::shared_ptr<PythonKernel> kernel = m_kernel) {
        setKernel(nullptr);
        co_await kernel->shutdown();
        if (!self)
            co_return;
    }
    if (const std::shared_ptr<BrowserSession> browser = m_browser) {
        setBrowser(nullptr);
        co_await browser->shutdown();
        if (!self)
            co_return;
    }
    QList<TranscriptItem> rows = co_await mapping;
    if (!self)
        co_return;

    Previous previous{.history = m_history, .rows = m_transcript->items(), .notebook = m_notebook};
    setLoadFailure(std::nullopt);
    setReadOnly(session.isOfNewerSchema());
    setSessionID(session.id);
    recomputeBrowserCDPPort();
    setCreatedAt(session.createdAt);
    setArchived(session.archived.value_or(false));
    setSessionTitle(session.title);
    setSessionTags(session.resolvedTags());
    setSessionSkills(session.skills.value_or(QStringList{}));
    setPersistedPRBranch(session.prBranch);
    setBaseBranch(session.prBase);
    setPersistedPROpenURL(session.prOpenURL);
    setPersistedPRStatus(session.prStatus);
    setPeakTierUsed(session.resolvedPeakTier());
    if (session.showNotebook)
        setShowNotebook(*session.showNotebook);
    setEditLog(session.edits.value_or(QList<EditLogEntry>{}));
    seedPRStateFromPersisted();

    // The restored choice is this session's, not a new default to store.
    setIsHydratingModel(true);
    setBackend(session.resolvedBackend());
    setModel(session.model);
    setReasoningEffort(session.resolvedEffort());
    setIsHydratingModel(false);

    setHistory(session.history);
    Notebook notebook;
    if (session.notebook) {
        notebook = *session.notebook;
    } else {
        notebook.id = QUuid::createUuid();
    }
    for (Cell &cell : notebook.cells)
        cell = FileArtifact::migratedCell(cell);
    setNotebook(std::move(notebook));

    if (session.workingDirectory) {
        const QUrl folder = QUrl::fromLocalFile(*session.workingDirectory);
        // The session continues in its worktree while that folder is there.
        if (session.worktreePath && *session.worktreePath != *session.workingDirectory
            && QFileInfo::exists(*session.worktreePath)) {
            setWorkingDirectory(QUrl::fromLocalFile(*session.worktreePath));
            setRepoHome(folder);
        } else {
            setWorkingDirectory(folder);
            setRepoHome(std::nullopt);
        }
    }
    if (session.movedFrom && !m_history.isEmpty())
        setWorkspaceMovedFrom(QUrl::fromLocalFile(*session.movedFrom));
    else
        setWorkspaceMovedFrom(std::nullopt);
    refreshSubagents();

    setLastTurn(std::nullopt);
    setLastTurnErrored(false);
    setAssistantIndex(std::nullopt);
    m_transcript->reset(std::move(rows));
    // As the file holds them.
    m_rowsSinceSave = false;
    setUnknownStoredMembers(session.unknownMembers);

    const QUuid id = session.id;
    previous.record = std::move(session);
    releaseElsewhere(std::move(previous));
    SessionTrace::event(u"hydrate"_s,
                        u"transcript set: %1 items in %2ms"_s.arg(m_transcript->items().size())
                            .arg(started.nsecsElapsed() / 1'000'000),
                        id);

    // The saved state shows at once; the repository's answer follows.
    refreshPRLater(self); // nobody waits for it
}

void AgentViewModel::prefill(const SessionSummary &row)
{
    setSessionID(row.id);
    recomputeBrowserCDPPort();
    setSessionTitle(row.title);
    setPersistedPRBranch(row.prBranch);
    setBaseBranch(row.prBase);
    setPersistedPROpenURL(row.prOpenURL);
    setPersistedPRStatus(row.prStatus);
    if (row.showNotebook)
        setShowNotebook(*row.showNotebook);
    seedPRStateFromPersisted();
    if (row.workingDirectory && !row.workingDirectory->isEmpty()) {
        setWorkingDirectory(QUrl::fromLocalFile(*row.workingDirectory));
        refreshSubagents();
    }
}

SessionSummary AgentViewModel::summary() const
{
    // The row of what persist would write now, so it matches the saved one.
    return SessionSummary::of(persistedSession());
}

} // namespace pellox
