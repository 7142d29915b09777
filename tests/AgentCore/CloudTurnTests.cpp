// One whole turn over HTTP: the real Agent, the real OpenRouter client and the
// real workspace tools in a temporary repository, against the loopback server
// standing in for the service.

#include "AgentCore/Agent.h"
#include "ModelKit/OpenRouterProvider.h"
#include "ModelKit/ProviderError.h"
#include "ToolKit/DefaultTools.h"
#include "TurnOutcome.h"
#include "support/GitRepo.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/model/StreamCollect.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using Role = ChatMessage::Role;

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

QStringList toolNames(const QJsonObject &body)
{
    QStringList names;
    for (const QJsonValue tool : body["tools"_L1].toArray())
        names.append(tool["function"_L1]["name"_L1].toString());
    return names;
}

QCoro::Task<> noWait(double, CancelToken)
{
    co_return;
}

} // namespace

TEST(CloudTurn, ReasonReadEditWithApprovalAndAnswerOverHttp)
{
    IsolatedGitConfig gitConfig;
    TempWorkspace ws;
    TempWorkspace captureFolder;
    ScopedEnv captures("PELLOX_DEBUG_SSE", captureFolder.root().toUtf8());
    initRepository(ws.root());
    ws.write(u"greet.py"_s, "def greet():\n    return 'hello'\n");
    git(ws.root(), {u"add"_s, u"."_s});
    git(ws.root(), {u"commit"_s, u"-qm"_s, u"greet"_s});

    LoopbackHttpServer server;
    // Step 1: reasoning, then read_file with its arguments in pieces.
    server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"role":"assistant","reasoning":"Look at the file first."})"),
                chunk(R"({"tool_calls":[{"index":0,"id":"call_read","type":"function","function":{"name":"read_file","arguments":""}}]})"),
                chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]})"),
                chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"\"greet.py\"}"}}]})"),
                chunk(R"({})", R"("tool_calls")"), usage(200, 20, "0.0001")}),
        13));
    // Step 2: edit_file, which the "reads" policy sends to the user.
    server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"tool_calls":[{"index":0,"id":"call_edit","type":"function","function":{"name":"edit_file","arguments":"{\"path\":\"greet.py\",\"old_string\":\"'hello'\",\"new_string\":\"'hello, wörld'\"}"}}]})"),
                chunk(R"({})", R"("tool_calls")"), usage(300, 30, "0.0002")}),
        17));
    // Step 3: the answer, with usage and cost in a final chunk of its own.
    server.enqueue(ScriptedResponse::eventStream(
        events({chunk(R"({"content":"Greeting "})"), chunk(R"({"content":"updated ✓."})"),
                chunk(R"({})", R"("stop")"), usage(400, 12, "0.00031")}),
        5));

    const OpenRouterProvider::Orders orders{{u"deepseek/deepseek-v4-flash"_s, {u"upstream"_s}}};
    auto provider = std::make_shared<OpenRouterProvider>(u"sk-or-secret"_s, u"deepseek/deepseek-v4-flash"_s,
                                                         Capabilities{true, false, 128000}, orders, server.url());
    auto asked = std::make_shared<QList<ApprovalRequest>>();
    Agent agent(Agent::Setup{
        .provider = provider,
        .model = u"deepseek/deepseek-v4-flash"_s,
        .tools = ToolRegistry(DefaultTools::all()),
        .context = ToolContext(ws.root()),
        .approvalPolicy = ApprovalPolicy::autoApproveReads,
        .approver = [asked](ApprovalRequest request, OneShot<bool>::Answer answer) {
            asked->append(request);
            answer.resume(true);
        },
        .systemPrompt = u"You are careful."_s,
        .pacing = {.sleep = noWait, .random = [](double) { return 0.0; }},
    });
    const Outcome outcome = runTask(drain(agent.run(u"make the greeting friendlier"_s), {}), std::chrono::seconds(120));

    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.completed()) << outcome.lines().join(u"\n"_s).toStdString();
    // The events, in order, with the usage of every step.
    QStringList lines = outcome.lines();
    lines.removeIf([](const QString &line) { return line == u"other"_s; });
    const QStringList expected{
        u"reasoning:Look at the file first."_s,
        u"usage"_s,
        u"started:read_file"_s,
        u"result:"_s,
        u"usage"_s,
        u"started:edit_file"_s,
        u"approval:edit_file"_s,
        u"result:"_s,
        u"token:Greeting "_s,
        u"token:updated ✓."_s,
        u"usage"_s,
        u"turnComplete"_s,
    };
    QStringList normalized;
    for (const QString &line : lines)
        normalized.append(line.startsWith(u"result:"_s) ? u"result:"_s : line);
    EXPECT_EQ(normalized, expected) << lines.join(u"\n"_s).toStdString();
    ASSERT_EQ(asked->size(), 1);
    EXPECT_EQ(asked->first().toolName, u"edit_file"_s);

    QList<Usage> usages;
    for (const SessionEvent &event : outcome.events) {
        if (auto *u = event.as<SessionEvent::UsageEvent>())
            usages.append(u->usage);
    }
    ASSERT_EQ(usages.size(), 3);
    EXPECT_EQ(usages.last().promptTokens, 400);
    EXPECT_EQ(usages.last().completionTokens, 12);
    EXPECT_EQ(usages.last().costUSD, 0.00031);
    EXPECT_EQ(usages.last().servingProvider, u"Upstream"_s);

    // The file on disk.
    EXPECT_EQ(ws.read(u"greet.py"_s), "def greet():\n    return 'hello, wörld'\n");

    // What the service received: three requests, each the whole conversation so far.
    ASSERT_EQ(server.requests().size(), 3);
    for (const RecordedRequest &request : server.requests()) {
        EXPECT_EQ(request.path, "/api/v1/chat/completions");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-or-secret");
        EXPECT_EQ(request.headers.value("x-title"), "pellox");
        const QJsonObject sent = body(request);
        EXPECT_EQ(sent["model"_L1], u"deepseek/deepseek-v4-flash"_s);
        EXPECT_EQ(sent["stream"_L1], true);
        EXPECT_EQ(sent["usage"_L1], QJsonObject({{u"include"_s, true}}));
        EXPECT_EQ(sent["provider"_L1]["order"_L1], QJsonArray({u"upstream"_s}));
        EXPECT_TRUE(toolNames(sent).contains(u"read_file"_s));
        EXPECT_TRUE(toolNames(sent).contains(u"edit_file"_s));
    }
    const QJsonArray second = body(server.requests()[1])["messages"_L1].toArray();
    ASSERT_GE(second.size(), 4);
    EXPECT_EQ(second[0]["role"_L1], u"system"_s);
    EXPECT_EQ(second[second.size() - 2]["tool_calls"_L1][0]["function"_L1]["arguments"_L1], uR"({"path":"greet.py"})"_s);
    EXPECT_EQ(second.last()["role"_L1], u"tool"_s);
    EXPECT_EQ(second.last()["tool_call_id"_L1], u"call_read"_s);
    EXPECT_TRUE(second.last()["content"_L1].toString().contains(u"return 'hello'"_s));
    const QJsonArray third = body(server.requests()[2])["messages"_L1].toArray();
    EXPECT_EQ(third.last()["tool_call_id"_L1], u"call_edit"_s);
    EXPECT_EQ(third.size(), second.size() + 2);

    // The history the session keeps.
    const QList<ChatMessage> history = agent.conversationHistory();
    QList<Role> roles;
    for (const ChatMessage &message : history)
        roles.append(message.role);
    EXPECT_EQ(roles, (QList<Role>{Role::user, Role::assistant, Role::tool, Role::assistant, Role::tool,
                                  Role::assistant}));
    EXPECT_TRUE(history.first().content.endsWith(u"make the greeting friendlier"_s));
    EXPECT_EQ(history[1].toolCalls->first().id, u"call_read"_s);
    EXPECT_EQ(history[3].toolCalls->first().name, u"edit_file"_s);
    EXPECT_EQ(history.last().content, u"Greeting updated ✓."_s);
}

TEST(CloudTurn, RecordedRefusalsReadAsTheTurnLoopNeeds)
{
    // The service's documented error replies: rate limits are waited out and
    // retried, a lack of credits is not retried.
    const QDir dir(u"" PELLOX_TEST_DATA_DIR "/ModelKit/model-streams/http/openrouter"_s);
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
