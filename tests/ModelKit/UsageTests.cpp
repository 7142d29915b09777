/*
 * Fixes the JSON form of Usage and its equality, with most care for the optional cost. Each round
 * trip pairs an exact JSON text with a value, so a key that appears or vanishes fails the test.
 */
#include "ModelKit/Usage.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;

using pellox::test::jsonObject;

TEST(UsageJson, RoundTripsAndKeepsZeroCostApartFromNone)
{
    // An optional without a value leaves no key behind, while the two token counts stand in the
    // text.
    expectRoundTrip(R"({"completionTokens":20,"promptTokens":100})", Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt});
    // A cost of zero is written as 0, so a free request stays different from one whose cost is
    // unknown.
    expectRoundTrip(R"({"completionTokens":20,"costUSD":0,"promptTokens":100})", Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt});
    expectRoundTrip(R"({"cachedTokens":80,"completionTokens":20,"costUSD":0.00125,"promptTokens":100,)"
                    R"("reasoningTokens":12,"servingProvider":"Fireworks"})",
                    Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.00125, .cachedTokens = 80, .reasoningTokens = 12, .servingProvider = u"Fireworks"_s});

    // The extra parentheses keep the commas of the initializers from splitting the macro's
    // arguments.
    EXPECT_FALSE((Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}) == (Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
    // Negative zero equals zero in floating point, so the sign must not make two usages differ.
    EXPECT_TRUE((Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}) == (Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = -0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
    // An explicit null reads like an absent key.
    EXPECT_TRUE(Usage::fromJson(jsonObject(R"({"promptTokens":1,"completionTokens":2,"costUSD":null})")) == (Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
}
