/*
 * Fetches a router key's spend figures and derives the fraction used and the low-balance state
 * from them. fetchRouterUsage awaits the key status first, since without it there is nothing to
 * show, then the credits, and fromRouter merges the two.
 */
#include "AppModel/Session/UsageStats.h"

#include "ModelKit/ModelCatalog.h"
#include "Support/Error.h"

#include <cmath>

namespace pellox {

std::optional<double> UsageStats::usedFraction() const
{
    // Written as a negated comparison so that a NaN limit, for which every comparison is false, is
    // turned away together with zero and negative ones.
    if (!limit || !(*limit > 0))
        return std::nullopt;
    const double quotient = usage / *limit;
    // std::min would hand a NaN in first place straight back, so it is caught here and counts as
    // fully used. Otherwise 5 of 20 gives 0.25 and 30 of 20 gives 1.0.
    if (std::isnan(quotient))
        return 1.0;
    return std::min(quotient, 1.0);
}

bool UsageStats::balanceIsBinding() const
{
    // An unknown balance is not binding, and neither is one of exactly 10.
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

OpenRouterProvider UsageStats::routerClient(const QString &key, const QUrl &host)
{
    return OpenRouterProvider(key, ModelCatalog::defaultCloud.toString(),
                              Capabilities{.toolCalling = true, .vision = true, .contextWindow = 128'000}, std::nullopt,
                              host);
}

// Key and host are taken by value so that the coroutine keeps its own copies while it is
// suspended.
QCoro::Task<RouterUsage> fetchRouterUsage(QString key, QUrl host)
{
    const OpenRouterProvider provider = UsageStats::routerClient(key, host);
    std::optional<OpenRouterProvider::KeyStatus> status;
    QString failure;
    try {
        status = co_await provider.fetchKeyStatus();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!status)
        co_return RouterUsage{std::nullopt, failure};
    std::optional<OpenRouterProvider::Credits> credits;
    try {
        credits = co_await provider.fetchCredits();
    } catch (...) {
        // A key that may not read the account's credits: the balance is left out.
    }
    co_return RouterUsage{UsageStats::fromRouter(*status, credits), QString()};
}

} // namespace pellox
