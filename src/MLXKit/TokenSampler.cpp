#include "MLXKit/TokenSampler.h"

#include "MLXKit/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pellox {

namespace {

// Top-p buckets the tokens by the logarithm of their weight, 32 to a unit,
// down to e^-64 (the last bucket takes everything lighter), so that only the
// bucket where the nucleus ends needs sorting.
constexpr int kBuckets = 2048;
constexpr float kBucketsPerUnit = 32.0f;
// The weights are computed in up to this many slices of at least kSliceMinimum tokens.
constexpr std::size_t kSlices = 16;
constexpr std::size_t kSliceMinimum = 4096;

} // namespace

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

    // Weights relative to the largest; a decoded token draws from 150k of
    // them, so each is one float exp and the sums alone are in double.
    const std::size_t n = logits.size();
    const float top = *highest;
    const float inverse = float(1.0 / m_options.temperature);
    m_weights.resize(n);
    const bool nucleus = m_options.topP < 1.0;
    if (nucleus)
        m_buckets.resize(n);
    // Spread over the pool in slices, each with its own sums, added up in
    // slice order so that a seed always gives the same draws.
    const int slices = int(std::min<std::size_t>(kSlices, (n + kSliceMinimum - 1) / kSliceMinimum));
    m_sliceTotals.assign(std::size_t(slices), 0.0);
    m_sliceBuckets.assign(nucleus ? std::size_t(slices) * kBuckets : 0, 0.0);
    WorkerPool::shared().run(slices, [&](int slice) {
        const std::size_t begin = n * std::size_t(slice) / std::size_t(slices);
        const std::size_t end = n * std::size_t(slice + 1) / std::size_t(slices);
        double sliceTotal = 0;
        double *buckets = nucleus ? m_sliceBuckets.data() + std::size_t(slice) * kBuckets : nullptr;
        for (std::size_t i = begin; i < end; ++i) {
            const float z = (logits[i] - top) * inverse;
            const float weight = std::exp(z);
            m_weights[i] = weight;
            sliceTotal += weight;
            if (nucleus) {
                const int bucket = int(std::min(float(kBuckets - 1), -z * kBucketsPerUnit));
                m_buckets[i] = std::uint16_t(bucket);
                buckets[bucket] += weight;
            }
        }
        m_sliceTotals[std::size_t(slice)] = sliceTotal;
    });
    double total = 0;
    for (const double sliceTotal : m_sliceTotals)
        total += sliceTotal;
    if (nucleus) {
        m_bucketWeights.assign(kBuckets, 0.0);
        for (int slice = 0; slice < slices; ++slice)
            for (int b = 0; b < kBuckets; ++b)
                m_bucketWeights[std::size_t(b)] += m_sliceBuckets[std::size_t(slice) * kBuckets + std::size_t(b)];
    }

    // Which tokens the draw runs over: all, or the smallest set of the
    // heaviest (ties to the lower id) whose weight reaches topP of the whole;
    // the token that crosses topP stays in.
    int lastBucket = kBuckets;
    float cutWeight = 0;
    int cutId = int(n);
    double kept = total;
    if (nucleus) {
        const double goal = m_options.topP * total;
        double before = 0;
        lastBucket = 0;
        while (lastBucket < kBuckets - 1 && before + m_bucketWeights[std::size_t(lastBucket)] < goal)
            before += m_bucketWeights[std::size_t(lastBucket++)];
        m_candidates.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (m_buckets[i] == lastBucket)
                m_candidates.push_back(int(i));
        }
        std::sort(m_candidates.begin(), m_candidates.end(), [&](int a, int b) {
            return m_weights[std::size_t(a)] != m_weights[std::size_t(b)] ? m_weights[std::size_t(a)] > m_weights[std::size_t(b)]
                                                                          : a < b;
        });
        kept = before;
        for (const int id : m_candidates) {
            kept += m_weights[std::size_t(id)];
            cutWeight = m_weights[std::size_t(id)];
            cutId = id;
            if (kept >= goal)
                break;
        }
    }
    const auto inNucleus = [&](std::size_t i) {
        if (!nucleus)
            return true;
        return m_buckets[i] < lastBucket ||
               (m_buckets[i] == lastBucket &&
                (m_weights[i] > cutWeight || (m_weights[i] == cutWeight && int(i) <= cutId)));
    };

    // The draw runs over the kept tokens in the order of their ids.
    const double target = std::uniform_real_distribution<double>(0.0, kept)(m_random);
    double running = 0;
    int last = int(highest - logits.begin());
    for (std::size_t i = 0; i < n; ++i) {
        if (m_weights[i] <= 0 || !inNucleus(i))
            continue;
        running += m_weights[i];
        last = int(i);
        if (running > target)
            break;
    }
    return last;
}

} // namespace pellox
