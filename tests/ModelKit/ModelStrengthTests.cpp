/*
 * Checks that model strengths convert to and from their raw strings and JSON without loss, and
 * that unknown input is refused instead of replaced by a default.
 */
#include "ModelKit/ModelStrength.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(ModelStrength, RawValuesMatchExactly)
{
    EXPECT_EQ(allModelStrengths(), (QList<ModelStrength>{ModelStrength::planning, ModelStrength::coding,
                                                         ModelStrength::agentic, ModelStrength::speed}));
    for (ModelStrength strength : allModelStrengths()) {
        EXPECT_EQ(modelStrengthFromRawValue(toString(strength)), strength);
        EXPECT_EQ(modelStrengthFromJson(toJson(strength)), strength);
    }
    EXPECT_EQ(toString(ModelStrength::agentic), u"agentic"_s);
    // Matching neither trims nor folds case, so a trailing blank or a capital letter is enough to
    // miss.
    for (const QString &text : {u"Coding"_s, u"speed "_s, u""_s, u"reasoning"_s})
        EXPECT_EQ(modelStrengthFromRawValue(text), std::nullopt) << text.toStdString();
}

TEST(ModelStrength, SetsRoundTripAsArraysOfRawStrings)
{
    const QSet<ModelStrength> strengths{ModelStrength::speed, ModelStrength::planning};
    // A QSet has no fixed order, so this comparison needs toJson to impose one: planning comes
    // first although speed was listed first.
    EXPECT_EQ(toJson(strengths), QJsonValue(QJsonArray{u"planning"_s, u"speed"_s}));
    EXPECT_EQ(modelStrengthsFromJson(toJson(strengths)), strengths);
}

TEST(ModelStrength, UnknownValuesFailWithoutSubstitutes)
{
    EXPECT_THROW(modelStrengthFromJson(QJsonValue(u"Speed"_s)), DecodeError);
    EXPECT_THROW(modelStrengthFromJson(QJsonValue()), DecodeError);
    // One bad element fails the whole array; the valid "coding" before it is not returned.
    EXPECT_THROW(modelStrengthsFromJson(QJsonArray{u"coding"_s, 3}), DecodeError);
    EXPECT_THROW(modelStrengthsFromJson(QJsonValue(QJsonObject{})), DecodeError);
}
