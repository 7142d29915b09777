/*
 * Turns sub-agent lanes into the strings and marks the card shows, holding no state. The running
 * phase decides most of it: it feeds the done count, which in turn gives the counter and the
 * running test, and it selects the form of a lane's detail line. Elapsed time is worked out from
 * the moment the caller passes, so a running lane's line must be asked for again to advance.
 */
#include "AppModel/Transcript/SubagentsCardTexts.h"

#include "AppModel/Transcript/StatusOrnaments.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::SubagentsCardTexts {

qsizetype done(const QList<SubagentLane> &runs)
{
    // Partial and failed lanes count as done too, so 5/5 means that all have ended, not that all
    // succeeded.
    return std::count_if(runs.cbegin(), runs.cend(),
                         [](const SubagentLane &lane) { return lane.phase != SubagentLane::Phase::running; });
}

bool isRunning(const QList<SubagentLane> &runs)
{
    // An empty list gives 0 < 0 and so is not running.
    return done(runs) < runs.size();
}

QString title(bool running)
{
    return running ? u"Sub-agents working…"_s : u"Sub-agents"_s;
}

QString counter(const QList<SubagentLane> &runs)
{
    return counter(done(runs), runs.size());
}

QString counter(qsizetype done, qsizetype lanes)
{
    return u"%1/%2"_s.arg(done).arg(lanes);
}

QString calls(int toolCalls)
{
    if (toolCalls < 1)
        return {};
    return u"%1 call%2"_s.arg(toolCalls).arg(toolCalls == 1 ? QString() : u"s"_s);
}

StatusIcon laneStatusIcon(SubagentLane::Phase phase)
{
    switch (phase) {
    case SubagentLane::Phase::running: return {{}, ColorRole::purple};
    case SubagentLane::Phase::completed: return {u"checkmark.circle.fill"_s, ColorRole::green};
    case SubagentLane::Phase::partial: return {u"exclamationmark.circle.fill"_s, ColorRole::orange};
    case SubagentLane::Phase::failed: return {u"xmark.circle.fill"_s, ColorRole::red};
    }
    // The switch has no default, which lets a compiler warn when a phase is added; a value outside
    // the four gets the spinner's empty symbol.
    return {};
}

QString laneDetail(const SubagentLane &lane, const QDateTime &now)
{
    if (!lane.summary.isEmpty())
        return lane.summary;
    if (lane.phase != SubagentLane::Phase::running)
        return lane.task;
    const QString activity = lane.lastActivity.isEmpty() ? u"working…"_s : lane.lastActivity;
    const QString text = lane.task.isEmpty() ? activity : lane.task + u" · "_s + activity;
    // A lane without a valid start time shows 0:00 instead of an arbitrary span.
    const double seconds = lane.startedAt.isValid() ? double(lane.startedAt.msecsTo(now)) / 1000.0 : 0;
    return text + u" · "_s + StatusOrnaments::elapsed(seconds);
}

QList<SubagentTraceEntry> traceList(const SubagentLane &lane)
{
    // With 10 entries the slice starts at 4; with 3 the difference is -3 and is raised to 0, so
    // all are shown.
    return lane.trace.mid(std::max<qsizetype>(0, lane.trace.size() - traceShown));
}

QString traceRowText(const SubagentTraceEntry &entry)
{
    if (entry.kind != SubagentTraceEntry::Kind::tool || !SubagentTraceEntry::isToolMarker(entry.text))
        return entry.text;
    // Drops exactly one UTF-16 unit, so this relies on the marker accepted above being a single
    // unit.
    QStringView rest = QStringView(entry.text).mid(1);
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!rest.isEmpty() && blank(rest.front()))
        rest = rest.mid(1);
    while (!rest.isEmpty() && blank(rest.back()))
        rest.chop(1);
    return rest.toString();
}

} // namespace pellox::SubagentsCardTexts
