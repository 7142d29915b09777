// The Anthropic messages request: the body built from a conversation (system
// text apart, typed content blocks, merged roles, cache breakpoints, thinking
// settings) and what the service receives.

#include "ModelKit/AnthropicProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/model/AnthropicWire.h"
#include "support/model/StreamCollect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using Role = ChatMessage::Role;

ChatMessage message(Role role, const QString &content)
{
    return ChatMessage{.role = role, .content = content};
}

ChatMessage assistantCalling(const QList<ToolCallRequest> &calls, const QString &content = {})
{
    return ChatMessage{.role = Role::assistant, .content = content, .toolCalls = calls};
}

ChatMessage toolResult(const QString &id, const QString &content)
{
    return ChatMessage{.role = Role::tool, .content = content, .toolCallID = id};
}

QJsonObject body(const ModelRequest &request, std::optional<ReasoningEffort> effort = std::nullopt,
                 bool caching = true, const QString &model = u"claude-test"_s)
{
    const QByteArray bytes = AnthropicProvider::makeBody(request, model, effort, caching);
    EXPECT_FALSE(bytes.contains('\n'));
    return QJsonDocument::fromJson(bytes).object();
}

ModelRequest conversation(const QList<ChatMessage> &messages)
{
    ModelRequest request;
    request.model = u"ignored/model"_s;
    request.messages = messages;
    request.temperature = 0.3;
    return request;
}

QJsonObject text(const QString &value, bool cached = false)
{
    QJsonObject block{{u"type"_s, u"text"_s}, {u"text"_s, value}};
    if (cached)
        block.insert(u"cache_control"_s, QJsonObject{{u"type"_s, u"ephemeral"_s}});
    return block;
}

QJsonObject turn(const QString &role, const QJsonArray &content)
{
    return QJsonObject{{u"role"_s, role}, {u"content"_s, content}};
}

QJsonObject cachedLast(QJsonObject block)
{
    block.insert(u"cache_control"_s, QJsonObject{{u"type"_s, u"ephemeral"_s}});
    return block;
}

} // namespace

TEST(AnthropicRequest, SystemTextAndOneUserMessageWithCaching)
{
    const QJsonObject sent = body(conversation({message(Role::system, u"Be brief."_s), message(Role::user, u"hi"_s)}));
    EXPECT_EQ(sent["model"_L1], u"claude-test"_s);
    EXPECT_EQ(sent["stream"_L1], true);
    EXPECT_EQ(sent["max_tokens"_L1], 16384);
    EXPECT_EQ(sent["system"_L1], QJsonArray{text(u"Be brief."_s, true)});
    EXPECT_EQ(sent["messages"_L1], QJsonArray{turn(u"user"_s, {text(u"hi"_s, true)})});
    // Nothing else: no temperature, tools, thinking, metadata.
    EXPECT_EQ(sent.keys(), (QStringList{u"max_tokens"_s, u"messages"_s, u"model"_s, u"stream"_s, u"system"_s}));

    // Without caching the system text is a plain string and no block is marked.
    const QJsonObject plain = body(conversation({message(Role::system, u"A"_s), message(Role::system, u""_s),
                                                 message(Role::system, u"B"_s), message(Role::user, u"hi"_s)}),
                                   std::nullopt, false);
    EXPECT_EQ(plain["system"_L1], u"A\n\nB"_s);
    EXPECT_EQ(plain["messages"_L1], QJsonArray{turn(u"user"_s, {text(u"hi"_s)})});

    // Only empty system messages: no system key; no messages at all: an empty list.
    const QJsonObject empty = body(conversation({message(Role::system, u""_s)}));
    EXPECT_FALSE(empty.contains("system"_L1));
    EXPECT_EQ(empty["messages"_L1], QJsonArray());
}

