/*
 * Backs the workspace clock with the steady clock and a cancellable sleep whose cancellation
 * becomes a normal return, shared through one process-wide instance.
 */
#include "AppModel/Workspace/WorkspaceClock.h"

#include "Support/Error.h"
#include "Support/Sleep.h"

namespace pellox {

namespace {

class SystemClock final : public WorkspaceClock {
public:
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch();
    }

    QCoro::Task<> sleep(std::chrono::milliseconds delay, CancelToken cancel) override
    {
        try {
            co_await sleepFor(delay, std::move(cancel));
        } catch (const CancelledError &) {
            // An interrupted sleep only ends early.
        }
    }
};

} // namespace

WorkspaceClock &WorkspaceClock::system()
{
    // Constructed on the first call, once even when threads race; callers borrow the reference and
    // never delete it.
    static SystemClock clock;
    return clock;
}

} // namespace pellox
