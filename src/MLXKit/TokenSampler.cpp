#include "MLXKit/TokenSampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace pellox {

TokenSampler::TokenSampler(Options options)
    : m_options(options), m_random(options.seed ? *options.seed : std::random_device{}())
{
}

int TokenSampler::sample(std::span<const float> logits)
{
    if (logits.empty())
        return 0;
    const auto highest = std::max_element(logits.begin(), logits.end());
    if (m_options.temperature <= 0)
        return int(highest - logits.begin());

    std::vector<double> weights(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i)
        weights[i] = std::exp((double(logits[i]) - *highest) / m_options.temperature);

    if (m_options.topP < 1.0) {
        std::vector<int> order(logits.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return weights[std::size_t(a)] > weights[std::size_t(b)]; });
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        double kept = 0;
        std::size_t i = 0;
        // The token that crosses topP stays in; everything after it goes.
        for (; i < order.size() && kept < m_options.topP * total; ++i)
            kept += weights[std::size_t(order[i])];
        for (; i < order.size(); ++i)
            weights[std::size_t(order[i])] = 0;
    }
    std::discrete_distribution<int> draw(weights.begin(), weights.end());
    return draw(m_random);
}

} // namespace pellox
