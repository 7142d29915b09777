// Saving the session, and the turn's status line.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Session/LiveActivity.h"
#include "AppModel/Session/SessionSupport.h"
#include "AppModel/Session/StatusLine.h"
#include "SessionStore/AsyncFileStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// One saved line per row; what the row shows beyond these is not kept.
TranscriptLine lineOf(const TranscriptItem &item)
{
    TranscriptLine line;
    line.role = item.storedRole.value_or(toString(item.kind));
    line.title = item.title;
    line.body = item.body;
    if (!item.attachments.isEmpty()) {
        QStringList names;
        for (const Attachment &attachment : item.attachments)
            names.append(attachment.name);
        line.body = SessionSupport::withAttachedNames(line.body, names);
        // A row with a paste says where its whole text is kept, and so keeps
        // its attachments; any other keeps their names only.
        const bool pasted = std::any_of(item.attachments.begin(), item.attachments.end(),
                                        [](const Attachment &attachment) { return attachment.pasted.has_value(); });
        if (pasted) {
            QList<StoredAttachment> stored;
            for (const Attachment &attachment : item.attachments) {
                StoredAttachment entry{.name = attachment.name, .bytes = attachment.bytes};
                if (attachment.pasted) {
                    if (!attachment.pasted->file.isEmpty())
                        entry.pastedText = QFileInfo(attachment.pasted->file).fileName();
                    entry.sentBytes = attachment.pasted->sentBytes;
                }
                stored.append(std::move(entry));
            }
            line.attachments = std::move(stored);
        }
    }
    line.isError = item.isError;
    if (item.preview) {
        const ChangePreview &preview = *item.preview;
        line.diff = DiffPayload{preview.path, toString(preview.kind), preview.before, preview.after,
                                item.storedDiffUnknownMembers};
    }
    if (!item.outputs.isEmpty())
        line.outputs = item.outputs;
    line.unknownMembers = item.storedUnknownMembers;
    return line;
}

} // namespace

PersistedSession AgentViewModel::persistedSession() const
{
    PersistedSession record;
    record.id = m_sessionID;
    record.title = m_sessionTitle;
    record.createdAt = m_createdAt;
    record.updatedAt = QDateTime::currentDateTimeUtc();
    record.model = m_model;
    record.backend = toString(m_backend);
    if (m_reasoningEffort)
        record.reasoningEffort = toString(*m_reasoningEffort);
    record.history = m_history;
    const QList<TranscriptItem> &rows = m_transcript->items();
    record.transcript.reserve(rows.size());
    for (const TranscriptItem &row : rows)
        record.transcript.append(lineOf(row));
    // A notebook of unreadable cells alone is still written back.
    if (!m_notebook.isEmpty())
        record.notebook = m_notebook;
    record.workingDirectory = (isIsolated() ? *m_repoHome : m_workingDirectory).toLocalFile();
    record.archived = m_archived;
    record.tags = m_sessionTags;
    if (m_prState) {
        record.prBranch = m_prState->branch;
        record.prBase = m_prState->base;
        record.prOpenURL = m_prState->openPRURL;
    } else {
        record.prBranch = sessionBranch();
        record.prBase = m_baseBranch;
    }
    if (m_prState && m_prState->status)
        record.prStatus = toString(*m_prState->status);
    else
        record.prStatus = m_persistedPRStatus;
    if (!m_sessionSkills.isEmpty())
        record.skills = m_sessionSkills;
    if (m_workspaceMovedFrom)
        record.movedFrom = m_workspaceMovedFrom->toLocalFile();
    if (isIsolated())
        record.worktreePath = m_workingDirectory.toLocalFile();
    record.showNotebook = m_showNotebook;
    if (!editLog().isEmpty())
        record.edits = editLog();
    if (m_peakTierUsed)
        record.peakTier = label(*m_peakTierUsed);
    record.unknownMembers = m_unknownStoredMembers;
    return record;
}

QCoro::Task<> AgentViewModel::persist(bool skipRefresh)
{
    // A session whose file did not load, or that a newer version wrote, is
    // never written over.
    if (!m_store || m_loadFailure || m_isReadOnly)
        co_return;
    // A session in which nothing was asked is never written.
    const QList<TranscriptItem> &rows = m_transcript->items();
    const bool asked = std::any_of(rows.begin(), rows.end(),
                                   [](const TranscriptItem &row) { return row.kind == TranscriptItem::Kind::user; });
    if (m_history.isEmpty() && !asked)
        co_return;

    // The record is built here; encoding and writing run on the store's thread.
    m_rowsSinceSave = false;
    PersistedSession record = persistedSession();
    const std::shared_ptr<AsyncFileStore> store = m_store;
    QPointer<AgentViewModel> self(this);
    // Pastes not written yet go first: the session file names them. One that
    // fails still lets the conversation be saved.
    if (!m_unwrittenPastes.isEmpty()) {
        co_await writeUnwrittenPastes();
        if (!self)
            co_return;
    }
    std::optional<QString> failure;
    try {
        co_await store->save(std::move(record));
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!self)
        co_return;
    if (failure)
        qCWarning(lcSession) << "saving the session failed:" << *failure;
    self->setSaveFailure(failure);
    if (skipRefresh)
        co_return;
    co_await self->refreshSessions();
}

QCoro::Task<> AgentViewModel::retrySave()
{
    co_await persist();
}

