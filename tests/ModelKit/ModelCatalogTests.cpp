/*
 * Pins the built-in model tables and the rules that pick a model from them: lookups by id, token
 * limits, costs, the automatic choice, the step to a stronger model and the switch to one that
 * reads images. Case tables drive the larger tests, and many expected ids depend on the order of
 * the rows, since ties go to the earlier one. bestModel, strongerThan and resolve also have
 * overloads without a back-end, which must answer as they do for openRouter.
 */
#include "ModelKit/CatalogTestPrinters.h"
#include "ModelKit/ModelCatalog.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the rows, so comparing two id lists also checks the order of a table, on
// which the tie rules of the automatic choice rest.
QStringList ids(const QList<ModelInfo> &models)
{
    QStringList list;
    for (const ModelInfo &model : models)
        list.append(model.id);
    return list;
}

const QSet<Modality> textOnly{Modality::text};
const QSet<Modality> textAndImage{Modality::text, Modality::image};

// ---- The built-in tables ------------------------------------------------

TEST(BuiltInModels, EachBackendTableInItsOrder)
{
    // The checks after the loop refer to entries 0 and 4 by position, so openRouter must stay
    // first and gateway fifth.
    const struct {
        Backend backend;
        QStringList ids;
    } cases[] = {
        {Backend::openRouter,
         {u"z-ai/glm-4.7-flash"_s, u"deepseek/deepseek-v4-flash"_s, u"qwen/qwen3.7-plus"_s,
          u"deepseek/deepseek-v4-pro"_s, u"z-ai/glm-5.2"_s}},
        {Backend::openai, {u"gpt-5.4-nano"_s, u"gpt-5.4-mini"_s, u"gpt-5.4"_s, u"gpt-5.5"_s}},
        {Backend::anthropic, {u"claude-haiku-4-5"_s, u"claude-sonnet-4-6"_s, u"claude-opus-4-8"_s}},
        {Backend::gemini, {u"gemini-3.5-flash"_s, u"gemini-3.1-pro"_s}},
        {Backend::gateway,
         {u"zai/glm-4.7-flash"_s, u"deepseek/deepseek-v4-flash"_s, u"alibaba/qwen3.7-plus"_s,
          u"deepseek/deepseek-v4-pro"_s, u"zai/glm-5.2"_s, u"anthropic/claude-sonnet-4.6"_s,
          u"anthropic/claude-opus-4.8"_s}},
    };
    for (const auto &c : cases) {
        const QList<ModelInfo> &table = ModelCatalog::cloudModels(c.backend);
        EXPECT_EQ(ids(table), c.ids) << toString(c.backend).toStdString();
        for (const ModelInfo &model : table) {
            // Each row has to name the back-end of the table it stands in, since the same id may
            // occur in two tables and the back-end is then what tells the rows apart.
            EXPECT_EQ(model.backend, c.backend) << model.id.toStdString();
            EXPECT_FALSE(model.isLocal) << model.id.toStdString();
            EXPECT_TRUE(model.supportsTools) << model.id.toStdString();
        }
        // models() is the cloud table with the on-device entry added at the end. The table is a
        // const reference, so it is copied before the entry is appended.
        EXPECT_EQ(ModelCatalog::models(c.backend), QList<ModelInfo>(table) << ModelCatalog::local());
    }
    EXPECT_EQ(ids(ModelCatalog::cloud()), cases[0].ids);
    EXPECT_EQ(ids(ModelCatalog::gateway()), cases[4].ids);
}

TEST(BuiltInModels, AllConcatenatesTheTablesWithTheLocalEntryLast)
{
    const QList<ModelInfo> &all = ModelCatalog::all();
    QList<ModelInfo> expected;
    // The order matters: a lookup by id takes the first matching row, so having the openRouter
    // table before the gateway table is what makes deepseek/deepseek-v4-flash resolve to its
    // openRouter row.
    expected << ModelCatalog::cloud() << ModelCatalog::openai() << ModelCatalog::anthropic()
             << ModelCatalog::gemini() << ModelCatalog::gateway() << ModelCatalog::local();
    EXPECT_EQ(all, expected);
    // 5 openRouter, 4 openai, 3 anthropic, 2 gemini and 7 gateway rows plus the on-device entry
    // make 22; adding a model means changing this number too.
    EXPECT_EQ(all.size(), 22);
    EXPECT_EQ(all.first().id, u"z-ai/glm-4.7-flash"_s);
    EXPECT_EQ(all.last().id, u"local"_s);
}

TEST(BuiltInModels, LocalEntry)
{
    // The on-device entry carries openRouter as its back-end although it is local, so code must
    // look at isLocal, not at the back-end, to tell it from a cloud model. All three prices are 0,
    // which is why a million tokens each way still cost nothing below.
    const ModelInfo expected(u"local"_s, u"Qwen3-4B · on-device"_s, u"Qwen (Alibaba)"_s, Backend::openRouter, true,
                             {Modality::text}, true, 32768, 4096, ModelTier::minimal, {ModelStrength::speed},
                             PriceTier::free, 0, 0, 0, u"Private, on-device, no internet needed"_s);
    EXPECT_EQ(ModelCatalog::local(), expected);
    EXPECT_EQ(ModelCatalog::local().contextLabel(), u"32K"_s);
    EXPECT_EQ(ModelCatalog::local().estimatedCostUSD(1000000, 1000000, 0), 0);
}

