#pragma once

#include "ModelKit/OpenRouterProvider.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The spend figures of one model key, as the usage command fetches them.
struct UsageStats {
    QString label{};                     // the key's name
    double usage = 0;                    // US dollars spent on the key
    std::optional<double> limit{};       // absent: unlimited
    std::optional<double> limitRemaining{};
    bool isFreeTier = false;
    std::optional<double> accountBalance{}; // credits bought minus credits used
    QString manageURL{};

    // usage / limit, at most 1.0, when the limit is above 0; else absent.
    std::optional<double> usedFraction() const;
    // A balance below 10 dollars is what limits the account.
    bool balanceIsBinding() const;

    friend bool operator==(const UsageStats &, const UsageStats &) = default;

    // Where an OpenRouter key's spend and limit are managed.
    static QString keyManagementPage();
    // The figures of an OpenRouter key's status and, when the account's
    // credits could be read, its balance; "OpenRouter key" for a key without
    // a label.
    static UsageStats fromRouter(const OpenRouterProvider::KeyStatus &status,
                                 const std::optional<OpenRouterProvider::Credits> &credits);
    // The client of the router's account requests for `key` at `host` (the
    // model and capabilities do not matter to them).
    static OpenRouterProvider routerClient(const QString &key, const QUrl &host);
};

// One look at an OpenRouter key and its account: the figures, or the
// description of the key status's failure. Credits that cannot be read leave
// the balance out; that is no failure.
struct RouterUsage {
    std::optional<UsageStats> stats;
    QString failure;
};
QCoro::Task<RouterUsage> fetchRouterUsage(QString key, QUrl host);

} // namespace pellox
