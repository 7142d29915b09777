/*
 * Reads modalities from JSON by handing the value to the shared RawValue decoders.
 */
#include "ModelKit/Modality.h"

namespace pellox {

Modality modalityFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<Modality>(value, "modality");
}

QSet<Modality> modalitiesFromJson(const QJsonValue &value)
{
    return RawValue::setFromJson<Modality>(value, "modality", "a set of modalities");
}

} // namespace pellox
