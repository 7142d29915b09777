/*
 * Shares a run of numbered items between an idle-priority helper thread and the caller. Both draw
 * from one counter, and the caller first sleeps on the Hurry's condition until it is set, the
 * helper finishes or patience runs out.
 */
#include "Support/IdleThread.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace pellox::IdleThread {

void lowerCallingThread()
{
    // SCHED_IDLE accepts no other static priority than 0.
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &parameters);
}

void Hurry::set()
{
    {
        const std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

bool Hurry::isSet() const
{
    const std::lock_guard lock(m_mutex);
    return m_set;
}

void forEachInSpareTime(std::size_t count, const std::function<void(std::size_t)> &work, Hurry *hurry,
                        std::chrono::milliseconds patience)
{
    // fetch_add hands each index to one thread only; the join, not this counter, publishes the
    // work's results.
    std::atomic<std::size_t> next{0};
    const auto takeTheRest = [&] {
        for (std::size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(item);
    };
    if (!hurry || count < 2 || hurry->isSet()) {
        takeTheRest();
        return;
    }
    std::atomic<bool> helperDone{false};
    std::exception_ptr helperFailure;
    std::thread helper;
    try {
        helper = std::thread([&] {
            lowerCallingThread();
            try {
                takeTheRest();
            } catch (...) {
                helperFailure = std::current_exception();
                // Moving the counter to the end stops the other thread from starting further
                // items; one already running finishes.
                next.store(count, std::memory_order_relaxed);
            }
            helperDone.store(true, std::memory_order_release);
            // Taken, so that the waiter is either before its check or asleep.
            { const std::lock_guard lock(hurry->m_mutex); }
            hurry->m_changed.notify_all();
        });
    } catch (const std::system_error &) {
        // No helper could be started, so the caller does everything.
        takeTheRest();
        return;
    }
    // The helper reads this frame's locals until it is joined, whatever happens here.
    std::exception_ptr failure;
    try {
        {
            std::unique_lock lock(hurry->m_mutex);
            hurry->m_changed.wait_for(lock, patience,
                                      [&] { return hurry->m_set || helperDone.load(std::memory_order_acquire); });
        }
        takeTheRest();
    } catch (...) {
        failure = std::current_exception();
        next.store(count, std::memory_order_relaxed);
    }
    helper.join();
    // Read only after the join, when the helper no longer writes it; the caller's own exception
    // comes first.
    if (!failure)
        failure = helperFailure;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pellox::IdleThread
