/*
 * Checks the values ModelInfo derives from its fields (context and modality labels, image support,
 * estimated cost) and its equality. Most cases build a model through one helper that fixes the
 * fields a test doesn't care about, then compare the result with a table of expected values. The
 * equality test also builds models by hand, because it has to vary texts the helper keeps
 * constant.
 */
#include "ModelKit/CatalogTestPrinters.h"
#include "ModelKit/ModelInfo.h"

#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Prices default to 0, so tests unrelated to cost can leave them out. Prices are in USD per
// million tokens, matching the fields they fill.
ModelInfo entry(qint64 contextWindow, QSet<Modality> modalities, double input = 0, double output = 0,
                double cached = 0)
{
    return ModelInfo{
        .id = u"test/model"_s,
        .label = u"Test · cloud"_s,
        .company = u"Test"_s,
        .backend = Backend::openRouter,
        .isLocal = false,
        .inputModalities = std::move(modalities),
        .supportsTools = true,
        .contextWindow = contextWindow,
        .maxOutputTokens = 4096,
        .tier = ModelTier::standard,
        .strengths = {ModelStrength::coding},
        .priceTier = PriceTier::cheap,
        .inputPricePerMillion = input,
        .outputPricePerMillion = output,
        .cachedInputPricePerMillion = cached,
        .capabilityHint = u"For tests"_s,
    };
}

TEST(ModelInfo, ContextLabelDropsTheRemainder)
{
    // Division truncates and never rounds up: 999999 stays 999K, 2500000 becomes 2M, and anything
    // under 1000 reads 0K. The switch to M happens at exactly 1000000, and K is decimal, so 32768
    // gives 32K.
    const struct {
        qint64 window;
        QString label;
    } cases[] = {
        {999999, u"999K"_s}, {1000000, u"1M"_s}, {1040000, u"1M"_s},  {1048576, u"1M"_s},
        {400000, u"400K"_s}, {200000, u"200K"_s}, {202752, u"202K"_s}, {32768, u"32K"_s},
        {999, u"0K"_s},      {2500000, u"2M"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entry(c.window, {Modality::text}).contextLabel(), c.label) << c.window;
}

TEST(ModelInfo, ModalityLabelSortsRawValuesAsText)
{
    // QSet has no defined iteration order, so the label must sort the names to be stable. The
    // four-element row would expose a label that follows set or enum order, and the empty set must
    // give an empty string without a stray plus sign.
    const struct {
        QSet<Modality> modalities;
        QString label;
    } cases[] = {
        {{}, u""_s},
        {{Modality::text}, u"text"_s},
        {{Modality::text, Modality::image}, u"image+text"_s},
        {{Modality::video, Modality::text}, u"text+video"_s},
        {{Modality::audio, Modality::video, Modality::text, Modality::image}, u"audio+image+text+video"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entry(1000, c.modalities).modalityLabel(), c.label) << c.label.toStdString();
}

TEST(ModelInfo, SupportsImageFollowsInputModalities)
{
    EXPECT_TRUE(entry(1000, {Modality::text, Modality::image}).supportsImage());
    EXPECT_TRUE(entry(1000, {Modality::image}).supportsImage());
    EXPECT_FALSE(entry(1000, {Modality::text, Modality::video, Modality::audio}).supportsImage());
}

TEST(ModelInfo, EstimatedCostBillsCachedTokensAtTheCachedRate)
{
    // Cached tokens are part of the prompt, not an addition to it. In the first row 500000 tokens
    // at 0.14 cost 0.07, 500000 cached at 0.003 cost 0.0015, and 100000 output at 0.28 cost 0.028,
    // together 0.0995. The cached count is clamped to between 0 and the prompt: 250000 cached of
    // 200000 bills 200000 at 0.3, which is 0.06, plus 0.15 for output. A cached rate of 0 means no
    // discount, unless input and output are both 0, which makes the whole call free.
    const struct {
        const char *name;
        double input, output, cached;
        qint64 prompt, completion, cachedTokens;
        double cost;
    } cases[] = {
        {"half the prompt cached", 0.14, 0.28, 0.003, 1000000, 100000, 500000, 0.0995},
        {"no cached rate bills cached tokens as input", 0.07, 0.4, 0, 1000000, 0, 400000, 0.07},
        {"more cached than prompt bills all prompt tokens cached", 3, 15, 0.3, 200000, 10000, 250000, 0.21},
        {"negative cached count is none", 3, 15, 0.3, 200000, 10000, -5, 0.75},
        {"free entry with a cached price costs nothing", 0, 0, 0.5, 1000000, 1000000, 500000, 0},
        {"output price alone still bills input at 0", 0, 2, 0, 1000000, 500000, 0, 1.0},
        {"input price alone bills the prompt", 1, 0, 0, 3000000, 1000000, 0, 3.0},
        {"no tokens", 5, 25, 0.5, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const ModelInfo model = entry(1000, {Modality::text}, c.input, c.output, c.cached);
        // The sums are binary floating point, so an exact comparison could fail on the last bits.
        EXPECT_NEAR(model.estimatedCostUSD(c.prompt, c.completion, c.cachedTokens), c.cost, 1e-12) << c.name;
    }
}

TEST(ModelInfo, EqualityComparesEveryFieldAndSetsAsSets)
{
    const ModelInfo a = entry(1000, {Modality::text, Modality::image}, 1, 2, 0.1);
    // Only the order in which the modalities are listed differs, and that must not matter.
    EXPECT_EQ(a, entry(1000, {Modality::image, Modality::text}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1001, {Modality::text, Modality::image}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1000, {Modality::text}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1000, {Modality::text, Modality::image}, 1, 2, 0.2));

    // Texts compare as Unicode text: "é" precomposed equals e + combining acute.
    const auto named = [](const QString &label) {
        return ModelInfo{
            .id = u"caf\u00e9/model"_s,
            .label = label,
            .company = u"Caf\u00e9"_s,
            .backend = Backend::openRouter,
            .isLocal = false,
            .inputModalities = {Modality::text},
            .supportsTools = true,
            .contextWindow = 1000,
            .maxOutputTokens = 4096,
            .tier = ModelTier::standard,
            .strengths = {},
            .priceTier = PriceTier::cheap,
            .inputPricePerMillion = 1,
            .outputPricePerMillion = 2,
            .cachedInputPricePerMillion = 0,
            .capabilityHint = u"For tests"_s,
        };
    };
    const ModelInfo composed = named(u"Caf\u00e9 · cloud"_s);
    // All three texts must be decomposed, since one field compared by code units would be enough
    // to make the models unequal.
    ModelInfo decomposed = named(u"Cafe\u0301 · cloud"_s);
    decomposed.id = u"cafe\u0301/model"_s;
    decomposed.company = u"Cafe\u0301"_s;
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, named(u"Cafe · cloud"_s));
}

} // namespace
