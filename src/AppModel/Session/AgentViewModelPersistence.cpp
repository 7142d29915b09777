// Saving the session, and the turn's status line.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Session/LiveActivity.h"
#include "AppModel/Session/SessionSupport.h"
#include "AppModel/Session/StatusLine.h"
#include "SessionStore/AsyncFileStore.h"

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
    PersistedSession record = persistedSession();
    const std::shared_ptr<AsyncFileStore> store = m_store;
    QPointer<AgentViewModel> self(this);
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

void AgentViewModel::setSaveFailure(std::optional<QString> failure)
{
    if (failure) {
        // The whole session is written again later, whatever changes meanwhile.
        if (!m_saveRetry) {
            m_saveRetry = new QTimer(this);
            m_saveRetry->setSingleShot(true);
            connect(m_saveRetry, &QTimer::timeout, this, [this] {
                if (m_saveFailure)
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
