#pragma once

#include "ModelKit/ModelEvent.h"
#include "ModelKit/ModelRequest.h"
#include "ModelKit/ProviderHTTP.h"
#include "ModelKit/ReasoningEffort.h"
#include "Support/EventStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The OpenAI responses interface: the request body and the reader of its
// streamed reply (server-sent events named by their "event" field, or by the
// "type" inside their data when they have none).
namespace OpenAIResponses {

// The streaming request body as compact JSON. The request's own model and
// temperature are not sent; "max_output_tokens" is the request's limit, else
// the catalog default of `model`. An empty `promptCacheKey` is left out.
QByteArray makeBody(const ModelRequest &request, const QString &model, std::optional<ReasoningEffort> effort,
                    const std::optional<QString> &promptCacheKey);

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
    // not to be fed. Throws DecodeError when the data of a known event does not
    // decode, and ProviderError::http when the service reports a failure.
    bool feed(QByteArrayView piece, const Sink &sink);
    // The body is complete: the tool calls, then done. A body that stopped
    // before the response ended (no "response.completed", "response.incomplete"
    // or "[DONE]") was cut off, and one without text, reasoning, function call
    // or status is empty: TransportError naming `endpoint` instead. A last event
    // that the end of the body cut inside its data is dropped, never a
    // DecodeError, so such a cut too reads as a lost connection. Reasoning
    // summary parts come out separated by a blank line.
    void end(const Sink &sink, const QUrl &endpoint = QUrl());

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