// Whole rows where the same model differs between back-ends, and rows with
// the quirks that model choice and cost depend on.
TEST(BuiltInModels, RowsCopiedExactly)
{
    // Returns a copy of the row. A missing id is recorded as a failure, and the on-device entry is
    // returned in its place so that the remaining cases still run; the comparison of that case
    // then fails as well.
    const auto find = [](const QList<ModelInfo> &table, const QString &id) {
        for (const ModelInfo &model : table) {
            if (model.id == id)
                return model;
        }
        ADD_FAILURE() << "missing " << id.toStdString();
        return ModelCatalog::local();
    };
    // The cloud and gateway rows of one model are close but not equal. For DeepSeek V4 Flash the
    // window is 1048576 against 1000000 tokens and the cached price 0.003 against 0.0028. For GLM
    // 4.7 Flash the input price is 0.06 against 0.07, and the gateway has a cached price of 0,
    // which the cost calculation takes as no discount and not as free.
    const struct {
        ModelInfo actual;
        ModelInfo expected;
    } cases[] = {
        {find(ModelCatalog::cloud(), u"deepseek/deepseek-v4-flash"_s),
         ModelInfo{
             .id = u"deepseek/deepseek-v4-flash"_s,
             .label = u"DeepSeek V4 Flash · cloud"_s,
             .company = u"DeepSeek"_s,
             .backend = Backend::openRouter,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 1048576,
             .maxOutputTokens = 65536,
             .tier = ModelTier::standard,
             .strengths = {ModelStrength::coding, ModelStrength::agentic, ModelStrength::speed},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.14,
             .outputPricePerMillion = 0.28,
             .cachedInputPricePerMillion = 0.003,
             .capabilityHint = u"Fast, affordable everyday agentic work"_s,
         }},
        {find(ModelCatalog::gateway(), u"deepseek/deepseek-v4-flash"_s),
         ModelInfo{
             .id = u"deepseek/deepseek-v4-flash"_s,
             .label = u"DeepSeek V4 Flash · gateway"_s,
             .company = u"DeepSeek"_s,
             .backend = Backend::gateway,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 1000000,
             .maxOutputTokens = 65536,
             .tier = ModelTier::standard,
             .strengths = {ModelStrength::coding, ModelStrength::agentic, ModelStrength::speed},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.14,
             .outputPricePerMillion = 0.28,
             .cachedInputPricePerMillion = 0.0028,
             .capabilityHint = u"Fast, affordable everyday agentic work"_s,
         }},
        {find(ModelCatalog::cloud(), u"deepseek/deepseek-v4-pro"_s),
         ModelInfo{
             .id = u"deepseek/deepseek-v4-pro"_s,
             .label = u"DeepSeek V4 Pro · cloud"_s,
             .company = u"DeepSeek"_s,
             .backend = Backend::openRouter,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 1048576,
             .maxOutputTokens = 384000,
             .tier = ModelTier::advanced,
             .strengths = {ModelStrength::planning, ModelStrength::coding},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.435,
             .outputPricePerMillion = 0.87,
             .cachedInputPricePerMillion = 0.004,
             .capabilityHint = u"Deep reasoning, large refactors, debugging"_s,
         }},
        {find(ModelCatalog::gateway(), u"deepseek/deepseek-v4-pro"_s),
         ModelInfo{
             .id = u"deepseek/deepseek-v4-pro"_s,
             .label = u"DeepSeek V4 Pro · gateway"_s,
             .company = u"DeepSeek"_s,
             .backend = Backend::gateway,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 1000000,
             .maxOutputTokens = 384000,
             .tier = ModelTier::advanced,
             .strengths = {ModelStrength::planning, ModelStrength::coding},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.435,
             .outputPricePerMillion = 0.87,
             .cachedInputPricePerMillion = 0.0036,
             .capabilityHint = u"Deep reasoning, large refactors, debugging"_s,
         }},
        {find(ModelCatalog::cloud(), u"z-ai/glm-4.7-flash"_s),
         ModelInfo{
             .id = u"z-ai/glm-4.7-flash"_s,
             .label = u"GLM 4.7 Flash · cloud"_s,
             .company = u"Zhipu AI"_s,
             .backend = Backend::openRouter,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 202752,
             .maxOutputTokens = 16384,
             .tier = ModelTier::basic,
             .strengths = {ModelStrength::speed},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.06,
             .outputPricePerMillion = 0.4,
             .cachedInputPricePerMillion = 0.01,
             .capabilityHint = u"Fast, cheap chat & simple tasks"_s,
         }},
        {find(ModelCatalog::gateway(), u"zai/glm-4.7-flash"_s),
         ModelInfo{
             .id = u"zai/glm-4.7-flash"_s,
             .label = u"GLM 4.7 Flash · gateway"_s,
             .company = u"Zhipu AI"_s,
             .backend = Backend::gateway,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 200000,
             .maxOutputTokens = 16384,
             .tier = ModelTier::basic,
             .strengths = {ModelStrength::speed},
             .priceTier = PriceTier::cheap,
             .inputPricePerMillion = 0.07,
             .outputPricePerMillion = 0.4,
             .cachedInputPricePerMillion = 0,
             .capabilityHint = u"Fast, cheap chat & simple tasks"_s,
         }},
        {find(ModelCatalog::gateway(), u"zai/glm-5.2"_s),
         ModelInfo{
             .id = u"zai/glm-5.2"_s,
             .label = u"GLM 5.2 · gateway"_s,
             .company = u"Zhipu AI"_s,
             .backend = Backend::gateway,
             .isLocal = false,
             .inputModalities = {Modality::text},
             .supportsTools = true,
             .contextWindow = 1040000,
             .maxOutputTokens = 128000,
             .tier = ModelTier::frontier,
             .strengths = {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic},
             .priceTier = PriceTier::moderate,
             .inputPricePerMillion = 1.4,
             .outputPricePerMillion = 4.4,
             .cachedInputPricePerMillion = 0.26,
             .capabilityHint = u"Frontier reasoning & coding"_s,
         }},
        {find(ModelCatalog::gemini(), u"gemini-3.5-flash"_s),
         ModelInfo{
             .id = u"gemini-3.5-flash"_s,
             .label = u"Gemini 3.5 Flash · cloud · vision"_s,
             .company = u"Google"_s,
             .backend = Backend::gemini,
             .isLocal = false,
             .inputModalities = {Modality::text, Modality::image},
             .supportsTools = true,
             .contextWindow = 1048576,
             .maxOutputTokens = 65536,
             .tier = ModelTier::standard,
             .strengths = {ModelStrength::agentic, ModelStrength::speed},
             .priceTier = PriceTier::moderate,
             .inputPricePerMillion = 0.3,
             .outputPricePerMillion = 2.5,
             .cachedInputPricePerMillion = 0.075,
             .capabilityHint = u"Fast, capable everyday agentic work + vision, 1M context"_s,
         }},
        {find(ModelCatalog::anthropic(), u"claude-opus-4-8"_s),
         ModelInfo{
             .id = u"claude-opus-4-8"_s,
             .label = u"Claude Opus 4.8 · cloud · vision"_s,
             .company = u"Anthropic"_s,
             .backend = Backend::anthropic,
             .isLocal = false,
             .inputModalities = {Modality::text, Modality::image},
             .supportsTools = true,
             .contextWindow = 1000000,
             .maxOutputTokens = 128000,
             .tier = ModelTier::frontier,
             .strengths = {ModelStrength::planning, ModelStrength::coding, ModelStrength::agentic},
             .priceTier = PriceTier::premium,
             .inputPricePerMillion = 5,
             .outputPricePerMillion = 25,
             .cachedInputPricePerMillion = 0.5,
             .capabilityHint = u"Frontier agentic + reasoning"_s,
         }},
    };
    // The label goes into the message because it names the table as well as the model, which a
    // shared id alone does not.
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.expected.label.toStdString();
}

