#pragma once

#include "Support/Resume.h"

#include <QList>
#include <QThread>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pellox {

// A one-shot continuation: the awaiting side gets exactly one answer. The
// answering side (`OneShot<T>::Answer`) answers "no" (the fallback given at
// creation) when it is dropped unanswered, so an awaiting turn never hangs.
//
//     auto [shot, answer] = OneShot<bool>::create(false);
//     queue.enqueue(std::move(answer));          // held by the view model
//     bool allowed = co_await shot;              // in the agent
//
// A one-shot belongs to one thread, as an EventStream does: both sides are
// used on the thread that made it, and its state is not locked. The awaiting
// side resumes from that thread's event loop, never inside `resume`.
template<typename T>
class OneShot {
    struct State {
        std::optional<T> value;
        T fallback;
        std::coroutine_handle<> waiter;
        QThread *waiterThread = nullptr;
        explicit State(T fallbackValue) : fallback(std::move(fallbackValue)) {}
    };

public:
    class Answer {
    public:
        Answer() = default;
        Answer(Answer &&) noexcept = default;
        Answer &operator=(Answer &&other) noexcept
        {
            if (this != &other) {
                answerFallback();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Answer(const Answer &) = delete;
        Answer &operator=(const Answer &) = delete;
        ~Answer() { answerFallback(); }

        // Answers once; returns false when already answered (the value is dropped).
        bool resume(T value)
        {
            if (!m_state || m_state->value)
                return false;
            m_state->value = std::move(value);
            detail::wakeWaiter(std::exchange(m_state, nullptr));
            return true;
        }
        bool isAnswered() const { return !m_state || m_state->value.has_value(); }

    private:
        friend class OneShot;
        explicit Answer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void answerFallback()
        {
            if (m_state && !m_state->value)
                resume(m_state->fallback);
        }
        std::shared_ptr<State> m_state;
    };

    static std::pair<OneShot, Answer> create(T fallback)
    {
        auto state = std::make_shared<State>(std::move(fallback));
        return {OneShot(state), Answer(state)};
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Awaiter(Awaiter &&other) noexcept
            : m_state(std::move(other.m_state)), m_handle(std::exchange(other.m_handle, nullptr)) {}
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        ~Awaiter()
        {
            if (m_state && m_handle && m_state->waiter == m_handle)
                m_state->waiter = nullptr;
        }
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_handle = handle;
            m_state->waiter = handle;
            m_state->waiterThread = QThread::currentThread();
        }
        T await_resume() { return *m_state->value; }

    private:
        std::shared_ptr<State> m_state;
        std::coroutine_handle<> m_handle;
    };

    Awaiter operator co_await() const { return Awaiter(m_state); }
    bool isAnswered() const { return m_state->value.has_value(); }

private:
    explicit OneShot(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// Pending answers in the order they were asked; the front one is answered first.
template<typename T>
class OneShotQueue {
public:
    void enqueue(typename OneShot<T>::Answer answer) { m_pending.push_back(std::move(answer)); }
    bool isEmpty() const { return m_pending.empty(); }
    qsizetype size() const { return qsizetype(m_pending.size()); }

    // Answers the oldest pending question; false when none is pending.
    bool answerNext(T value)
    {
        if (m_pending.empty())
            return false;
        auto answer = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        return answer.resume(std::move(value));
    }
    // Answers every pending question with `value`, oldest first.
    void answerAll(const T &value)
    {
        while (answerNext(value)) {}
    }

private:
    std::vector<typename OneShot<T>::Answer> m_pending;
};

} // namespace pellox
