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
        // Only the head of the order by weight matters, and it is short next
        // to a vocabulary of 150k: select and sort a growing head rather than
        // sort everything.
        std::vector<int> order(logits.size());
        std::iota(order.begin(), order.end(), 0);
        const auto heavier = [&](int a, int b) { return weights[std::size_t(a)] > weights[std::size_t(b)]; };
        const double goal = m_options.topP * std::accumulate(weights.begin(), weights.end(), 0.0);
        double kept = 0;
        std::size_t sorted = 0;
        std::size_t i = 0;
        // The token that crosses topP stays in; everything after it goes.
        while (i < order.size() && kept < goal) {
            if (i == sorted) {
                const std::size_t next = std::min(order.size(), std::max<std::size_t>(64, sorted * 4));
                std::nth_element(order.begin() + std::ptrdiff_t(sorted), order.begin() + std::ptrdiff_t(next - 1),
                                 order.end(), heavier);
                std::sort(order.begin() + std::ptrdiff_t(sorted), order.begin() + std::ptrdiff_t(next), heavier);
                sorted = next;
            }
            kept += weights[std::size_t(order[i++])];
        }
        // The draw runs over the kept tokens in the order of their ids, the
        // same sums it would make over the whole vocabulary with the rest at 0.
        order.resize(i);
        std::sort(order.begin(), order.end());
        std::vector<double> nucleus;
        nucleus.reserve(order.size());
        for (const int id : order)
            nucleus.push_back(weights[std::size_t(id)]);
        std::discrete_distribution<int> draw(nucleus.begin(), nucleus.end());
        return order[std::size_t(draw(m_random))];
    }
    std::discrete_distribution<int> draw(weights.begin(), weights.end());
    return draw(m_random);
}

} // namespace pellox