TEST(BuiltInModels, WhichRowsReadImages)
{
    // Complete over all the tables: a row missing here must not read images, so a new vision model
    // has to be added to this list.
    const QStringList readers{u"qwen/qwen3.7-plus"_s,         u"gpt-5.4-nano"_s,          u"gpt-5.4-mini"_s,
                              u"gpt-5.4"_s,                   u"gpt-5.5"_s,               u"claude-haiku-4-5"_s,
                              u"claude-sonnet-4-6"_s,         u"claude-opus-4-8"_s,       u"gemini-3.5-flash"_s,
                              u"gemini-3.1-pro"_s,            u"alibaba/qwen3.7-plus"_s,  u"anthropic/claude-sonnet-4.6"_s,
                              u"anthropic/claude-opus-4.8"_s};
    for (const ModelInfo &model : ModelCatalog::all()) {
        EXPECT_EQ(model.supportsImage(), readers.contains(model.id)) << model.id.toStdString();
        // Labels name vision exactly for the models that read images.
        EXPECT_EQ(model.label.endsWith(u" · vision"_s), model.supportsImage()) << model.id.toStdString();
    }
    // Just the openRouter reader comes back here; the other twelve models of the list above don't
    // appear.
    EXPECT_EQ(ids(ModelCatalog::visionModels()), QStringList{u"qwen/qwen3.7-plus"_s});
}

// ---- Lookups by id ------------------------------------------------------

