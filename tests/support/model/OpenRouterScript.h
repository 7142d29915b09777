#pragma once

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// Model replies scripted in OpenRouter's chat completion stream format, for
// tests that serve them from a LoopbackHttpServer.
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

// The turn's model calls get `script`'s replies by the number of tool
// results they send back; the helpers' calls (no tools offered) are refused.
inline void scriptTurn(LoopbackHttpServer &server, QList<ScriptedReply> script)
{
    server.setHandler([script = std::move(script)](const RecordedRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (!body.contains(u"tools"_s))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        qsizetype results = 0;
        for (const QJsonValue &message : body.value(u"messages"_s).toArray()) {
            const QString role = message.toObject().value(u"role"_s).toString();
            results = role == u"user"_s ? 0 : results + (role == u"tool"_s ? 1 : 0);
        }
        const qsizetype step = std::min(results, script.size() - 1);
        return ScriptedResponse::eventStream(script[step].sse(u"call_"_s + QString::number(step)), 48);
    });
}

} // namespace pellox::test
