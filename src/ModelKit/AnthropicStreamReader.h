#pragma once

#include "ModelKit/ModelEvent.h"

#include <QByteArrayView>
#include <QUrl>
#include <functional>
#include <memory>

namespace pellox {

// The state of one Anthropic messages reply: takes the reply's server-sent
// events and produces its ModelEvents. Text and thinking come out as they
// arrive, a thinking block's signature when it closes, each tool call when its
// block closes, and usage (the latest figure of each field) and done at the
// end. Data that does not decode is skipped.
class AnthropicStreamReader {
public:
    using Sink = std::function<void(ModelEvent)>;

    // The stop reason that announces an exhausted output limit, and the word
    // the other back-ends use for it, which the reader passes on instead.
    static constexpr auto maxTokensStop = "max_tokens";
    static constexpr auto lengthStop = "length";

    AnthropicStreamReader();
    AnthropicStreamReader(AnthropicStreamReader &&) noexcept;
    AnthropicStreamReader &operator=(AnthropicStreamReader &&) noexcept;
    ~AnthropicStreamReader();

    // A piece of the reply body, read as events wherever it was split; false
    // once "message_stop" has been read, after which nothing more is. An
    // "error" event throws ProviderError::http.
    bool feed(QByteArrayView piece, const Sink &sink);
    // The body is complete: its last event is read, then the remaining tool
    // calls, usage and done. A message whose stop reason arrived is whole even
    // without "message_stop"; a body that ended before either was cut off, and
    // one without text, thinking, tool call or stop reason is empty:
    // TransportError (connection lost, naming `endpoint`) instead, and nothing
    // more is yielded.
    void end(const Sink &sink, const QUrl &endpoint = QUrl());

    // One event's data.
    void handleData(QByteArrayView data, const Sink &sink);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pellox
