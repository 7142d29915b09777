#pragma once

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

// The six efforts in order.
const QList<ReasoningEffort> &allReasoningEfforts();

// The raw value, equal to the case name: the stored form and the id.
QString toString(ReasoningEffort effort);
// The case whose raw value is exactly `rawValue`, else none.
std::optional<ReasoningEffort> reasoningEffortFromRawValue(const QString &rawValue);

// The reader of user input, settings, environment variables and saved
// sessions: lower-cases the text (nothing is trimmed) and accepts aliases
// ("min", "none", "med", "extra", "maximum", ...). Absent, empty, "auto" and
// unknown texts give no effort, i.e. automatic choice.
std::optional<ReasoningEffort> parseReasoningEffort(const std::optional<QString> &text);

// The JSON form is the raw value as a JSON string.
QJsonValue toJson(ReasoningEffort effort);
// Throws DecodeError when `value` is not one of the raw values.
ReasoningEffort reasoningEffortFromJson(const QJsonValue &value);

// The name shown to the user ("Minimal", ..., "Extra high", "Max").
QString label(ReasoningEffort effort);

// The effort used when none is chosen, by the tier of the model in use. No
// tier defaults to low or max.
ReasoningEffort defaultEffort(ModelTier tier);

} // namespace pellox
