#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <chrono>

namespace pellox {

// Waits `duration` on the calling thread's event loop; throws CancelledError
// as soon as `cancel` fires (at once when it already has).
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancelToken cancel);

// Returns on the next pass of the calling thread's event loop, once every call
// already queued there has run.
QCoro::Task<> nextEventLoopPass();

} // namespace pellox
