#pragma once

// One whole turn over HTTP that every cloud client must carry the same way:
// the real Agent and the real workspace tools in a temporary repository, the
// loopback server standing in for the service. The model reasons, reads
// greet.py, edits it (which the "reads" policy sends to the user for
// approval) and answers. Each client supplies only its three replies in its
// own wire format and how to read the request bodies it sends.

#include "AgentCore/Agent.h"
#include "ModelKit/ModelProvider.h"
#include "ToolKit/DefaultTools.h"
#include "TurnOutcome.h"
#include "support/GitRepo.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace pellox::test {

using namespace Qt::StringLiterals;

// One message of a request body, in terms every wire format can be read into.
// A tool result is a message of its own with role "tool", however the format
// groups them.
struct SentMessage {
    QString role;
    QString text{};
    QList<ToolCallRequest> toolCalls{};
    std::optional<QString> toolCallId{};
};

// A request body as the scenario checks it.
struct SentRequest {
    QString system{};
    QStringList toolNames{};
    QList<SentMessage> messages{};
};

using ReadRequestBody = std::function<SentRequest(const QJsonObject &body)>;

class CloudTurnScenario {
public:
    // What each client's replies must say, in its own format.
    static constexpr const char *reasoning = "Look at the file first.";
    static constexpr const char *readCallId = "call_read";
    static constexpr const char *readArgumentsHead = R"({"path":)";
    static constexpr const char *readArgumentsTail = R"("greet.py"})";
    static constexpr const char *editCallId = "call_edit";
    static constexpr const char *editArguments =
        R"({"path":"greet.py","old_string":"'hello'","new_string":"'hello, wörld'"})";
    static constexpr const char *answerHead = "Greeting ";
    static constexpr const char *answerTail = "updated ✓.";
    // The usage the last reply reports.
    static constexpr qint64 lastPromptTokens = 400;
    static constexpr qint64 lastCompletionTokens = 12;

    CloudTurnScenario() : m_captures("PELLOX_DEBUG_SSE", m_captureFolder.root().toUtf8())
    {
        initRepository(ws.root());
        ws.write(u"greet.py"_s, "def greet():\n    return 'hello'\n");
        git(ws.root(), {u"add"_s, u"."_s});
        git(ws.root(), {u"commit"_s, u"-qm"_s, u"greet"_s});
    }

    // Runs the turn against `provider`, whose replies the caller queued on `server`.
    Outcome run(std::shared_ptr<const ModelProvider> provider, const QString &model)
    {
        asked = std::make_shared<QList<ApprovalRequest>>();
        m_agent = std::make_unique<Agent>(Agent::Setup{
            .provider = std::move(provider),
            .model = model,
            .tools = ToolRegistry(DefaultTools::all()),
            .context = ToolContext(ws.root()),
            .approvalPolicy = ApprovalPolicy::autoApproveReads,
            .approver = [asked = asked](ApprovalRequest request, OneShot<bool>::Answer answer) {
                asked->append(request);
                answer.resume(true);
            },
            .systemPrompt = u"You are careful."_s,
            .pacing = {.sleep = noWait, .random = [](double) { return 0.0; }},
        });
        return runTask(drain(m_agent->run(u"make the greeting friendlier"_s), {}), std::chrono::seconds(120));
    }

    // The checks every client's run must pass: the events, the approval, the
    // file on disk, the history and what the service received.
    void expectTurn(const Outcome &outcome, const ReadRequestBody &read) const
    {
        ASSERT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.completed()) << outcome.lines().join(u"\n"_s).toStdString();
        QStringList lines = outcome.lines();
        lines.removeIf([](const QString &line) { return line == u"other"_s; });
        const QStringList expected{
            u"reasoning:"_s + QString::fromUtf8(reasoning),
            u"usage"_s,
            u"started:read_file"_s,
            u"result:"_s,
            u"usage"_s,
            u"started:edit_file"_s,
            u"approval:edit_file"_s,
            u"result:"_s,
            u"token:"_s + QString::fromUtf8(answerHead),
            u"token:"_s + QString::fromUtf8(answerTail),
            u"usage"_s,
            u"turnComplete"_s,
        };
        QStringList normalized;
        for (const QString &line : lines)
            normalized.append(line.startsWith(u"result:"_s) ? u"result:"_s : line);
        EXPECT_EQ(normalized, expected) << lines.join(u"\n"_s).toStdString();
        ASSERT_EQ(asked->size(), 1);
        EXPECT_EQ(asked->first().toolName, u"edit_file"_s);

