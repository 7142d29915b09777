#pragma once

#include "AgentCore/SubagentLane.h"
#include "NotebookKit/JSONValue.h"

#include <QList>
#include <QString>
#include <optional>

// The texts of the session's sub-agents card and of the notebook cell that
// mirrors it; pure functions over the lanes.
namespace pellox::SubagentCard {

// The card's title, its body before the first lane, and the cell's source then.
inline constexpr QStringView title = u"sub-agents";
inline constexpr QStringView openingBody = u"Dispatching…";
inline constexpr QStringView openingSource = u"Dispatching sub-agents…";

// Metadata keys of the mirror cell.
inline constexpr QStringView summaryKey = u"subagents.summary";
inline constexpr QStringView lanesKey = u"subagents";
inline constexpr QStringView collapsedKey = u"collapsed";

// "D/T sub-agent(s) done": D lanes no longer running of T.
QString progressLine(const QList<SubagentLane> &lanes);

// "T sub-agent(s) · C completed" and ", F failed" when any failed; a partial
// lane counts only in the total.
QString tally(const QList<SubagentLane> &lanes);

// The lanes as compact JSON in the lane coder's form ("startedAt" in seconds
// since 2001-01-01); none when the text cannot be made.
std::optional<QString> encodeLanes(const QList<SubagentLane> &lanes);

// The cell's metadata for `lanes` and `summary`: the summary, the lanes when
// they encode, and the collapse state `previous` held.
JSONValue::Object cellMetadata(const JSONValue::Object &previous, const QList<SubagentLane> &lanes,
                               const QString &summary);

} // namespace pellox::SubagentCard
