// The whole turn of CloudTurnScenario with the Anthropic messages client, and
// a failure the service reports inside its stream, which the turn waits out.

#include "CloudTurnScenario.h"
#include "ModelKit/AnthropicProvider.h"
#include "support/Printers.h"
#include "support/model/AnthropicWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
namespace W = pellox::test::AnthropicWire;

namespace {

// A messages body: the system text apart, tool results as blocks of user
// messages (each read as a message of its own), tool input as parsed JSON.
SentRequest readMessagesBody(const QJsonObject &body)
{
    SentRequest sent;
    for (const QJsonValue tool : body["tools"_L1].toArray())
        sent.toolNames.append(tool["name"_L1].toString());
    const QJsonValue system = body["system"_L1];
    if (system.isString())
        sent.system = system.toString();
    for (const QJsonValue block : system.toArray())
        sent.system += block["text"_L1].toString();
    for (const QJsonValue value : body["messages"_L1].toArray()) {
        const QString role = value["role"_L1].toString();
        std::optional<SentMessage> open;
        const auto close = [&] {
            if (open)
                sent.messages.append(*open);
            open.reset();
        };
        for (const QJsonValue block : value["content"_L1].toArray()) {
            const QString type = block["type"_L1].toString();
            if (type == u"tool_result"_s) {
                close();
                sent.messages.append(SentMessage{.role = u"tool"_s, .text = block["content"_L1].toString(),
                                                 .toolCallId = block["tool_use_id"_L1].toString()});
                continue;
            }
            if (!open)
                open = SentMessage{.role = role};
            if (type == u"text"_s)
                open->text += block["text"_L1].toString();
            if (type == u"tool_use"_s) {
                const QJsonValue input = block["input"_L1];
                const QJsonDocument arguments = input.isArray() ? QJsonDocument(input.toArray()) : QJsonDocument(input.toObject());
                open->toolCalls.append(ToolCallRequest{block["id"_L1].toString(), block["name"_L1].toString(),
                                                       QString::fromUtf8(arguments.toJson(QJsonDocument::Compact))});
            }
        }
        close();
    }
    return sent;
}

ScriptedResponse reply(const QList<QByteArray> &payloads, int chunkSize)
{
    return ScriptedResponse::eventStream(W::events(payloads), chunkSize);
}

} // namespace

