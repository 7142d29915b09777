/*
 * Keeps the display record of sub-agent runs: it shortens progress text to one line, folds
 * progress events into a list of lanes, and converts lanes to and from JSON. A lane is found by
 * its run id; Started creates it, Activity extends its trace, and Finished settles its phase, tool
 * count and summary. The reducer works on its own copy of the list, so callers must keep the
 * returned one.
 */
#include "AgentCore/SubagentLane.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSubagentLane, "pellox.subagent-lane")

namespace pellox {

namespace {

constexpr const char *laneRecord = "SubagentLane";
constexpr const char *entryRecord = "SubagentTraceEntry";

QString collapsed(const QString &text)
{
    // Every kind of white space, a no-break space and a line separator too:
    // the lane shows one line.
    static const QRegularExpression space(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts).join(u' ');
}

// The reference date of the stored number.
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

SubagentTraceEntry readEntry(const QJsonValue &value, qsizetype index)
{
    const QJsonObject object = RecordFields::objectElement(value, "trace", index, laneRecord);
    const qint64 id = RecordFields::requiredInteger(object, "id", entryRecord);
    return SubagentTraceEntry{
        .id = int(id),
        .kind = RecordFields::requiredCase<SubagentTraceEntry::Kind>(object, "kind", entryRecord),
        .text = RecordFields::requiredString(object, "text", entryRecord),
    };
}

SubagentTraceEntry::Kind kindOf(const QString &line)
{
    return SubagentTraceEntry::isToolMarker(line) ? SubagentTraceEntry::Kind::tool
                                                  : SubagentTraceEntry::Kind::narration;
}

} // namespace

// Keeps the end of the text, where the newest words are. Length is counted in graphemes, so an
// emoji made of several code points is not cut apart. With a max of 5, `reading files` gives
// `…files`; the ellipsis comes on top of max.
QString SubagentProgress::activityLine(const QString &text, qsizetype max)
{
    const QString line = collapsed(text);
    if (Text::graphemeCount(line) > max)
        return u"…"_s + Text::rightGraphemes(line, max);
    return line;
}

// Keeps the start of the arguments, unlike activityLine: with maxArgs 8, `{"path": "a.txt"}` is
// shortened to `{"path":…`. Empty arguments leave just the arrow and the name.
QString SubagentProgress::toolMarkerLine(const QString &name, const QString &argumentsJSON, qsizetype maxArgs)
{
    QString args = collapsed(argumentsJSON);
    if (args.isEmpty() || args == u"{}")
        return u"→ "_s + name;
    if (Text::graphemeCount(args) > maxArgs)
        args = Text::leftGraphemes(args, maxArgs) + u"…"_s;
    return u"→ "_s + name + u' ' + args;
}

// fromJson reads back these same keys and forms, the tier as a number but phase and kind as text,
// so a change has to be made in both. startedAt is in seconds, with the milliseconds as its
// fraction.
QJsonObject SubagentLane::toJson() const
{
    QJsonArray entries;
    for (const SubagentTraceEntry &entry : trace)
        entries.append(QJsonObject{{u"id"_s, entry.id}, {u"kind"_s, toString(entry.kind)}, {u"text"_s, entry.text}});
    return QJsonObject{
        {u"id"_s, id},
        {u"name"_s, name},
        {u"task"_s, task},
        {u"model"_s, model},
        {u"tier"_s, rawValue(tier)},
        {u"phase"_s, toString(phase)},
        {u"toolCalls"_s, toolCalls},
        {u"lastActivity"_s, lastActivity},
        {u"summary"_s, summary},
        {u"trace"_s, entries},
        {u"startedAt"_s, double(referenceDate().msecsTo(startedAt)) / 1000.0},
    };
}

SubagentLane SubagentLane::fromJson(const QJsonObject &object)
{
    SubagentLane lane;
    lane.id = RecordFields::requiredString(object, "id", laneRecord);
    lane.name = RecordFields::requiredString(object, "name", laneRecord);
    lane.task = RecordFields::requiredString(object, "task", laneRecord);
    lane.model = RecordFields::requiredString(object, "model", laneRecord);
    const qint64 tier = RecordFields::requiredInteger(object, "tier", laneRecord);
    const auto knownTier = modelTierFromRawValue(int(tier));
    // The second test catches numbers that match a tier only after narrowing: 4294967298 turns
    // into 2 as an int. The dereference below relies on invalid() not returning.
    if (!knownTier || tier != int(tier))
        RecordFields::invalid(laneRecord, "tier", u"a tier from 0 to 4"_s);
    lane.tier = *knownTier;
    lane.phase = RecordFields::requiredCase<Phase>(object, "phase", laneRecord);
    lane.toolCalls = int(RecordFields::requiredInteger(object, "toolCalls", laneRecord));
    lane.lastActivity = RecordFields::requiredString(object, "lastActivity", laneRecord);
    lane.summary = RecordFields::requiredString(object, "summary", laneRecord);
    // A structured trace wins; the older joined string is read just when there is no array, and a
    // record with neither gets an empty trace.
    if (const auto entries = RecordFields::optionalArray(object, "trace", laneRecord)) {
        for (qsizetype i = 0; i < entries->size(); ++i)
            lane.trace.append(readEntry(entries->at(i), i));
    } else if (const QJsonValue legacy = object.value(u"reasoningTrace"_s); legacy.isString()) {
        if (!legacy.toString().isEmpty()) {
            lane.trace = traceFromJoined(legacy.toString());
            qCInfo(lcSubagentLane) << "SubagentLane: decoded legacy reasoningTrace into structured trace";
        }
    }
    const double seconds = RecordFields::requiredDouble(object, "startedAt", laneRecord);
    // Rounded, since the product can fall just short of a whole number: 1.001 * 1000.0 is
    // 1000.9999999999999, and truncating it would lose a millisecond.
    lane.startedAt = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    return lane;
}

// Splits at pairs of spaces, so a wider gap leaves a stray space on a piece, which is trimmed, or
// an empty piece, which is skipped. Ids count the entries kept, so they run from 0 without gaps.
QList<SubagentTraceEntry> SubagentLane::traceFromJoined(const QString &joined)
{
    QList<SubagentTraceEntry> entries;
    for (const QString &piece : joined.split(u"  "_s)) {
        QStringView text = piece;
        while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
            text = text.sliced(1);
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
        if (text.isEmpty())
            continue;
        const QString line = text.toString();
        entries.append(SubagentTraceEntry{.id = int(entries.size()), .kind = kindOf(line), .text = line});
    }
    return entries;
}

namespace SubagentLaneReducer {

// needsApproval has no phase of its own here and shows as partial. Without a default label, a
// compiler that checks enum switches can point out a newly added status.
SubagentLane::Phase phase(SubagentReport::Status status)
{
    switch (status) {
    case SubagentReport::Status::completed:
        return SubagentLane::Phase::completed;
    case SubagentReport::Status::failed:
        return SubagentLane::Phase::failed;
    case SubagentReport::Status::partial:
    case SubagentReport::Status::needsApproval:
        break;
    }
    return SubagentLane::Phase::partial;
}

QList<SubagentLane> apply(const SubagentProgress &progress, QList<SubagentLane> lanes, const QDateTime &now)
{
    const auto laneOf = [&](const QString &runID) {
        return std::find_if(lanes.begin(), lanes.end(), [&](const SubagentLane &lane) { return lane.id == runID; });
    };
    if (const auto *started = std::get_if<SubagentProgress::Started>(&progress.value)) {
        // A repeated Started for a known run is ignored, which keeps that lane's trace and start
        // time. New lanes go to the end, so the list follows the order in which runs started.
        if (laneOf(started->runID) == lanes.end())
            lanes.append(SubagentLane{.id = started->runID,
                                      .name = started->name,
                                      .task = started->task,
                                      .model = started->model,
                                      .tier = started->tier,
                                      .startedAt = now});
    } else if (const auto *activity = std::get_if<SubagentProgress::Activity>(&progress.value)) {
        const auto lane = laneOf(activity->runID);
        if (lane == lanes.end())
            return lanes;
        lane->lastActivity = activity->line;
        const SubagentTraceEntry::Kind kind = kindOf(activity->line);
        if (kind == SubagentTraceEntry::Kind::tool)
            ++lane->toolCalls;
        // Taken from the last entry and not from the size, because trimming removes entries from
        // the front. With a limit of 3, ids 1, 2 and 3 remain after the fourth line, and the size
        // would hand out 3 again.
        const int next = lane->trace.isEmpty() ? 0 : lane->trace.last().id + 1;
        lane->trace.append(SubagentTraceEntry{.id = next, .kind = kind, .text = activity->line});
        if (lane->trace.size() > maxTraceEntries)
            lane->trace.remove(0, lane->trace.size() - maxTraceEntries);
    } else if (const auto *finished = std::get_if<SubagentProgress::Finished>(&progress.value)) {
        const SubagentResult &result = finished->result;
        const auto lane = laneOf(result.runID);
        if (lane == lanes.end())
            return lanes;
        // The report's status decides even when there are hard errors; those count only if no
        // report came.
        lane->phase = result.report ? phase(result.report->status)
            : result.hardErrors.isEmpty() ? SubagentLane::Phase::partial
                                          : SubagentLane::Phase::failed;
        // Replaces the count built up from marker lines instead of adding to it: 3 counted and 5
        // in the result gives 5.
        lane->toolCalls = result.toolCalls;
        lane->summary = result.report && !result.report->summary.isEmpty() ? result.report->summary : result.finalText;
    }
    return lanes;
}

// Settles lanes still running when no more progress is expected. Other phases are kept, so a
// second call changes nothing.
QList<SubagentLane> finalize(QList<SubagentLane> lanes)
{
    for (SubagentLane &lane : lanes) {
        if (lane.phase == SubagentLane::Phase::running)
            lane.phase = SubagentLane::Phase::partial;
    }
    return lanes;
}

} // namespace SubagentLaneReducer

} // namespace pellox