TEST(ModelCatalog, LookupsSeeTheFirstRowOfAnId)
{
    // Ids match whole and by case, so GPT-5.5 is not found. auto and the mlx-community id have no
    // row either, though the limits below still know the latter. An id that stands in two tables
    // gives its openRouter row, and a gateway row is reached when its id occurs in no earlier
    // table, as with alibaba/qwen3.7-plus.
    const struct {
        QString id;
        std::optional<Backend> backend; // none: not in the index
        std::optional<QString> label;
    } cases[] = {
        {u"deepseek/deepseek-v4-flash"_s, Backend::openRouter, u"DeepSeek V4 Flash · cloud"_s},
        {u"deepseek/deepseek-v4-pro"_s, Backend::openRouter, u"DeepSeek V4 Pro · cloud"_s},
        {u"alibaba/qwen3.7-plus"_s, Backend::gateway, u"Qwen3.7 Plus · gateway · vision"_s},
        {u"gpt-5.5"_s, Backend::openai, u"GPT-5.5 · cloud · vision"_s},
        {u"local"_s, Backend::openRouter, u"Qwen3-4B · on-device"_s},
        {u"no-such/model"_s, std::nullopt, std::nullopt},
        {u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s, std::nullopt, std::nullopt},
        {u"GPT-5.5"_s, std::nullopt, std::nullopt},
        {u""_s, std::nullopt, std::nullopt},
        {u"auto"_s, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<ModelInfo> info = ModelCatalog::info(c.id);
        // Stops the test on a mismatch: with a row found for an id expected to be unknown, the
        // lines below would read empty optionals.
        ASSERT_EQ(info.has_value(), c.backend.has_value()) << c.id.toStdString();
        if (info) {
            EXPECT_EQ(info->id, c.id);
            EXPECT_EQ(info->backend, *c.backend) << c.id.toStdString();
            EXPECT_EQ(info->label, *c.label);
        }
    }
}

TEST(ModelCatalog, ContextWindowAndRequestLimits)
{
    // Unknown ids get a window of 128000 and 16384 output tokens, whereas mlx and the
    // mlx-community id get the figures of the on-device entry without having a row.
    const struct {
        QString id;
        qint64 contextWindow;
        qint64 maxOutputTokens;
        // The smaller of the model's own limit and 32768: 384000 becomes 32768, 16384 stays as it
        // is.
        qint64 defaultRequestMaxTokens;
    } cases[] = {
        {u"no-such/model"_s, 128000, 16384, 16384},
        {u""_s, 128000, 16384, 16384},
        {u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s, 32768, 4096, 4096},
        {u"mlx"_s, 32768, 4096, 4096},
        {u"MLX-community/model"_s, 128000, 16384, 16384}, // the prefix test is case-sensitive
        {u"local"_s, 32768, 4096, 4096},
        {u"deepseek/deepseek-v4-flash"_s, 1048576, 65536, 32768}, // the openRouter row, not the gateway's
        {u"deepseek/deepseek-v4-pro"_s, 1048576, 384000, 32768},
        {u"z-ai/glm-4.7-flash"_s, 202752, 16384, 16384},
        {u"zai/glm-4.7-flash"_s, 200000, 16384, 16384},
        {u"zai/glm-5.2"_s, 1040000, 128000, 32768},
        {u"claude-haiku-4-5"_s, 200000, 64000, 32768},
        {u"gpt-5.4-nano"_s, 400000, 65536, 32768},
        {u"gpt-5.4"_s, 1000000, 128000, 32768},
        {u"gemini-3.1-pro"_s, 1048576, 65536, 32768},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelCatalog::contextWindow(c.id), c.contextWindow) << c.id.toStdString();
        EXPECT_EQ(ModelCatalog::maxOutputTokens(c.id), c.maxOutputTokens) << c.id.toStdString();
        EXPECT_EQ(ModelCatalog::defaultRequestMaxTokens(c.id), c.defaultRequestMaxTokens) << c.id.toStdString();
    }
}

TEST(ModelCatalog, ImageSupportAndCostByID)
{
    // For deepseek-v4-flash, 500000 uncached tokens at 0.14 per million give 0.07, 500000 cached
    // at 0.003 give 0.0015 and 100000 output tokens at 0.28 give 0.028, together 0.0995. GLM 4.7
    // Flash on the gateway has no cached rate, so all 1000000 prompt tokens are charged at 0.07
    // per million although 400000 are cached. The Sonnet case gives more cached tokens than prompt
    // tokens, 250000 against 200000. Ids without a row cost 0.
    const struct {
        QString id;
        bool supportsImage;
        // Cached tokens are part of the prompt count, not an addition to it.
        qint64 prompt, completion, cached;
        double cost;
    } cases[] = {
        {u"qwen/qwen3.7-plus"_s, true, 1000000, 1000000, 0, 1.6},
        {u"deepseek/deepseek-v4-flash"_s, false, 1000000, 100000, 500000, 0.0995}, // the openRouter prices
        {u"zai/glm-4.7-flash"_s, false, 1000000, 0, 400000, 0.07},                 // no cached rate
        {u"claude-sonnet-4-6"_s, true, 200000, 10000, 250000, 0.21},
        {u"gpt-5.4-nano"_s, true, 2000000, 0, 0, 0.4},
        {u"local"_s, false, 1000000, 1000000, 0, 0},
        {u"no-such/model"_s, false, 1000000, 1000000, 0, 0},
        {u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s, false, 1000000, 1000000, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelCatalog::supportsImage(c.id), c.supportsImage) << c.id.toStdString();
        // The costs are sums of rounded doubles, so the match is within a tiny tolerance and not
        // exact.
        EXPECT_NEAR(ModelCatalog::estimatedCostUSD(c.id, c.prompt, c.completion, c.cached), c.cost, 1e-12)
            << c.id.toStdString();
    }
}

