#include "Support/IdleThread.h"

#include <pthread.h>
#include <sched.h>

namespace pellox::IdleThread {

void lowerCallingThread()
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &parameters);
}

} // namespace pellox::IdleThread
