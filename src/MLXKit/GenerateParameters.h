#pragma once

#include <optional>

namespace pellox {

// How one reply is sampled and how the key-value cache is kept.
struct GenerateParameters {
    // The cap on new tokens.
    int maxTokens = 0;
    double temperature = 0.6;
    double topP = 1.0;
    // 0 turns top-k off.
    int topK = 0;
    // 0 turns min-p off.
    double minP = 0;
    // Absent: no penalty. Each looks back over its context of tokens.
    std::optional<double> repetitionPenalty{};
    int repetitionContextSize = 20;
    std::optional<double> presencePenalty{};
    int presenceContextSize = 20;
    std::optional<double> frequencyPenalty{};
    int frequencyContextSize = 20;
    // Absent: the cache grows with the sequence, unquantised.
    std::optional<int> maxKVSize{};
    std::optional<int> kvBits{};
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    // The prompt is processed this many tokens at a time.
    int prefillStepSize = 512;

    friend bool operator==(const GenerateParameters &, const GenerateParameters &) = default;
};

} // namespace pellox
