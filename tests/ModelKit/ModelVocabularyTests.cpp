/*
 * Covers the words and numbers a model entry is made of: its labels, cost estimate and equality,
 * and the tiers, price tiers, modalities and strengths with their raw and JSON forms. One helper
 * builds a complete entry in which only window, modalities and prices vary, so each check depends
 * on those alone. The enum tests convert values out and back again, then feed in near misses that
 * must give nothing or throw a decode error.
 */
#include "ModelKit/CatalogTestPrinters.h"
#include "ModelKit/ModelInfo.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Prices default to 0, so tests about labels or modalities can leave them out. The modalities are
// taken by value and moved into the entry.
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

// The label divides and drops what is left over. From 1000000 on it counts in millions, so 2500000
// gives 2M; below that it counts in thousands, so 202752 gives 202K, 999999 stays at 999K and 999
// becomes 0K.
TEST(ModelInfo, ContextLabelDropsTheRemainder)
{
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

// The names are sorted alphabetically, so image comes before text whatever order the set was
// filled in. An empty set gives an empty label.
TEST(ModelInfo, ModalityLabelSortsRawValuesAsText)
{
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

// Only the image modality matters; video does not imply it, and text need not be present.
TEST(ModelInfo, SupportsImageFollowsInputModalities)
{
    EXPECT_TRUE(entry(1000, {Modality::text, Modality::image}).supportsImage());
    EXPECT_TRUE(entry(1000, {Modality::image}).supportsImage());
    EXPECT_FALSE(entry(1000, {Modality::text, Modality::video, Modality::audio}).supportsImage());
}

// Cached tokens are taken out of the prompt count and billed at their own rate. In the first row
// 500000 tokens at 0.14 per million cost 0.07, 500000 cached ones at 0.003 cost 0.0015 and 100000
// output tokens at 0.28 cost 0.028, together 0.0995.
TEST(ModelInfo, EstimatedCostBillsCachedTokensAtTheCachedRate)
{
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
        // Prices such as 0.14 have no exact binary form, so the sums are compared within a
        // tolerance.
        EXPECT_NEAR(model.estimatedCostUSD(c.prompt, c.completion, c.cachedTokens), c.cost, 1e-12) << c.name;
    }
}

// The first comparison differs only in the order the set was written; each one after it changes a
// single argument.
TEST(ModelInfo, EqualityComparesEveryFieldAndSetsAsSets)
{
    const ModelInfo a = entry(1000, {Modality::text, Modality::image}, 1, 2, 0.1);
    EXPECT_EQ(a, entry(1000, {Modality::image, Modality::text}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1001, {Modality::text, Modality::image}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1000, {Modality::text}, 1, 2, 0.1));
    EXPECT_NE(a, entry(1000, {Modality::text, Modality::image}, 1, 2, 0.2));

    // Texts compare as Unicode text: "é" precomposed equals e + combining acute.
    const auto named = [](const QString &label) {
        // The id and company are fixed in precomposed form here, so the decomposed copy has to
        // overwrite both after construction.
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
    ModelInfo decomposed = named(u"Cafe\u0301 · cloud"_s);
    decomposed.id = u"cafe\u0301/model"_s;
    decomposed.company = u"Cafe\u0301"_s;
    // Id, label and company all differ in their code units here, so comparing the strings unit by
    // unit would fail.
    EXPECT_EQ(composed, decomposed);
    // Canonical equivalence does not mean ignoring accents: a plain "e" is still a different
    // label.
    EXPECT_NE(composed, named(u"Cafe · cloud"_s));
}

// Comparisons go by strength, lowest first, and equal tiers satisfy >= and <=.
TEST(ModelTier, OrderFollowsRawValues)
{
    EXPECT_LT(ModelTier::basic, ModelTier::standard);
    EXPECT_GE(ModelTier::frontier, ModelTier::frontier);
    EXPECT_GT(ModelTier::advanced, ModelTier::standard);
    EXPECT_LE(ModelTier::minimal, ModelTier::basic);
    EXPECT_EQ(allModelTiers(), (QList<ModelTier>{ModelTier::minimal, ModelTier::basic, ModelTier::standard,
                                                 ModelTier::advanced, ModelTier::frontier}));
}

// The raw number is also the JSON form, so renumbering a tier would change the meaning of stored
// values.
TEST(ModelTier, RawValuesLabelsAndWords)
{
    const struct {
        ModelTier tier;
        int raw;
        QString label;
    } cases[] = {
        {ModelTier::minimal, 0, u"minimal"_s},   {ModelTier::basic, 1, u"basic"_s},
        {ModelTier::standard, 2, u"standard"_s}, {ModelTier::advanced, 3, u"advanced"_s},
        {ModelTier::frontier, 4, u"frontier"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rawValue(c.tier), c.raw);
        EXPECT_EQ(modelTierFromRawValue(c.raw), c.tier);
        EXPECT_EQ(label(c.tier), c.label);
        EXPECT_EQ(parseModelTier(c.label), c.tier);
        EXPECT_EQ(toJson(c.tier), QJsonValue(c.raw));
        EXPECT_EQ(modelTierFromJson(QJsonValue(c.raw)), c.tier);
    }
    // A number outside 0 to 4 gives an empty optional instead of a neighbouring tier.
    EXPECT_EQ(modelTierFromRawValue(5), std::nullopt);
    EXPECT_EQ(modelTierFromRawValue(-1), std::nullopt);
}

// Case and outer whitespace, including tabs and line breaks, are forgiven. Unknown words, digits
// and inner blanks are not.
TEST(ModelTier, WordsAreTrimmedAndLowerCased)
{
    const struct {
        QString text;
        std::optional<ModelTier> tier;
    } cases[] = {
        {u" Advanced\n"_s, ModelTier::advanced},
        {u"FRONTIER"_s, ModelTier::frontier},
        {u"\tbasic "_s, ModelTier::basic},
        {u""_s, std::nullopt},
        {u"expert"_s, std::nullopt},
        {u"2"_s, std::nullopt},
        {u"stan dard"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseModelTier(c.text), c.tier) << c.text.toStdString();
}

TEST(ModelTier, DecodingRejectsAnythingButAnIntegerFromZeroToFour)
{
    // Covers numbers out of range or with a fraction, strings, null and a boolean.
    const QJsonValue bad[] = {QJsonValue(5), QJsonValue(-1), QJsonValue(2.5), QJsonValue(u"2"_s),
                              QJsonValue(u"advanced"_s), QJsonValue(), QJsonValue(true)};
    // The reference keeps the element's address, from which the message works out the failing
    // index.
    for (const QJsonValue &value : bad)
        EXPECT_THROW(modelTierFromJson(value), DecodeError) << "case " << (&value - bad);
}

// Price level 0 is the word "Free"; from 1 upward the symbol is repeated as often as the raw value
// says, so 3 gives three signs.
TEST(PriceTier, SymbolsAndRawValues)
{
    const struct {
        PriceTier tier;
        int raw;
        QString symbols;
    } cases[] = {
        {PriceTier::free, 0, u"Free"_s},         {PriceTier::cheap, 1, u"$"_s},
        {PriceTier::moderate, 2, u"$$"_s},       {PriceTier::expensive, 3, u"$$$"_s},
        {PriceTier::premium, 4, u"$$$$"_s},
    };
    // The table's own order becomes the expected full list, so its rows must stay complete and
    // ascending.
    QList<PriceTier> order;
    for (const auto &c : cases) {
        EXPECT_EQ(symbols(c.tier), c.symbols);
        EXPECT_EQ(rawValue(c.tier), c.raw);
        EXPECT_EQ(priceTierFromRawValue(c.raw), c.tier);
        order.append(c.tier);
    }
    EXPECT_EQ(allPriceTiers(), order);
    EXPECT_EQ(priceTierFromRawValue(-1), std::nullopt);
    EXPECT_EQ(priceTierFromRawValue(5), std::nullopt);
}

// Modality names are matched exactly as written: a capital or a leading blank makes the lookup
// return nothing.
TEST(Modality, RawValuesMatchExactly)
{
    EXPECT_EQ(allModalities(), (QList<Modality>{Modality::text, Modality::image, Modality::video, Modality::audio}));
    for (Modality modality : allModalities()) {
        EXPECT_EQ(modalityFromRawValue(toString(modality)), modality);
        EXPECT_EQ(modalityFromJson(toJson(modality)), modality);
    }
    EXPECT_EQ(toString(Modality::image), u"image"_s);
    for (const QString &text : {u"Image"_s, u"TEXT"_s, u" text"_s, u""_s, u"picture"_s})
        EXPECT_EQ(modalityFromRawValue(text), std::nullopt) << text.toStdString();
}

TEST(ModelStrength, RawValuesMatchExactly)
{
    EXPECT_EQ(allModelStrengths(), (QList<ModelStrength>{ModelStrength::planning, ModelStrength::coding,
                                                         ModelStrength::agentic, ModelStrength::speed}));
    for (ModelStrength strength : allModelStrengths()) {
        EXPECT_EQ(modelStrengthFromRawValue(toString(strength)), strength);
        EXPECT_EQ(modelStrengthFromJson(toJson(strength)), strength);
    }
    EXPECT_EQ(toString(ModelStrength::agentic), u"agentic"_s);
    for (const QString &text : {u"Coding"_s, u"speed "_s, u""_s, u"reasoning"_s})
        EXPECT_EQ(modelStrengthFromRawValue(text), std::nullopt) << text.toStdString();
}

TEST(ModelVocabularyJson, SetsRoundTripAsArraysOfRawStrings)
{
    const QSet<Modality> modalities{Modality::image, Modality::text};
    // The array puts text before image, in the order of the full modality list, unlike the label,
    // which sorts the names alphabetically.
    EXPECT_EQ(toJson(modalities), QJsonValue(QJsonArray{u"text"_s, u"image"_s}));
    EXPECT_EQ(modalitiesFromJson(toJson(modalities)), modalities);
    // An empty array is a valid empty set, not a decode error.
    EXPECT_EQ(modalitiesFromJson(QJsonArray{}), QSet<Modality>{});

    const QSet<ModelStrength> strengths{ModelStrength::speed, ModelStrength::planning};
    // The array's order must not depend on the hash order of the set, or this comparison would
    // fail from run to run.
    EXPECT_EQ(toJson(strengths), QJsonValue(QJsonArray{u"planning"_s, u"speed"_s}));
    EXPECT_EQ(modelStrengthsFromJson(toJson(strengths)), strengths);
}

TEST(ModelVocabularyJson, UnknownValuesFailWithoutSubstitutes)
{
    EXPECT_THROW(modalityFromJson(QJsonValue(u"Image"_s)), DecodeError);
    EXPECT_THROW(modalityFromJson(QJsonValue(1)), DecodeError);
    // A bare string is not accepted as a set of one.
    EXPECT_THROW(modalitiesFromJson(QJsonValue(u"text"_s)), DecodeError);
    // A known name next to an unknown one does not rescue the array; decoding fails as a whole.
    EXPECT_THROW(modalitiesFromJson(QJsonArray{u"text"_s, u"smell"_s}), DecodeError);
    EXPECT_THROW(modelStrengthFromJson(QJsonValue(u"Speed"_s)), DecodeError);
    EXPECT_THROW(modelStrengthFromJson(QJsonValue()), DecodeError);
    EXPECT_THROW(modelStrengthsFromJson(QJsonArray{u"coding"_s, 3}), DecodeError);
    EXPECT_THROW(modelStrengthsFromJson(QJsonValue(QJsonObject{})), DecodeError);
}

} // namespace
