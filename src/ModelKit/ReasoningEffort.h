#pragma once

#include "Support/RawValue.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

enum class ModelTier;

// How hard a reasoning model is asked to think. The declaration order is the
// order of menus and of comparison: minimal < low < ... < max, so the built-in
// relational operators of the enumeration compare efforts.
// Wherever an optional effort is kept, absence means automatic choice (the
// effort follows the model's tier).
enum class ReasoningEffort {
    minimal,
    low,
    medium,
    high,
    xhigh,
    max,
};

// The raw values, equal to the case names: the stored forms and the ids.
constexpr CaseTexts<ReasoningEffort, 6> rawValues(ReasoningEffort)
{
    return {{
        {ReasoningEffort::minimal, u"minimal"},
        {ReasoningEffort::low, u"low"},
        {ReasoningEffort::medium, u"medium"},
        {ReasoningEffort::high, u"high"},
        {ReasoningEffort::xhigh, u"xhigh"},
        {ReasoningEffort::max, u"max"},
    }};
}

// The six efforts in order.
inline const QList<ReasoningEffort> &allReasoningEfforts()
{
    return RawValue::all<ReasoningEffort>();
}

// The case whose raw value is exactly `rawValue`, else none.
inline std::optional<ReasoningEffort> reasoningEffortFromRawValue(QStringView rawValue)
{
    return RawValue::find<ReasoningEffort>(rawValue);
}

// The reader of user input, settings, environment variables and saved
// sessions: lower-cases the text (nothing is trimmed) and accepts aliases
// ("min", "none", "med", "extra", "maximum", ...). Absent, empty, "auto" and
// unknown texts give no effort, i.e. automatic choice.
std::optional<ReasoningEffort> parseReasoningEffort(const std::optional<QString> &text);

// The JSON form is the raw value as a JSON string (RawValue.h's toJson).
// Throws DecodeError when `value` is not one of the raw values.
ReasoningEffort reasoningEffortFromJson(const QJsonValue &value);

// The name shown to the user ("Minimal", ..., "Extra high", "Max").
QString label(ReasoningEffort effort);

// The effort used when none is chosen, by the tier of the model in use. No
// tier defaults to low or max.
ReasoningEffort defaultEffort(ModelTier tier);

} // namespace pellox
