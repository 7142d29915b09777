/*
 * Checks value types that providers share: ids and capabilities go to JSON and back, and an HTTP
 * error keeps its status, body and retry delay. An id is written as a bare text; capabilities are
 * an object in which all three keys must be present with the right type. JSON that does not fit is
 * refused with a DecodeError.
 */
#include "ModelKit/Backend.h"
#include "ModelKit/Capabilities.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderID.h"

#include <QHash>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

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
    // Compares by position, so allBackends must list its values in the same order as cloud does
    // here.
    for (qsizetype i = 0; i < cloud.size(); ++i)
        EXPECT_EQ(cloud.at(i).rawValue, toString(allBackends().at(i)));

    QHash<ProviderID, int> seen;
    seen.insert(ProviderID(u"caf\u00e9"_s), 1);
    // The two texts spell the same word, once with the single character U+00E9 and once as "e"
    // plus the combining accent U+0301. Equality and hash must both treat them as one, or the
    // lookup would give 0.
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

TEST(Capabilities, RoundTripsAndRequiresEveryKey)
{
    const auto object = QJsonDocument::fromJson(R"({"contextWindow":200000,"toolCalling":true,"vision":false})").object();
    // The arguments are toolCalling, vision and contextWindow, which is not the key order of the
    // JSON text.
    const Capabilities expected{true, false, 200000};
    EXPECT_EQ(Capabilities::fromJson(object), expected);
    EXPECT_EQ(expected.toJson(), object);

    // Three texts lack one key each; the fourth has a text for a truth value, and the fifth a
    // contextWindow of 1e12, which is refused although it is a whole number.
    for (const char *json : {
             R"({"toolCalling":true,"vision":false})",
             R"({"contextWindow":1000,"vision":false})",
             R"({"contextWindow":1000,"toolCalling":true})",
             R"({"contextWindow":1000,"toolCalling":"yes","vision":false})",
             R"({"contextWindow":1e12,"toolCalling":true,"vision":false})",
         })
        EXPECT_THROW(Capabilities::fromJson(QJsonDocument::fromJson(json).object()), DecodeError) << json;
}

TEST(ProviderError, HttpCarriesStatusBodyAndRetryDelay)
{
    const QString page = u"<html>"_s + QString(5000, u'x') + u"</html>"_s;
    const ProviderError error = ProviderError::http(429, page, 2.5);
    EXPECT_EQ(error.kind(), ProviderError::Kind::http);
    EXPECT_EQ(error.status(), 429);
    EXPECT_EQ(error.body(), page);
    EXPECT_EQ(error.retryAfter(), 2.5);
    EXPECT_TRUE(error.description().startsWith(u"HTTP 429: <html>"_s)) << error.what();
    EXPECT_LT(error.description().size(), 400);

    EXPECT_EQ(ProviderError::http(500, u"  "_s).description(), u"HTTP 500"_s);
    EXPECT_EQ(ProviderError::http(503, u"Service\n  Unavailable"_s).description(), u"HTTP 503: Service Unavailable"_s);
    EXPECT_EQ(ProviderError::http(503, {}).retryAfter(), std::nullopt);
    EXPECT_EQ(ProviderError::notImplemented(3).phase(), 3);
    EXPECT_EQ(ProviderError::badResponse().kind(), ProviderError::Kind::badResponse);
}

} // namespace
