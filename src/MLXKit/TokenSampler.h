#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace pellox {

// Picks the next token from logits: the most likely one at temperature 0,
// otherwise a draw from the softmax at that temperature, kept to the smallest
// set of most likely tokens whose probabilities reach topP.
class TokenSampler {
public:
    struct Options {
        double temperature = 0.6;
        double topP = 1.0;
        // Absent: seeded from the system's entropy.
        std::optional<std::uint64_t> seed{};
    };

    explicit TokenSampler(Options options);

    int sample(std::span<const float> logits);

private:
    Options m_options;
    std::mt19937_64 m_random;
    // Scratch kept between tokens: a vocabulary's worth each.
    std::vector<float> m_weights;
    std::vector<std::uint16_t> m_buckets;
    std::vector<double> m_bucketWeights;
    std::vector<double> m_sliceTotals;
    std::vector<double> m_sliceBuckets;
    std::vector<int> m_candidates;
};

} // namespace pellox
