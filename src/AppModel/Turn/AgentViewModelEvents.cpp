// A running turn's events into the transcript: the streamed answer and
// reasoning, system rows for escalations, retries and errors, and the turn's
// token and cost counters. Tool calls and their results are handled by the
// tool steps (AgentViewModelToolSteps.cpp).
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/DispatchSubagentTool.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "ModelKit/TextSanitizer.h"
#include "ToolKit/DiffCache.h"

#include <QTimer>
#include <utility>

namespace pellox {

using namespace Qt::StringLiterals;
using TurnRows::systemRow;

namespace {

// How long streamed text waits before it is written.
constexpr int streamFlushMilliseconds = 50;

TranscriptItem::Kind kindOf(AgentViewModel::OpenRow which)
{
    switch (which) {
    case AgentViewModel::OpenRow::assistant:
        return TranscriptItem::Kind::assistant;
    case AgentViewModel::OpenRow::reasoning:
        return TranscriptItem::Kind::reasoning;
    case AgentViewModel::OpenRow::activity:
        break;
    }
    return TranscriptItem::Kind::activity;
}

// The index property views read for `which`.
void publishIndex(AgentViewModel &model, AgentViewModel::OpenRow which, std::optional<qint64> row)
{
    switch (which) {
    case AgentViewModel::OpenRow::assistant:
        model.setAssistantIndex(row);
        break;
    case AgentViewModel::OpenRow::reasoning:
        model.setReasoningIndex(row);
        break;
    case AgentViewModel::OpenRow::activity:
        model.setActivityIndex(row);
        break;
    }
}

} // namespace

void AgentViewModel::beginTurnEvents(const QString &model)
{
    m_turnEventModel = model;
    m_openToolCall.reset();
    m_sawTurnComplete = false;
    m_sawTurnError = false;
    m_replyStart.reset();
    m_assistantRowID.reset();
    m_reasoningRowID.reset();
    m_activityRowID.reset();
    setAssistantIndex(std::nullopt);
    setReasoningIndex(std::nullopt);
    setActivityIndex(std::nullopt);
    setAssistantSuppressed(false);
    setReasoningBurstOpen(false);
}

qsizetype AgentViewModel::openRow(OpenRow which)
{
    std::optional<QUuid> &id = which == OpenRow::assistant   ? m_assistantRowID
                               : which == OpenRow::reasoning ? m_reasoningRowID
                                                             : m_activityRowID;
    const std::optional<qint64> &index = which == OpenRow::assistant   ? m_assistantIndex
                                         : which == OpenRow::reasoning ? m_reasoningIndex
                                                                       : m_activityIndex;
    if (!id)
        return -1;
    if (!m_tracksRowMoves) {
        // Rows removed or put in from outside (a stop row, a cleared
        // conversation) move the published indices; the ids stay right.
        m_tracksRowMoves = true;
        connect(m_transcript, &QAbstractItemModel::rowsInserted, this, [this] { syncOpenRows(); });
        connect(m_transcript, &QAbstractItemModel::rowsRemoved, this, [this] { syncOpenRows(); });
        connect(m_transcript, &QAbstractItemModel::modelReset, this, [this] { syncOpenRows(); });
    }
    // An index cleared from outside (a new run, a cleared conversation) closes the row.
    if (!index) {
        id.reset();
        return -1;
    }
    qsizetype row = *index;
    if (row < 0 || row >= m_transcript->size() || m_transcript->at(row).id != *id)
        row = m_transcript->rowOf(*id);
    if (row < 0 || m_transcript->at(row).kind != kindOf(which)) {
        id.reset();
        publishIndex(*this, which, std::nullopt);
        return -1;
    }
    publishIndex(*this, which, row);
    return row;
}

void AgentViewModel::syncOpenRows()
{
    openRow(OpenRow::assistant);
    openRow(OpenRow::reasoning);
    openRow(OpenRow::activity);
}

namespace {

// Opens `which` on `row`: its id is held, its index published.
void holdRow(AgentViewModel &model, std::optional<QUuid> &id, AgentViewModel::OpenRow which, qsizetype row)
{
    id = model.transcript()->at(row).id;
    publishIndex(model, which, row);
}

// A new burst of reasoning: the row at the bottom shows `text` alone.
void startReasoningBurst(AgentViewModel &model, const QString &text)
{
    const qsizetype row = model.anchorReasoningAtBottom();
    model.transcript()->change(row, [&](TranscriptItem &item) { item.body = text; });
    model.setReasoningBurstOpen(true);
}

} // namespace

void AgentViewModel::append(TranscriptItem item)
{
    m_transcript->append(std::move(item));
}

void AgentViewModel::recordConversationCell(const QString &role, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::markdown();
    cell.source = trimmed;
    cell.metadata.insert(u"role"_s, JSONValue::string(role));
    appendCell(std::move(cell));
}

QList<ChangePreview> AgentViewModel::changePreviewsOf(const SessionEvent &event) const
{
    const auto *result = event.as<SessionEvent::ToolResultEvent>();
    // A dispatch's changes show on the sub-agents card, not as change rows.
    if (!result || (m_openToolCall && m_openToolCall->name == DispatchSubagentTool::toolName))
        return {};
    const ToolResult &tool = result->result;
    const QList<ChangePreview> all = tool.previews ? *tool.previews
                                     : tool.preview ? QList<ChangePreview>{*tool.preview}
                                                    : QList<ChangePreview>{};
    QList<ChangePreview> shown;
    for (const ChangePreview &preview : all)
        if (!preview.isEmpty())
            shown.append(preview);
    return shown;
}

void AgentViewModel::applySessionEvent(const SessionEvent &event)
{
    if (m_diffPending) {
        m_waitingEvents.push_back(event);
        return;
    }
    QList<ChangePreview> previews = changePreviewsOf(event);
    if (previews.isEmpty()) {
        applyEventNow(event, {});
        return;
    }
    m_diffPending = true;
    diffThenApply(this, event, std::move(previews));
}

QCoro::Task<> AgentViewModel::diffThenApply(QPointer<AgentViewModel> self, SessionEvent event,
                                            QList<ChangePreview> previews)
{
    QList<std::shared_ptr<const LineDiff::CachedDiff>> diffs;
    for (const ChangePreview &preview : previews) {
        std::shared_ptr<const LineDiff::CachedDiff> diff =
            co_await LineDiff::DiffCache::shared().diff(preview.before, preview.after);
        diffs.append(std::move(diff));
    }
    if (!self)
        co_return;
    self->m_diffPending = false;
    self->applyEventNow(event, diffs);
    // What waited goes in order, until another diff holds the rest back.
    while (self && !self->m_diffPending && !self->m_waitingEvents.empty()) {
        const SessionEvent next = std::move(self->m_waitingEvents.front());
        self->m_waitingEvents.pop_front();
        self->applySessionEvent(next);
    }
    if (self && !self->m_diffPending)
        for (OneShot<bool>::Answer &waiter : std::exchange(self->m_eventsAppliedWaiters, {}))
            waiter.resume(true);
}

QCoro::Task<> AgentViewModel::eventsApplied()
{
    if (!m_diffPending)
        co_return;
    auto [shot, answer] = OneShot<bool>::create(false);
    m_eventsAppliedWaiters.push_back(std::move(answer));
    co_await shot;
}

void AgentViewModel::applyEventNow(const SessionEvent &event,
                                   const QList<std::shared_ptr<const LineDiff::CachedDiff>> &diffs)
{
    const auto progress = [this] {
        if (m_madeProgress)
            return;
        setMadeProgress(true);
        setWorkingMessage(QString());
    };
    const bool streamed = event.is<SessionEvent::Token>() || event.is<SessionEvent::Reasoning>();
    if (streamed) {
        // The first text of a model call: what a discarded reply restores.
        if (!m_replyStart) {
            const qsizetype row = openRow(OpenRow::reasoning);
            m_replyStart = ReplyStart{.reasoningRowID = m_reasoningRowID,
                                      .reasoningText = row >= 0 ? m_transcript->at(row).body : QString(),
                                      .burstOpen = m_reasoningBurstOpen};
        }
        progress();
        if (const auto *token = event.as<SessionEvent::Token>())
            enqueueStream(StreamDelta::assistant(token->text));
        else
            enqueueStream(StreamDelta::reasoning(event.as<SessionEvent::Reasoning>()->text));
        return;
    }

    flushStream();
    if (const auto *escalated = event.as<SessionEvent::ModelEscalated>()) {
        setLastUsageModel(escalated->to);
        notePeakTier(escalated->to);
        m_turnEventModel = escalated->to;
        const std::optional<ModelInfo> info = ModelCatalog::info(escalated->to);
        append(systemRow(u"escalated"_s,
                         u"⚡ "_s + escalated->reason + u" → "_s + (info ? info->label : escalated->to)));
    } else if (const auto *limited = event.as<SessionEvent::RateLimited>()) {
        progress();
        append(systemRow(u"retrying"_s, limited->message));
    } else if (const auto *started = event.as<SessionEvent::ToolCallStarted>()) {
        progress();
        foldNarrationIntoReasoning();
        setReasoningBurstOpen(false);
        handleToolCallStarted(started->call);
        m_openToolCall = started->call;
    } else if (const auto *result = event.as<SessionEvent::ToolResultEvent>()) {
        handleToolResult(result->result, diffs);
        m_openToolCall.reset();
    } else if (const auto *usage = event.as<SessionEvent::UsageEvent>()) {
        accountUsage(usage->usage);
    } else if (const auto *error = event.as<SessionEvent::ErrorEvent>()) {
        finishActivity();
        setLastTurnErrored(true);
        setLastErrorMessage(error->message);
        append(systemRow(u"error"_s, error->message, true));
        m_sawTurnError = true;
    } else if (event.is<SessionEvent::TurnComplete>()) {
        finishActivity();
        finalizeAssistant();
        m_sawTurnComplete = true;
    } else if (event.is<SessionEvent::ReplyDiscarded>()) {
        replyDiscarded();
    } else {
        // Routing, approvals and the kernel's own events change nothing here
        // (the kernel's output reaches the running step through its stream
        // callback), nor do they end the model call under way.
        return;
    }
    // The model call under way has ended; the next text starts another.
    m_replyStart.reset();
}

void AgentViewModel::enqueueStream(StreamDelta delta)
{
    m_streamDeltas.append(std::move(delta));
    Q_EMIT streamDeltasChanged();
    if (!m_streamFlushTimer) {
        // A child of the view model: it goes with it, and a pending flush with it.
        m_streamFlushTimer = new QTimer(this);
        m_streamFlushTimer->setSingleShot(true);
        m_streamFlushTimer->setTimerType(Qt::PreciseTimer);
        m_streamFlushTimer->setInterval(streamFlushMilliseconds);
        connect(m_streamFlushTimer, &QTimer::timeout, this, &AgentViewModel::flushStream);
    }
    // A pending flush is left alone: the delay counts from the first delta after the last flush.
    if (!m_streamFlushTimer->isActive())
        m_streamFlushTimer->start();
}

void AgentViewModel::flushStream()
{
    if (m_streamFlushTimer)
        m_streamFlushTimer->stop();
    if (m_streamDeltas.isEmpty())
        return;
    const QList<StreamDelta> deltas = std::exchange(m_streamDeltas, {});
    Q_EMIT streamDeltasChanged();
    // One write per run of one kind; runs of different kinds keep their order.
    qsizetype start = 0;
    while (start < deltas.size()) {
        const StreamDelta::Kind kind = deltas[start].kind;
        QString text = deltas[start].text;
        qsizetype next = start + 1;
        for (; next < deltas.size() && deltas[next].kind == kind; ++next)
            text += deltas[next].text;
        if (kind == StreamDelta::Kind::assistant)
            appendToken(text);
        else
            appendReasoning(text);
        start = next;
    }
}

void AgentViewModel::appendToken(const QString &text)
{
    qsizetype row = openRow(OpenRow::assistant);
    if (row < 0) {
        TranscriptItem item;
        item.kind = TranscriptItem::Kind::assistant;
        item.title = u"pellox"_s;
        row = m_transcript->append(std::move(item));
        holdRow(*this, m_assistantRowID, OpenRow::assistant, row);
        setAssistantSuppressed(false);
    }
    if (m_assistantSuppressed)
        return;
    bool suppress = false;
    m_transcript->change(row, [&](TranscriptItem &item) {
        item.body += text;
        // Image data streamed as text never shows; the rest of this answer goes with it.
        if (TextSanitizer::containsInlineImageData(item.body)) {
            item.body = TextSanitizer::stripInlineImages(item.body);
            suppress = true;
        }
    });
    if (suppress)
        setAssistantSuppressed(true);
}

void AgentViewModel::appendReasoning(const QString &text)
{
    if (m_reasoningBurstOpen) {
        const qsizetype row = openRow(OpenRow::reasoning);
        if (row >= 0) {
            m_transcript->change(row, [&](TranscriptItem &item) { item.body += text; });
            return;
        }
    }
    startReasoningBurst(*this, text);
}

qsizetype AgentViewModel::anchorReasoningAtBottom()
{
    const qsizetype row = openRow(OpenRow::reasoning);
    const qsizetype last = m_transcript->size() - 1;
    if (row >= 0 && row == last)
        return row;
    TranscriptItem item;
    if (row >= 0) {
        // The row keeps its id; the other open rows follow theirs.
        item = m_transcript->at(row);
        m_transcript->remove(row);
    } else {
        item.kind = TranscriptItem::Kind::reasoning;
        item.title = u"thinking"_s;
    }
    const qsizetype moved = m_transcript->append(std::move(item));
    holdRow(*this, m_reasoningRowID, OpenRow::reasoning, moved);
    syncOpenRows();
    return moved;
}

void AgentViewModel::foldNarrationIntoReasoning()
{
    const qsizetype row = openRow(OpenRow::assistant);
    if (row < 0) {
        setAssistantSuppressed(false);
        return;
    }
    const QString text = TextSanitizer::stripInlineImages(m_transcript->at(row).body).trimmed();
    m_assistantRowID.reset();
    setAssistantIndex(std::nullopt);
    setAssistantSuppressed(false);
    m_transcript->remove(row);
    syncOpenRows();
    if (text.isEmpty())
        return;
    if (m_reasoningBurstOpen) {
        const qsizetype reasoning = openRow(OpenRow::reasoning);
        if (reasoning >= 0 && !m_transcript->at(reasoning).body.isEmpty()) {
            m_transcript->change(reasoning, [&](TranscriptItem &item) { item.body += u"\n\n"_s + text; });
            return;
        }
    }
    startReasoningBurst(*this, text);
}

void AgentViewModel::finalizeAssistant()
{
    const qsizetype row = openRow(OpenRow::assistant);
    if (row >= 0) {
        QString body;
        m_transcript->change(row, [&](TranscriptItem &item) {
            item.body = TextSanitizer::stripInlineImages(item.body);
            body = item.body;
        });
        recordConversationCell(u"assistant"_s, body);
    }
    m_assistantRowID.reset();
    setAssistantIndex(std::nullopt);
    setAssistantSuppressed(false);
}

void AgentViewModel::accountUsage(const Usage &usage)
{
    setLastUsage(usage);
    setLastUsageModel(m_turnEventModel);
    setTurnPromptTokens(m_turnPromptTokens + usage.promptTokens);
    setTurnCompletionTokens(m_turnCompletionTokens + usage.completionTokens);
    setTurnSteps(m_turnSteps + 1);
    const double cost = usage.costUSD ? *usage.costUSD
                                      : ModelCatalog::estimatedCostUSD(m_turnEventModel, usage.promptTokens,
                                                                       usage.completionTokens,
                                                                       usage.cachedTokens.value_or(0));
    setTurnCostUSD(m_turnCostUSD + cost);
    // A provider that never reports caching shows no cache share.
    if (usage.cachedTokens) {
        setTurnCachedTokens(m_turnCachedTokens + *usage.cachedTokens);
        setTurnHasCacheInfo(true);
    }
    refreshUsageStatus();
}

void AgentViewModel::replyDiscarded()
{
    flushStream();
    const qsizetype answer = openRow(OpenRow::assistant);
    m_assistantRowID.reset();
    setAssistantIndex(std::nullopt);
    setAssistantSuppressed(false);
    if (answer >= 0) {
        m_transcript->remove(answer);
        syncOpenRows();
    }
    if (!m_replyStart)
        return;
    const ReplyStart start = *std::exchange(m_replyStart, std::nullopt);
    const qsizetype current = openRow(OpenRow::reasoning);
    // A reasoning row the failed call made goes; the one it found shows its text again.
    if (current >= 0 && m_transcript->at(current).id != start.reasoningRowID) {
        m_reasoningRowID.reset();
        setReasoningIndex(std::nullopt);
        m_transcript->remove(current);
        syncOpenRows();
    }
    if (start.reasoningRowID) {
        const qsizetype row = m_transcript->rowOf(*start.reasoningRowID);
        if (row >= 0 && m_transcript->at(row).kind == TranscriptItem::Kind::reasoning) {
            m_transcript->change(row, [&](TranscriptItem &item) { item.body = start.reasoningText; });
            holdRow(*this, m_reasoningRowID, OpenRow::reasoning, row);
        }
    }
    setReasoningBurstOpen(start.burstOpen);
}

} // namespace pellox
