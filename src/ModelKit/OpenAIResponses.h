#pragma once

#include "ModelKit/ModelEvent.h"
#include "ModelKit/ModelRequest.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/ProviderHTTP.h"
#include "ModelKit/ReasoningEffort.h"
#include "Support/EventStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

class FieldValue;

// The OpenAI responses interface: the request body and the reader of its
// streamed reply ("event: <name>" then "data: <json>").
namespace OpenAIResponses {

// What a conversation becomes on the wire: system texts go to "instructions",
// everything else to "input" items.
struct EncodedMessages {
    QStringList instructions;
    QJsonArray input;
};

EncodedMessages encodeMessages(const QList<ChatMessage> &messages);

// The streaming request body as compact JSON. The request's own model and
// temperature are not sent; "max_output_tokens" is the request's limit, else
// the catalog default of `model`. An empty `promptCacheKey` is left out.
QByteArray makeBody(const ModelRequest &request, const QString &model, std::optional<ReasoningEffort> effort,
                    const std::optional<QString> &promptCacheKey);

// {"summary": "auto"}, with "effort" when one is given (xhigh and max as "high").
QJsonObject reasoningObject(std::optional<ReasoningEffort> effort);

// What one reply has gathered so far. Function calls are kept by output
// position and handed out only at the end of the reply.
struct StreamState {
    struct PartialCall {
        QString callID;
        QString name;
        QString arguments;
        // Its output item was reported done and not cut off.
        bool whole = false;
    };

    QMap<qint64, PartialCall> callsByIndex;
    QHash<QString, qint64> callsByItemID;
    // The completed response's status; for one that stopped short, why
    // ("length" for the output limit).
    std::optional<QString> stopReason;
    // "response.completed" or "response.incomplete" arrived.
    bool ended = false;
    // The response stopped short ("response.incomplete").
    bool incomplete = false;

    // One event's data: the events to yield now (none or one). Throws
    // DecodeError when the data of a known event does not decode, and
    // ProviderError::http when the service reports a failure.
    QList<ModelEvent> ingest(QStringView event, QByteArrayView data);

    // The reply's function calls in output order: nameless ones dropped, a
    // missing id made up, missing arguments "{}". After an incomplete reply
    // only calls whose item finished whole: a call cut by the output limit
    // would run with half its arguments.
    QList<ToolCallRequest> finalizeCalls() const;

    // The failure that an "error" or "response.failed" event stands for: its
    // message kept in a service error body, its code read as the status the
    // turn's retry rules know (a rate limit 429, a server error 500, other
    // codes 400).
    static ProviderError failure(const FieldValue &error);

private:
    void ingestItem(const FieldValue &item, std::optional<qint64> outputIndex, bool itemDone);
    qint64 index(std::optional<qint64> outputIndex, const std::optional<QString> &itemID);
};

// Reads one reply's lines into its ModelEvents. Lines are read as the
// connection hands them over, cut anywhere.
class StreamReader {
public:
    using Sink = std::function<void(ModelEvent)>;

    StreamReader();
    StreamReader(StreamReader &&) noexcept;
    StreamReader &operator=(StreamReader &&) noexcept;
    ~StreamReader();

    // A piece of the body. Returns false once "[DONE]" was read; the rest is
    // not to be fed. Throws as StreamState::ingest does.
    bool feed(QByteArrayView piece, const Sink &sink);
    // The body is complete: the tool calls, then done. A body that stopped
    // before the response ended (no "response.completed", "response.incomplete"
    // or "[DONE]") was cut off: TransportError naming `endpoint` instead.
    void end(const Sink &sink, const QUrl &endpoint = QUrl());

    // One line without its terminator; false once "[DONE]" was read.
    bool handleLine(QByteArrayView line, const Sink &sink);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Sends `body` with the bearer key and yields the reply's events as they
// arrive. Returns at once; failures end the stream. Dropping the stream
// aborts the request.
EventStream<ModelEvent> stream(QUrl endpoint, QString apiKey, ProviderHTTP::Headers extraHeaders, QByteArray body);

} // namespace OpenAIResponses
} // namespace pellox
