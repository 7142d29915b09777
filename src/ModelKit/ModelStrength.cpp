#include "ModelStrength.h"

#include "Support/Error.h"

#include <QJsonArray>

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
    for (ModelStrength strength : allModelStrengths()) {
        if (toString(strength) == rawValue)
            return strength;
    }
    return std::nullopt;
}

QJsonValue toJson(ModelStrength strength)
{
    return toString(strength);
}

QJsonValue toJson(const QSet<ModelStrength> &strengths)
{
    // Declaration order, so equal sets always write the same text.
    QJsonArray array;
    for (ModelStrength strength : allModelStrengths()) {
        if (strengths.contains(strength))
            array.append(toString(strength));
    }
    return array;
}

ModelStrength modelStrengthFromJson(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeError(QStringLiteral("a model strength must be a string"));
    if (auto strength = modelStrengthFromRawValue(value.toString()))
        return *strength;
    throw DecodeError(QStringLiteral("unknown model strength \"%1\"").arg(value.toString()));
}

QSet<ModelStrength> modelStrengthsFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodeError(QStringLiteral("a set of model strengths must be an array"));
    QSet<ModelStrength> strengths;
    for (const QJsonValue &element : value.toArray())
        strengths.insert(modelStrengthFromJson(element));
    return strengths;
}

} // namespace pellox
