#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pellox {

// What a model accepts as input.
enum class Modality {
    text,
    image,
    video,
    audio,
};

inline size_t qHash(Modality modality, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(modality), seed);
}

// The four modalities in declaration order.
const QList<Modality> &allModalities();

// The raw value ("text", "image", ...).
QString toString(Modality modality);
// The case whose raw value is exactly `rawValue` (case-sensitive), else none.
std::optional<Modality> modalityFromRawValue(const QString &rawValue);

// Serialised as the raw string; a set as an array of raw strings.
QJsonValue toJson(Modality modality);
QJsonValue toJson(const QSet<Modality> &modalities);
// Throw DecodeError on anything but a raw value (or an array of them).
Modality modalityFromJson(const QJsonValue &value);
QSet<Modality> modalitiesFromJson(const QJsonValue &value);

} // namespace pellox
