#include "Modality.h"

#include "Support/Error.h"

#include <QJsonArray>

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
    for (Modality modality : allModalities()) {
        if (toString(modality) == rawValue)
            return modality;
    }
    return std::nullopt;
}

QJsonValue toJson(Modality modality)
{
    return toString(modality);
}

QJsonValue toJson(const QSet<Modality> &modalities)
{
    // Declaration order, so equal sets always write the same text.
    QJsonArray array;
    for (Modality modality : allModalities()) {
        if (modalities.contains(modality))
            array.append(toString(modality));
    }
    return array;
}

Modality modalityFromJson(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeError(QStringLiteral("a modality must be a string"));
    if (auto modality = modalityFromRawValue(value.toString()))
        return *modality;
    throw DecodeError(QStringLiteral("unknown modality \"%1\"").arg(value.toString()));
}

QSet<Modality> modalitiesFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodeError(QStringLiteral("a set of modalities must be an array"));
    QSet<Modality> modalities;
    for (const QJsonValue &element : value.toArray())
        modalities.insert(modalityFromJson(element));
    return modalities;
}

} // namespace pellox