TEST(AnthropicRequest, MessagesMergeByRoleAndCarryToolUseAndResults)
{
    const QList<ToolCallRequest> calls{{u"toolu_1"_s, u"read_file"_s, uR"({"path":"a"})"_s},
                                       {u"toolu_2"_s, u"list"_s, u""_s},
                                       {u"toolu_3"_s, u"sum"_s, u"[1,2]"_s}};
    const QJsonObject sent = body(conversation({
        message(Role::user, u"look"_s),
        assistantCalling(calls),
        toolResult(u"toolu_1"_s, u"A"_s),
        toolResult(u"toolu_2"_s, u""_s),
        ChatMessage{.role = Role::tool, .content = u"3"_s},
        message(Role::user, u"thanks"_s),
    }));
    const QJsonArray expected{
        turn(u"user"_s, {text(u"look"_s)}),
        turn(u"assistant"_s,
             {QJsonObject{{u"type"_s, u"tool_use"_s}, {u"id"_s, u"toolu_1"_s}, {u"name"_s, u"read_file"_s},
                          {u"input"_s, QJsonObject{{u"path"_s, u"a"_s}}}},
              QJsonObject{{u"type"_s, u"tool_use"_s}, {u"id"_s, u"toolu_2"_s}, {u"name"_s, u"list"_s},
                          {u"input"_s, QJsonObject()}},
              cachedLast(QJsonObject{{u"type"_s, u"tool_use"_s}, {u"id"_s, u"toolu_3"_s}, {u"name"_s, u"sum"_s},
                                     {u"input"_s, QJsonArray{1, 2}}})}),
        turn(u"user"_s,
             {QJsonObject{{u"type"_s, u"tool_result"_s}, {u"tool_use_id"_s, u"toolu_1"_s}, {u"content"_s, u"A"_s}},
              QJsonObject{{u"type"_s, u"tool_result"_s}, {u"tool_use_id"_s, u"toolu_2"_s}, {u"content"_s, u""_s}},
              QJsonObject{{u"type"_s, u"tool_result"_s}, {u"tool_use_id"_s, u""_s}, {u"content"_s, u"3"_s}},
              text(u"thanks"_s, true)}),
    };
    EXPECT_EQ(sent["messages"_L1], expected);
}

TEST(AnthropicRequest, EmptyMessagesDropAndTheirNeighboursMerge)
{
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QJsonArray expected;
    };
    const QList<Case> cases{
        {"an empty assistant message between two user messages",
         {message(Role::user, u"one"_s), message(Role::assistant, u""_s), message(Role::user, u""_s),
          message(Role::user, u"two"_s)},
         {turn(u"user"_s, {text(u"one"_s), text(u"two"_s, true)})}},
        {"a system message between two user messages",
         {message(Role::user, u"one"_s), message(Role::system, u"S"_s), message(Role::user, u"two"_s)},
         {turn(u"user"_s, {text(u"one"_s), text(u"two"_s, true)})}},
        {"a conversation that begins with the assistant keeps its order",
         {message(Role::assistant, u"Hello."_s), message(Role::user, u"hi"_s)},
         {turn(u"assistant"_s, {text(u"Hello."_s, true)}), turn(u"user"_s, {text(u"hi"_s, true)})}},
        {"an assistant's text comes before its calls",
         {assistantCalling({{u"t"_s, u"f"_s, u"5"_s}}, u"Let me see."_s)},
         {turn(u"assistant"_s, {text(u"Let me see."_s),
                                cachedLast(QJsonObject{{u"type"_s, u"tool_use"_s}, {u"id"_s, u"t"_s}, {u"name"_s, u"f"_s},
                                                       {u"input"_s, QJsonObject()}})})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(conversation(c.messages))["messages"_L1], c.expected);
    }
}

