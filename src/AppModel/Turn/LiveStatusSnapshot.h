#pragma once

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/Activity.h"
#include "ModelKit/LiveStatusResponder.h"
#include "ToolKit/TodoItem.h"

#include <QString>

// How the session's state reads in a live-status snapshot; pure functions.
namespace pellox::LiveStatusSnapshot {

// The answer row's text when neither the on-device model nor a key is there.
inline constexpr QStringView needsModelText =
    u"Live status needs a model — add an OpenRouter key in Settings (Ctrl+,) or download the on-device model.";

// The activity's emoji, a space and its label; empty when idle.
QString activityText(Activity activity);

// A status mark (○ pending, ◐ in progress, ✓ completed), a space and the content.
QString todoLine(const TodoItem &todo);

// One lane as the status answer sees it: the model after its last "/", the
// tier's name, the phase's raw value.
LiveStatusResponder::Lane lane(const SubagentLane &lane);

} // namespace pellox::LiveStatusSnapshot
