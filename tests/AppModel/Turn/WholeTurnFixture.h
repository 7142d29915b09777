#pragma once

// Whole turns from the composer: a session whose OpenRouter provider talks to
// a loopback server, which answers the turn's model calls with scripted
// streams shaped as OpenRouter sends them.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace pellox::test {

using namespace Qt::StringLiterals;

// One chunk of an OpenRouter chat completion stream carrying `delta`.
inline QJsonObject deltaChunk(const QJsonObject &delta, const QJsonValue &finishReason = QJsonValue::Null)
{
    return QJsonObject{
        {u"id"_s, u"gen-scripted"_s},
        {u"model"_s, u"openai/gpt-oss-120b"_s},
        {u"object"_s, u"chat.completion.chunk"_s},
        {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0}, {u"delta"_s, delta}, {u"finish_reason"_s, finishReason}}}},
    };
}

// A scripted model reply as OpenRouter streams it: the text in two pieces,
// then at most one tool call (its arguments in two pieces), the finish
// reason, and a usage chunk with the call's cost.
struct ScriptedReply {
    QString text{};
    QString toolName{};
    QJsonObject toolArguments{};
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    double cost = 0.0;

    // The stream's events, each whole: the processing comment, the text's
    // two pieces (when there is text), the call's, the end.
    QList<QByteArray> events(const QString &callID) const
    {
        QList<QJsonObject> chunks;
        if (!text.isEmpty()) {
            const qsizetype half = text.size() / 2;
            chunks.append(deltaChunk({{u"role"_s, u"assistant"_s}, {u"content"_s, text.left(half)}}));
            chunks.append(deltaChunk({{u"content"_s, text.mid(half)}}));
        }
        if (!toolName.isEmpty()) {
            const QString arguments = QString::fromUtf8(QJsonDocument(toolArguments).toJson(QJsonDocument::Compact));
            const qsizetype half = arguments.size() / 2;
            chunks.append(deltaChunk({{u"tool_calls"_s,
                                       QJsonArray{QJsonObject{{u"index"_s, 0},
                                                              {u"id"_s, callID},
                                                              {u"type"_s, u"function"_s},
                                                              {u"function"_s, QJsonObject{{u"name"_s, toolName},
                                                                                          {u"arguments"_s, arguments.left(half)}}}}}}}));
            chunks.append(deltaChunk({{u"tool_calls"_s,
                                       QJsonArray{QJsonObject{{u"index"_s, 0},
                                                              {u"function"_s, QJsonObject{{u"arguments"_s, arguments.mid(half)}}}}}}}));
        }
        chunks.append(deltaChunk({{u"content"_s, u""_s}}, toolName.isEmpty() ? u"stop"_s : u"tool_calls"_s));
        QJsonObject usage = deltaChunk({});
        usage.insert(u"choices"_s, QJsonArray{});
        usage.insert(u"usage"_s, QJsonObject{{u"prompt_tokens"_s, promptTokens},
                                             {u"completion_tokens"_s, completionTokens},
                                             {u"total_tokens"_s, promptTokens + completionTokens},
                                             {u"cost"_s, cost}});
        chunks.append(usage);
        QList<QByteArray> out{": OPENROUTER PROCESSING\n\n"};
        for (const QJsonObject &chunk : chunks)
            out.append("data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n");
        out.append("data: [DONE]\n\n");
        return out;
    }

    QByteArray sse(const QString &callID) const { return events(callID).join(); }

    // The stream sent one event at a time; with `dropAfterEvents`, the
    // connection is cut `dropDelayMs` after that many events went out.
    ScriptedResponse response(const QString &callID, int dropAfterEvents = -1, int dropDelayMs = 0) const
    {
        ScriptedResponse out = ScriptedResponse::eventStream({}, 1);
        for (const QByteArray &event : events(callID))
            out.chunks.append(BodyChunk{event, 0});
        if (dropAfterEvents >= 0) {
            out.dropAfter = dropAfterEvents;
            if (dropAfterEvents < out.chunks.size())
                out.chunks[dropAfterEvents].delayMs = dropDelayMs;
        }
        return out;
    }
};

inline QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The turn's model calls offer tools; the helpers' (acknowledgement, title) do not.
inline bool isTurnRequest(const RecordedRequest &request)
{
    return bodyOf(request).contains(u"tools"_s);
}

// How many tool results the request sends back after the turn's user
// message: the step of the turn it is.
inline qsizetype toolResultsIn(const QJsonObject &body)
{
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    qsizetype results = 0;
    for (const QJsonValue &message : messages) {
        const QString role = message.toObject().value(u"role"_s).toString();
        if (role == u"user"_s)
            results = 0;
        else if (role == u"tool"_s)
            ++results;
    }
    return results;
}

// What onTurnComplete was told.
struct Completion {
    bool success = false;
    double costUSD = 0.0;
    QString finalAnswer;
};

class WholeTurnTest : public SessionStoreFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        QFile recorded(testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray stream = recorded.readAll();
        // Every model request (the turn's, and a helper's acknowledgement) gets the recorded reply.
        server.setHandler([stream](const RecordedRequest &) { return ScriptedResponse::eventStream(stream, 64); });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    // The turn's model calls get `script`'s replies by their step; the
    // helpers' calls are refused, so no row of theirs joins the turn's.
    void scriptTurn(QList<ScriptedReply> script)
    {
        server.setHandler([script = std::move(script)](const RecordedRequest &request) {
            if (!isTurnRequest(request))
                return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
            const qsizetype step = std::min(toolResultsIn(bodyOf(request)), script.size() - 1);
            return ScriptedResponse::eventStream(script[step].sse(u"call_"_s + QString::number(step)), 48);
        });
    }

    std::unique_ptr<AgentViewModel> openRouterSession()
    {
        std::unique_ptr<AgentViewModel> session = make(m_folder.root());
        session->setBackend(Backend::openRouter);
        session->setModel(ModelCatalog::defaultCloud.toString());
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        session->setOnTurnComplete([this](bool success, double costUSD, QString finalAnswer) {
            completed = Completion{success, costUSD, std::move(finalAnswer)};
        });
        return session;
    }

    // The bodies of the turn's model calls so far.
    QList<QJsonObject> turnBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : server.requests()) {
            if (isTurnRequest(request))
                bodies.append(bodyOf(request));
        }
        return bodies;
    }

    std::optional<Completion> completed;

    // Every test here stores OpenRouter's keyring item.
    KeyringLock m_keyringLock;
    LoopbackHttpServer server;
};

} // namespace pellox::test
