#include "Support/EventStream.h"
#include "support/RunTask.h"

#include <QCoroTimer>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::runTask;
using pellox::test::spinFor;
using namespace std::chrono_literals;

namespace {

struct StreamFailure : Error {
    StreamFailure() : Error(u"upstream broke"_s) {}
};

QCoro::Task<QList<int>> readAll(EventStream<int> stream)
{
    co_return co_await stream.collect();
}

// Produces 0..count-1 one per event-loop turn, then finishes or fails.
QCoro::Task<> produceSlowly(EventStream<int>::Continuation out, int count, bool fail)
{
    for (int i = 0; i < count; ++i) {
        co_await QCoro::sleepFor(1ms);
        if (out.isCancelled())
            co_return;
        out.yield(i);
    }
    if (fail)
        out.fail(StreamFailure());
    else
        out.finish();
}

// Takes one element and notes the thread it was resumed on.
QCoro::Task<> takeOne(EventStream<int> stream, std::optional<int> *got, QThread **resumedOn)
{
    *got = co_await stream.next();
    *resumedOn = QThread::currentThread();
}

} // namespace

TEST(EventStream, DeliversElementsInOrderWhetherBufferedOrAwaited)
{
    auto [buffered, out] = EventStream<int>::create();
    for (int i = 0; i < 5; ++i)
        out.yield(i);
    out.finish();
    out.yield(99); // after the end: ignored
    EXPECT_EQ(runTask(readAll(std::move(buffered))), (QList<int>{0, 1, 2, 3, 4}));

    auto [live, liveOut] = EventStream<int>::create();
    auto producer = produceSlowly(liveOut, 20, false);
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.append(i);
    EXPECT_EQ(runTask(readAll(std::move(live))), expected);
}

TEST(EventStream, EndsWithTheProducersErrorAfterTheBufferedElements)
{
    auto [stream, out] = EventStream<int>::create();
    auto producer = produceSlowly(out, 3, true);
    QList<int> seen;
    auto consume = [](EventStream<int> s, QList<int> *seen) -> QCoro::Task<> {
        while (auto value = co_await s.next())
            seen->append(*value);
    };
    EXPECT_THROW(runTask(consume(std::move(stream), &seen)), StreamFailure);
    EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
}

TEST(EventStream, DroppingTheConsumerCancelsTheProducer)
{
    bool producerSawCancel = false;
    EventStream<int>::Continuation out;
    {
        auto [stream, continuation] = EventStream<int>::create();
        out = continuation;
        out.cancelToken().onCancel([&] { producerSawCancel = true; });
        out.yield(1);
        EXPECT_FALSE(out.isCancelled());
    }
    EXPECT_TRUE(producerSawCancel);
    EXPECT_TRUE(out.isCancelled());
    out.yield(2); // harmless after the consumer left
    out.finish();
}

TEST(EventStream, ConsumerThatStopsEarlyCancelsARunningProducer)
{
    auto [stream, out] = EventStream<int>::create();
    auto producer = produceSlowly(out, 1000, false);
    auto takeTwo = [](EventStream<int> s) -> QCoro::Task<QList<int>> {
        QList<int> taken;
        while (taken.size() < 2) {
            auto value = co_await s.next();
            taken.append(*value);
        }
        co_return taken; // `s` is dropped here
    };
    EXPECT_EQ(runTask(takeTwo(std::move(stream))), (QList<int>{0, 1}));
    spinFor(20ms);
    EXPECT_TRUE(out.isCancelled());
    EXPECT_FALSE(out.isFinished());
}

