#pragma once

#include "Support/CancelToken.h"
#include "Support/Error.h"
#include "Support/Resume.h"

#include <QCoroTask>
#include <QList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pellox {

// Bounds on one wait for a stream's next element (EventStream::next(StreamWait)).
struct StreamWait {
    // The wait ends with CancelledError once this fires.
    std::optional<CancelToken> cancel;
    // The wait ends with TimedOutError once this passes.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// An asynchronous stream with one consumer: the producer runs eagerly and its
// elements wait in an unbounded buffer; the stream ends with success or with an
// error; dropping the consumer side cancels the producer (its CancelToken fires
// and further yields are ignored).
//
//     auto [stream, out] = EventStream<int>::create();
//     out.yield(1); out.finish();
//     while (auto v = co_await stream.next()) use(*v);
//
// A stream belongs to one thread: its producer's calls and its consumer's
// awaits all happen on the thread that made it (the GUI thread in the
// application), so its state is not locked, unlike CancelToken's. Work on
// another thread hands its results to that thread first (an awaited
// QtConcurrent future, or QMetaObject::invokeMethod). The consumer resumes
// from that thread's event loop, never inside the producer's call.
template<typename T>
class EventStream {
    struct State {
        std::deque<T> buffer;
        bool finished = false;
        bool consumerGone = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        QThread *waiterThread = nullptr;
        bool wakeQueued = false;
        CancelToken cancel;
    };

public:
    // The producer's handle. Copyable; every copy feeds the same stream.
    class Continuation {
    public:
        Continuation() = default;

        // Appends an element; ignored once the stream ended or its consumer left.
        void yield(T value) const
        {
            if (!m_state || m_state->finished || m_state->consumerGone)
                return;
            m_state->buffer.push_back(std::move(value));
            wake();
        }
        // Ends the stream successfully; later calls are ignored.
        void finish() const { end(nullptr); }
        // Ends the stream with an error, thrown to the consumer after the buffered elements.
        void fail(std::exception_ptr error) const { end(std::move(error)); }
        template<typename E>
        void fail(E error) const { end(std::make_exception_ptr(std::move(error))); }

        bool isFinished() const { return !m_state || m_state->finished; }
        // True once the consumer dropped the stream.
        bool isCancelled() const { return !m_state || m_state->consumerGone; }
        // Fires when the consumer drops the stream.
        CancelToken cancelToken() const { return m_state ? m_state->cancel : CancelToken(); }

    private:
        friend class EventStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) {}

        void end(std::exception_ptr error) const
        {
            if (!m_state || m_state->finished)
                return;
            m_state->finished = true;
            m_state->error = std::move(error);
            wake();
        }
        void wake() const { detail::wakeWaiter(m_state); }

        std::shared_ptr<State> m_state;
    };

