#pragma once

#include "ModelKit/ModelEvent.h"

#include <QByteArrayView>
#include <QUrl>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace pellox {

// The state of one chat-completions reply: takes the reply's event-stream lines
// one by one and produces its ModelEvents. Text and reasoning come out as they
// arrive (tool-call markup that a model writes into its text held back), usage
// when reported, whole tool calls and done at the end. One JSON parser serves
// the whole reply; lines that do not decode as a chunk are skipped and counted.
class ChatStreamReader {
public:
    using Sink = std::function<void(ModelEvent)>;

    // Payloads kept for a capture: above `captureCap`, the oldest
    // `captureTrim` go in one step.
    static constexpr qsizetype captureCap = 24'000;
    static constexpr qsizetype captureTrim = 8'000;

    // An empty `toolNames` turns the markup filters and the extraction of
    // calls from text off. `capture` keeps the raw payloads for SSEDebugLog.
    ChatStreamReader(QSet<QString> toolNames, bool capture);
    ChatStreamReader(ChatStreamReader &&) noexcept;
    ChatStreamReader &operator=(ChatStreamReader &&) noexcept;
    ~ChatStreamReader();

    // A piece of the reply body, cut into lines wherever it was split. Returns
    // false once "[DONE]" was read; the rest is not to be fed.
    bool feed(QByteArrayView piece, const Sink &sink);
    // The body is complete: its unterminated last line is read, then finish()
    // runs. A body that never said "[DONE]" was cut off: TransportError
    // (connection lost, naming `endpoint`) instead.
    void end(const Sink &sink, const QUrl &endpoint = QUrl());

    // One line without its terminator. Returns false once "[DONE]" was read;
    // later lines are not to be fed. An error object inside the stream throws
    // ProviderError::http: the reply failed, however it began.
    bool handleLine(QByteArrayView line, const Sink &sink);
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
