#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolSpec.h"
#include "ModelKit/Usage.h"
#include "Support/Error.h"
#include "support/JsonText.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;

using pellox::test::jsonObject;

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads the hand-written JSON into the expected record, and writes the record
// back to exactly the same object (no extra keys, no nulls).
template<typename Record>
void expectRoundTrip(const char *json, const Record &expected)
{
    const QJsonObject object = jsonObject(json);
    const Record decoded = Record::fromJson(object);
    EXPECT_TRUE(decoded == expected) << json;
    EXPECT_EQ(compact(expected.toJson()), compact(object)) << json;
}

const ToolCallRequest readCall{u"call_1"_s, u"read_file"_s, uR"({"path":"a.txt"})"_s};

TEST(ChatMessageJson, RoundTripsTheStoredForms)
{
    struct Case {
        const char *json;
        ChatMessage message;
    };
    const std::vector<Case> cases{
        {R"({"content":"hello","role":"user"})", {.role = ChatMessage::Role::user, .content = u"hello"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"You are helpful.","role":"system"})", {.role = ChatMessage::Role::system, .content = u"You are helpful."_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"","role":"assistant","toolCalls":[)"
         R"({"argumentsJSON":"{\"path\":\"a.txt\"}","id":"call_1","name":"read_file"},)"
         R"({"argumentsJSON":"{}","id":"call_2","name":"list_files"}]})",
         {.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{readCall, {u"call_2"_s, u"list_files"_s, u"{}"_s}}, .imageDataURLs = std::nullopt}},
        {R"({"content":"","role":"assistant","toolCalls":[]})",
         {.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{}, .imageDataURLs = std::nullopt}},
        {R"({"content":"file text","role":"tool","toolCallID":"call_1"})",
         {.role = ChatMessage::Role::tool, .content = u"file text"_s, .toolCallID = u"call_1"_s, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
        {R"({"content":"what is this?","imageDataURLs":["data:image/png;base64,iVBORw0KGgo=","data:image/jpeg;base64,/9j/"],"role":"user"})",
         {.role = ChatMessage::Role::user, .content = u"what is this?"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = QStringList{u"data:image/png;base64,iVBORw0KGgo="_s, u"data:image/jpeg;base64,/9j/"_s}}},
        {R"({"content":"ünïcödé ✓ 🚀","role":"assistant"})", {.role = ChatMessage::Role::assistant, .content = u"ünïcödé ✓ 🚀"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}},
    };
    for (const auto &c : cases)
        expectRoundTrip(c.json, c.message);
}

