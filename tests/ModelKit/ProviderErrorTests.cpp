/*
 * Checks how a provider error is built, described and given a retry delay. The description of an
 * HTTP error is the status followed by the concise form of the body, while body() keeps the full
 * text. Further cases turn a Retry-After header, either seconds or an HTTP date, into seconds from
 * a given moment, with nullopt for text that is neither.
 */
#include "ModelKit/ProviderError.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(ProviderError, HttpCarriesStatusBodyAndRetryDelay)
{
    const QString page = u"<html>"_s + QString(5000, u'x') + u"</html>"_s;
    const ProviderError error = ProviderError::http(429, page, 2.5);
    EXPECT_EQ(error.kind(), ProviderError::Kind::http);
    EXPECT_EQ(error.status(), 429);
    EXPECT_EQ(error.body(), page);
    EXPECT_EQ(error.retryAfter(), 2.5);
    // The body has 5,013 characters, of which the description shows the first 600 and an ellipsis.
    EXPECT_EQ(error.description(), u"HTTP 429: "_s + page.left(600) + u"…"_s);
    EXPECT_EQ(ProviderError::http(503, {}).retryAfter(), std::nullopt);
    EXPECT_EQ(ProviderError::notImplemented(3).phase(), 3);
    EXPECT_EQ(ProviderError::badResponse().kind(), ProviderError::Kind::badResponse);
}

TEST(ProviderError, ConciseBodies)
{
    // Just error.message of a JSON body is pulled out; if it is empty, or error is a plain text,
    // the body itself is shown. The limit is inclusive: 600 characters stay whole, 601 become 600
    // and an ellipsis.
    const QList<std::pair<QString, QString>> cases{
        {u"  plain text \n"_s, u"plain text"_s},
        {u"{\"error\":{\"message\":\"Rate limit hit\",\"code\":429}}"_s, u"Rate limit hit"_s},
        {u"{\"error\":{\"message\":\"\"}}"_s, u"{\"error\":{\"message\":\"\"}}"_s},
        {u"{\"error\":\"flat\"}"_s, u"{\"error\":\"flat\"}"_s},
        {u" \n\t"_s, u"(empty response body)"_s},
        {QString(600, u'a'), QString(600, u'a')},
        {QString(601, u'a'), QString(600, u'a') + u"…"_s},
    };
    for (const auto &[body, expected] : cases)
        EXPECT_EQ(ProviderError::concise(body), expected) << body.left(40).toStdString();
}

TEST(ProviderError, Descriptions)
{
    EXPECT_EQ(ProviderError::notImplemented(3).description(), u"not implemented (phase 3)"_s);
    EXPECT_EQ(ProviderError::http(503, u"{\"error\":{\"message\":\"busy\"}}"_s).description(), u"HTTP 503: busy"_s);
    EXPECT_EQ(ProviderError::http(413, {}).description(), u"HTTP 413: (empty response body)"_s);
    EXPECT_EQ(ProviderError::badResponse().description(), u"no HTTP response"_s);
    // The body stays as received.
    EXPECT_EQ(ProviderError::http(400, u" raw \n"_s).body(), u" raw \n"_s);
    // A negative delay becomes 0, so no caller is told to wait a negative time.
    EXPECT_EQ(ProviderError::http(429, {}, -4).retryAfter(), 0);
}

TEST(ProviderError, RetryAfterHeader)
{
    // A fixed now makes the date cases exact: 07:00:30 is 30 seconds ahead, and 06:59:00, a minute
    // back, gives 0 instead of -60.
    const QDateTime now = QDateTime::fromString(u"2026-12-17T07:00:00Z"_s, Qt::ISODate);
    EXPECT_EQ(ProviderError::retryAfter(QByteArray(" 1.5 "), now), 1.5);
    EXPECT_EQ(ProviderError::retryAfter(QByteArray("-3"), now), 0);
    EXPECT_EQ(ProviderError::retryAfter(QByteArray("Thu, 17 Dec 2026 07:00:30 GMT"), now), 30);
    EXPECT_EQ(ProviderError::retryAfter(QByteArray("Thu, 17 Dec 2026 06:59:00 GMT"), now), 0);
    EXPECT_FALSE(ProviderError::retryAfter(QByteArray("soon"), now));
    EXPECT_FALSE(ProviderError::retryAfter(std::nullopt, now));

    // Numbers as the C library reads them, the whole text and nothing but it.
    const struct {
        // Spaces and tabs around the number are dropped but line breaks are not, so "5\n" gives
        // nothing. NaN becomes 0, while positive infinity is passed on.
        QByteArray header;
        std::optional<double> seconds;
    } numbers[] = {
        {"nan", 0.0},        {"-nan", 0.0},      {"0x10", 16.0},      {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", 0.0},       {"+2", 2.0},        {"1e1", 10.0},       {".5", 0.5},
        {"\t 7\t", 7.0},    {"", std::nullopt}, {" \t ", std::nullopt}, {"5s", std::nullopt},
        {"1,5", std::nullopt}, {"\n5", std::nullopt}, {"5\n", std::nullopt},
    };
    for (const auto &c : numbers)
        EXPECT_EQ(ProviderError::retryAfter(c.header, now), c.seconds) << c.header.toStdString();
}

} // namespace
