// The whole turn of CloudTurnScenario with the OpenRouter chat-completions
// client, and the service's recorded refusals.

#include "CloudTurnScenario.h"
#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "support/Printers.h"
#include "support/model/StreamCollect.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include "support/TempWorkspace.h"

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

QByteArray events(const QList<QByteArray> &payloads)
{
    QByteArray body = ": OPENROUTER PROCESSING\n\n";
    for (const QByteArray &payload : payloads)
        body += "data: " + payload + "\n\n";
    return body + "data: [DONE]\n\n";
}

QByteArray chunk(const QByteArray &delta, const QByteArray &finish = "null")
{
    return R"({"id":"gen-1","provider":"Upstream","model":"deepseek/deepseek-v4-flash","choices":[{"index":0,"delta":)"
        + delta + R"(,"finish_reason":)" + finish + "}]}";
}

QByteArray usage(int prompt, int completion, const QByteArray &cost)
{
    return R"({"id":"gen-1","choices":[],"usage":{"prompt_tokens":)" + QByteArray::number(prompt)
        + R"(,"completion_tokens":)" + QByteArray::number(completion) + R"(,"cost":)" + cost + "}}";
}

QJsonObject body(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A chat-completions body: the system prompt is the first message, tool
// results are messages of their own.
SentRequest readChatBody(const QJsonObject &body)
{
    SentRequest sent;
    for (const QJsonValue tool : body["tools"_L1].toArray())
        sent.toolNames.append(tool["function"_L1]["name"_L1].toString());
    for (const QJsonValue value : body["messages"_L1].toArray()) {
        const QJsonObject message = value.toObject();
        if (message["role"_L1] == u"system"_s) {
            sent.system += message["content"_L1].toString();
            continue;
        }
        SentMessage m{.role = message["role"_L1].toString(), .text = message["content"_L1].toString()};
        for (const QJsonValue call : message["tool_calls"_L1].toArray())
            m.toolCalls.append(ToolCallRequest{call["id"_L1].toString(), call["function"_L1]["name"_L1].toString(),
                                               call["function"_L1]["arguments"_L1].toString()});
        if (message.contains("tool_call_id"_L1))
            m.toolCallId = message["tool_call_id"_L1].toString();
        sent.messages.append(m);
    }
    return sent;
}

} // namespace

TEST(CloudTurn, ReasonReadEditWithApprovalAndAnswerOverHttp)
{
    CloudTurnScenario scenario;
    // Step 1: reasoning, then read_file with its arguments in pieces.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"role":"assistant","reasoning":"Look at the file first."})"),
                chunk(R"({"tool_calls":[{"index":0,"id":"call_read","type":"function","function":{"name":"read_file","arguments":""}}]})"),
                chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]})"),
                chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"\"greet.py\"}"}}]})"),
                chunk(R"({})", R"("tool_calls")"), usage(200, 20, "0.0001")}),
        13));
    // Step 2: edit_file, which the "reads" policy sends to the user.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"tool_calls":[{"index":0,"id":"call_edit","type":"function","function":{"name":"edit_file","arguments":"{\"path\":\"greet.py\",\"old_string\":\"'hello'\",\"new_string\":\"'hello, wörld'\"}"}}]})"),
                chunk(R"({})", R"("tool_calls")"), usage(300, 30, "0.0002")}),
        17));
    // Step 3: the answer, with usage and cost in a final chunk of its own.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"content":"Greeting "})"), chunk(R"({"content":"updated ✓."})"),
                chunk(R"({})", R"("stop")"), usage(400, 12, "0.00031")}),
        5));

    const OpenRouterProvider::Orders orders{{u"deepseek/deepseek-v4-flash"_s, {u"upstream"_s}}};
    auto provider = std::make_shared<OpenRouterProvider>(u"sk-or-secret"_s, u"deepseek/deepseek-v4-flash"_s,
                                                         Capabilities{true, false, 128000}, orders,
                                                         scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"deepseek/deepseek-v4-flash"_s);
    scenario.expectTurn(outcome, readChatBody);

    const QList<Usage> usages = CloudTurnScenario::usages(outcome);
    ASSERT_FALSE(usages.isEmpty());
    EXPECT_EQ(usages.last().costUSD, 0.00031);
    EXPECT_EQ(usages.last().servingProvider, u"Upstream"_s);

    // What only this service's requests carry.
    for (const RecordedRequest &request : scenario.server.requests()) {
        EXPECT_EQ(request.path, "/api/v1/chat/completions");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-or-secret");
        EXPECT_EQ(request.headers.value("x-title"), "pellox");
        const QJsonObject sent = body(request);
        EXPECT_EQ(sent["model"_L1], u"deepseek/deepseek-v4-flash"_s);
        EXPECT_EQ(sent["stream"_L1], true);
        EXPECT_EQ(sent["usage"_L1], QJsonObject({{u"include"_s, true}}));
        EXPECT_EQ(sent["provider"_L1]["order"_L1], QJsonArray({u"upstream"_s}));
    }
    const QJsonArray second = body(scenario.server.requests()[1])["messages"_L1].toArray();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(second[0]["role"_L1], u"system"_s);
}

