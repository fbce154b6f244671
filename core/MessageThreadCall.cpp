#include "core/MessageThreadCall.h"

#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace
{
// Counts the message thread's signs of life.
std::atomic<juce::uint32> progress { 0 };

// How often a waiting caller looks whether the message thread still lives.
constexpr int checkIntervalMs = 20;

struct PendingCall
{
    enum State
    {
        waiting,
        running,
        abandoned
    };

    explicit PendingCall (const std::function<void()>& f)
        : fn (f)
    {
    }

    // The caller's function, whose captures live on the caller's stack: it
    // is run only while the caller still waits for it.
    const std::function<void()>& fn;
    std::atomic<int> state { waiting };
    juce::WaitableEvent done;
};
} // namespace

void MessageThreadCall::noteProgress() noexcept
{
    progress.fetch_add (1, std::memory_order_relaxed);
}

bool MessageThreadCall::run (const std::function<void()>& fn)
{
    // Without a message manager there is no message thread to defer to.
    if (RealtimeThreads::isMessageThread()
        || juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        fn();
        return true;
    }

    auto call = std::make_shared<PendingCall> (fn);

    const auto posted = juce::MessageManager::callAsync ([call]
                                                         {
                                                             auto expected = (int) PendingCall::waiting;

                                                             if (! call->state.compare_exchange_strong (expected, PendingCall::running))
                                                                 return;

                                                             call->fn();
                                                             noteProgress();
                                                             call->done.signal();
                                                         });

    if (! posted)
        return false;

    auto lastProgress = progress.load (std::memory_order_relaxed);
    auto quietSince = juce::Time::getMillisecondCounter();

    while (! call->done.wait (checkIntervalMs))
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto latest = progress.load (std::memory_order_relaxed);

        if (latest != lastProgress)
        {
            lastProgress = latest;
            quietSince = now;
            continue;
        }

        if ((int) (now - quietSince) < Timeouts::messageThreadAnswerMs.load (std::memory_order_relaxed))
            continue;

        auto expected = (int) PendingCall::waiting;

        if (call->state.compare_exchange_strong (expected, PendingCall::abandoned))
            return false;

        // Taken just now: it is being done, so it is waited for to the end.
        call->done.wait (-1);
        break;
    }

    return true;
}
