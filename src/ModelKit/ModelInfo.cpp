/*
 * Compares catalog entries, turns their limits and inputs into short display texts, and prices a
 * request from its token counts. Each method works only from the entry's own fields and its
 * arguments, and changes nothing. Texts are compared through Text::canonicallyEqual, the other
 * fields with their own ==.
 */
#include "ModelKit/ModelInfo.h"

#include "Support/Text.h"

#include <QStringList>
#include <algorithm>

namespace pellox {

bool ModelInfo::operator==(const ModelInfo &other) const
{
    return Text::canonicallyEqual(id, other.id) && Text::canonicallyEqual(label, other.label)
        && Text::canonicallyEqual(company, other.company) && backend == other.backend && isLocal == other.isLocal
        && inputModalities == other.inputModalities && supportsTools == other.supportsTools
        && contextWindow == other.contextWindow && maxOutputTokens == other.maxOutputTokens && tier == other.tier
        && strengths == other.strengths && priceTier == other.priceTier
        && inputPricePerMillion == other.inputPricePerMillion
        && outputPricePerMillion == other.outputPricePerMillion
        && cachedInputPricePerMillion == other.cachedInputPricePerMillion
        && Text::canonicallyEqual(capabilityHint, other.capabilityHint);
}

QString ModelInfo::contextLabel() const
{
    // 999999 gives "999K" and 1048576 gives "1M".
    if (contextWindow < 1000000)
        return QString::number(contextWindow / 1000) + u'K';
    return QString::number(contextWindow / 1000000) + u'M';
}

QString ModelInfo::modalityLabel() const
{
    QStringList words;
    for (Modality modality : inputModalities)
        words.append(toString(modality));
    // Sorted as text, so the label does not depend on the set's hash order.
    words.sort();
    return words.join(u'+');
}

double ModelInfo::estimatedCostUSD(qint64 promptTokens, qint64 completionTokens, qint64 cachedTokens) const
{
    // One positive price is enough to go on: an entry with only an output price still bills its
    // reply.
    if (!(inputPricePerMillion > 0) && !(outputPricePerMillion > 0))
        return 0;
    // A cached count above the prompt must not make the uncached part negative: 1500 cached of
    // 1000 prompt tokens counts as 1000.
    const qint64 cached = std::max<qint64>(std::min(promptTokens, cachedTokens), 0);
    const qint64 uncached = promptTokens - cached;
    // Without a separate cached rate, cached tokens are billed as ordinary input.
    const double cachedRate = cachedInputPricePerMillion > 0 ? cachedInputPricePerMillion : inputPricePerMillion;
    // At 2 USD input and 0.5 USD cached, 1000000 prompt tokens with 400000 cached cost 0.6 * 2 +
    // 0.4 * 0.5 = 1.4 USD.
    const double input = double(uncached) / 1e6 * inputPricePerMillion + double(cached) / 1e6 * cachedRate;
    return double(completionTokens) / 1e6 * outputPricePerMillion + input;
}

} // namespace pellox