TEST(ChatMessageJson, ReadsNullAndMissingOptionalsAsAbsentAndIgnoresUnknownKeys)
{
    const ChatMessage expected{.role = ChatMessage::Role::tool, .content = u"ok"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    for (const char *json : {
             R"({"role":"tool","content":"ok","toolCallID":null,"toolCalls":null,"imageDataURLs":null})",
             R"({"role":"tool","content":"ok","reasoning":"kept elsewhere","extra":{"a":[1,2]}})",
         }) {
        const ChatMessage message = ChatMessage::fromJson(jsonObject(json));
        EXPECT_TRUE(message == expected) << json;
        EXPECT_FALSE(message.toolCallID.has_value()) << json;
        EXPECT_FALSE(message.toolCalls.has_value()) << json;
        EXPECT_FALSE(message.imageDataURLs.has_value()) << json;
    }
}

TEST(ChatMessageJson, ArgumentsStayJsonTextInsideAString)
{
    const ChatMessage message{.role = ChatMessage::Role::assistant, .content = u""_s, .toolCallID = std::nullopt, .toolCalls = QList<ToolCallRequest>{{u"c"_s, u"todo"_s, u"{}"_s}}, .imageDataURLs = std::nullopt};
    const QByteArray written = QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(written.contains(R"("argumentsJSON":"{}")")) << written.constData();
    const ChatMessage read = ChatMessage::fromJson(QJsonDocument::fromJson(written).object());
    ASSERT_TRUE(read.toolCalls.has_value());
    EXPECT_EQ(read.toolCalls->at(0).argumentsJSON, u"{}"_s);
}

TEST(ChatMessageEquality, DistinguishesAbsentFromEmptyAndComparesTextCanonically)
{
    const ChatMessage plain{.role = ChatMessage::Role::assistant, .content = u"x"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    ChatMessage emptyCalls = plain;
    emptyCalls.toolCalls = QList<ToolCallRequest>{};
    EXPECT_FALSE(plain == emptyCalls);

    ChatMessage emptyId = plain;
    emptyId.toolCallID = u""_s;
    EXPECT_FALSE(plain == emptyId);

    // "é" precomposed and as e + combining acute accent are the same text.
    const ChatMessage composed{.role = ChatMessage::Role::user, .content = u"caf\u00e9"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    const ChatMessage decomposed{.role = ChatMessage::Role::user, .content = u"cafe\u0301"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt};
    EXPECT_TRUE(composed == decomposed);
    EXPECT_FALSE(composed == (ChatMessage{.role = ChatMessage::Role::assistant, .content = u"caf\u00e9"_s, .toolCallID = std::nullopt, .toolCalls = std::nullopt, .imageDataURLs = std::nullopt}));

    ChatMessage otherCall = plain;
    otherCall.toolCalls = QList<ToolCallRequest>{readCall};
    ChatMessage sameCall = plain;
    sameCall.toolCalls = QList<ToolCallRequest>{readCall};
    EXPECT_TRUE(otherCall == sameCall);
    sameCall.toolCalls->first().argumentsJSON = u"{}"_s;
    EXPECT_FALSE(otherCall == sameCall);
}

TEST(ToolSpecJson, RoundTripsWithTheSchemaAsText)
{
    expectRoundTrip(R"({"description":"Read a file","name":"read_file",)"
                    R"("parametersJSONSchema":"{\"type\":\"object\",\"properties\":{\"path\":{\"type\":\"string\"}}}"})",
                    ToolSpec{u"read_file"_s, u"Read a file"_s,
                             uR"({"type":"object","properties":{"path":{"type":"string"}}})"_s});
}

TEST(ToolCallRequestJson, RoundTrips)
{
    expectRoundTrip(R"({"argumentsJSON":"{\"path\":\"a.txt\"}","id":"call_1","name":"read_file"})", readCall);
}

TEST(UsageJson, RoundTripsAndKeepsZeroCostApartFromNone)
{
    expectRoundTrip(R"({"completionTokens":20,"promptTokens":100})", Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt});
    expectRoundTrip(R"({"completionTokens":20,"costUSD":0,"promptTokens":100})", Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt});
    expectRoundTrip(R"({"cachedTokens":80,"completionTokens":20,"costUSD":0.00125,"promptTokens":100,)"
                    R"("reasoningTokens":12,"servingProvider":"Fireworks"})",
                    Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.00125, .cachedTokens = 80, .reasoningTokens = 12, .servingProvider = u"Fireworks"_s});

    EXPECT_FALSE((Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}) == (Usage{.promptTokens = 100, .completionTokens = 20, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
    EXPECT_TRUE((Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = 0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}) == (Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = -0.0, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
    EXPECT_TRUE(Usage::fromJson(jsonObject(R"({"promptTokens":1,"completionTokens":2,"costUSD":null})")) == (Usage{.promptTokens = 1, .completionTokens = 2, .costUSD = std::nullopt, .cachedTokens = std::nullopt, .reasoningTokens = std::nullopt, .servingProvider = std::nullopt}));
}

TEST(ModelRecordJson, RejectsMissingRequiredKeysAndWrongTypes)
{
    struct Case {
        const char *what;
        std::function<void(const QJsonObject &)> read;
        const char *json;
    };
    const auto message = [](const QJsonObject &o) { ChatMessage::fromJson(o); };
    const auto call = [](const QJsonObject &o) { ToolCallRequest::fromJson(o); };
    const auto spec = [](const QJsonObject &o) { ToolSpec::fromJson(o); };
    const auto usage = [](const QJsonObject &o) { Usage::fromJson(o); };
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
    for (const auto &c : cases)
        EXPECT_THROW(c.read(jsonObject(c.json)), DecodeError) << c.what;
}

TEST(ModelRecordJson, DecodeErrorNamesTheMissingKey)
{
    try {
        Usage::fromJson(jsonObject(R"({"promptTokens":1})"));
        FAIL() << "expected a decode error";
    } catch (const DecodeError &error) {
        EXPECT_TRUE(error.description().contains(u"completionTokens"_s)) << error.what();
    }
}

} // namespace
