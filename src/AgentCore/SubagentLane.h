#pragma once

#include "AgentCore/SubagentResult.h"
#include "ModelKit/ModelTier.h"
#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <variant>

namespace pellox {

// What a running sub-agent tells the session: it started on a model, one line
// of activity (narration, or a tool marker starting with "→"), it finished.
struct SubagentProgress {
    struct Started {
        QString runID;
        QString name;
        QString task;
        QString model;
        ModelTier tier = ModelTier::standard;
    };
    struct Activity {
        QString runID;
        QString line;
    };
    struct Finished {
        SubagentResult result;
    };
    std::variant<Started, Activity, Finished> value;

    // The text on one line (white space collapsed); a longer line keeps its
    // last `max` characters after "…".
    static QString activityLine(const QString &text, qsizetype max);
    // "→ name" and the arguments on one line, cut at `maxArgs` characters.
    static QString toolMarkerLine(const QString &name, const QString &argumentsJSON, qsizetype maxArgs);
};

struct SubagentTraceEntry {
    enum class Kind { tool, narration };
    int id = 0;
    Kind kind = Kind::narration;
    QString text{};

    static bool isToolMarker(const QString &text) { return text.startsWith(u'→'); }
    friend bool operator==(const SubagentTraceEntry &, const SubagentTraceEntry &) = default;
};

constexpr CaseTexts<SubagentTraceEntry::Kind, 2> rawValues(SubagentTraceEntry::Kind)
{
    return {{{SubagentTraceEntry::Kind::tool, u"tool"}, {SubagentTraceEntry::Kind::narration, u"narration"}}};
}

// One run as the sub-agents card shows it.
struct SubagentLane {
    enum class Phase { running, completed, partial, failed };

    QString id{}; // the run id
    QString name{};
    QString task{};
    QString model{};
    ModelTier tier = ModelTier::standard;
    Phase phase = Phase::running;
    int toolCalls = 0;
    QString lastActivity{};
    QString summary{};
    QList<SubagentTraceEntry> trace{};
    QDateTime startedAt{};

    // "startedAt" is seconds since 2001-01-01T00:00:00Z, as the session's
    // sub-agents cell stores it. Reading throws DecodeError; a lane without
    // "trace" takes a legacy "reasoningTrace" text.
    QJsonObject toJson() const;
    static SubagentLane fromJson(const QJsonObject &object);

    // Entries of a legacy trace: pieces between double spaces.
    static QList<SubagentTraceEntry> traceFromJoined(const QString &joined);

    friend bool operator==(const SubagentLane &, const SubagentLane &) = default;
};

constexpr CaseTexts<SubagentLane::Phase, 4> rawValues(SubagentLane::Phase)
{
    return {{
        {SubagentLane::Phase::running, u"running"},
        {SubagentLane::Phase::completed, u"completed"},
        {SubagentLane::Phase::partial, u"partial"},
        {SubagentLane::Phase::failed, u"failed"},
    }};
}

// Folds progress events into lanes; pure functions over values.
namespace SubagentLaneReducer {

inline constexpr int maxTraceEntries = 50;

// `now` gives a new lane's start; the clock by default.
QList<SubagentLane> apply(const SubagentProgress &progress, QList<SubagentLane> lanes,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());
SubagentLane::Phase phase(SubagentReport::Status status);
// Every running lane made partial.
QList<SubagentLane> finalize(QList<SubagentLane> lanes);

} // namespace SubagentLaneReducer

} // namespace pellox
