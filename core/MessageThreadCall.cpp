#include "core/MessageThreadCall.h"

#include "platform/RealtimeThreads.h"
#include "platform/Timeouts.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#if JUCE_LINUX
namespace juce
{
// The framework's own delivery of one round of messages and window events
// (what its plug-in message thread runs in a loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{
// Counts the message thread's signs of life.
std::atomic<juce::uint32> progress{0};

std::atomic<MessageThreadCall::TakeOver*> installedTakeOver{nullptr};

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
    std::atomic<int> state{waiting};
    // Stays signalled once the call has run: a caller that took the messages
    // over looks at it in more than one wait, and another thread (a host's
    // UI thread in its calls to the views) may run the call between them.
    juce::WaitableEvent done{true};
};

// The calling thread becomes the message thread and delivers the messages,
// in their order, until the call has run. False when the host's thread took
// the messages back first: it then delivers the call itself.
bool deliverMessagesUntilDone (PendingCall& call, MessageThreadCall::TakeOver& takeOver)
{
#if JUCE_LINUX
    auto* messageManager = juce::MessageManager::getInstance();
    auto first = true;

    while (! call.done.wait (0))
    {
        const auto mayDeliver = takeOver.beginRound();

        if (mayDeliver && first)
            messageManager->setCurrentThreadAsMessageThread();

        first = false;

        if (! mayDeliver || ! messageManager->isThisTheMessageThread())
        {
            takeOver.endRound();
            return false;
        }

        const auto delivered = juce::dispatchNextMessageOnSystemQueue (true);
        takeOver.endRound();

        if (! delivered)
            call.done.wait (1);
    }

    return true;
#else
    juce::ignoreUnused (call, takeOver);
    return false;
#endif
}
} // namespace

void MessageThreadCall::setTakeOver (TakeOver* takeOver) noexcept
{
    installedTakeOver.store (takeOver);
}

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
                                                             call->done.signal(); });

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

        const auto quietMs = (int) (now - quietSince);
        auto* takeOver = installedTakeOver.load();

        if (takeOver != nullptr && call->state.load() == PendingCall::waiting
            && quietMs >= Timeouts::messageThreadTakeOverMs.load (std::memory_order_relaxed)
            && takeOver->mayTakeOver())
        {
            if (deliverMessagesUntilDone (*call, *takeOver))
            {
                takeOver->handBack();
                return true;
            }

            // The host's thread delivers again, the call among its messages.
            quietSince = juce::Time::getMillisecondCounter();
            continue;
        }

        if (quietMs < Timeouts::messageThreadAnswerMs.load (std::memory_order_relaxed))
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
