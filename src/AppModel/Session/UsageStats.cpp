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

QString UsageStats::keyManagementPage()
{
    return QStringLiteral("https://openrouter.ai/settings/keys");
}

UsageStats UsageStats::fromRouter(const OpenRouterProvider::KeyStatus &status,
                                  const std::optional<OpenRouterProvider::Credits> &credits)
{
    UsageStats stats;
    stats.label = status.label.value_or(QStringLiteral("OpenRouter key"));
    stats.usage = status.usage;
    stats.limit = status.limit;
    stats.limitRemaining = status.limitRemaining;
    stats.isFreeTier = status.isFreeTier;
    if (credits)
        stats.accountBalance = credits->balance();
    stats.manageURL = keyManagementPage();
    return stats;
}

} // namespace pellox
