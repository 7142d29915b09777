/*
 * Derives the session's current status, activity and live texts on demand, mostly by handing the
 * transcript rows, turn flags and row indexes to free functions. The getters here store no result,
 * so a later call reads the members afresh. Only notePeakTier changes state, through
 * setPeakTierUsed.
 */
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Session/LiveActivity.h"
#include "AppModel/Session/LiveStatus.h"

// The glance values: what the session is doing, from the state it keeps.

namespace pellox {

namespace {

// Turns a pointer into the transcript's rows into a value of its own, so callers hold nothing that
// a change to the list could leave dangling; null becomes nullopt.
std::optional<TranscriptItem> copyOf(const TranscriptItem *item)
{
    return item ? std::optional<TranscriptItem>(*item) : std::nullopt;
}

} // namespace

LiveStatus AgentViewModel::liveStatus() const
{
    // The flags are independent: an approval can be pending while isRunning is also true, and
    // liveStatusOf gets both.
    const TurnState state{.approvalPending = m_pendingApproval.has_value(),
                          .questionsPending = !m_pendingQuestions.isEmpty(),
                          .isRunning = m_isRunning};
    return liveStatusOf(state, m_transcript->items());
}

QString AgentViewModel::lastActivity() const
{
    return lastActivityOf(m_transcript->items(), m_isRunning);
}

int AgentViewModel::artifactCount() const
{
    return artifactCountOf(m_notebook);
}

Activity AgentViewModel::activity() const
{
    const TurnState state{.approvalPending = m_pendingApproval.has_value(),
                          .questionsPending = !m_pendingQuestions.isEmpty(),
                          .isRunning = m_isRunning};
    return activityOf(state, m_currentToolActivity);
}

std::optional<TranscriptItem> AgentViewModel::currentActivityItem() const
{
    return copyOf(liveItemAt(m_transcript->items(), activityIndex(), TranscriptItem::Kind::activity));
}

std::optional<TranscriptItem> AgentViewModel::currentTodosItem() const
{
    return copyOf(currentTodosItemOf(m_transcript->items()));
}

std::optional<QString> AgentViewModel::currentReasoningText() const
{
    return liveTextAt(m_transcript->items(), reasoningIndex(), TranscriptItem::Kind::reasoning);
}

std::optional<QString> AgentViewModel::streamingAssistantText() const
{
    return liveTextAt(m_transcript->items(), assistantIndex(), TranscriptItem::Kind::assistant);
}

bool AgentViewModel::isStreamingAssistant() const
{
    // An assistant index left set after the run ends does not count as streaming.
    return m_isRunning && assistantIndex().has_value();
}

bool AgentViewModel::isStreamingAssistantItem(const QUuid &id) const
{
    return isStreamingAssistantItemOf(m_isRunning, assistantIndex(), m_transcript->items(), id);
}

void AgentViewModel::notePeakTier(const QString &model)
{
    std::optional<ModelTier> peak = m_peakTierUsed;
    // Qualified because the bare name would find this member, which hides the free function; that
    // one updates the local copy.
    pellox::notePeakTier(peak, model);
    setPeakTierUsed(peak);
}

} // namespace pellox
