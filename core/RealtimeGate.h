#pragma once

#include <atomic>
#include <thread>

// Lets one real-time thread use what other threads may replace or free,
// without a lock on either side. The real-time thread tries to enter before
// each use and leaves after it; a thread that is about to replace or free
// something pauses the gate first, which waits only for a use already in
// progress (a few microseconds) and turns every later entry away until it
// resumes. What the real-time thread could not do while paused stays for
// its next entry.
//
// One real-time thread enters at a time (the thread that renders an engine's
// block); any number of other threads may pause, nested.
class RealtimeGate
{
public:
    // Real-time thread. True when the thread may go on; it then calls exit().
    bool tryEnter() noexcept
    {
        // Each side writes its own flag before it reads the other's, both in
        // one total order, so at least one of them sees the other.
        inside.store (true, std::memory_order_seq_cst);

        if (pauses.load (std::memory_order_seq_cst) > 0)
        {
            inside.store (false, std::memory_order_release);
            return false;
        }

        return true;
    }

    void exit() noexcept { inside.store (false, std::memory_order_release); }

    // Any thread but the real-time one.
    void pause() noexcept
    {
        pauses.fetch_add (1, std::memory_order_seq_cst);

        while (inside.load (std::memory_order_seq_cst))
            std::this_thread::yield();
    }

    void resume() noexcept { pauses.fetch_sub (1, std::memory_order_release); }

    bool isPaused() const noexcept { return pauses.load (std::memory_order_acquire) > 0; }

    class ScopedPause
    {
    public:
        explicit ScopedPause (RealtimeGate& g) noexcept
            : gate (g)
        {
            gate.pause();
        }
        ~ScopedPause() { gate.resume(); }

        ScopedPause (const ScopedPause&) = delete;
        ScopedPause& operator= (const ScopedPause&) = delete;

    private:
        RealtimeGate& gate;
    };

    class ScopedEntry
    {
    public:
        explicit ScopedEntry (RealtimeGate& g) noexcept
            : gate (g)
            , entered (g.tryEnter())
        {
        }
        ~ScopedEntry()
        {
            if (entered)
                gate.exit();
        }

        explicit operator bool() const noexcept { return entered; }

        ScopedEntry (const ScopedEntry&) = delete;
        ScopedEntry& operator= (const ScopedEntry&) = delete;

    private:
        RealtimeGate& gate;
        const bool entered;
    };

private:
    std::atomic<bool> inside{false};
    std::atomic<int> pauses{0};
};
