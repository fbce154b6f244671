#include "RealtimeThreads.h"

#include <pthread.h>
#include <sched.h>

namespace
{
// Below the priorities JACK and PipeWire give their own audio threads, so our
// jobs never pre-empt the server that waits for them.
constexpr int layerThreadPriority = 70;
} // namespace

bool RealtimeThreads::makeCurrentThreadRealtime() noexcept
{
    sched_param param {};
    param.sched_priority = layerThreadPriority;

    auto maxPriority = sched_get_priority_max (SCHED_FIFO);
    if (maxPriority > 0 && param.sched_priority > maxPriority)
        param.sched_priority = maxPriority;

    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

void RealtimeThreads::makeCurrentThreadNormal() noexcept
{
    sched_param param {};
    param.sched_priority = 0;
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
}

bool RealtimeThreads::isCurrentThreadRealtime() noexcept
{
    int policy = SCHED_OTHER;
    sched_param param {};

    if (pthread_getschedparam (pthread_self(), &policy, &param) != 0)
        return false;

    return policy == SCHED_FIFO || policy == SCHED_RR;
}
