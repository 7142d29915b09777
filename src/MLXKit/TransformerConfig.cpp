/*
 * Reads a model's config.json object into a TransformerConfig and checks that the engine can run
 * it. Required sizes come first, then optional values that fall back to other fields or to the
 * struct's defaults, and last the checks that relate fields to each other. Problems are reported
 * through RecordFields with the key concerned.
 */
#include "MLXKit/TransformerConfig.h"

#include "Support/RecordFields.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *record = "config.json";

// Accepts 1 to 1073741824 (2^30), so the conversion to int loses nothing.
int positive(const QJsonObject &json, const char *key)
{
    const qint64 value = RecordFields::requiredInteger(json, key, record);
    if (value <= 0 || value > (1 << 30))
        RecordFields::invalid(record, key, u"a positive integer"_s);
    return int(value);
}

} // namespace

TransformerConfig TransformerConfig::fromJson(const QJsonObject &json)
{
    const QString type = RecordFields::requiredString(json, "model_type", record);
    if (type != u"qwen3")
        RecordFields::invalid(record, "model_type", u"\"qwen3\" (the one family this engine runs), not \"%1\""_s.arg(type));

    TransformerConfig config{
        .hiddenSize = positive(json, "hidden_size"),
        .layerCount = positive(json, "num_hidden_layers"),
        .headCount = positive(json, "num_attention_heads"),
        .intermediateSize = positive(json, "intermediate_size"),
        .vocabSize = positive(json, "vocab_size"),
    };
    // Without a key/value head count, each attention head has its own.
    config.kvHeadCount = json.contains(u"num_key_value_heads"_s) ? positive(json, "num_key_value_heads") : config.headCount;
    // The fallback divides the hidden size among the heads: 1024 over 16 heads gives 64.
    // positive() has already ruled out a zero divisor.
    config.headDim = json.contains(u"head_dim"_s) ? positive(json, "head_dim") : config.hiddenSize / config.headCount;
    config.rmsNormEps = RecordFields::optionalDouble(json, "rms_norm_eps", record).value_or(config.rmsNormEps);
    config.ropeTheta = RecordFields::optionalDouble(json, "rope_theta", record).value_or(config.ropeTheta);
    if (json.contains(u"max_position_embeddings"_s))
        config.maxPositionEmbeddings = positive(json, "max_position_embeddings");
    // An absent key counts as tied.
    config.tieWordEmbeddings = RecordFields::optionalBool(json, "tie_word_embeddings", record).value_or(true);

    // One id or a list of them.
    const QJsonValue eos = json.value(u"eos_token_id"_s);
    // An absent or null value adds no ids.
    if (eos.isDouble()) {
        config.eosTokenIds.append(eos.toInt());
    } else if (eos.isArray()) {
        for (const QJsonValue &id : eos.toArray()) {
            if (!id.isDouble())
                RecordFields::invalid(record, "eos_token_id", u"an integer or a list of integers"_s);
            config.eosTokenIds.append(id.toInt());
        }
    } else if (!eos.isUndefined() && !eos.isNull()) {
        RecordFields::invalid(record, "eos_token_id", u"an integer or a list of integers"_s);
    }

    const QJsonValue rope = json.value(u"rope_scaling"_s);
    if (!rope.isUndefined() && !rope.isNull())
        RecordFields::invalid(record, "rope_scaling", u"absent: scaled rotary embeddings are not supported"_s);

    // A value that is not an object is passed over, and the model counts as unquantized.
    if (const auto quantization = json.value(u"quantization"_s); quantization.isObject()) {
        const QJsonObject q = quantization.toObject();
        Quantization read{.groupSize = positive(q, "group_size"), .bits = positive(q, "bits")};
        if (read.bits != 4)
            RecordFields::invalid(record, "quantization", u"4-bit, not %1-bit"_s.arg(read.bits));
        // A group size of 64 passes; 36 leaves a remainder of 4 and is refused.
        if (read.groupSize % 8 != 0)
            RecordFields::invalid(record, "quantization", u"in groups of a multiple of 8"_s);
        config.quantization = read;
    }

    // These checks come after the fallbacks so that they cover derived values too. 16 heads can
    // share 8 key/value heads in pairs, but not 6.
    if (config.headCount % config.kvHeadCount != 0)
        RecordFields::invalid(record, "num_key_value_heads", u"a divisor of num_attention_heads"_s);
    if (config.headDim % 2 != 0)
        RecordFields::invalid(record, "head_dim", u"even"_s);
    return config;
}

} // namespace pellox
