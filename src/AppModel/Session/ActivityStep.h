#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One step of an activity row: a stretch of thinking or one tool call.
// No equality: two steps are the same step only when their ids are.
struct ActivityStep {
    enum class Kind { reasoning, tool };

    QUuid id = QUuid::createUuid(); // fixed when made; keys the expanded steps
    Kind kind = Kind::tool;
    QString title{};  // the tool's name for a tool step
    QString detail{}; // a tool step's arguments as JSON text
    QString result{}; // the result text; while the tool runs, its output so far
    bool isError = false;
    bool running = false; // a new tool step starts with true
};

constexpr CaseTexts<ActivityStep::Kind, 2> rawValues(ActivityStep::Kind)
{
    return {{
        {ActivityStep::Kind::reasoning, u"reasoning"},
        {ActivityStep::Kind::tool, u"tool"},
    }};
}

// Exact and case-sensitive.
inline std::optional<ActivityStep::Kind> activityStepKindFromRawValue(QStringView rawValue)
{
    return RawValue::find<ActivityStep::Kind>(rawValue);
}

} // namespace pellox
