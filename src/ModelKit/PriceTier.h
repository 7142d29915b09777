#pragma once

#include "Support/RawValue.h"

#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// A coarse price band, only ever shown, never stored.
enum class PriceTier {
    free = 0,
    cheap = 1,
    moderate = 2,
    expensive = 3,
    premium = 4,
};

// What the model picker shows for each band.
constexpr CaseTexts<PriceTier, 5> symbolTexts(PriceTier)
{
    return {{
        {PriceTier::free, u"Free"},
        {PriceTier::cheap, u"$"},
        {PriceTier::moderate, u"$$"},
        {PriceTier::expensive, u"$$$"},
        {PriceTier::premium, u"$$$$"},
    }};
}

// The five bands from free to premium.
const QList<PriceTier> &allPriceTiers();

constexpr int rawValue(PriceTier tier)
{
    return static_cast<int>(tier);
}
// The band with that integer, else none.
std::optional<PriceTier> priceTierFromRawValue(int value);

// What the model picker shows: "Free", "$", "$$", "$$$" or "$$$$".
QString symbols(PriceTier tier);

} // namespace pellox
