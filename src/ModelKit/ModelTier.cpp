#include "ModelKit/ModelTier.h"

#include "Support/Error.h"

#include <cmath>

namespace pellox {

const QList<ModelTier> &allModelTiers()
{
    static const QList<ModelTier> all{ModelTier::minimal, ModelTier::basic, ModelTier::standard, ModelTier::advanced,
                                      ModelTier::frontier};
    return all;
}

std::optional<ModelTier> modelTierFromRawValue(int value)
{
    if (value < rawValue(ModelTier::minimal) || value > rawValue(ModelTier::frontier))
        return std::nullopt;
    return static_cast<ModelTier>(value);
}

QString label(ModelTier tier)
{
    switch (tier) {
    case ModelTier::minimal: return QStringLiteral("minimal");
    case ModelTier::basic: return QStringLiteral("basic");
    case ModelTier::standard: return QStringLiteral("standard");
    case ModelTier::advanced: return QStringLiteral("advanced");
    case ModelTier::frontier: return QStringLiteral("frontier");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ModelTier> modelTierFromLabel(const QString &text)
{
    const QString word = text.trimmed().toLower();
    for (ModelTier tier : allModelTiers()) {
        if (label(tier) == word)
            return tier;
    }
    return std::nullopt;
}

QJsonValue toJson(ModelTier tier)
{
    return rawValue(tier);
}

ModelTier modelTierFromJson(const QJsonValue &value)
{
    // A JSON number is a double: 2.5 must not pass as a tier.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == std::trunc(number) && number >= 0 && number <= rawValue(ModelTier::frontier))
            return static_cast<ModelTier>(static_cast<int>(number));
    }
    throw DecodeError(QStringLiteral("a model tier must be an integer from 0 to 4"));
}

} // namespace pellox
