#pragma once

#include <QHashFunctions>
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

inline size_t qHash(ModelStrength strength, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(strength), seed);
}

// The four strengths in declaration order.
const QList<ModelStrength> &allModelStrengths();

// The raw value ("planning", "coding", ...).
QString toString(ModelStrength strength);
// The case whose raw value is exactly `rawValue` (case-sensitive), else none.
std::optional<ModelStrength> modelStrengthFromRawValue(const QString &rawValue);

// Serialised as the raw string; a set as an array of raw strings.
QJsonValue toJson(ModelStrength strength);
QJsonValue toJson(const QSet<ModelStrength> &strengths);
// Throw DecodeError on anything but a raw value (or an array of them).
ModelStrength modelStrengthFromJson(const QJsonValue &value);
QSet<ModelStrength> modelStrengthsFromJson(const QJsonValue &value);

} // namespace pellox
