#pragma once

#include <atomic>
#include <functional>
#include <memory>

// Lets a real-time thread ask for work on the message thread without
// posting a message (which allocates and takes the queue's lock) and
// without a thread of its own: an event descriptor registered with the
// framework's event loop, which every loop that delivers the framework's
// messages watches beside its message queue (the program's main loop,
// Plexa.lv2's own message thread or the host's UI thread in a view's calls,
// a VST 3 host's run loop). request() marks the wake asked for and, the
// first time since the last wake ran, writes the descriptor; the loop then
// runs onWake on the message thread, as it runs the framework's timers.
//
// Owned by what it wakes: made and destroyed on the message thread, so no
// wake runs after the destructor and nothing of it outlives its owner.
class MessageThreadWake
{
public:
    // Message thread.
    explicit MessageThreadWake (std::function<void()> onWake);
    ~MessageThreadWake();

    // Any thread, real-time safe: no allocation, no lock (one write to the
    // descriptor, a system call that never blocks, per wake).
    void request() noexcept;

    // Whether wakes can be asked for (false if the system gave no
    // descriptor or no event loop took it: the owner must then keep
    // polling).
    bool isAvailable() const noexcept { return registered; }

    // How many wakes have run on the message thread (tests).
    long getNumWakes() const noexcept { return state->numWakes.load (std::memory_order_relaxed); }

private:
    // What the event loop's callback reaches, through a weak pointer: the
    // loop collects the callbacks of a round before it runs them, so one may
    // run after an earlier one of the same round destroyed the owner, and
    // then finds nothing.
    struct State
    {
        std::function<void()> onWake;
        int fd = -1;
        std::atomic<bool> requested{false};
        std::atomic<long> numWakes{0};
    };

    const std::shared_ptr<State> state;
    bool registered = false;

    MessageThreadWake (const MessageThreadWake&) = delete;
    MessageThreadWake& operator= (const MessageThreadWake&) = delete;
};
