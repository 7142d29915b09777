#pragma once

#include "ModelKit/ModelEvent.h"
#include "Support/EventStream.h"
#include "support/LoopbackHttpServer.h"
#include "support/NextEvent.h"
#include "support/RunTask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace pellox::test {

// What a provider's stream yielded, folded the way the turn loop reads it.
struct StreamOutcome {
    QList<ModelEvent> events;
    QString text;
    QString reasoning;
    // Signatures of finished blocks of thinking, in order.
    QStringList reasoningSignatures;
    QList<ToolCallRequest> calls;
    QList<Usage> usages;
    bool done = false;
    std::optional<QString> stopReason;
    std::exception_ptr error;

    void add(ModelEvent event)
    {
        if (auto *t = event.as<ModelEvent::TextDelta>())
            text += t->text;
        else if (auto *r = event.as<ModelEvent::ReasoningDelta>()) {
            reasoning += r->text;
            if (r->signature)
                reasoningSignatures.append(*r->signature);
        }
        else if (auto *c = event.as<ToolCallRequest>())
            calls.append(*c);
        else if (auto *u = event.as<Usage>())
            usages.append(*u);
        else if (auto *d = event.as<ModelEvent::Done>()) {
            done = true;
            stopReason = d->stopReason;
        }
        events.append(std::move(event));
    }

    // The error the stream ended with, as `E`; nullptr for none or another type.
    template<typename E>
    const E *errorAs() const
    {
        if (!error)
            return nullptr;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            static thread_local std::optional<E> kept;
            kept.emplace(e);
            return &*kept;
        } catch (...) {
        }
        return nullptr;
    }
};

// Feeds `body` to a stream reader (feed(piece, sink) false once the reply is
// done, end(sink)) in the pieces that end at `cuts`, then the rest, and
// folds what it yields; a failure is kept as the outcome's error.
template<typename Reader>
StreamOutcome readInPieces(Reader reader, const QByteArray &body, const QList<qsizetype> &cuts)
{
    StreamOutcome outcome;
    const typename Reader::Sink sink = [&](ModelEvent event) { outcome.add(std::move(event)); };
    try {
        qsizetype from = 0;
        QList<qsizetype> ends = cuts;
        ends.append(body.size());
        for (const qsizetype end : ends) {
            if (!reader.feed(QByteArrayView(body).sliced(from, end - from), sink))
                break;
            from = end;
        }
        reader.end(sink);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

inline QCoro::Task<StreamOutcome> drainStream(EventStream<ModelEvent> stream)
{
    StreamOutcome outcome;
    try {
        for (;;) {
            auto waiting = stream.next();
            std::optional<ModelEvent> event = co_await std::move(waiting);
            if (!event)
                break;
            outcome.add(std::move(*event));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline StreamOutcome collectStream(EventStream<ModelEvent> stream)
{
    return runTask(drainStream(std::move(stream)), std::chrono::seconds(60));
}

// A consumer that leaves mid-reply: `server` sends `first` (a reply piece
// whose text is "first") at once and `rest` two minutes later; the stream
// that `open` starts is dropped after its first event, and the client must
// hang up long before the rest is due.
inline void expectDroppingHangsUp(LoopbackHttpServer &server, const QByteArray &first, const QByteArray &rest,
                                  const std::function<EventStream<ModelEvent>()> &open)
{
    ScriptedResponse slow = ScriptedResponse::eventStream(first, int(first.size()));
    slow.chunks.append({rest, 120'000});
    server.enqueue(slow);
    EventStream<ModelEvent> stream = open();
    const std::optional<ModelEvent> event = runTask(nextEvent(&stream));
    ASSERT_TRUE(event);
    ASSERT_NE(event->as<ModelEvent::TextDelta>(), nullptr);
    EXPECT_EQ(event->as<ModelEvent::TextDelta>()->text, QStringLiteral("first"));
    EXPECT_EQ(server.openConnections(), 1);
    stream.cancel();
    EXPECT_TRUE(server.waitUntilNoConnections(std::chrono::seconds(30)));
}

} // namespace pellox::test
