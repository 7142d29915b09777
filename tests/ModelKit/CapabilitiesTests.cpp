/*
 * Reads and writes model capabilities as JSON and checks that incomplete, mistyped or oversized
 * input is refused.
 */
#include "ModelKit/Capabilities.h"
#include "Support/Error.h"
#include "support/JsonText.h"

#include <gtest/gtest.h>

using namespace pellox;
using pellox::test::jsonObject;

TEST(Capabilities, RoundTripsAndRequiresEveryKey)
{
    const auto object = jsonObject(R"({"contextWindow":200000,"toolCalling":true,"vision":false})");
    const Capabilities expected{true, false, 200000};
    EXPECT_EQ(Capabilities::fromJson(object), expected);
    EXPECT_EQ(expected.toJson(), object);

    // The first three texts each lack one key, so no default may fill in. "yes" is not a boolean,
    // and 1e12 is a whole number but too large to be accepted.
    for (const char *json : {
             R"({"toolCalling":true,"vision":false})",
             R"({"contextWindow":1000,"vision":false})",
             R"({"contextWindow":1000,"toolCalling":true})",
             R"({"contextWindow":1000,"toolCalling":"yes","vision":false})",
             R"({"contextWindow":1e12,"toolCalling":true,"vision":false})",
         })
        EXPECT_THROW(Capabilities::fromJson(jsonObject(json)), DecodeError) << json;
}
