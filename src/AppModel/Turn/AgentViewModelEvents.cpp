// A running turn's events into the transcript: the streamed answer and
// reasoning, system rows for escalations, retries and errors, and the turn's
// token and cost counters. The rows are written by the transcript writer
// (TurnTranscriptWriter.cpp); tool calls and their results are handled by the
// tool steps (AgentViewModelToolSteps.cpp).
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/DispatchSubagentTool.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"
#include "ToolKit/DiffCache.h"

#include <QTimer>
#include <utility>

namespace pellox {

using namespace Qt::StringLiterals;
using TurnRows::systemRow;

namespace {

// How long streamed text waits before it is written.
constexpr int streamFlushMilliseconds = 50;

} // namespace

void AgentViewModel::beginTurnEvents(const QString &model)
{
    m_turnEventModel = model;
    m_openToolCall.reset();
    m_sawTurnComplete = false;
    m_sawTurnError = false;
    m_transcriptWriter->beginTurn();
}

qsizetype AgentViewModel::openRow(OpenRow which)
{
    return m_transcriptWriter->openRow(which);
}

void AgentViewModel::append(TranscriptItem item)
{
    m_transcriptWriter->append(std::move(item));
}

void AgentViewModel::recordConversationCell(const QString &role, const QString &text)
{
    m_transcriptWriter->recordConversationCell(role, text);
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
        m_transcriptWriter->noteReplyText();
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
        m_transcriptWriter->foldNarrationIntoReasoning();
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
        m_transcriptWriter->replyDiscarded();
    } else {
        // Routing, approvals and the kernel's own events change nothing here
        // (the kernel's output reaches the running step through its stream
        // callback), nor do they end the model call under way.
        return;
    }
    // The model call under way has ended; the next text starts another.
    m_transcriptWriter->endReply();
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
    m_transcriptWriter->appendToken(text);
}

void AgentViewModel::appendReasoning(const QString &text)
{
    m_transcriptWriter->appendReasoning(text);
}

void AgentViewModel::finalizeAssistant()
{
    m_transcriptWriter->finalizeAssistant();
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

} // namespace pellox
