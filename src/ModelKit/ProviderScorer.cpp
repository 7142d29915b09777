/*
 * Turns a model's endpoint list into a short list of provider slugs. rank() gathers the endpoints
 * under their slugs, candidate() reduces each group to one row or rejects it, and the rows are
 * then sorted and cut to the policy's limit. Nothing is kept between calls except two constant
 * objects, built on first use.
 */
#include "ModelKit/ProviderScorer.h"

#include "Support/Text.h"

#include <QHash>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::ProviderScorer {

namespace {

struct Candidate {
    QString slug;
    double blended = 0; // per million input tokens
    double uptime = 0;  // percent
};

bool precisionOK(const ProviderEndpoint &endpoint, const QString &slug, const Policy &policy)
{
    const QString precision = endpoint.quantization.value_or(QString()).toLower();
    // An explicit "unknown" counts as undisclosed, so it passes for the same slugs as an absent
    // value.
    if (!endpoint.quantization || precision == u"unknown"_s)
        return policy.trustedUndisclosedQuant.contains(slug);
    return disclosedOK().contains(precision);
}

// The group's cheapest qualifying endpoint, the first one on a tie.
std::optional<Candidate> candidate(const QString &slug, const QList<const ProviderEndpoint *> &group,
                                   const Policy &policy)
{
    if (policy.denylist.contains(slug))
        return std::nullopt;
    // One endpoint of poor precision rejects the whole group, even if that endpoint is down or too
    // dear to be chosen: the result names a slug, not a single endpoint.
    for (const ProviderEndpoint *endpoint : group) {
        if (!precisionOK(*endpoint, slug, policy))
            return std::nullopt;
    }
    std::optional<Candidate> best;
    for (const ProviderEndpoint *endpoint : group) {
        // An absent status passes; only a negative one skips the endpoint.
        if (endpoint->status && *endpoint->status < 0)
            continue;
        // The one-day figure wins whenever present, even if the 30-minute one is better. With
        // neither, the endpoint is skipped.
        const std::optional<double> uptime =
            endpoint->uptime_last_1d ? endpoint->uptime_last_1d : endpoint->uptime_last_30m;
        if (!uptime || *uptime < policy.minUptime)
            continue;
        const std::optional<double> prompt = price(endpoint->pricing.prompt);
        const std::optional<double> cacheRead = price(endpoint->pricing.input_cache_read);
        if (!prompt || !cacheRead)
            continue;
        // With a hit rate of 0.97, a prompt price of "0.000001" and a cache-read price of
        // "0.0000001" give 0.1 * 0.97 + 1 * 0.03 = 0.127.
        const double blended =
            (*cacheRead * 1'000'000) * policy.cacheHitRate + (*prompt * 1'000'000) * (1 - policy.cacheHitRate);
        // A "nan" price would make the order meaningless: such an endpoint has no usable price.
        if (std::isnan(blended))
            continue;
        if (!best || blended < best->blended)
            best = Candidate{slug, blended, *uptime};
    }
    return best;
}

} // namespace

const Policy &Policy::standard()
{
    static const Policy policy;
    return policy;
}

const QSet<QString> &disclosedOK()
{
    static const QSet<QString> precisions{u"fp8"_s, u"bf16"_s, u"fp16"_s};
    return precisions;
}

std::optional<double> price(const std::optional<QString> &text)
{
    return text ? Text::parseCDouble(*text) : std::nullopt;
}

QStringList rank(const QList<ProviderEndpoint> &endpoints, const Policy &policy)
{
    QStringList slugs;  // in order of first appearance
    // The pointers refer into `endpoints`, so the groups must not outlive this call.
    QHash<QString, QList<const ProviderEndpoint *>> groups;
    for (const ProviderEndpoint &endpoint : endpoints) {
        const QString slug = endpoint.slug();
        if (slug.isEmpty())
            continue;
        auto &group = groups[slug];
        if (group.isEmpty())
            slugs.append(slug);
        group.append(&endpoint);
    }

    QList<Candidate> rows;
    for (const QString &slug : slugs) {
        if (const auto row = candidate(slug, groups.value(slug), policy))
            rows.append(*row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Candidate &a, const Candidate &b) {
        if (a.blended != b.blended)
            return a.blended < b.blended;
        if (a.uptime != b.uptime)
            return a.uptime > b.uptime;
        return Text::compareCodePoints(a.slug, b.slug) < 0;
    });
    QStringList ranked;
    // A negative limit counts as 0 and gives an empty list.
    for (qsizetype i = 0; i < rows.size() && i < qsizetype(std::max(policy.maxProviders, 0)); ++i)
        ranked.append(rows.at(i).slug);
    return ranked;
}

} // namespace pellox::ProviderScorer
