/*
 * Feeds malformed JSON to the fromJson readers of ChatMessage, ToolCallRequest, ToolSpec and Usage
 * and expects each to throw DecodeError rather than fall back to a default. A table pairs each bad
 * input with its reader, and a separate test checks that the error text identifies the absent key.
 */
#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolSpec.h"
#include "ModelKit/Usage.h"
#include "Support/Error.h"
#include "support/JsonText.h"

#include <gtest/gtest.h>

#include <functional>

// What every model record's reader shares: required keys and JSON types.

using namespace Qt::StringLiterals;
using namespace pellox;

using pellox::test::jsonObject;

TEST(ModelRecordJson, RejectsMissingRequiredKeysAndWrongTypes)
{
    struct Case {
        const char *what;
        // Type-erased so that readers returning different record types can share one table; the
        // lambdas below drop the result because only the exception matters.
        std::function<void(const QJsonObject &)> read;
        const char *json;
    };
    const auto message = [](const QJsonObject &o) { ChatMessage::fromJson(o); };
    const auto call = [](const QJsonObject &o) { ToolCallRequest::fromJson(o); };
    const auto spec = [](const QJsonObject &o) { ToolSpec::fromJson(o); };
    const auto usage = [](const QJsonObject &o) { Usage::fromJson(o); };
    // Each row breaks one thing, so a failure points at a single check. The rows with a bad entry
    // inside toolCalls go through the message reader, which shows that an error in a nested call
    // rejects the whole message.
    const std::vector<Case> cases{
        {"unknown role", message, R"({"role":"robot","content":"x"})"},
        {"role in upper case", message, R"({"role":"User","content":"x"})"},
        {"missing role", message, R"({"content":"x"})"},
        {"missing content", message, R"({"role":"user"})"},
        {"null content", message, R"({"role":"user","content":null})"},
        {"content not a string", message, R"({"role":"user","content":42})"},
        {"toolCalls not an array", message, R"({"role":"assistant","content":"","toolCalls":{}})"},
        {"tool call without a name", message,
         R"({"role":"assistant","content":"","toolCalls":[{"id":"1","argumentsJSON":"{}"}]})"},
        {"arguments as a nested object", message,
         R"({"role":"assistant","content":"","toolCalls":[{"id":"1","name":"n","argumentsJSON":{}}]})"},
        {"tool call not an object", message, R"({"role":"assistant","content":"","toolCalls":["call"]})"},
        {"image URL not a string", message, R"({"role":"user","content":"","imageDataURLs":[1]})"},
        {"call without id", call, R"({"name":"n","argumentsJSON":"{}"})"},
        {"call without arguments", call, R"({"id":"1","name":"n"})"},
        {"spec without schema", spec, R"({"name":"n","description":"d"})"},
        {"spec without description", spec, R"({"name":"n","parametersJSONSchema":"{}"})"},
        {"usage without promptTokens", usage, R"({"completionTokens":1})"},
        {"usage without completionTokens", usage, R"({"promptTokens":1})"},
        {"fractional token count", usage, R"({"promptTokens":1.5,"completionTokens":1})"},
        {"token count as text", usage, R"({"promptTokens":"1","completionTokens":1})"},
        {"cost as text", usage, R"({"promptTokens":1,"completionTokens":1,"costUSD":"0.1"})"},
    };
    // Any other exception type fails the row too, and the loop carries on to the remaining rows.
    for (const auto &c : cases)
        EXPECT_THROW(c.read(jsonObject(c.json)), DecodeError) << c.what;
}

TEST(ModelRecordJson, DecodeErrorNamesTheMissingKey)
{
    try {
        Usage::fromJson(jsonObject(R"({"promptTokens":1})"));
        // Reached only when nothing was thrown; without it, a reader that accepted the input would
        // let the test pass.
        FAIL() << "expected a decode error";
    } catch (const DecodeError &error) {
        // promptTokens is present and valid here, so the description has to mention the key that
        // is really absent.
        EXPECT_TRUE(error.description().contains(u"completionTokens"_s)) << error.what();
    }
}
