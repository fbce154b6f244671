#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

// Starts a message-thread timer on behalf of a real-time thread. A timer
// that polls for work a real-time thread may hand it costs a wake-up every
// interval even while none comes, and starting a juce::Timer takes the
// framework's timer lock, which a real-time thread must not. With this, such
// a timer stops once it has nothing to do, and the real-time thread asks for
// it: request() sets a flag and posts a semaphore (a system call only while
// the waker sleeps, and only for the first request since the last start).
// One thread of the process, asleep on that semaphore while no request
// comes, starts the timer. The thread runs while any TimerWake exists.
class TimerWake
{
public:
    // Message thread: timer is started at intervalMs on each request.
    TimerWake (juce::Timer& timer, int intervalMs);

    // Message thread: no request reaches the timer after this.
    ~TimerWake();

    // Any thread, real-time safe (no allocation, no lock).
    void request() noexcept;

    // How many times the waker thread has woken since the process started
    // (tests).
    static long getNumWakes() noexcept;

private:
    friend struct TimerWaker;
    juce::Timer& timer;
    const int intervalMs;
    std::atomic<bool> requested{false};

    JUCE_DECLARE_NON_COPYABLE (TimerWake)
};
