#pragma once

#include "AgentCore/SubagentLane.h"
#include "AppModel/Shell/ColorRole.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The texts of the sub-agents card: its title and counter, each lane's
// detail line, call count and status mark, and the trace rows it shows.
namespace pellox::SubagentsCardTexts {

inline constexpr qsizetype traceShown = 6;

// Lanes not running, and whether any still runs.
qsizetype done(const QList<SubagentLane> &runs);
bool isRunning(const QList<SubagentLane> &runs);
// "Sub-agents working…" while running, else "Sub-agents".
QString title(bool running);
// "2/5".
QString counter(const QList<SubagentLane> &runs);
QString counter(qsizetype done, qsizetype lanes);
// "1 call", "3 calls"; none below 1.
QString calls(int toolCalls);

// The lane's status mark: a spinner while running (no symbol), else a symbol
// and its colour.
struct StatusIcon {
    QString symbol; // empty: the spinner
    ColorRole color = ColorRole::purple;
};
StatusIcon laneStatusIcon(SubagentLane::Phase phase);

// `laneDetail`: the summary once there is one; else the task when finished;
// else task · activity · elapsed time.
QString laneDetail(const SubagentLane &lane, const QDateTime &now = QDateTime::currentDateTimeUtc());

// The last 6 entries of the lane's trace.
QList<SubagentTraceEntry> traceList(const SubagentLane &lane);
// A tool entry's text without its leading arrow, trimmed of spaces and tabs.
QString traceRowText(const SubagentTraceEntry &entry);

} // namespace pellox::SubagentsCardTexts
