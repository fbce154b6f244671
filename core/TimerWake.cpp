/*
 * One shared thread sleeps on a semaphore and starts the timers whose flag is set. Creating a
 * TimerWake puts it on the thread's list and starts the thread if none runs; destroying the last
 * one joins it. A request sets its flag, then posts, and the thread clears that flag before
 * starting the timer, so a request arriving meanwhile posts again.
 */
#include "core/TimerWake.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

struct TimerWaker
{
    TimerWaker() { ::sem_init (&semaphore, 0, 0); }
    ~TimerWaker() { ::sem_destroy (&semaphore); }

    static TimerWaker& get()
    {
        static TimerWaker waker;
        return waker;
    }

    void add (TimerWake& wake)
    {
        const std::lock_guard<std::mutex> life (lifeLock);

        {
            const std::lock_guard<std::mutex> lock (listLock);
            wakes.push_back (&wake);
        }

        if (! thread.joinable())
        {
            stopping.store (false);
            thread = std::thread ([this]
                                  { run(); });
        }
    }

    void remove (TimerWake& wake)
    {
        // Held across the join, so no add can start a thread meanwhile. listLock must be released
        // by then: run() takes it, and the join could otherwise wait forever.
        const std::lock_guard<std::mutex> life (lifeLock);
        bool last = false;

        {
            // Waits for a pass over the list in progress, so the thread no longer touches the wake
            // once it is erased.
            const std::lock_guard<std::mutex> lock (listLock);
            wakes.erase (std::remove (wakes.begin(), wakes.end(), &wake), wakes.end());
            last = wakes.empty();
        }

        // The thread ends with its last user, so a plug-in's library can be
        // unloaded once its instances are gone.
        if (last && thread.joinable())
        {
            stopping.store (true);
            ::sem_post (&semaphore);
            thread.join();
        }
    }

    void post() noexcept { ::sem_post (&semaphore); }

    void run()
    {
        juce::Thread::setCurrentThreadName ("Plexa timer wake");

        for (;;)
        {
            while (::sem_wait (&semaphore) != 0 && errno == EINTR)
            {
            }

            if (stopping.load())
                return;

            wakesSoFar.fetch_add (1, std::memory_order_relaxed);
            const std::lock_guard<std::mutex> lock (listLock);

            // Looks at the whole list, since a post does not say whose it was. With three requests
            // waiting, the first pass can serve all three, and the next two wakes then find no
            // flag set.
            for (auto* wake : wakes)
                if (wake->requested.exchange (false, std::memory_order_acq_rel))
                    wake->timer.startTimer (wake->intervalMs);
        }
    }

    sem_t semaphore;
    std::mutex lifeLock, listLock;
    std::vector<TimerWake*> wakes;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<long> wakesSoFar{0};
};

TimerWake::TimerWake (juce::Timer& timerToStart, int interval)
    : timer (timerToStart)
    , intervalMs (juce::jmax (1, interval))
{
    TimerWaker::get().add (*this);
}

TimerWake::~TimerWake()
{
    TimerWaker::get().remove (*this);
}

void TimerWake::request() noexcept
{
    if (! requested.exchange (true, std::memory_order_acq_rel))
        TimerWaker::get().post();
}

long TimerWake::getNumWakes() noexcept
{
    return TimerWaker::get().wakesSoFar.load (std::memory_order_relaxed);
}