TEST(AnthropicRequest, SealedThinkingGoesBackFirstAndVerbatim)
{
    ChatMessage thought = assistantCalling({{u"toolu_1"_s, u"now"_s, u"{}"_s}}, u"Checking."_s);
    thought.signedThinking = QList<ChatMessage::SignedThinking>{{u"925 ÷ 5 = 185\n"_s, u"EqQBCkYI"_s}};
    const QJsonObject sent = body(conversation({message(Role::user, u"divide"_s), thought,
                                                toolResult(u"toolu_1"_s, u"12:00"_s)}),
                                  ReasoningEffort::high);
    const QJsonArray content = sent["messages"_L1][1]["content"_L1].toArray();
    ASSERT_EQ(content.size(), 3);
    EXPECT_EQ(content[0], (QJsonObject{{u"type"_s, u"thinking"_s}, {u"thinking"_s, u"925 ÷ 5 = 185\n"_s},
                                       {u"signature"_s, u"EqQBCkYI"_s}}));
    EXPECT_EQ(content[1], text(u"Checking."_s));
    EXPECT_EQ(content[2]["type"_L1], u"tool_use"_s);
}

TEST(AnthropicRequest, ImagesFromDataUrlsAndWebAddresses)
{
    ChatMessage withImages = message(Role::user, u""_s);
    withImages.imageDataURLs = QStringList{
        u"data:image/png;base64,iVBOR"_s, u"data:image/png,iVBOR"_s, u"file:///tmp/a.png"_s,
        u"http://example.com/a.png"_s, u"https://example.com/b.jpg"_s, u"data:x,y;z"_s,
    };
    const QJsonObject sent = body(conversation({withImages}), std::nullopt, false);
    const QJsonArray expected{turn(
        u"user"_s,
        {QJsonObject{{u"type"_s, u"image"_s},
                     {u"source"_s, QJsonObject{{u"type"_s, u"base64"_s}, {u"media_type"_s, u"image/png"_s}, {u"data"_s, u"iVBOR"_s}}}},
         QJsonObject{{u"type"_s, u"image"_s},
                     {u"source"_s, QJsonObject{{u"type"_s, u"url"_s}, {u"url"_s, u"http://example.com/a.png"_s}}}},
         QJsonObject{{u"type"_s, u"image"_s},
                     {u"source"_s, QJsonObject{{u"type"_s, u"url"_s}, {u"url"_s, u"https://example.com/b.jpg"_s}}}}})};
    EXPECT_EQ(sent["messages"_L1], expected);
}

