/*
 * Checks that an id is a plain text compared by case, that the cloud ids equal the back-ends' raw
 * values, and that JSON holds an id as a bare string.
 */
#include "ModelKit/Backend.h"
#include "ModelKit/ProviderID.h"
#include "Support/Error.h"

#include <QHash>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(ProviderID, AnyTextIsAnIdComparedExactlyByCase)
{
    const ProviderID empty(u""_s);
    EXPECT_EQ(empty.description(), u""_s);
    EXPECT_TRUE(ProviderID(u"mlx"_s) == ProviderID::mlx());
    EXPECT_FALSE(ProviderID(u"MLX"_s) == ProviderID::mlx());
    EXPECT_EQ(ProviderID::appleIntelligence().description(), u"apple-intelligence"_s);

    // The cloud clients' ids are the back-ends' raw values.
    const QList<ProviderID> cloud{ProviderID::openRouter(), ProviderID::openai(), ProviderID::anthropic(),
                                  ProviderID::gemini(), ProviderID::gateway()};
    // Pairs the lists by position, so a new order in allBackends breaks this check.
    for (qsizetype i = 0; i < cloud.size(); ++i)
        EXPECT_EQ(cloud.at(i).rawValue, toString(allBackends().at(i)));

    QHash<ProviderID, int> seen;
    seen.insert(ProviderID(u"caf\u00e9"_s), 1);
    // The key was stored with the single character U+00E9 and is looked up as "e" plus the accent
    // U+0301; the hash must agree for both spellings, not just the equality.
    EXPECT_EQ(seen.value(ProviderID(u"cafe\u0301"_s)), 1);
}

TEST(ProviderID, JsonFormIsABareString)
{
    const QJsonValue written = ProviderID::gateway().toJson();
    ASSERT_TRUE(written.isString());
    EXPECT_EQ(written.toString(), u"gateway"_s);
    EXPECT_TRUE(ProviderID::fromJson(QJsonValue(u"mlx"_s)) == ProviderID::mlx());
    EXPECT_THROW(ProviderID::fromJson(QJsonObject{{u"rawValue"_s, u"mlx"_s}}), DecodeError);
}