// ---- Defaults -----------------------------------------------------------

TEST(ModelCatalog, BackendDefaultsStandInTheirTables)
{
    // The default models of openRouter and gateway read text only, so these two name a separate
    // vision model; for the other three one model serves both purposes.
    const struct {
        Backend backend;
        QString model;
        QString vision;
    } cases[] = {
        {Backend::openRouter, u"deepseek/deepseek-v4-flash"_s, u"qwen/qwen3.7-plus"_s},
        {Backend::openai, u"gpt-5.4-mini"_s, u"gpt-5.4-mini"_s},
        {Backend::anthropic, u"claude-sonnet-4-6"_s, u"claude-sonnet-4-6"_s},
        {Backend::gemini, u"gemini-3.5-flash"_s, u"gemini-3.5-flash"_s},
        {Backend::gateway, u"deepseek/deepseek-v4-flash"_s, u"alibaba/qwen3.7-plus"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelCatalog::defaultModel(c.backend), c.model);
        EXPECT_EQ(ModelCatalog::defaultVisionModel(c.backend), c.vision);
        // A default has to be a row of its own back-end's table, or a request would name a model
        // that the back-end's table doesn't list.
        const QStringList table = ids(ModelCatalog::cloudModels(c.backend));
        EXPECT_TRUE(table.contains(c.model)) << c.model.toStdString();
        EXPECT_TRUE(table.contains(c.vision)) << c.vision.toStdString();
        EXPECT_TRUE(ModelCatalog::supportsImage(c.vision)) << c.vision.toStdString();
    }
    EXPECT_EQ(ModelCatalog::autoID, u"auto"_s);
    EXPECT_EQ(ModelCatalog::defaultCloud, u"deepseek/deepseek-v4-flash"_s);
    EXPECT_EQ(ModelCatalog::defaultVision, u"qwen/qwen3.7-plus"_s);
    // The same figure that caps defaultRequestMaxTokens in the limits test above.
    EXPECT_EQ(ModelCatalog::defaultOutputReservation, 32768);
}

// ---- Automatic choice ---------------------------------------------------

struct BestModelCase {
    const char *name;
    Backend backend;
    // A floor for the tier. It can be missed when no candidate reaches it: the strongest one is
    // then taken.
    ModelTier minimumTier;
    // Inputs the model should read; if no row reads them, the first usable row is named instead.
    QSet<Modality> required;
    // Without a key the back-end's cloud rows are out of the running, and just the on-device entry
    // can remain.
    bool hasAPIKey;
    bool localAvailable;
    // The least window needed, met when equal: 200000 still allows claude-haiku-4-5, 200001 does
    // not. Zero or less sets no limit.
    qint64 minimumContextTokens;
    // Strengths to favour, scored by how many of them a row has. They rank rows and may lift the
    // choice by one tier, but don't rule a row out.
    QSet<ModelStrength> preferring;
    QString expected;
};