TEST(AnthropicTurn, ReasonReadEditWithApprovalAndAnswerOverHttp)
{
    using S = CloudTurnScenario;
    CloudTurnScenario scenario;
    const auto utf8 = [](const char *text) { return QString::fromUtf8(text); };
    // Step 1: signed thinking, then read_file with its input in pieces.
    scenario.server.enqueue(reply({W::messageStart(200), W::thinkingStart(0), W::thinking(0, utf8(S::reasoning)),
                                   W::signature(0, u"EqQBCkgIARABGAIiQL"_s), W::blockStop(0),
                                   W::toolStart(1, utf8(S::readCallId), u"read_file"_s),
                                   W::inputJson(1, utf8(S::readArgumentsHead)), W::ping(),
                                   W::inputJson(1, utf8(S::readArgumentsTail)), W::blockStop(1),
                                   W::messageDelta(R"("tool_use")", 20), W::messageStop()},
                                  13));
    // Step 2: edit_file, which the "reads" policy sends to the user.
    scenario.server.enqueue(reply({W::messageStart(300), W::toolStart(0, utf8(S::editCallId), u"edit_file"_s),
                                   W::inputJson(0, utf8(S::editArguments)), W::blockStop(0),
                                   W::messageDelta(R"("tool_use")", 30), W::messageStop()},
                                  17));
    // Step 3: the answer; most of the prompt now comes from the cache.
    scenario.server.enqueue(reply({W::messageStart(60, 300, 40), W::textStart(0), W::text(0, utf8(S::answerHead)),
                                   W::text(0, utf8(S::answerTail)), W::blockStop(0),
                                   W::messageDelta(R"("end_turn")", S::lastCompletionTokens), W::messageStop()},
                                  5));

    auto provider = std::make_shared<AnthropicProvider>(u"sk-ant-secret"_s, u"claude-sonnet-4-5"_s,
                                                        Capabilities{true, true, 200000}, ReasoningEffort::high,
                                                        scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"claude-sonnet-4-5"_s);
    scenario.expectTurn(outcome, readMessagesBody);

    const QList<Usage> usages = CloudTurnScenario::usages(outcome);
    ASSERT_FALSE(usages.isEmpty());
    EXPECT_EQ(usages.last().cachedTokens, 300);
    EXPECT_EQ(usages.last().costUSD, std::nullopt);

    // What only this service's requests carry.
    for (const RecordedRequest &request : scenario.server.requests()) {
        EXPECT_EQ(request.path, "/v1/messages");
        EXPECT_EQ(request.headers.value("x-api-key"), "sk-ant-secret");
        EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
        EXPECT_FALSE(request.headers.contains("authorization"));
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(sent["model"_L1], u"claude-sonnet-4-5"_s);
        EXPECT_EQ(sent["stream"_L1], true);
        EXPECT_EQ(sent["thinking"_L1], QJsonObject({{u"type"_s, u"enabled"_s}, {u"budget_tokens"_s, 8192}}));
        // The cache breakpoint sits on the newest block.
        const QJsonArray messages = sent["messages"_L1].toArray();
        ASSERT_FALSE(messages.isEmpty());
        const QJsonArray newest = messages.last()["content"_L1].toArray();
        ASSERT_FALSE(newest.isEmpty());
        EXPECT_TRUE(newest.last().toObject().contains("cache_control"_L1));
    }
    // Tool input goes out parsed, roles alternate.
    const QJsonArray third = QJsonDocument::fromJson(scenario.server.requests()[2].body).object()["messages"_L1].toArray();
    QStringList roles;
    for (const QJsonValue message : third)
        roles.append(message["role"_L1].toString());
    EXPECT_EQ(roles, (QStringList{u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s, u"user"_s}));
    EXPECT_EQ(third[3]["content"_L1][0]["input"_L1],
              QJsonDocument::fromJson(QByteArray(S::editArguments)).object());
    // With thinking on, the service wants its sealed thinking back before the
    // call it led to, verbatim.
    EXPECT_EQ(third[1]["content"_L1][0], (QJsonObject{{u"type"_s, u"thinking"_s},
                                                      {u"thinking"_s, utf8(S::reasoning)},
                                                      {u"signature"_s, u"EqQBCkgIARABGAIiQL"_s}}));
    EXPECT_EQ(third[1]["content"_L1][1]["type"_L1], u"tool_use"_s);
    EXPECT_EQ(third[3]["content"_L1][0]["type"_L1], u"tool_use"_s);
}

TEST(AnthropicTurn, AnOverloadedStreamIsWaitedOutAndSentAgain)
{
    CloudTurnScenario scenario;
    scenario.server.enqueue(reply({W::messageStart(10), W::textStart(0), W::text(0, u"Hal"_s),
                                   R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
                                  11));
    scenario.server.enqueue(reply({W::messageStart(10), W::textStart(0), W::text(0, u"Hello."_s), W::blockStop(0),
                                   W::messageDelta(R"("end_turn")", 2), W::messageStop()},
                                  11));
    auto provider = std::make_shared<AnthropicProvider>(u"k"_s, u"claude-sonnet-4-5"_s, Capabilities{true, false, 200000},
                                                        std::nullopt, scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"claude-sonnet-4-5"_s);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.completed()) << outcome.lines().join(u"\n"_s).toStdString();
    EXPECT_TRUE(outcome.lines().join(u"\n"_s).contains(u"rateLimited:"_s)) << outcome.lines().join(u"\n"_s).toStdString();
    EXPECT_EQ(outcome.text(), u"Hello."_s);
    EXPECT_EQ(scenario.server.requests().size(), 2);
}
