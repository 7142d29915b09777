#pragma once

#include <QHashFunctions>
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

inline size_t qHash(PriceTier tier, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(tier), seed);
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