TEST(ModelCatalog, BestModel)
{
    using enum ModelTier;
    // using enum brings in the tiers alone, so the strengths used in the cases get short names
    // here.
    const ModelStrength planning = ModelStrength::planning, coding = ModelStrength::coding,
                        agentic = ModelStrength::agentic, speed = ModelStrength::speed;
    // How a preference moves the choice, with planning asked for from the standard tier of
    // openRouter: deepseek-v4-flash has coding, agentic and speed, so it scores 0; the next tier
    // up holds deepseek-v4-pro with planning, and that is chosen. From basic the same wish fails,
    // because the standard tier offers no planning and the search goes no further, so
    // z-ai/glm-4.7-flash stays. Among rows of one tier the highest score wins: for coding plus
    // agentic, claude-sonnet-4.6 overtakes the earlier deepseek-v4-pro, which has coding but not
    // agentic.
    const BestModelCase cases[] = {
        {"lowest tier meeting the minimum", Backend::openRouter, standard, textOnly, true, false, 0, {},
         u"deepseek/deepseek-v4-flash"_s},
        {"preference picks a sibling", Backend::openRouter, advanced, textOnly, true, false, 0, {planning},
         u"deepseek/deepseek-v4-pro"_s},
        {"preference lifts one tier", Backend::openRouter, standard, textOnly, true, false, 0, {planning},
         u"deepseek/deepseek-v4-pro"_s},
        {"preference lifts one tier on the gateway", Backend::gateway, standard, textOnly, true, false, 0,
         {planning}, u"deepseek/deepseek-v4-pro"_s},
        {"preference never reaches two tiers up", Backend::anthropic, standard, textOnly, true, false, 0,
         {planning}, u"claude-haiku-4-5"_s},
        {"preference unmet one tier up keeps the lowest", Backend::openRouter, basic, textOnly, true, false, 0,
         {planning}, u"z-ai/glm-4.7-flash"_s},
        {"preference met one tier up", Backend::openRouter, basic, textOnly, true, false, 0, {coding},
         u"deepseek/deepseek-v4-flash"_s},
        {"frontier group has no tier above", Backend::openRouter, frontier, textOnly, true, false, 0, {speed},
         u"z-ai/glm-5.2"_s},
        {"first of equal scores", Backend::gateway, advanced, textOnly, true, false, 0, {agentic},
         u"alibaba/qwen3.7-plus"_s},
        {"first of equal scores, later rows", Backend::gateway, advanced, textOnly, true, false, 0, {coding},
         u"deepseek/deepseek-v4-pro"_s},
        {"highest score beats earlier rows", Backend::gateway, advanced, textOnly, true, false, 0,
         {coding, agentic}, u"anthropic/claude-sonnet-4.6"_s},
        {"only vision candidate", Backend::openRouter, basic, textAndImage, true, false, 0, {},
         u"qwen/qwen3.7-plus"_s},
        {"no eligible: strongest candidate", Backend::openRouter, frontier, textAndImage, true, false, 0, {},
         u"qwen/qwen3.7-plus"_s},
        {"vision on gemini", Backend::gemini, minimal, textAndImage, true, false, 0, {}, u"gemini-3.5-flash"_s},
        {"tier gap skipped", Backend::gemini, advanced, textAndImage, true, false, 0, {}, u"gemini-3.1-pro"_s},
        {"context minimum", Backend::anthropic, basic, textOnly, true, false, 500000, {}, u"claude-sonnet-4-6"_s},
        {"context minimum met exactly", Backend::anthropic, basic, textOnly, true, false, 200000, {},
         u"claude-haiku-4-5"_s},
        {"context minimum one above", Backend::anthropic, basic, textOnly, true, false, 200001, {},
         u"claude-sonnet-4-6"_s},
        {"negative context minimum is none", Backend::anthropic, basic, textOnly, true, false, -5, {},
         u"claude-haiku-4-5"_s},
        {"nothing large enough: largest window, earlier row on a tie", Backend::anthropic, basic, textOnly, true,
         false, 2000000, {}, u"claude-sonnet-4-6"_s},
        {"nothing large enough: largest vision window", Backend::openRouter, basic, textAndImage, true, false,
         2000000, {}, u"qwen/qwen3.7-plus"_s},
        {"on-device entry is the lowest tier", Backend::openRouter, minimal, textOnly, true, true, 0, {},
         u"local"_s},
        {"on-device not available", Backend::openRouter, minimal, textOnly, true, false, 0, {},
         u"z-ai/glm-4.7-flash"_s},
        {"on-device too small for the context", Backend::openRouter, minimal, textOnly, true, true, 100000, {},
         u"z-ai/glm-4.7-flash"_s},
        {"no key: on-device below the minimum", Backend::openRouter, standard, textOnly, false, true, 0, {},
         u"local"_s},
        {"no key: on-device despite the context minimum", Backend::gateway, minimal, textOnly, false, true,
         100000, {}, u"local"_s},
        {"no key: on-device despite an image", Backend::openai, minimal, textAndImage, false, true, 0, {},
         u"local"_s},
        {"no video model: first usable", Backend::openRouter, basic, {Modality::video}, true, false, 0, {},
         u"z-ai/glm-4.7-flash"_s},
        {"no audio model: first usable", Backend::openai, basic, {Modality::audio}, true, false, 0, {},
         u"gpt-5.4-nano"_s},
        {"no inputs required", Backend::openai, standard, {}, true, false, 0, {}, u"gpt-5.4-mini"_s},
    };
    // The requirements give way in the last resort instead of leaving the caller without a model.
    // Without a key the on-device entry is used even if it is below the tier, too small or unable
    // to read an image, and if no window is large enough the largest one is taken.
    for (const BestModelCase &c : cases) {
        EXPECT_EQ(ModelCatalog::bestModel(c.backend, c.minimumTier, c.required, c.hasAPIKey, c.localAvailable,
                                          c.minimumContextTokens, c.preferring),
                  c.expected)
            << c.name;
        // The overload without a back-end must choose as if openRouter had been given.
        if (c.backend == Backend::openRouter) {
            EXPECT_EQ(ModelCatalog::bestModel(c.minimumTier, c.required, c.hasAPIKey, c.localAvailable,
                                              c.minimumContextTokens, c.preferring),
                      c.expected)
                << c.name << " (default back-end)";
        }
    }
}