TEST(CloudTurn, RecordedRefusalsReadAsTheTurnLoopNeeds)
{
    // The service's documented error replies: rate limits are waited out and
    // retried, a lack of credits is not retried.
    const QDir dir(testData(u"ModelKit/model-streams/http/openrouter"_s));
    struct Case {
        const char *file;
        int status;
        std::optional<double> retryAfter;
        bool rateLimited;
    };
    for (const Case &c : QList<Case>{{"error_429_rate_limited", 429, 60, true},
                                     {"error_429_capacity_exhausted", 429, 40, true},
                                     {"error_402_insufficient_credits", 402, std::nullopt, false}}) {
        SCOPED_TRACE(c.file);
        QFile file(dir.filePath(QString::fromLatin1(c.file) + u".body"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        LoopbackHttpServer server;
        ScriptedResponse response = ScriptedResponse::json(c.status, file.readAll());
        if (c.retryAfter)
            response.header("Retry-After", QByteArray::number(*c.retryAfter));
        server.enqueue(response);
        OpenRouterProvider provider(u"k"_s, u"m"_s, Capabilities{}, {}, server.url());
        const StreamOutcome got = collectStream(provider.stream(ModelRequest{}));
        const ProviderError *e = got.errorAs<ProviderError>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->status(), c.status);
        EXPECT_EQ(e->retryAfter(), c.retryAfter);
        EXPECT_EQ(Agent::rateLimitBackoff(*e, 1).has_value(), c.rateLimited);
        EXPECT_FALSE(Agent::isRetryableTransport(*e));
    }
}

TEST(CloudTurn, AReplyWhoseEventsSpreadOverSeveralDataLinesEndsWithItsText)
{
    CloudTurnScenario scenario;
    // Each event's JSON spread over data lines, as the event-stream standard allows.
    const QByteArray body = ": OPENROUTER PROCESSING\n\n"
        "data: {\"id\":\"gen-1\",\"choices\":[{\"index\":0,\n"
        "data:  \"delta\":{\"role\":\"assistant\",\"content\":\"Spread over \"},\"finish_reason\":null}]}\n\n"
        "data: {\"id\":\"gen-1\",\n"
        "data: \"choices\":[{\"index\":0,\"delta\":{\"content\":\"lines ✓.\"},\n"
        "data: \"finish_reason\":\"stop\"}]}\n\n"
        "data: [DONE]\n\n";
    scenario.server.enqueue(ScriptedResponse::eventStream(body, 7));
    auto provider = std::make_shared<OpenRouterProvider>(u"sk-or-secret"_s, u"deepseek/deepseek-v4-flash"_s,
                                                         Capabilities{true, false, 128000},
                                                         OpenRouterProvider::Orders{}, scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"deepseek/deepseek-v4-flash"_s);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.completed()) << outcome.lines().join(u'\n').toStdString();
    EXPECT_EQ(outcome.text(), u"Spread over lines ✓."_s);
    EXPECT_EQ(scenario.server.requests().size(), 1);
}

TEST(CloudTurn, AReplyCutByTheOutputLimitIsNotFailedByTheErrorThatRestatesIt)
{
    CloudTurnScenario scenario;
    // The router's finish at the output limit, then an error object saying so.
    const QByteArray body = ": OPENROUTER PROCESSING\n\n"
        "data: {\"id\":\"gen-1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"As far as \"},"
        "\"finish_reason\":null}]}\n\n"
        "data: {\"id\":\"gen-1\",\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"length\"}]}\n\n"
        "data: {\"id\":\"gen-1\",\"error\":{\"code\":400,\"message\":\"Token limit reached\"},\"choices\":[],"
        "\"usage\":{\"prompt_tokens\":70,\"completion_tokens\":3}}\n\n";
    scenario.server.enqueue(ScriptedResponse::eventStream(body, 9));
    auto provider = std::make_shared<OpenRouterProvider>(u"sk-or-secret"_s, u"deepseek/deepseek-v4-flash"_s,
                                                         Capabilities{true, false, 128000},
                                                         OpenRouterProvider::Orders{}, scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"deepseek/deepseek-v4-flash"_s);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.completed()) << outcome.lines().join(u'\n').toStdString();
    EXPECT_FALSE(outcome.lines().join(u'\n').contains(u"Token limit reached"_s));
    EXPECT_TRUE(outcome.text().startsWith(u"As far as "_s)) << outcome.text().toStdString();
}

TEST(CloudTurn, AnEmptyReplyIsRetriedThenFailsTheTurnWithItsErrorText)
{
    CloudTurnScenario scenario;
    // A 200 reply that says nothing: no text, reasoning, call or finish reason.
    const QByteArray empty = ": OPENROUTER PROCESSING\n\n"
        "data: {\"id\":\"gen-1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"},"
        "\"finish_reason\":null}]}\n\n"
        "data: [DONE]\n\n";
    for (int i = 0; i < 5; ++i)
        scenario.server.enqueue(ScriptedResponse::eventStream(empty, 9));
    auto provider = std::make_shared<OpenRouterProvider>(u"sk-or-secret"_s, u"deepseek/deepseek-v4-flash"_s,
                                                         Capabilities{true, false, 128000},
                                                         OpenRouterProvider::Orders{}, scenario.server.url());
    const Outcome outcome = scenario.run(provider, u"deepseek/deepseek-v4-flash"_s);

    // Sent once and retried four times, as any lost reply is; never "done" with nothing.
    EXPECT_EQ(scenario.server.requests().size(), 5);
    EXPECT_FALSE(outcome.completed());
    const QString expected = Agent::userFacingError(
        TransportError(TransportError::Kind::connectionLost, scenario.server.url(u"/api/v1/chat/completions"_s)));
    EXPECT_TRUE(expected.startsWith(u"🌐 The connection to the model service was lost mid-response (127.0.0.1)"_s));
    const QStringList lines = outcome.lines();
    EXPECT_EQ(lines.filter(u"rateLimited:🌐"_s).size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(u"error event:"_s + expected)) << lines.join(u'\n').toStdString();
}
