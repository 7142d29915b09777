#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The shape of the one model family the CPU engine runs (model_type "qwen3"),
// read from a model folder's config.json.
struct TransformerConfig {
    // MLX's affine quantisation of the linear layers and the embedding.
    struct Quantization {
        int groupSize = 64;
        int bits = 4;
    };

    int hiddenSize = 0;
    int layerCount = 0;
    int headCount = 0;
    int kvHeadCount = 0;
    int headDim = 0;
    int intermediateSize = 0;
    int vocabSize = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 1000000.0;
    int maxPositionEmbeddings = 32768;
    // The embedding doubles as output head unless this is false (then lm_head).
    bool tieWordEmbeddings = true;
    QList<int> eosTokenIds{};
    std::optional<Quantization> quantization{};

    // Throws DecodeError naming the member for a missing or mistyped one, a
    // model type other than "qwen3", or widths that do not fit together.
    static TransformerConfig fromJson(const QJsonObject &json);
};

} // namespace pellox
