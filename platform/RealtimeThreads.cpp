#include "RealtimeThreads.h"

#include <juce_events/juce_events.h>

#include <pthread.h>
#include <sched.h>

namespace
{
// Below the priorities JACK and PipeWire give their own audio threads, so our
// render threads never pre-empt the server that waits for them.
constexpr int layerThreadPriority = 70;
} // namespace

bool RealtimeThreads::makeCurrentThreadRealtime() noexcept
{
    sched_param param{};
    param.sched_priority = layerThreadPriority;

    auto maxPriority = sched_get_priority_max (SCHED_FIFO);
    if (maxPriority > 0 && param.sched_priority > maxPriority)
        param.sched_priority = maxPriority;

    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

void RealtimeThreads::makeCurrentThreadNormal() noexcept
{
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
}

bool RealtimeThreads::isCurrentThreadRealtime() noexcept
{
    int policy = SCHED_OTHER;
    sched_param param{};

    if (pthread_getschedparam (pthread_self(), &policy, &param) != 0)
        return false;

    return policy == SCHED_FIFO || policy == SCHED_RR;
}

int RealtimeThreads::getCurrentThreadScheduling() noexcept
{
    const auto policy = sched_getscheduler (0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};

    if ((policy != SCHED_FIFO && policy != SCHED_RR) || sched_getparam (0, &param) != 0)
        return 0;

    return (policy << 8) | (param.sched_priority & 0xff);
}

bool RealtimeThreads::setCurrentThreadScheduling (int scheduling) noexcept
{
    sched_param param{};

    if (scheduling == 0)
        return pthread_setschedparam (pthread_self(), SCHED_OTHER, &param) == 0;

    param.sched_priority = scheduling & 0xff;
    return pthread_setschedparam (pthread_self(), scheduling >> 8, &param) == 0;
}

int RealtimeThreads::oneStepBelow (int scheduling) noexcept
{
    const auto policy = scheduling >> 8;
    const auto priority = scheduling & 0xff;

    if (scheduling == 0 || priority <= sched_get_priority_min (policy))
        return 0;

    return (policy << 8) | (priority - 1);
}

bool RealtimeThreads::isMessageThread() noexcept
{
    // Asked afresh every time: a plug-in's message thread can change while
    // it lives (the framework's own thread, then the host's UI thread while
    // an editor is attached to the host's run loop, then its own again). The
    // id is one word, read without the mutex that guards it, as the
    // framework itself reads it when it checks for the message-manager lock.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    return messageManager != nullptr
           && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

RealtimeThreads::CancellationHeld RealtimeThreads::holdCancellation()
{
    CancellationHeld held{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED};
    pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &held.type);
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &held.state);
    return held;
}

void RealtimeThreads::allowCancellation (CancellationHeld held)
{
    pthread_setcancelstate (held.state, nullptr);
    pthread_setcanceltype (held.type, nullptr);
}
