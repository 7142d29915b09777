/*
 * Pins the JSON form of a ToolSpec: the parameter schema travels as an escaped string, not as a
 * nested object, and the keys are expected in alphabetical order.
 */
#include "ModelKit/ToolSpec.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;

TEST(ToolSpecJson, RoundTripsWithTheSchemaAsText)
{
    expectRoundTrip(R"({"description":"Read a file","name":"read_file",)"
                    R"("parametersJSONSchema":"{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\"}}}"})",
                    ToolSpec{u"read_file"_s, u"Read a file"_s,
                             uR"({"type":"object","properties":{"path":{"type":"string"}}})"_s});
}
