#include "ModelKit/PriceTier.h"

namespace pellox {

const QList<PriceTier> &allPriceTiers()
{
    static const QList<PriceTier> all{PriceTier::free, PriceTier::cheap, PriceTier::moderate, PriceTier::expensive,
                                      PriceTier::premium};
    return all;
}

std::optional<PriceTier> priceTierFromRawValue(int value)
{
    if (value < rawValue(PriceTier::free) || value > rawValue(PriceTier::premium))
        return std::nullopt;
    return static_cast<PriceTier>(value);
}

QString symbols(PriceTier tier)
{
    switch (tier) {
    case PriceTier::free: return QStringLiteral("Free");
    case PriceTier::cheap: return QStringLiteral("$");
    case PriceTier::moderate: return QStringLiteral("$$");
    case PriceTier::expensive: return QStringLiteral("$$$");
    case PriceTier::premium: return QStringLiteral("$$$$");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace pellox
