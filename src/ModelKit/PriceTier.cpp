/*
 * Lists the price bands and gives their display texts, both from one table, symbolTexts.
 */
#include "ModelKit/PriceTier.h"

namespace pellox {

const QList<PriceTier> &allPriceTiers()
{
    static const QList<PriceTier> all = RawValue::casesOf(symbolTexts(PriceTier{}));
    return all;
}

std::optional<PriceTier> priceTierFromRawValue(int value)
{
    // The bands run from 0 to 4 without gaps, so the two bounds suffice; 5 or -1 gives none.
    if (value < rawValue(PriceTier::free) || value > rawValue(PriceTier::premium))
        return std::nullopt;
    return static_cast<PriceTier>(value);
}

QString symbols(PriceTier tier)
{
    return RawValue::textOf(symbolTexts(tier), tier).toString();
}

} // namespace pellox
