#include "ModelKit/ModelStrength.h"

#include "Support/RawValue.h"

namespace pellox {

const QList<ModelStrength> &allModelStrengths()
{
    static const QList<ModelStrength> all{ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic,
                                          ModelStrength::speed};
    return all;
}

QString toString(ModelStrength strength)
{
    switch (strength) {
    case ModelStrength::planning: return QStringLiteral("planning");
    case ModelStrength::coding: return QStringLiteral("coding");
    case ModelStrength::agentic: return QStringLiteral("agentic");
    case ModelStrength::speed: return QStringLiteral("speed");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ModelStrength> modelStrengthFromRawValue(const QString &rawValue)
{
    return RawValue::find<ModelStrength>(allModelStrengths(), rawValue);
}

QJsonValue toJson(ModelStrength strength)
{
    return toString(strength);
}

QJsonValue toJson(const QSet<ModelStrength> &set)
{
    return RawValue::setToJson(set, allModelStrengths());
}

ModelStrength modelStrengthFromJson(const QJsonValue &value)
{
    return RawValue::fromJson<ModelStrength>(value, allModelStrengths(), "model strength");
}

QSet<ModelStrength> modelStrengthsFromJson(const QJsonValue &value)
{
    return RawValue::setFromJson<ModelStrength>(value, modelStrengthFromJson, "a set of model strengths");
}

} // namespace pellox
