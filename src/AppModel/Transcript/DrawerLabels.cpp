/*
 * Computes the drawer's button texts, its open section and its height from values passed in,
 * keeping no state. The overloads that take a session read its current values and pass them to the
 * plain ones, so the rules can run without a session. The section functions take the present
 * section and return the next, where none means closed.
 */
#include "AppModel/Transcript/DrawerLabels.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/SessionSupport.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::DrawerLabels {

namespace {

qsizetype toolSteps(const TranscriptItem &item)
{
    return std::count_if(item.steps.cbegin(), item.steps.cend(),
                         [](const ActivityStep &s) { return s.kind == ActivityStep::Kind::tool; });
}

} // namespace

QString activityLabel(bool running, Activity activity, const std::optional<TranscriptItem> &currentActivity)
{
    if (!running)
        return u"Activity"_s;
    QString label = activity.label();
    if (!currentActivity)
        return label;
    const auto &steps = currentActivity->steps;
    // The search runs backwards to find the latest tool step; with reasoning steps only, the label
    // stays as it is.
    const auto last = std::find_if(steps.crbegin(), steps.crend(),
                                   [](const ActivityStep &s) { return s.kind == ActivityStep::Kind::tool; });
    if (last != steps.crend())
        label += u" · "_s + SessionSupport::commandSummary(last->title, last->detail);
    return label;
}

std::optional<QString> activityBadge(const std::optional<TranscriptItem> &currentActivity)
{
    if (!currentActivity)
        return std::nullopt;
    const qsizetype count = toolSteps(*currentActivity);
    // No badge at 0, so an item with reasoning steps only looks the same as no item.
    return count >= 1 ? std::optional<QString>(QString::number(count)) : std::nullopt;
}

std::optional<QString> planBadge(const std::optional<TranscriptItem> &currentTodos)
{
    if (!currentTodos)
        return std::nullopt;
    return planProgress(currentTodos->todos);
}

QString planProgress(const QList<TodoItem> &todos)
{
    const auto done = std::count_if(todos.cbegin(), todos.cend(),
                                    [](const TodoItem &t) { return t.status == TodoItem::Status::completed; });
    // An empty list gives "0/0", and planBadge shows that too, since it is absent only without an
    // item.
    return u"%1/%2"_s.arg(done).arg(todos.size());
}

std::optional<QString> liveThinkingText(bool running, const std::optional<QString> &reasoning,
                                        const std::optional<QString> &streamingReply)
{
    // Reasoning wins even after the turn has stopped, while the streamed reply counts only during
    // it. Empty reasoning is treated as none.
    if (reasoning && !reasoning->isEmpty())
        return reasoning;
    if (running)
        return streamingReply;
    return std::nullopt;
}

QString activityLabel(const AgentViewModel &session)
{
    return activityLabel(session.isRunning(), session.activity(), session.currentActivityItem());
}

std::optional<QString> liveThinkingText(const AgentViewModel &session)
{
    return liveThinkingText(session.isRunning(), session.currentReasoningText(), session.streamingAssistantText());
}

std::optional<DrawerSection> afterTurnStart(std::optional<DrawerSection> expanded)
{
    // An open plan stays; a closed drawer or an open activity section gives activity.
    return expanded == DrawerSection::plan ? expanded : std::optional(DrawerSection::activity);
}

std::optional<DrawerSection> afterTurnEnd(std::optional<DrawerSection> expanded, bool hasCurrentActivity)
{
    // Closes only an activity section that has nothing left to show; an open plan is kept.
    if (expanded == DrawerSection::activity && !hasCurrentActivity)
        return std::nullopt;
    return expanded;
}

std::optional<DrawerSection> afterClick(std::optional<DrawerSection> expanded, DrawerSection button)
{
    // A click on the open section's button closes it; the other button switches straight over.
    return expanded == button ? std::nullopt : std::optional(button);
}

double resizedHeight(double fromHeight, double distance)
{
    // From 440, a drag of 600 gives 900 and one of -300 gives 200.
    return std::clamp(fromHeight + distance, minimumHeight, maximumHeight);
}

} // namespace pellox::DrawerLabels
