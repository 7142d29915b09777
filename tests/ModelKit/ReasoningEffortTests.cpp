/*
 * Checks how a reasoning effort is read from text, ordered, stored and chosen by default. There
 * are two ways in: parseReasoningEffort accepts aliases in mixed case and answers nullopt for
 * automatic or unknown text, while the JSON path takes stored raw values and throws DecodeError
 * for what it rejects. The raw value links them, since what toString gives must be readable by
 * both.
 */
#include "ModelKit/ModelTier.h"
#include "ModelKit/ReasoningEffort.h"
#include "Support/Error.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(ReasoningEffort, ParsesAliasesAndAutomaticChoice)
{
    struct Case {
        std::optional<QString> text;
        std::optional<ReasoningEffort> expected;
    };
    // Automatic choice and unrecognised text both give nullopt, so a caller cannot tell them apart
    // from the result. "none" is different: it is a real choice and reads as minimal.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {u""_s, std::nullopt},
        {u"auto"_s, std::nullopt},
        {u"AUTO"_s, std::nullopt},
        {u"none"_s, ReasoningEffort::minimal},
        {u"minimal"_s, ReasoningEffort::minimal},
        {u"Min"_s, ReasoningEffort::minimal},
        {u"low"_s, ReasoningEffort::low},
        {u"Medium"_s, ReasoningEffort::medium},
        {u"med"_s, ReasoningEffort::medium},
        {u"HIGH"_s, ReasoningEffort::high},
        {u"xhigh"_s, ReasoningEffort::xhigh},
        {u"Extra"_s, ReasoningEffort::xhigh},
        {u"very-high"_s, ReasoningEffort::xhigh},
        {u"VeryHigh"_s, ReasoningEffort::xhigh},
        {u"max"_s, ReasoningEffort::max},
        {u"MAXIMUM"_s, ReasoningEffort::max},
        // Nothing is trimmed and no other spelling is guessed.
        {u"extra high"_s, std::nullopt},
        {u"extra-high"_s, std::nullopt},
        {u" high"_s, std::nullopt},
        {u"x-high"_s, std::nullopt},
        {u"highest"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseReasoningEffort(c.text), c.expected) << c.text.value_or(u"(absent)"_s).toStdString();
}

TEST(ReasoningEffort, OrdersByPosition)
{
    EXPECT_LT(ReasoningEffort::minimal, ReasoningEffort::low);
    EXPECT_LT(ReasoningEffort::xhigh, ReasoningEffort::max);
    EXPECT_GT(ReasoningEffort::high, ReasoningEffort::medium);

    QList<ReasoningEffort> shuffled{ReasoningEffort::max, ReasoningEffort::low, ReasoningEffort::xhigh,
                                    ReasoningEffort::minimal, ReasoningEffort::high, ReasoningEffort::medium};
    std::sort(shuffled.begin(), shuffled.end());
    // Equality after sorting requires allReasoningEfforts() to hold these six values once each, in
    // ascending order.
    EXPECT_EQ(shuffled, allReasoningEfforts());
}

TEST(ReasoningEffort, StoresItsRawValue)
{
    struct Case {
        ReasoningEffort effort;
        QString raw;
        QString label;
    };
    const std::vector<Case> cases{
        {ReasoningEffort::minimal, u"minimal"_s, u"Minimal"_s}, {ReasoningEffort::low, u"low"_s, u"Low"_s},
        {ReasoningEffort::medium, u"medium"_s, u"Medium"_s},    {ReasoningEffort::high, u"high"_s, u"High"_s},
        {ReasoningEffort::xhigh, u"xhigh"_s, u"Extra high"_s},  {ReasoningEffort::max, u"max"_s, u"Max"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(toString(c.effort), c.raw);
        EXPECT_EQ(label(c.effort), c.label);
        // The raw value must parse back, but the label need not: "xhigh" is accepted, while the
        // spelling "extra high" is not.
        EXPECT_EQ(parseReasoningEffort(c.raw), c.effort);
        EXPECT_EQ(reasoningEffortFromJson(toJson(c.effort)), c.effort);
    }
    // "extra" is an alias for parsing only. Stored values have one spelling each.
    EXPECT_EQ(reasoningEffortFromRawValue(u"extra"_s), std::nullopt);
    // "auto" means no effort at all, so it is never a stored value; a null is refused in the same
    // way instead of reading as automatic.
    EXPECT_THROW(reasoningEffortFromJson(QJsonValue(u"auto"_s)), DecodeError);
    EXPECT_THROW(reasoningEffortFromJson(QJsonValue()), DecodeError);
}

TEST(ReasoningEffort, DefaultsFollowTheModelTier)
{
    struct Case {
        ModelTier tier;
        ReasoningEffort effort;
    };
    // The mapping is not one to one: basic and standard share medium, and no tier here starts at
    // low or max.
    const std::vector<Case> cases{
        {ModelTier::minimal, ReasoningEffort::minimal}, {ModelTier::basic, ReasoningEffort::medium},
        {ModelTier::standard, ReasoningEffort::medium}, {ModelTier::advanced, ReasoningEffort::high},
        {ModelTier::frontier, ReasoningEffort::xhigh},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultEffort(c.tier), c.effort) << label(c.tier).toStdString();
}

} // namespace
