#pragma once

#include "MLXKit/CpuKernels.h"
#include "MLXKit/SafetensorsFile.h"
#include "MLXKit/TransformerConfig.h"

#include <QString>
#include <memory>
#include <span>
#include <vector>

namespace pellox {

// The weights of one model of the family TransformerConfig describes, read in
// place from the folder's memory-mapped safetensors files, and its forward
// pass: RMSNorm, attention with query and key norms, rotary position
// embedding and grouped key-value heads, a SwiGLU MLP, and the embedding (or
// lm_head) as output head. Immutable once loaded and shared by every
// generation; each generation keeps its own Cache.
class CpuModel {
public:
    // The keys and values of the tokens seen so far, per layer, as floats.
    class Cache {
    public:
        int length() const { return m_length; }

    private:
        friend class CpuModel;
        // Blocks of a fixed number of positions: growing by a token never
        // moves (or copies) what is there.
        struct Layer {
            std::vector<std::unique_ptr<float[]>> keys;
            std::vector<std::unique_ptr<float[]>> values;
        };
        std::vector<Layer> m_layers;
        int m_length = 0;
    };

    // Throws RuntimeError (invalidModel) naming what is missing or malformed.
    static std::shared_ptr<const CpuModel> load(const QString &directory);

    const TransformerConfig &config() const { return m_config; }
    Cache makeCache() const;

    // Runs `tokens` after those of `cache`, `stepSize` at a time, adds them to
    // the cache and returns the logits that follow the last one. Throws
    // RuntimeError (promptTooLong) past the model's positions.
    std::vector<float> forward(std::span<const int> tokens, Cache &cache, int stepSize = 512) const;

    // The bytes of weights one decoded token reads: every layer, the output
    // head and one embedding row.
    qint64 weightBytesPerToken() const { return m_bytesPerToken; }

    // Every layer's weights in the order a token reads them (query, key,
    // value, output, gate, up, down), then the output head: for benchmarks
    // that time each product on its own.
    std::vector<const CpuKernels::Linear *> weightsInReadingOrder() const;

private:
    using Linear = CpuKernels::Linear;
    struct Layer {
        std::vector<float> inputNorm;
        std::vector<float> postAttentionNorm;
        std::vector<float> queryNorm;
        std::vector<float> keyNorm;
        Linear query;
        Linear key;
        Linear value;
        Linear output;
        Linear gate;
        Linear up;
        Linear down;
    };

    CpuModel() = default;
    void step(std::span<const int> tokens, Cache &cache, float *logits) const;

    QString m_directory;
    std::vector<std::shared_ptr<const SafetensorsFile>> m_files;
    // The layers' and head's weights, copied out of the files.
    std::shared_ptr<std::byte> m_weights;
    TransformerConfig m_config;
    Linear m_embedding;
    Linear m_head;
    std::vector<float> m_finalNorm;
    std::vector<Layer> m_layers;
    std::vector<double> m_inverseFrequencies;
    qint64 m_bytesPerToken = 0;
};

} // namespace pellox
