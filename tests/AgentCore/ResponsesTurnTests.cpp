// The whole turn of CloudTurnScenario with the OpenAI responses client, built
// by the provider factory as a session's main model is.

#include "CloudTurnScenario.h"
#include "ModelKit/ProviderFactory.h"
#include "support/Printers.h"
#include "support/model/ResponsesWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using namespace pellox::test::ResponsesWire;

namespace {

QByteArray jsonText(const char *text)
{
    return QJsonDocument(QJsonArray{QString::fromUtf8(text)}).toJson(QJsonDocument::Compact).sliced(1).chopped(1);
}

QByteArray callItem(const QByteArray &step, const char *callId, const char *name, const QByteArray &arguments)
{
    QByteArray item = R"({"id":"fc_)" + QByteArray(callId) + R"(","type":"function_call","call_id":")" + callId
        + R"(","name":")" + name + R"(","arguments":)" + arguments + "}";
    return event("response.output_item." + step, R"({"output_index":1,"item":)" + item + "}");
}

// A responses body: the system prompt is "instructions"; an assistant's calls
// are items after its text, tool results items of their own.
SentRequest readResponsesBody(const QJsonObject &body)
{
    SentRequest sent{.system = body["instructions"_L1].toString()};
    for (const QJsonValue tool : body["tools"_L1].toArray())
        sent.toolNames.append(tool["name"_L1].toString());
    for (const QJsonValue value : body["input"_L1].toArray()) {
        const QJsonObject item = value.toObject();
        const QString type = item["type"_L1].toString();
        if (type == u"function_call"_s) {
            if (sent.messages.isEmpty() || sent.messages.last().role != u"assistant"_s)
                sent.messages.append(SentMessage{.role = u"assistant"_s});
            sent.messages.last().toolCalls.append(ToolCallRequest{
                item["call_id"_L1].toString(), item["name"_L1].toString(), item["arguments"_L1].toString()});
        } else if (type == u"function_call_output"_s) {
            sent.messages.append(SentMessage{.role = u"tool"_s, .text = item["output"_L1].toString(),
                                             .toolCallId = item["call_id"_L1].toString()});
        } else {
            QString text = item["content"_L1].toString();
            for (const QJsonValue part : item["content"_L1].toArray())
                text += part["text"_L1].toString();
            sent.messages.append(SentMessage{.role = item["role"_L1].toString(), .text = text});
        }
    }
    return sent;
}

} // namespace

TEST(CloudTurn, ReasonReadEditWithApprovalAndAnswerOverResponses)
{
    using S = CloudTurnScenario;
    CloudTurnScenario scenario;
    // Step 1: a reasoning summary, then read_file with its arguments in pieces.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        event("response.created", R"({"type":"response.created","response":{"status":"in_progress"}})")
            + event("response.reasoning_summary_text.delta", R"({"delta":)" + jsonText(S::reasoning) + "}")
            + callItem("added", S::readCallId, "read_file", R"("")")
            + event("response.function_call_arguments.delta",
                    R"({"item_id":"fc_call_read","output_index":1,"delta":)" + jsonText(S::readArgumentsHead) + "}")
            + event("response.function_call_arguments.delta",
                    R"({"item_id":"fc_call_read","output_index":1,"delta":)" + jsonText(S::readArgumentsTail) + "}")
            + completed(200, 20),
        13));
    // Step 2: edit_file, whole in its output item; the "reads" policy asks the user.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        callItem("added", S::editCallId, "edit_file", R"("")")
            + callItem("done", S::editCallId, "edit_file", jsonText(S::editArguments)) + completed(300, 30),
        17));
    // Step 3: the answer.
    scenario.server.enqueue(ScriptedResponse::eventStream(
        event("response.output_text.delta", R"({"delta":)" + jsonText(S::answerHead) + "}")
            + event("response.output_text.delta", R"({"delta":)" + jsonText(S::answerTail) + "}")
            + completed(S::lastPromptTokens, S::lastCompletionTokens),
        5));

    // As the session builds its main model: its effort, and its id as the cache key.
    const QString sessionId = u"3F2B8C1D-7E4A-4B5C-9D6E-0A1B2C3D4E5F"_s;
    const auto provider = ProviderFactory::makeCloud(u"gpt-5.4-mini"_s, Backend::openai, u"sk-proj-secret"_s,
                                                     ReasoningEffort::medium, sessionId,
                                                     {.hosts = {{Backend::openai, scenario.server.url()}},
                                                      .openRouterOrders = {}});
    const Outcome outcome = scenario.run(provider, u"gpt-5.4-mini"_s);
    scenario.expectTurn(outcome, readResponsesBody);

    // What only this service's requests carry.
    for (const RecordedRequest &request : scenario.server.requests()) {
        EXPECT_EQ(request.path, "/v1/responses");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-proj-secret");
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(sent["model"_L1], u"gpt-5.4-mini"_s);
        EXPECT_EQ(sent["stream"_L1], true);
        EXPECT_EQ(sent["prompt_cache_key"_L1], sessionId);
        EXPECT_EQ(sent["reasoning"_L1].toObject(),
                  QJsonObject({{u"summary"_s, u"auto"_s}, {u"effort"_s, u"medium"_s}}));
        EXPECT_FALSE(sent.contains("messages"_L1));
    }
}

TEST(CloudTurn, AResponsesReplyCutInsideAnEventIsSentAgain)
{
    CloudTurnScenario scenario;
    const QByteArray answer = event("response.output_text.delta", R"({"delta":"Greeting updated."})")
        + completed(CloudTurnScenario::lastPromptTokens, CloudTurnScenario::lastCompletionTokens);
    // The connection ends inside each event in turn: after its name, inside
    // its data, before its closing blank line (the answer without its end).
    const qsizetype inData = answer.indexOf("Greeting");
    const qsizetype beforeBlank = answer.indexOf("\n\n") + 1;
    for (const qsizetype cut : {qsizetype(6), inData, beforeBlank, answer.lastIndexOf("response\":") + 4})
        scenario.server.enqueue(ScriptedResponse::eventStream(answer.first(cut), 7));
    scenario.server.enqueue(ScriptedResponse::eventStream(answer, 7));
    const auto provider = ProviderFactory::makeCloud(u"gpt-5.4-mini"_s, Backend::openai, u"sk-proj-secret"_s,
                                                     std::nullopt, std::nullopt,
                                                     {.hosts = {{Backend::openai, scenario.server.url()}},
                                                      .openRouterOrders = {}});
    const Outcome outcome = scenario.run(provider, u"gpt-5.4-mini"_s);

    // Each cut reply reads as a lost connection, which the turn sends again.
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.completed()) << outcome.lines().join(u'\n').toStdString();
    EXPECT_EQ(scenario.server.requests().size(), 5);
    EXPECT_EQ(outcome.lines().filter(u"rateLimited:🌐"_s).size(), 4) << outcome.lines().join(u'\n').toStdString();
    EXPECT_EQ(outcome.text(), u"Greeting updated."_s);
}
