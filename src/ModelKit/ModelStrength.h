#pragma once

#include "Support/RawValue.h"

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pellox {

// What a model is particularly good at.
enum class ModelStrength {
    planning,
    coding,
    agentic,
    speed,
};

// The raw values, equal to the case names.
constexpr CaseTexts<ModelStrength, 4> rawValues(ModelStrength)
{
    return {{
        {ModelStrength::planning, u"planning"},
        {ModelStrength::coding, u"coding"},
        {ModelStrength::agentic, u"agentic"},
        {ModelStrength::speed, u"speed"},
    }};
}

// The four strengths in declaration order.
inline const QList<ModelStrength> &allModelStrengths()
{
    return RawValue::all<ModelStrength>();
}

// The case whose raw value is exactly `rawValue` (case-sensitive), else none.
inline std::optional<ModelStrength> modelStrengthFromRawValue(QStringView rawValue)
{
    return RawValue::find<ModelStrength>(rawValue);
}

// Serialised as the raw string; a set as an array of raw strings (RawValue.h).
// Throw DecodeError on anything but a raw value (or an array of them).
ModelStrength modelStrengthFromJson(const QJsonValue &value);
QSet<ModelStrength> modelStrengthsFromJson(const QJsonValue &value);

} // namespace pellox
