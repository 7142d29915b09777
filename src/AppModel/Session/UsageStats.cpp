#include "AppModel/Session/UsageStats.h"

#include <cmath>

namespace pellox {

std::optional<double> UsageStats::usedFraction() const
{
    if (!limit || !(*limit > 0))
        return std::nullopt;
    const double quotient = usage / *limit;
    if (std::isnan(quotient))
        return 1.0;
    return std::min(quotient, 1.0);
}

bool UsageStats::balanceIsBinding() const
{
    return accountBalance && *accountBalance < 10.0;
}

} // namespace pellox
