#pragma once

#include "ModelKit/ModelProvider.h"
#include "ModelKit/ProviderError.h"

#include <QList>
#include <QMutex>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellox::test {

// A scripted provider: each stream() call takes the next reply of its script
// and plays it into the returned stream. It records every request it gets and
// how many streams were dropped by their consumer while still open. Copies
// share one script and one record.
//
//     FakeProvider provider({FakeProvider::Reply::text(u"hi"_s, usage),
//                            FakeProvider::Reply::failure(ProviderError::http(503, u"busy"_s))});
class FakeProvider : public ModelProvider {
public:
    struct Reply {
        // Played in order before the ending.
        QList<ModelEvent> events;
        // When set, the stream ends with this error after the events.
        std::exception_ptr error;
        // When set (and no error), the stream never ends on its own: the
        // consumer has to drop it.
        bool hang = false;
        // When positive, nothing is played until this long after the request
        // (a slow model whose answer may come too late).
        std::chrono::milliseconds delay{0};

        // Text deltas (one per piece), then usage when given, then done("stop").
        static Reply text(const QStringList &pieces, std::optional<Usage> usage = std::nullopt);
        static Reply text(const QString &text, std::optional<Usage> usage = std::nullopt);
        // The calls, then usage when given, then done("tool_calls").
        static Reply toolCalls(const QList<ToolCallRequest> &calls, std::optional<Usage> usage = std::nullopt);
        // The events as given, then the error.
        static Reply failure(const std::exception_ptr &error, QList<ModelEvent> before = {});
        static Reply failure(const ProviderError &error, QList<ModelEvent> before = {});
        // The events as given, then nothing until the consumer gives up.
        static Reply hanging(QList<ModelEvent> before = {});
        // `reply`, played only after `delay`.
        static Reply delayed(std::chrono::milliseconds delay, Reply reply);
    };

    // Answers a request when the script is empty.
    using Responder = std::function<Reply(const ModelRequest &)>;

    explicit FakeProvider(QList<Reply> script = {},
                          Capabilities capabilities = Capabilities{true, true, 128000},
                          ProviderID id = ProviderID(QStringLiteral("fake")));

    ProviderID id() const override { return m_id; }
    Capabilities capabilities() const override { return m_capabilities; }
    // With neither a scripted reply nor a responder left, the stream fails with
    // an Error saying so.
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

    void enqueue(Reply reply) const;
    void setResponder(Responder responder) const;

    // Every request received, in order.
    QList<ModelRequest> requests() const;
    qsizetype remainingReplies() const;
    // Streams whose consumer left before they ended.
    int cancelledStreams() const;

private:
    struct State {
        mutable QMutex mutex;
        QList<Reply> script;
        Responder responder;
        QList<ModelRequest> requests;
        int cancelled = 0;
    };

    std::shared_ptr<State> m_state;
    Capabilities m_capabilities;
    ProviderID m_id;
};

} // namespace pellox::test