// No key and no on-device model leave nothing to run, yet bestModel still returns the id local for
// each back-end and tier. The return value alone therefore doesn't prove that a model can be used.
TEST(ModelCatalog, BestModelWithoutAnyUsableModelNamesTheOnDeviceEntry)
{
    for (Backend backend : allBackends()) {
        for (ModelTier tier : allModelTiers()) {
            EXPECT_EQ(ModelCatalog::bestModel(backend, tier, textOnly, false, false, 0, {}), u"local"_s)
                << toString(backend).toStdString() << " " << label(tier).toStdString();
        }
    }
}

// ---- Escalation ---------------------------------------------------------

TEST(ModelCatalog, StrongerThanClimbsOneAvailableStep)
{
    using enum ModelTier;
    // The search goes up tier by tier from the given one, and tiers without a fitting row are
    // passed over: from basic with an image, the text-only deepseek-v4-flash is skipped and
    // qwen3.7-plus comes out. Within a tier the earlier row wins, so the gateway gives
    // alibaba/qwen3.7-plus for standard. Unlike in bestModel, requirements are kept strictly: no
    // key, no row that reads video or no higher tier gives an empty result, and the on-device
    // entry isn't offered as a substitute.
    const struct {
        Backend backend;
        ModelTier tier;
        QSet<Modality> required;
        bool hasAPIKey;
        std::optional<QString> expected;
    } cases[] = {
        {Backend::openRouter, minimal, textOnly, true, u"z-ai/glm-4.7-flash"_s},
        {Backend::openRouter, basic, textOnly, true, u"deepseek/deepseek-v4-flash"_s},
        {Backend::openRouter, standard, textOnly, true, u"qwen/qwen3.7-plus"_s},
        {Backend::openRouter, advanced, textOnly, true, u"z-ai/glm-5.2"_s},
        {Backend::openRouter, frontier, textOnly, true, std::nullopt},
        {Backend::openRouter, basic, textOnly, false, std::nullopt},
        {Backend::openRouter, minimal, textOnly, false, std::nullopt},
        {Backend::openRouter, basic, {Modality::image}, true, u"qwen/qwen3.7-plus"_s},
        {Backend::openRouter, advanced, textAndImage, true, std::nullopt},
        {Backend::openRouter, basic, {Modality::video}, true, std::nullopt},
        {Backend::gateway, standard, textOnly, true, u"alibaba/qwen3.7-plus"_s},
        {Backend::gateway, advanced, textAndImage, true, u"anthropic/claude-opus-4.8"_s},
        {Backend::gemini, standard, textOnly, true, u"gemini-3.1-pro"_s},
        {Backend::anthropic, minimal, textAndImage, true, u"claude-haiku-4-5"_s},
        {Backend::openai, advanced, textOnly, true, u"gpt-5.5"_s},
    };
    for (const auto &c : cases) {
        const std::optional<ModelInfo> next = ModelCatalog::strongerThan(c.backend, c.tier, c.required, c.hasAPIKey);
        // Reduced to an id so that an empty result and a wrong model show up in the same
        // comparison.
        const std::optional<QString> nextID = next ? std::optional(next->id) : std::nullopt;
        EXPECT_EQ(nextID, c.expected) << toString(c.backend).toStdString() << " from " << label(c.tier).toStdString();
        if (next) {
            // The same id can stand in two tables, so the back-end is checked on its own.
            EXPECT_EQ(next->backend, c.backend);
        }
        if (c.backend == Backend::openRouter) {
            const auto viaDefault = ModelCatalog::strongerThan(c.tier, c.required, c.hasAPIKey);
            // Compares the whole optional, so both calls must also agree on finding nothing.
            EXPECT_EQ(viaDefault, next) << "default back-end from " << label(c.tier).toStdString();
        }
    }
}

// ---- Vision routing -----------------------------------------------------

