#include "ModelKit/ProviderError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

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
