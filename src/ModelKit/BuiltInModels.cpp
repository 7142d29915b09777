#include "ModelKit/BuiltInModels.h"

namespace pellox::ModelCatalog {

using namespace Qt::StringLiterals;

namespace {

// One cloud row, its fields in the tables' column order; every cloud entry
// runs remotely and calls tools.
ModelInfo row(Backend backend, QString id, QString label, QString company, ModelTier tier,
              QSet<ModelStrength> strengths, qint64 contextWindow, qint64 maxOutputTokens,
              QSet<Modality> inputModalities, PriceTier priceTier, double input, double output, double cached,
              QString capabilityHint)
{
    return ModelInfo(std::move(id), std::move(label), std::move(company), backend, false,
                     std::move(inputModalities), true, contextWindow, maxOutputTokens, tier, std::move(strengths),
                     priceTier, input, output, cached, std::move(capabilityHint));
}

} // namespace

const QList<ModelInfo> &cloud()
{
    static const QList<ModelInfo> table{
        row(Backend::openRouter, u"z-ai/glm-4.7-flash"_s, u"GLM 4.7 Flash · cloud"_s, u"Zhipu AI"_s, ModelTier::basic, {ModelStrength::speed}, 202752, 16384, {Modality::text},
            PriceTier::cheap, 0.06, 0.4, 0.01, u"Fast, cheap chat & simple tasks"_s),
        row(Backend::openRouter, u"deepseek/deepseek-v4-flash"_s, u"DeepSeek V4 Flash · cloud"_s, u"DeepSeek"_s, ModelTier::standard, {ModelStrength::coding, ModelStrength::agentic, ModelStrength::speed}, 1048576, 65536, {Modality::text},
            PriceTier::cheap, 0.14, 0.28, 0.003, u"Fast, affordable everyday agentic work"_s),
        row(Backend::openRouter, u"qwen/qwen3.7-plus"_s, u"Qwen3.7 Plus · cloud · vision"_s, u"Qwen (Alibaba)"_s, ModelTier::advanced, {ModelStrength::agentic}, 1000000, 65536, {Modality::text, Modality::image},
            PriceTier::moderate, 0.32, 1.28, 0.064, u"Strong general model with vision + tool use"_s),
        row(Backend::openRouter, u"deepseek/deepseek-v4-pro"_s, u"DeepSeek V4 Pro · cloud"_s, u"DeepSeek"_s, ModelTier::advanced, {ModelStrength::planning, ModelStrength::coding}, 1048576, 384000, {Modality::text},
            PriceTier::cheap, 0.435, 0.87, 0.004, u"Deep reasoning, large refactors, debugging"_s),
        row(Backend::openRouter, u"z-ai/glm-5.2"_s, u"GLM 5.2 · cloud"_s, u"Zhipu AI"_s, ModelTier::frontier, {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic}, 1048576, 65536, {Modality::text},
            PriceTier::moderate, 0.56, 1.76, 0.104, u"Frontier reasoning & coding"_s),
    };
    return table;
}

const QList<ModelInfo> &openai()
{
    static const QList<ModelInfo> table{
        row(Backend::openai, u"gpt-5.4-nano"_s, u"GPT-5.4 nano · cloud · vision"_s, u"OpenAI"_s, ModelTier::basic, {ModelStrength::speed}, 400000, 65536, {Modality::text, Modality::image},
            PriceTier::cheap, 0.2, 1.25, 0.02, u"Fastest, cheapest multimodal chat"_s),
        row(Backend::openai, u"gpt-5.4-mini"_s, u"GPT-5.4 mini · cloud · vision"_s, u"OpenAI"_s, ModelTier::standard, {ModelStrength::agentic, ModelStrength::speed}, 400000, 65536, {Modality::text, Modality::image},
            PriceTier::moderate, 0.75, 4.5, 0.075, u"Everyday agentic work, vision"_s),
        row(Backend::openai, u"gpt-5.4"_s, u"GPT-5.4 · cloud · vision"_s, u"OpenAI"_s, ModelTier::advanced, {ModelStrength::coding, ModelStrength::agentic}, 1000000, 128000, {Modality::text, Modality::image},
            PriceTier::expensive, 2.5, 15, 0.25, u"Strong reasoning + vision, 1M context"_s),
        row(Backend::openai, u"gpt-5.5"_s, u"GPT-5.5 · cloud · vision"_s, u"OpenAI"_s, ModelTier::frontier, {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic}, 1000000, 128000, {Modality::text, Modality::image},
            PriceTier::premium, 5, 30, 0.5, u"Frontier reasoning & coding"_s),
    };
    return table;
}

const QList<ModelInfo> &anthropic()
{
    static const QList<ModelInfo> table{
        row(Backend::anthropic, u"claude-haiku-4-5"_s, u"Claude Haiku 4.5 · cloud · vision"_s, u"Anthropic"_s, ModelTier::standard, {ModelStrength::agentic, ModelStrength::speed}, 200000, 64000, {Modality::text, Modality::image},
            PriceTier::cheap, 1, 5, 0.1, u"Fast, cheap, vision + tools"_s),
        row(Backend::anthropic, u"claude-sonnet-4-6"_s, u"Claude Sonnet 4.6 · cloud · vision"_s, u"Anthropic"_s, ModelTier::advanced, {ModelStrength::coding, ModelStrength::agentic}, 1000000, 64000, {Modality::text, Modality::image},
            PriceTier::moderate, 3, 15, 0.3, u"Balanced speed + intelligence, 1M context"_s),
        row(Backend::anthropic, u"claude-opus-4-8"_s, u"Claude Opus 4.8 · cloud · vision"_s, u"Anthropic"_s, ModelTier::frontier, {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic}, 1000000, 128000, {Modality::text, Modality::image},
            PriceTier::premium, 5, 25, 0.5, u"Frontier agentic + reasoning"_s),
    };
    return table;
}

const QList<ModelInfo> &gemini()
{
    static const QList<ModelInfo> table{
        row(Backend::gemini, u"gemini-3.5-flash"_s, u"Gemini 3.5 Flash · cloud · vision"_s, u"Google"_s, ModelTier::standard, {ModelStrength::agentic, ModelStrength::speed}, 1048576, 65536, {Modality::text, Modality::image},
            PriceTier::moderate, 0.3, 2.5, 0.075, u"Fast, capable everyday agentic work + vision, 1M context"_s),
        row(Backend::gemini, u"gemini-3.1-pro"_s, u"Gemini 3.1 Pro · cloud · vision"_s, u"Google"_s, ModelTier::frontier, {ModelStrength::planning}, 1048576, 65536, {Modality::text, Modality::image},
            PriceTier::expensive, 1.25, 10, 0.31, u"Heaviest reasoning + vision, 1M context"_s),
    };
    return table;
}

const QList<ModelInfo> &gateway()
{
    static const QList<ModelInfo> table{
        row(Backend::gateway, u"zai/glm-4.7-flash"_s, u"GLM 4.7 Flash · gateway"_s, u"Zhipu AI"_s, ModelTier::basic, {ModelStrength::speed}, 200000, 16384, {Modality::text},
            PriceTier::cheap, 0.07, 0.4, 0, u"Fast, cheap chat & simple tasks"_s),
        row(Backend::gateway, u"deepseek/deepseek-v4-flash"_s, u"DeepSeek V4 Flash · gateway"_s, u"DeepSeek"_s, ModelTier::standard, {ModelStrength::coding, ModelStrength::agentic, ModelStrength::speed}, 1000000, 65536, {Modality::text},
            PriceTier::cheap, 0.14, 0.28, 0.0028, u"Fast, affordable everyday agentic work"_s),
        row(Backend::gateway, u"alibaba/qwen3.7-plus"_s, u"Qwen3.7 Plus · gateway · vision"_s, u"Qwen (Alibaba)"_s, ModelTier::advanced, {ModelStrength::agentic}, 1000000, 64000, {Modality::text, Modality::image},
            PriceTier::moderate, 0.4, 1.6, 0.08, u"Strong general model with vision + tool use"_s),
        row(Backend::gateway, u"deepseek/deepseek-v4-pro"_s, u"DeepSeek V4 Pro · gateway"_s, u"DeepSeek"_s, ModelTier::advanced, {ModelStrength::planning, ModelStrength::coding}, 1000000, 384000, {Modality::text},
            PriceTier::cheap, 0.435, 0.87, 0.0036, u"Deep reasoning, large refactors, debugging"_s),
        row(Backend::gateway, u"zai/glm-5.2"_s, u"GLM 5.2 · gateway"_s, u"Zhipu AI"_s, ModelTier::frontier, {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic}, 1040000, 128000, {Modality::text},
            PriceTier::moderate, 1.4, 4.4, 0.26, u"Frontier reasoning & coding"_s),
        row(Backend::gateway, u"anthropic/claude-sonnet-4.6"_s, u"Claude Sonnet 4.6 · gateway · vision"_s, u"Anthropic"_s, ModelTier::advanced, {ModelStrength::coding, ModelStrength::agentic}, 1000000, 128000, {Modality::text, Modality::image},
            PriceTier::moderate, 3, 15, 0.3, u"Balanced speed + intelligence, 1M context"_s),
        row(Backend::gateway, u"anthropic/claude-opus-4.8"_s, u"Claude Opus 4.8 · gateway · vision"_s, u"Anthropic"_s, ModelTier::frontier, {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic}, 1000000, 128000, {Modality::text, Modality::image},
            PriceTier::premium, 5, 25, 0.5, u"Frontier agentic + reasoning"_s),
    };
    return table;
}

const ModelInfo &local()
{
    static const ModelInfo entry(u"local"_s, u"Qwen3-4B · on-device"_s, u"Qwen (Alibaba)"_s, Backend::openRouter,
                                 true, {Modality::text}, true, 32768, 4096, ModelTier::minimal,
                                 {ModelStrength::speed}, PriceTier::free, 0, 0, 0,
                                 u"Private, on-device, no internet needed"_s);
    return entry;
}

const QList<ModelInfo> &all()
{
    static const QList<ModelInfo> entries = [] {
        QList<ModelInfo> list;
        list << cloud() << openai() << anthropic() << gemini() << gateway();
        list.append(local());
        return list;
    }();
    return entries;
}

} // namespace pellox::ModelCatalog
