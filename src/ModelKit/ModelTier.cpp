/*
 * Converts tiers to and from integers, words and JSON. The words come from the labels table in
 * both directions, and both integer readers check the range before casting, since a cast alone
 * would accept a number that has no tier.
 */
#include "ModelKit/ModelTier.h"

#include "Support/Error.h"

#include <cmath>

namespace pellox {

using namespace Qt::StringLiterals;

const QList<ModelTier> &allModelTiers()
{
    static const QList<ModelTier> all = RawValue::casesOf(labels(ModelTier{}));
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
    return RawValue::textOf(labels(tier), tier).toString();
}

std::optional<ModelTier> parseModelTier(const QString &text)
{
    // " Advanced " is read as advanced, while "3" matches no label and gives none.
    return RawValue::caseOf(labels(ModelTier{}), text.trimmed().toLower());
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
        // The range is tested before the cast because converting an out-of-range double to int is
        // undefined.
        if (number == std::trunc(number) && number >= 0 && number <= rawValue(ModelTier::frontier))
            return static_cast<ModelTier>(static_cast<int>(number));
    }
    throw DecodeError(u"a model tier must be an integer from 0 to 4"_s);
}

} // namespace pellox