TEST(ModelCatalog, ResolveRoutesImagesToAVisionModel)
{
    // A switch needs three things: an image among the required inputs, a requested model that
    // can't read one, and a key. Video alone leaves even an unknown model in place. The
    // replacement is the default vision model of the back-end, for example gpt-5.4-mini for
    // openai, and a requested model that reads images is kept even if it belongs to another
    // back-end.
    const struct {
        const char *name;
        // An id outside the tables counts as text-only and appears in the message as it stands,
        // since there is no label for it.
        QString requested;
        QSet<Modality> required;
        bool hasAPIKey;
        // Picks the replacement and the name of the key in the warning. It does not affect how the
        // requested model is labelled: on the gateway, deepseek-v4-flash is still called DeepSeek
        // V4 Flash · cloud, from its first row.
        Backend backend;
        // The id, whether it was changed, and the message. A message with switched false is a
        // warning that the image will not be seen, so a caller can't rely on switched to learn
        // whether there is something to tell the user.
        ModelChoice expected;
    } cases[] = {
        {"switched", u"deepseek/deepseek-v4-flash"_s, textAndImage, true, Backend::openRouter,
         {u"qwen/qwen3.7-plus"_s, true,
          u"image attached → Qwen3.7 Plus · cloud · vision (DeepSeek V4 Flash · cloud is text-only)"_s}},
        {"no key", u"deepseek/deepseek-v4-flash"_s, textAndImage, false, Backend::openRouter,
         {u"deepseek/deepseek-v4-flash"_s, false,
          u"Image attached, but DeepSeek V4 Flash · cloud can't see images and no vision model is available "
          u"(add a OpenRouter key). It won't see the image."_s}},
        {"image alone", u"z-ai/glm-5.2"_s, {Modality::image}, true, Backend::openRouter,
         {u"qwen/qwen3.7-plus"_s, true,
          u"image attached → Qwen3.7 Plus · cloud · vision (GLM 5.2 · cloud is text-only)"_s}},
        {"unknown model is named by its id", u"my/own-model"_s, textAndImage, true, Backend::openRouter,
         {u"qwen/qwen3.7-plus"_s, true, u"image attached → Qwen3.7 Plus · cloud · vision (my/own-model is text-only)"_s}},
        {"unknown model without key", u"my/own-model"_s, textAndImage, false, Backend::gemini,
         {u"my/own-model"_s, false,
          u"Image attached, but my/own-model can't see images and no vision model is available "
          u"(add a Gemini key). It won't see the image."_s}},
        {"the display name comes from the first row of the id", u"deepseek/deepseek-v4-flash"_s, textAndImage,
         true, Backend::gateway,
         {u"alibaba/qwen3.7-plus"_s, true,
          u"image attached → Qwen3.7 Plus · gateway · vision (DeepSeek V4 Flash · cloud is text-only)"_s}},
        {"on-device model to openai", u"local"_s, textAndImage, true, Backend::openai,
         {u"gpt-5.4-mini"_s, true,
          u"image attached → GPT-5.4 mini · cloud · vision (Qwen3-4B · on-device is text-only)"_s}},
        {"gemini", u"z-ai/glm-4.7-flash"_s, textAndImage, true, Backend::gemini,
         {u"gemini-3.5-flash"_s, true,
          u"image attached → Gemini 3.5 Flash · cloud · vision (GLM 4.7 Flash · cloud is text-only)"_s}},
        {"anthropic without key", u"zai/glm-5.2"_s, textAndImage, false, Backend::anthropic,
         {u"zai/glm-5.2"_s, false,
          u"Image attached, but GLM 5.2 · gateway can't see images and no vision model is available "
          u"(add a Anthropic key). It won't see the image."_s}},
        {"gateway without key", u"local"_s, textAndImage, false, Backend::gateway,
         {u"local"_s, false,
          u"Image attached, but Qwen3-4B · on-device can't see images and no vision model is available "
          u"(add a Vercel AI Gateway key). It won't see the image."_s}},
        {"openai without key", u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s, textAndImage, false,
         Backend::openai,
         {u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s, false,
          u"Image attached, but mlx-community/Qwen3-4B-Instruct-2507-4bit can't see images and no vision model "
          u"is available (add a OpenAI key). It won't see the image."_s}},
        {"vision model kept", u"qwen/qwen3.7-plus"_s, textAndImage, true, Backend::openRouter,
         {u"qwen/qwen3.7-plus"_s, false, std::nullopt}},
        {"vision model kept without key", u"qwen/qwen3.7-plus"_s, textAndImage, false, Backend::openRouter,
         {u"qwen/qwen3.7-plus"_s, false, std::nullopt}},
        {"vision model of another back-end kept", u"gpt-5.4"_s, textAndImage, true, Backend::anthropic,
         {u"gpt-5.4"_s, false, std::nullopt}},
        {"no image", u"deepseek/deepseek-v4-flash"_s, textOnly, true, Backend::openRouter,
         {u"deepseek/deepseek-v4-flash"_s, false, std::nullopt}},
        {"no image, no key, unknown model", u"whatever"_s, {Modality::video}, false, Backend::gateway,
         {u"whatever"_s, false, std::nullopt}},
    };
    for (const auto &c : cases) {
        const ModelChoice choice = ModelCatalog::resolve(c.requested, c.required, c.hasAPIKey, c.backend);
        // The fields are compared one by one first, so that a failure names the one that differs;
        // the comparison after them covers the equality operator as well.
        EXPECT_EQ(choice.id, c.expected.id) << c.name;
        EXPECT_EQ(choice.switched, c.expected.switched) << c.name;
        EXPECT_EQ(choice.reason, c.expected.reason) << c.name;
        EXPECT_EQ(choice, c.expected) << c.name;
        if (c.backend == Backend::openRouter) {
            // A back-end left out means openRouter here too.
            EXPECT_EQ(ModelCatalog::resolve(c.requested, c.required, c.hasAPIKey), c.expected) << c.name;
        }
    }
}

} // namespace
