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
    QString reasoning{}; // streamed first, in two pieces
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
        if (!reasoning.isEmpty()) {
            const qsizetype half = reasoning.size() / 2;
            chunks.append(deltaChunk({{u"role"_s, u"assistant"_s}, {u"content"_s, u""_s}, {u"reasoning"_s, reasoning.left(half)}}));
            chunks.append(deltaChunk({{u"content"_s, u""_s}, {u"reasoning"_s, reasoning.mid(half)}}));
        }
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

    // The stream with `delayMs` before each event.
    ScriptedResponse paced(const QString &callID, int delayMs) const
    {
        ScriptedResponse out = ScriptedResponse::eventStream({}, 1);
        for (const QByteArray &event : events(callID))
            out.chunks.append(BodyChunk{event, delayMs});
        return out;
    }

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

// The text of the request's last user message (its text parts joined).
inline QString lastUserText(const QJsonObject &body)
{
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject object = messages.at(i).toObject();
        if (object.value(u"role"_s).toString() != u"user"_s)
            continue;
        const QJsonValue content = object.value(u"content"_s);
        if (content.isString())
            return content.toString();
        QString text;
        for (const QJsonValue &part : content.toArray())
            text += part.toObject().value(u"text"_s).toString();
        return text;
    }
    return {};
}

// One turn of a script: the replies to the model calls of the turn whose
// user message has `instruction` as a line of its own (the session puts its
// workspace and card notes around it), by the turn's step (the last reply
// answers any further step).
struct ScriptedTurn {
    QString instruction;
    QList<ScriptedReply> replies;
};

// Whether the request's last user message has `line` as a line of its own.
inline bool userMessageHasLine(const QJsonObject &body, const QString &line)
{
    return lastUserText(body).split(u'\n').contains(line);
}

// A handler that answers each turn's model calls from the scripted turn its
// user message names; the helpers' calls, and turns nobody scripted, are
// refused.
inline LoopbackHttpServer::Handler scriptedTurns(QList<ScriptedTurn> turns)
{
    return [turns = std::move(turns)](const RecordedRequest &request) {
        const QJsonObject body = bodyOf(request);
        if (body.contains(u"tools"_s)) {
            for (const ScriptedTurn &turn : turns) {
                if (!userMessageHasLine(body, turn.instruction) || turn.replies.isEmpty())
                    continue;
                const qsizetype step = std::min(toolResultsIn(body), turn.replies.size() - 1);
                return ScriptedResponse::eventStream(turn.replies[step].sse(u"call_"_s + QString::number(step)), 48);
            }
        }
        return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
    };
}

// A turn's model calls get `script`'s replies by the number of tool results
// they send back since the last user message; the helpers' calls (no tools
// offered) are refused. Each reply is paced by `delayMs` per event.
inline void scriptTurn(LoopbackHttpServer &server, QList<ScriptedReply> script, int delayMs = 0)
{
    server.setHandler([script = std::move(script), delayMs](const RecordedRequest &request) {
        if (!isTurnRequest(request))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        const qsizetype step = std::min(toolResultsIn(bodyOf(request)), script.size() - 1);
        const QString callID = u"call_"_s + QString::number(step);
        return delayMs > 0 ? script[step].paced(callID, delayMs)
                           : ScriptedResponse::eventStream(script[step].sse(callID), 48);
    });
}

} // namespace pellox::test
