/*
 * Turns Qt timers into awaitable waits: each callback holds the answer through a shared_ptr, and
 * the value it passes resumes the parked coroutine.
 */
#include "Support/Sleep.h"

#include "Support/Error.h"
#include "Support/OneShot.h"

#include <QTimer>
#include <memory>

namespace pellox {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken cancel)
{
    cancel.throwIfCancelled();
    auto [shot, answer] = OneShot<bool>::create(false);
    auto held = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
    QTimer timer;
    timer.setSingleShot(true);
    // True marks the timeout and false the cancellation, which is how the resumed code tells them
    // apart.
    QObject::connect(&timer, &QTimer::timeout, [held] { held->resume(true); });
    const CancelRegistration onStop(cancel, [held] { held->resume(false); });
    timer.start(duration);
    const bool elapsed = co_await shot;
    if (!elapsed)
        throw CancelledError();
}

QCoro::Task<> nextEventLoopPass()
{
    auto [shot, answer] = OneShot<bool>::create(true);
    auto held = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
    // A zero timeout fires from the event loop, not inside this call.
    QTimer::singleShot(0, [held] { held->resume(true); });
    co_await shot;
}

} // namespace pellox