QStringList AgentViewModel::unsavedPastes() const
{
    QStringList lines;
    for (const UnwrittenPaste &paste : m_unwrittenPastes)
        lines.append(u"The pasted text “%1” of the session “%2”: %3"_s.arg(paste.shownName, m_sessionTitle, paste.failure));
    return lines;
}

void AgentViewModel::keepUnwrittenPaste(const QUuid &session, QString fileName, QString shownName, QString text,
                                        QString failure)
{
    // Only this session's: a paste of a session since replaced here has no
    // session file left to name it.
    if (session != m_sessionID)
        return;
    for (UnwrittenPaste &kept : m_unwrittenPastes) {
        if (kept.session == session && kept.fileName == fileName) {
            kept.failure = std::move(failure);
            return;
        }
    }
    m_unwrittenPastes.append({session, std::move(fileName), std::move(shownName), std::move(text), std::move(failure)});
    // Tried again with the session's own retries.
    setSaveFailure(m_saveFailure);
}

QCoro::Task<std::optional<QString>> AgentViewModel::writeUnwrittenPastes()
{
    QPointer<AgentViewModel> self(this);
    const std::shared_ptr<AsyncFileStore> store = m_store;
    const QList<UnwrittenPaste> pending = m_unwrittenPastes;
    std::optional<QString> first;
    for (const UnwrittenPaste &paste : pending) {
        std::optional<QString> failure;
        try {
            co_await store->savePaste(paste.session, paste.fileName, paste.text);
        } catch (const Error &error) {
            failure = error.description();
        } catch (const std::exception &error) {
            failure = QString::fromLocal8Bit(error.what());
        }
        if (!self)
            co_return first;
        QList<UnwrittenPaste> &kept = self->m_unwrittenPastes;
        const auto at = std::find_if(kept.begin(), kept.end(), [&](const UnwrittenPaste &other) {
            return other.session == paste.session && other.fileName == paste.fileName;
        });
        if (at == kept.end())
            continue;
        if (!failure) {
            kept.erase(at);
            continue;
        }
        qCWarning(lcSession) << "keeping a pasted text failed again:" << *failure;
        at->failure = *failure;
        if (!first)
            first = failure;
    }
    co_return first;
}

namespace {

QCoro::Task<> writePasteAtQuit(std::shared_ptr<AsyncFileStore> store, QUuid session, QString fileName, QString text)
{
    try {
        co_await store->savePaste(session, fileName, text);
    } catch (const std::exception &error) {
        qCWarning(lcSession) << "keeping a pasted text at quit failed:" << error.what();
    }
}

} // namespace

void AgentViewModel::forgoSaveAtQuit()
{
    m_rowsSinceSave = false;
    m_unwrittenPastes.clear();
    if (auto *app = QCoreApplication::instance())
        disconnect(app, &QCoreApplication::aboutToQuit, this, &AgentViewModel::saveBeforeQuit);
}

void AgentViewModel::saveBeforeQuit()
{
    // The rows since the last save (a command's answer, which saves nothing
    // by itself) and the pastes still unwritten go to the store, whose calls
    // are made here, before any wait, and finished before the process ends.
    if (!m_store || (!m_rowsSinceSave && m_unwrittenPastes.isEmpty()))
        return;
    for (const UnwrittenPaste &paste : std::as_const(m_unwrittenPastes))
        writePasteAtQuit(m_store, paste.session, paste.fileName, paste.text); // nobody waits for it
    m_unwrittenPastes.clear();
    persist(true); // its save is made before it first waits
    m_store->finishCallsNow();
}

void AgentViewModel::setSaveFailure(std::optional<QString> failure)
{
    if (failure || !m_unwrittenPastes.isEmpty()) {
        // The whole session is written again later, whatever changes
        // meanwhile, and the pastes not yet written before it.
        if (!m_saveRetry) {
            m_saveRetry = new QTimer(this);
            m_saveRetry->setSingleShot(true);
            connect(m_saveRetry, &QTimer::timeout, this, [this] {
                if (m_saveFailure || !m_unwrittenPastes.isEmpty())
                    persist(); // nobody waits for it
            });
        }
        m_saveRetry->start(m_saveRetryInterval);
    } else if (m_saveRetry) {
        m_saveRetry->stop();
    }
    if (m_saveFailure == failure)
        return;
    m_saveFailure = std::move(failure);
    Q_EMIT saveFailureChanged();
}

TurnCounters AgentViewModel::turnCounters() const
{
    TurnCounters counters;
    counters.turnPromptTokens = m_turnPromptTokens;
    counters.turnCompletionTokens = m_turnCompletionTokens;
    counters.turnSteps = m_turnSteps;
    counters.turnCachedTokens = m_turnCachedTokens;
    counters.turnHasCacheInfo = m_turnHasCacheInfo;
    counters.turnCostUSD = m_turnCostUSD;
    counters.turnSubagentPromptTokens = m_turnSubagentPromptTokens;
    counters.turnSubagentCompletionTokens = m_turnSubagentCompletionTokens;
    counters.lastUsage = m_lastUsage;
    return counters;
}

void AgentViewModel::refreshUsageStatus()
{
    if (std::optional<QString> line = usageStatusLine(turnCounters()))
        setStatus(std::move(*line));
}

QString AgentViewModel::statusHelp() const
{
    return pellox::statusHelp(turnCounters());
}

bool AgentViewModel::isBlank() const
{
    return isBlankSession(m_isRunning, m_history.isEmpty(), m_lastTurn.has_value());
}

} // namespace pellox
