#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>
#include <coroutine>
#include <functional>
#include <memory>

namespace pellox::detail {

// Resumes a suspended coroutine from the event loop of `thread` rather than from
// the caller's stack: a producer's callback never runs consumer code re-entrantly.
// `stillWaiting` is checked first, so a frame destroyed in the meantime is never resumed.
inline void resumeLater(QThread *thread, std::coroutine_handle<> handle, std::function<bool()> stillWaiting)
{
    auto *dispatcher = QAbstractEventDispatcher::instance(thread);
    auto run = [handle, stillWaiting = std::move(stillWaiting)] {
        if (stillWaiting())
            handle.resume();
    };
    if (dispatcher)
        QMetaObject::invokeMethod(dispatcher, std::move(run), Qt::QueuedConnection);
    else
        run();
}

// Wakes the coroutine parked in `state->waiter` (if any) on its own thread.
// `State` has `std::coroutine_handle<> waiter` and `QThread *waiterThread`.
// A `State` with `bool wakeQueued` gets at most one queued resume at a time:
// a second one could arrive after the woken consumer took every element and
// parked again, and wake it to an empty buffer.
template<typename State>
void wakeWaiter(const std::shared_ptr<State> &state)
{
    if (!state->waiter)
        return;
    if constexpr (requires { state->wakeQueued; }) {
        if (state->wakeQueued)
            return;
        state->wakeQueued = true;
    }
    auto handle = state->waiter;
    resumeLater(state->waiterThread, handle, [state, handle] {
        if constexpr (requires { state->wakeQueued; })
            state->wakeQueued = false;
        if (state->waiter != handle)
            return false;
        state->waiter = nullptr;
        return true;
    });
}

} // namespace pellox::detail
