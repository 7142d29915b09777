#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <chrono>

namespace pellox {

// The one monotonic clock behind the workspace model's delays (the notice,
// the debounces, the pull-request cache). The application uses system();
// tests hand in a clock they move forward themselves, so that no test sleeps.
class WorkspaceClock {
public:
    virtual ~WorkspaceClock() = default;

    // Time since an arbitrary fixed point; never goes back.
    virtual std::chrono::nanoseconds now() const = 0;
    // Returns after `delay`, or as soon as `cancel` fires, whichever comes
    // first (at once when it already has). Never throws: callers check the
    // token afterwards, as an interrupted sleep ends early and nothing more.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay, CancelToken cancel) = 0;

    // The steady clock and the event loop's timers.
    static WorkspaceClock &system();
};

} // namespace pellox
