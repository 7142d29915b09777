#include "ModelKit/Modality.h"

#include "Support/RawValue.h"

namespace pellox {

const QList<Modality> &allModalities()
{
    static const QList<Modality> all{Modality::text, Modality::image, Modality::video, Modality::audio};
    return all;
}

QString toString(Modality modality)
{
    switch (modality) {
    case Modality::text: return QStringLiteral("text");
    case Modality::image: return QStringLiteral("image");
    case Modality::video: return QStringLiteral("video");
    case Modality::audio: return QStringLiteral("audio");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<Modality> modalityFromRawValue(const QString &rawValue)
{
    return RawValue::find<Modality>(allModalities(), rawValue);
}

QJsonValue toJson(Modality modality)
{
    return toString(modality);
}

QJsonValue toJson(const QSet<Modality> &set)
{
    return RawValue::setToJson(set, allModalities());
}

Modality modalityFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<Modality>(value, allModalities(), "modality");
}

QSet<Modality> modalitiesFromJson(const QJsonValue &value)
{
    return RawValue::setFromJson<Modality>(value, modalityFromJson, "a set of modalities");
}

} // namespace pellox