TEST(EventStream, TheConsumerResumesFromItsThreadsEventLoopNeverInsideTheProducersCall)
{
    auto [stream, out] = EventStream<int>::create();
    std::optional<int> got;
    QThread *resumedOn = nullptr;
    auto consumer = takeOne(std::move(stream), &got, &resumedOn);
    out.yield(7);
    EXPECT_FALSE(got.has_value()) << "resumed inside yield";
    runTask(std::move(consumer));
    EXPECT_EQ(got, 7);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

namespace {

// Yields elements in bursts: all of a burst in one event-loop turn, then a pause.
QCoro::Task<> produceInBursts(EventStream<int>::Continuation out, QList<QList<int>> bursts)
{
    for (const QList<int> &burst : bursts) {
        co_await QCoro::sleepFor(2ms);
        for (int value : burst)
            out.yield(value);
    }
    out.finish();
}

QCoro::Task<QList<int>> readWithin(EventStream<int> stream, StreamWait wait)
{
    QList<int> seen;
    while (auto value = co_await stream.next(wait))
        seen.append(*value);
    co_return seen;
}

QCoro::Task<QList<int>> readUntilInterrupted(EventStream<int> stream, StreamWait wait, QString *interruption)
{
    QList<int> seen;
    try {
        while (auto value = co_await stream.next(wait))
            seen.append(*value);
    } catch (const Error &error) {
        *interruption = error.description();
    }
    co_return seen;
}

} // namespace

TEST(EventStream, ElementsYieldedTogetherWhileTheConsumerWaitsAreAllDelivered)
{
    // The consumer is parked when each burst arrives; it must not be woken a
    // second time for the same burst and mistake the empty buffer for the end.
    auto [stream, out] = EventStream<int>::create();
    auto producer = produceInBursts(out, {{0, 1}, {2, 3, 4}, {5}});
    EXPECT_EQ(runTask(readAll(std::move(stream))), (QList<int>{0, 1, 2, 3, 4, 5}));
}

TEST(EventStream, BoundedWaitsEndAtTheDeadlineOrOnCancelButDeliverWhatCameFirst)
{
    // A producer that finishes in time is read to its end through bounded waits.
    {
        auto [stream, out] = EventStream<int>::create();
        auto producer = produceInBursts(out, {{0}, {1, 2}});
        CancelToken neverFired;
        const StreamWait wait{neverFired, std::chrono::steady_clock::now() + 10s};
        EXPECT_EQ(runTask(readWithin(std::move(stream), wait)), (QList<int>{0, 1, 2}));
    }
    struct Case {
        const char *name;
        bool cancel;
        QString interruption;
    };
    for (const Case &c : {Case{"deadline", false, u"timed out"_s}, Case{"cancel", true, u"cancelled"_s}}) {
        SCOPED_TRACE(c.name);
        auto [stream, out] = EventStream<int>::create();
        out.yield(7); // buffered before the wait: delivered even though the producer then stalls
        CancelToken token;
        StreamWait wait;
        if (c.cancel) {
            wait.cancel = token;
            QTimer::singleShot(5ms, [token] { token.cancel(); });
        } else {
            wait.deadline = std::chrono::steady_clock::now() + 5ms;
        }
        QString interruption;
        EXPECT_EQ(runTask(readUntilInterrupted(std::move(stream), wait, &interruption)), (QList<int>{7}));
        EXPECT_EQ(interruption, c.interruption);
        // Leaving the stream after the interruption cancels its stalled producer.
        EXPECT_TRUE(out.isCancelled());
    }
    // An element that arrives after the deadline is not taken, even when the
    // loop gets to the time-out and the element in the same pass.
    {
        auto [stream, out] = EventStream<int>::create();
        const StreamWait wait{std::nullopt, std::chrono::steady_clock::now() + 1ms};
        QTimer::singleShot(5ms, [out] { out.yield(8); });
        QTimer::singleShot(0ms, [] { QThread::msleep(30); }); // both timers are due when the loop wakes
        QString interruption;
        EXPECT_EQ(runTask(readUntilInterrupted(std::move(stream), wait, &interruption)), QList<int>{});
        EXPECT_EQ(interruption, u"timed out"_s);
    }
}
