#pragma once

#include "ModelKit/ModelEvent.h"
#include "ModelKit/SSEEventReader.h"

#include <QByteArrayView>
#include <QUrl>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace pellox {

// The state of one chat-completions reply: takes the reply's server-sent
// events and produces its ModelEvents. Text and reasoning come out as they
// arrive (tool-call markup that a model writes into its text held back), usage
// when reported, whole tool calls and done at the end. One JSON parser serves
// the whole reply; data that does not decode as a chunk is skipped and counted.
// Only choice 0 is read.
class ChatStreamReader {
public:
    using Sink = std::function<void(ModelEvent)>;

    // Payloads kept for a capture: above `captureCap`, the oldest
    // `captureTrim` go in one step.
    static constexpr qsizetype captureCap = 24'000;
    static constexpr qsizetype captureTrim = 8'000;
    // The finish reason of a reply cut by the output limit.
    static constexpr auto lengthFinish = "length";

    // An empty `toolNames` turns the markup filters and the extraction of
    // calls from text off. `capture` keeps the raw payloads for SSEDebugLog.
    ChatStreamReader(QSet<QString> toolNames, bool capture);
    ChatStreamReader(ChatStreamReader &&) noexcept;
    ChatStreamReader &operator=(ChatStreamReader &&) noexcept;
    ~ChatStreamReader();

    // The reply is one whole JSON body (a "chat.completion" object), not an
    // event stream, as some services answer a streamed request: feed() then
    // gathers the body and end() reads it as one reply.
    void expectWholeBody();

    // A piece of the reply body, read as server-sent events wherever it was
    // split. Returns false once "[DONE]" was read; the rest is not to be fed.
    bool feed(QByteArrayView piece, const Sink &sink);
    // The body is complete: its last event is read, then finish() runs. A
    // body that ended before "[DONE]" and before any finish reason was cut
    // off, and one that carried no text, reasoning, tool call or finish
    // reason is empty: TransportError (connection lost, naming `endpoint`)
    // instead of done.
    void end(const Sink &sink, const QUrl &endpoint = QUrl());

    // One event's data. Returns false once "[DONE]" was read; later events
    // are not to be fed. An error object inside the stream throws
    // ProviderError::http (after the usage the same chunk reports): the reply
    // failed, however it began. Except after a "length" finish, where an error
    // that reads as status 400 only restates the limit: the reply is then done
    // (stop reason "length", usage kept) and nothing after it is read.
    bool handleData(QByteArrayView data, const Sink &sink);
    // The same for one event of the shared reader, read in place when it can be.
    bool handleEvent(const SSEEventReader::Event &event, const Sink &sink);
    bool sawDone() const;
    // The end of the reply: held text, the tool calls, and done. Writes a
    // capture when capture is on and the reply went wrong.
    void finish(const Sink &sink);

    // Data payloads read so far, "[DONE]" included.
    qint64 payloadCount() const;
    int undecodableCount() const;
    qsizetype capturedCount() const;
    qint64 droppedCount() const;
    // The capture written by finish(), if one was.
    const std::optional<QString> &capturePath() const;

    // The failure that an "error" object inside a 200 stream stands for: its
    // numeric "code" as the status (500 outside 400–599), or for a text code 500
    // when it names a server error and 400 otherwise; the body is {"error": …}.
    static int statusForStreamError(const QJsonValue &code);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pellox
