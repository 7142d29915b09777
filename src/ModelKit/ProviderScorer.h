#pragma once

#include "ModelKit/ProviderEndpoint.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pellox {

// Ranks a model's upstream providers, best first: vetted weight precision,
// enough uptime, and the lowest input price blended with its cache-read price.
namespace ProviderScorer {

struct Policy {
    QSet<QString> denylist{QStringLiteral("gmicloud")};
    // Accepted without a disclosed precision.
    QSet<QString> trustedUndisclosedQuant{QStringLiteral("deepseek"), QStringLiteral("alibaba"), QStringLiteral("z-ai")};
    // Percent, inclusive.
    double minUptime = 99.0;
    // Share of input tokens assumed to be read from the provider's cache.
    double cacheHitRate = 0.97;
    int maxProviders = 6;

    static const Policy &standard();
};

// Accepted weight precisions, lower case.
const QSet<QString> &disclosedOK();

// A price text as a number: the whole text in the C library's syntax, with
// nothing before or after it.
std::optional<double> price(const std::optional<QString> &text);

// At most `policy.maxProviders` slugs, each once; empty when none qualifies.
QStringList rank(const QList<ProviderEndpoint> &endpoints, const Policy &policy = Policy::standard());

} // namespace ProviderScorer
} // namespace pellox