        const QList<Usage> all = usages(outcome);
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all.last().promptTokens, lastPromptTokens);
        EXPECT_EQ(all.last().completionTokens, lastCompletionTokens);

        EXPECT_EQ(ws.read(u"greet.py"_s), "def greet():\n    return 'hello, wörld'\n");

        // Three requests, each the whole conversation so far.
        ASSERT_EQ(server.requests().size(), 3);
        QList<SentRequest> sent;
        for (const RecordedRequest &request : server.requests()) {
            sent.append(read(QJsonDocument::fromJson(request.body).object()));
            EXPECT_TRUE(sent.last().system.contains(u"You are careful."_s));
            EXPECT_TRUE(sent.last().toolNames.contains(u"read_file"_s));
            EXPECT_TRUE(sent.last().toolNames.contains(u"edit_file"_s));
        }
        const QList<SentMessage> second = sent[1].messages;
        ASSERT_GE(second.size(), 3);
        EXPECT_EQ(second.first().role, u"user"_s);
        EXPECT_TRUE(second.first().text.endsWith(u"make the greeting friendlier"_s));
        const SentMessage &call = second[second.size() - 2];
        EXPECT_EQ(call.role, u"assistant"_s);
        ASSERT_EQ(call.toolCalls.size(), 1);
        EXPECT_EQ(call.toolCalls.first().id, QString::fromUtf8(readCallId));
        EXPECT_EQ(call.toolCalls.first().argumentsJSON, QString::fromUtf8(readArgumentsHead) + QString::fromUtf8(readArgumentsTail));
        EXPECT_EQ(second.last().role, u"tool"_s);
        EXPECT_EQ(second.last().toolCallId, QString::fromUtf8(readCallId));
        EXPECT_TRUE(second.last().text.contains(u"return 'hello'"_s));
        const QList<SentMessage> third = sent[2].messages;
        ASSERT_FALSE(third.isEmpty());
        EXPECT_EQ(third.last().toolCallId, QString::fromUtf8(editCallId));
        EXPECT_EQ(third.size(), second.size() + 2);

        // The history the session keeps.
        using Role = ChatMessage::Role;
        const QList<ChatMessage> history = m_agent->conversationHistory();
        QList<Role> roles;
        for (const ChatMessage &message : history)
            roles.append(message.role);
        EXPECT_EQ(roles, (QList<Role>{Role::user, Role::assistant, Role::tool, Role::assistant, Role::tool,
                                      Role::assistant}));
        EXPECT_TRUE(history.first().content.endsWith(u"make the greeting friendlier"_s));
        EXPECT_EQ(history[1].toolCalls->first().id, QString::fromUtf8(readCallId));
        EXPECT_EQ(history[3].toolCalls->first().name, u"edit_file"_s);
        EXPECT_EQ(history.last().content, QString::fromUtf8(answerHead) + QString::fromUtf8(answerTail));
    }

    static QList<Usage> usages(const Outcome &outcome)
    {
        QList<Usage> all;
        for (const SessionEvent &event : outcome.events) {
            if (auto *u = event.as<SessionEvent::UsageEvent>())
                all.append(u->usage);
        }
        return all;
    }

private:
    static QCoro::Task<> noWait(double, CancelToken) { co_return; }

    IsolatedGitConfig m_gitConfig;

public:
    TempWorkspace ws;
    LoopbackHttpServer server;
    std::shared_ptr<QList<ApprovalRequest>> asked = std::make_shared<QList<ApprovalRequest>>();

private:
    // Streams are captured to a folder of the test's own, as a user's debug
    // setting would, so that capturing runs through the turn too.
    TempWorkspace m_captureFolder;
    ScopedEnv m_captures;
    std::unique_ptr<Agent> m_agent;
};

} // namespace pellox::test