    EventStream() : m_state(std::make_shared<State>()) { m_state->finished = true; }
    EventStream(EventStream &&other) noexcept = default;
    EventStream &operator=(EventStream &&other) noexcept
    {
        if (this != &other) {
            drop();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;
    ~EventStream() { drop(); }

    static std::pair<EventStream, Continuation> create()
    {
        auto state = std::make_shared<State>();
        return {EventStream(state), Continuation(state)};
    }

    // Builds a stream and hands its continuation to `producer` at once.
    static EventStream make(const std::function<void(Continuation)> &producer)
    {
        auto [stream, continuation] = create();
        producer(continuation);
        return std::move(stream);
    }

    // A stream that ends at once with `error`.
    template<typename E>
    static EventStream failed(E error)
    {
        auto [stream, continuation] = create();
        continuation.fail(std::move(error));
        return std::move(stream);
    }

    class NextAwaiter {
        // Set by the time-out timer or the cancel callback before they wake the waiter.
        struct Interrupt {
            bool timedOut = false;
            bool cancelled = false;
        };

    public:
        explicit NextAwaiter(std::shared_ptr<State> state, StreamWait wait = {})
            : m_state(std::move(state)), m_wait(std::move(wait)) {}
        NextAwaiter(NextAwaiter &&other) noexcept
            : m_state(std::move(other.m_state))
            , m_handle(std::exchange(other.m_handle, nullptr))
            , m_wait(std::move(other.m_wait))
            , m_interrupt(std::move(other.m_interrupt))
            , m_timer(std::move(other.m_timer))
            , m_cancelRegistration(std::move(other.m_cancelRegistration)) {}
        NextAwaiter(const NextAwaiter &) = delete;
        NextAwaiter &operator=(const NextAwaiter &) = delete;
        ~NextAwaiter()
        {
            if (m_state && m_handle && m_state->waiter == m_handle)
                m_state->waiter = nullptr;
        }
        bool await_ready() const noexcept
        {
            return !m_state || !m_state->buffer.empty() || m_state->finished || cancelled() || pastDeadline();
        }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_handle = handle;
            m_state->waiter = handle;
            m_state->waiterThread = QThread::currentThread();
            if (!m_wait.deadline && !m_wait.cancel)
                return;
            m_interrupt = std::make_shared<Interrupt>();
            auto interrupt = [state = m_state, handle, flags = m_interrupt](bool Interrupt::*reason) {
                if (state->waiter != handle)
                    return;
                // An element or the end that came before the deadline wins; once
                // the time is up, whatever arrives later is not taken.
                if (reason == &Interrupt::timedOut && (!state->buffer.empty() || state->finished))
                    return;
                (*flags).*reason = true;
                detail::wakeWaiter(state);
            };
            if (m_wait.deadline) {
                using namespace std::chrono;
                const auto left = ceil<milliseconds>(*m_wait.deadline - steady_clock::now());
                m_timer = std::make_unique<QTimer>();
                m_timer->setSingleShot(true);
                m_timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(m_timer.get(), &QTimer::timeout, [interrupt] { interrupt(&Interrupt::timedOut); });
                m_timer->start(std::max(left, milliseconds(0)));
            }
            if (m_wait.cancel)
                m_cancelRegistration = std::make_unique<CancelRegistration>(*m_wait.cancel, [interrupt] { interrupt(&Interrupt::cancelled); });
        }
        std::optional<T> await_resume()
        {
            m_timer.reset();
            m_cancelRegistration.reset();
            if (!m_state)
                return std::nullopt;
            if (m_interrupt && m_interrupt->cancelled)
                throw CancelledError();
            if (m_interrupt && m_interrupt->timedOut)
                throw TimedOutError();
            if (!m_state->buffer.empty()) {
                T value = std::move(m_state->buffer.front());
                m_state->buffer.pop_front();
                return value;
            }
            if (m_state->finished) {
                if (m_state->error)
                    std::rethrow_exception(m_state->error);
                return std::nullopt;
            }
            if (cancelled())
                throw CancelledError();
            if (pastDeadline())
                throw TimedOutError();
            return std::nullopt;
        }

    private:
        bool cancelled() const
        {
            return (m_interrupt && m_interrupt->cancelled) || (m_wait.cancel && m_wait.cancel->isCancelled());
        }
        bool pastDeadline() const
        {
            return (m_interrupt && m_interrupt->timedOut)
                || (m_wait.deadline && std::chrono::steady_clock::now() >= *m_wait.deadline);
        }

        std::shared_ptr<State> m_state;
        std::coroutine_handle<> m_handle;
        StreamWait m_wait;
        std::shared_ptr<Interrupt> m_interrupt;
        std::unique_ptr<QTimer> m_timer;
        std::unique_ptr<CancelRegistration> m_cancelRegistration;
    };

    // The next element, or nullopt at the end; throws the stream's error at the end.
    NextAwaiter next() { return NextAwaiter(m_state); }
    // As next(), but the wait also ends when `wait.cancel` fires (CancelledError)
    // or `wait.deadline` passes (TimedOutError). Elements already buffered when
    // the wait starts, or that arrive before it ends, still come first.
    NextAwaiter next(StreamWait wait) { return NextAwaiter(m_state, std::move(wait)); }

    // Reads the whole stream (tests and small side tasks).
    QCoro::Task<QList<T>> collect()
    {
        QList<T> all;
        while (auto value = co_await next())
            all.append(std::move(*value));
        co_return all;
    }

    // The consumer gives up: the producer's token fires and the buffer is dropped.
    void cancel() { drop(); }

private:
    explicit EventStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void drop()
    {
        if (!m_state)
            return;
        auto state = std::move(m_state);
        state->waiter = nullptr;
        if (state->consumerGone)
            return;
        state->consumerGone = true;
        state->buffer.clear();
        if (!state->finished)
            state->cancel.cancel();
    }

    std::shared_ptr<State> m_state;
};

} // namespace pellox
