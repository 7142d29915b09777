#pragma once

#include "AppModel/Session/Activity.h"
#include "AppModel/Session/TranscriptItem.h"
#include "AppModel/Transcript/DrawerSection.h"

#include <QString>
#include <optional>

namespace pellox {
class AgentViewModel;
}

// What the sidebar drawer shows on its buttons and when it opens, closes and
// how tall it is, computed from the session's values.
namespace pellox::DrawerLabels {

inline constexpr double startHeight = 440;
inline constexpr double minimumHeight = 200;
inline constexpr double maximumHeight = 900;
// How often the drawer re-reads the running session, in milliseconds.
inline constexpr int heartbeatMs = 400;

// "Activity" while idle; the activity's label, with " · " and the last tool
// call's command when the current activity item has one.
QString activityLabel(bool running, Activity activity, const std::optional<TranscriptItem> &currentActivity);
// The number of tool steps of the current activity item, when above 0.
std::optional<QString> activityBadge(const std::optional<TranscriptItem> &currentActivity);
// "completed/all" of the current to-do item.
std::optional<QString> planBadge(const std::optional<TranscriptItem> &currentTodos);
// The reasoning when there is some, else while running the streamed reply.
std::optional<QString> liveThinkingText(bool running, const std::optional<QString> &reasoning,
                                        const std::optional<QString> &streamingReply);
// The same from a session.
QString activityLabel(const AgentViewModel &session);
std::optional<QString> liveThinkingText(const AgentViewModel &session);

// The section after a turn started: activity unless the plan is open.
std::optional<DrawerSection> afterTurnStart(std::optional<DrawerSection> expanded);
// The section when the queued job after a turn's end runs.
std::optional<DrawerSection> afterTurnEnd(std::optional<DrawerSection> expanded, bool hasCurrentActivity);
// The section after a click on a button.
std::optional<DrawerSection> afterClick(std::optional<DrawerSection> expanded, DrawerSection button);
// The height a drag of `distance` (positive upwards) gives, within 200 to 900.
double resizedHeight(double fromHeight, double distance);

// "2/5": completed to-dos and all of them.
QString planProgress(const QList<TodoItem> &todos);

} // namespace pellox::DrawerLabels
