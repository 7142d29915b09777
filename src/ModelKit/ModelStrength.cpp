/*
 * Reads one strength or a set of them from JSON through the shared RawValue readers, passing each
 * its wording.
 */
#include "ModelKit/ModelStrength.h"

namespace pellox {

ModelStrength modelStrengthFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<ModelStrength>(value, "model strength");
}

QSet<ModelStrength> modelStrengthsFromJson(const QJsonValue &value)
{
    return RawValue::setFromJson<ModelStrength>(value, "model strength", "a set of model strengths");
}

} // namespace pellox
