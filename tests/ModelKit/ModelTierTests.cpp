/*
 * Checks the model tiers' order, integer raw values, labels and JSON form, with lenient parsing of
 * words and strict decoding of JSON.
 */
#include "ModelKit/ModelTier.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(ModelTier, OrderFollowsRawValues)
{
    EXPECT_LT(ModelTier::basic, ModelTier::standard);
    EXPECT_GE(ModelTier::frontier, ModelTier::frontier);
    EXPECT_GT(ModelTier::advanced, ModelTier::standard);
    EXPECT_LE(ModelTier::minimal, ModelTier::basic);
    // The list must run from weakest to strongest, in step with the raw values.
    EXPECT_EQ(allModelTiers(), (QList<ModelTier>{ModelTier::minimal, ModelTier::basic, ModelTier::standard,
                                                 ModelTier::advanced, ModelTier::frontier}));
}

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
    // Each row is checked in both directions, so a label or number changed on one side only is
    // caught.
    for (const auto &c : cases) {
        EXPECT_EQ(rawValue(c.tier), c.raw);
        EXPECT_EQ(modelTierFromRawValue(c.raw), c.tier);
        EXPECT_EQ(label(c.tier), c.label);
        EXPECT_EQ(parseModelTier(c.label), c.tier);
        EXPECT_EQ(toJson(c.tier), QJsonValue(c.raw));
        EXPECT_EQ(modelTierFromJson(QJsonValue(c.raw)), c.tier);
    }
    // 5 and -1 lie just outside the range 0 to 4 and give no tier; they are not clamped to the
    // nearest one.
    EXPECT_EQ(modelTierFromRawValue(5), std::nullopt);
    EXPECT_EQ(modelTierFromRawValue(-1), std::nullopt);
}

// Only the ends are trimmed: " Advanced\n" parses, while "stan dard" with its inner blank does
// not. A digit is no word either.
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
    // Neither 2.5 nor the string "2" is converted to a tier, and true does not pass as 1.
    const QJsonValue bad[] = {QJsonValue(5), QJsonValue(-1), QJsonValue(2.5), QJsonValue(u"2"_s),
                              QJsonValue(u"advanced"_s), QJsonValue(), QJsonValue(true)};
    // Iterating by reference matters, since the failure message computes the case index from the
    // element's address within the array.
    for (const QJsonValue &value : bad)
        EXPECT_THROW(modelTierFromJson(value), DecodeError) << "case " << (&value - bad);
}
