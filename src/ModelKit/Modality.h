#pragma once

#include "Support/RawValue.h"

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

// The raw values, equal to the case names.
constexpr CaseTexts<Modality, 4> rawValues(Modality)
{
    return {{
        {Modality::text, u"text"},
        {Modality::image, u"image"},
        {Modality::video, u"video"},
        {Modality::audio, u"audio"},
    }};
}

// The four modalities in declaration order.
inline const QList<Modality> &allModalities()
{
    return RawValue::all<Modality>();
}

// The case whose raw value is exactly `rawValue` (case-sensitive), else none.
inline std::optional<Modality> modalityFromRawValue(QStringView rawValue)
{
    return RawValue::find<Modality>(rawValue);
}

// Serialised as the raw string; a set as an array of raw strings (RawValue.h).
// Throw DecodeError on anything but a raw value (or an array of them).
Modality modalityFromJson(const QJsonValue &value);
QSet<Modality> modalitiesFromJson(const QJsonValue &value);

} // namespace pellox
