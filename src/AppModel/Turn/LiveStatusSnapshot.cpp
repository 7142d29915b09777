#include "AppModel/Turn/LiveStatusSnapshot.h"

#include "AppModel/Session/SessionSupport.h"

namespace pellox::LiveStatusSnapshot {

using namespace Qt::StringLiterals;

QString activityText(Activity activity)
{
    if (activity == Activity::idle)
        return QString();
    // Trimming drops the joining space when the emoji or the label is empty.
    return QString(activity.emoji() + u' ' + activity.label()).trimmed();
}

QString todoLine(const TodoItem &todo)
{
    // The open circle is the fallback: a status that is neither in progress nor completed keeps
    // it.
    QChar mark = u'\u25CB';
    if (todo.status == TodoItem::Status::inProgress)
        mark = u'\u25D0';
    else if (todo.status == TodoItem::Status::completed)
        mark = u'\u2713';
    return mark + u' ' + todo.content;
}

LiveStatusResponder::Lane lane(const SubagentLane &lane)
{
    return LiveStatusResponder::Lane{.name = lane.name,
                                     .model = SessionSupport::shortModelName(lane.model),
                                     .tier = label(lane.tier),
                                     .phase = toString(lane.phase),
                                     .toolCalls = lane.toolCalls,
                                     .lastActivity = lane.lastActivity,
                                     .summary = lane.summary};
}

} // namespace pellox::LiveStatusSnapshot
