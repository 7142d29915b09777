#include "ModelKit/ToolCallRequest.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;

TEST(ToolCallRequestJson, RoundTrips)
{
    expectRoundTrip(R"({"argumentsJSON":"{\"path\":\"a.txt\"}","id":"call_1","name":"read_file"})", ToolCallRequest{u"call_1"_s, u"read_file"_s, uR"({"path":"a.txt"})"_s});
}