TEST(AnthropicRequest, ToolsOutputLimitAndThinking)
{
    ModelRequest request = conversation({message(Role::user, u"hi"_s)});
    request.tools = {{u"read_file"_s, u"Reads a file."_s, uR"({"type":"object","properties":{"path":{"type":"string"}}})"_s},
                     {u"broken"_s, u"Bad schema."_s, u"{not json"_s}};
    const QJsonObject sent = body(request);
    EXPECT_EQ(sent["tools"_L1],
              (QJsonArray{QJsonObject{{u"name"_s, u"read_file"_s}, {u"description"_s, u"Reads a file."_s},
                                      {u"input_schema"_s, QJsonDocument::fromJson(request.tools[0].parametersJSONSchema.toUtf8()).object()}},
                          QJsonObject{{u"name"_s, u"broken"_s}, {u"description"_s, u"Bad schema."_s},
                                      {u"input_schema"_s, QJsonObject{{u"type"_s, u"object"_s}, {u"properties"_s, QJsonObject()}}}}}));
    request.tools.clear();
    EXPECT_FALSE(body(request).contains("tools"_L1));

    // The output limit: the request's own, else the catalog's default for the model.
    request.maxTokens = 100000;
    EXPECT_EQ(body(request)["max_tokens"_L1], 100000);

    struct Case {
        const char *model;
        std::optional<ReasoningEffort> effort;
        int maxTokens;
        QJsonValue thinking;
        QJsonValue outputConfig;
    };
    const QJsonObject adaptive{{u"type"_s, u"adaptive"_s}};
    const auto budget = [](int tokens) { return QJsonObject{{u"type"_s, u"enabled"_s}, {u"budget_tokens"_s, tokens}}; };
    const auto effort = [](const char *e) { return QJsonObject{{u"effort"_s, QString::fromLatin1(e)}}; };
    const QJsonValue none(QJsonValue::Undefined);
    const QList<Case> cases{
        {"claude-test", std::nullopt, 32768, none, none},
        {"claude-test", ReasoningEffort::minimal, 32768, none, none},
        {"claude-test", ReasoningEffort::medium, 32768, none, none},
        {"claude-test", ReasoningEffort::high, 32768, budget(8192), none},
        {"claude-test", ReasoningEffort::xhigh, 32768, budget(12288), none},
        {"claude-test", ReasoningEffort::max, 32768, budget(16000), none},
        {"claude-test", ReasoningEffort::max, 4096, budget(3072), none},
        {"claude-test", ReasoningEffort::xhigh, 1500, budget(1024), none},
        // No room for the smallest budget below the output limit: no thinking.
        {"claude-test", ReasoningEffort::max, 1024, none, none},
        {"claude-sonnet-4-6", ReasoningEffort::minimal, 32768, none, none},
        {"claude-sonnet-4-6", ReasoningEffort::low, 32768, adaptive, effort("low")},
        {"claude-opus-4-8", ReasoningEffort::medium, 500, adaptive, effort("medium")},
        {"claude-opus-4-7", ReasoningEffort::high, 32768, adaptive, effort("high")},
        {"claude-opus-4-6", ReasoningEffort::xhigh, 32768, adaptive, effort("xhigh")},
        {"claude-opus-4-6", ReasoningEffort::max, 32768, adaptive, effort("max")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + (c.effort ? toString(*c.effort).toStdString() : "none") + " "
                     + std::to_string(c.maxTokens));
        request.maxTokens = c.maxTokens;
        const QJsonObject sentWithEffort = body(request, c.effort, true, QString::fromLatin1(c.model));
        EXPECT_EQ(sentWithEffort.value("thinking"_L1), c.thinking);
        EXPECT_EQ(sentWithEffort.value("output_config"_L1), c.outputConfig);
        EXPECT_EQ(sentWithEffort["max_tokens"_L1], c.maxTokens);
    }
}

TEST(AnthropicRequest, TheServiceReceivesTheBodyWithItsKeyAndVersionHeaders)
{
    LoopbackHttpServer server;
    // The shortest reply that is an answer: it ends with a stop reason.
    server.enqueue(ScriptedResponse::eventStream(
        AnthropicWire::events({AnthropicWire::messageStart(1), AnthropicWire::messageDelta(R"("end_turn")", 1),
                               AnthropicWire::messageStop()}),
        64));
    const AnthropicProvider provider(u"sk-ant-key"_s, u"claude-opus-4-7"_s, Capabilities{}, ReasoningEffort::high,
                                     server.url(u"/proxy/"_s));
    ModelRequest request = conversation({message(Role::system, u"Be brief."_s), message(Role::user, u"hi"_s)});
    request.tools = {{u"now"_s, u"The time."_s, u"{}"_s}};
    const StreamOutcome got = collectStream(provider.stream(request));
    EXPECT_FALSE(got.error);
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest &sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/messages");
    EXPECT_EQ(sent.headers.value("x-api-key"), "sk-ant-key");
    EXPECT_EQ(sent.headers.value("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_FALSE(sent.headers.contains("anthropic-beta"));
    // The body is the one makeBody builds, with caching on and the provider's model and effort.
    EXPECT_EQ(QJsonDocument::fromJson(sent.body),
              QJsonDocument::fromJson(AnthropicProvider::makeBody(request, u"claude-opus-4-7"_s, ReasoningEffort::high, true)));
    const QJsonObject object = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(object["model"_L1], u"claude-opus-4-7"_s);
    EXPECT_EQ(object["thinking"_L1], QJsonObject({{u"type"_s, u"adaptive"_s}}));
    EXPECT_EQ(object["output_config"_L1], QJsonObject({{u"effort"_s, u"high"_s}}));
    EXPECT_EQ(object["system"_L1][0]["cache_control"_L1], QJsonObject({{u"type"_s, u"ephemeral"_s}}));
}
