#pragma once

#include <atomic>
#include <thread>

// Something another owner frees, as a thread that may outlive that owner
// reaches it: through reach() until the owner lets go (letGo(), before it
// frees it), after which reach() finds nothing. For what a layer left to a
// thread stuck in a plug-in still touches when the plug-in returns, perhaps
// after its processor has gone.
//
// Any thread, lock-free: a reach counts itself in while it runs, and letting
// go waits for the reaches in progress. So what a reach calls must be short
// and run no plug-in's code.
template <typename Target>
class Reachable
{
public:
    explicit Reachable (Target* target) noexcept
        : current (target)
    {
    }

    // call (target) while the target is there, else otherwise.
    template <typename Call, typename Result>
    Result reach (Call&& call, Result otherwise) const noexcept
    {
        // Counted in before the target is read, so letGo, which clears the
        // target before it counts the reaches, either waits for this one or
        // made it find nothing.
        reaching.fetch_add (1, std::memory_order_seq_cst);

        if (auto* target = current.load (std::memory_order_seq_cst))
            otherwise = call (*target);

        reaching.fetch_sub (1, std::memory_order_release);
        return otherwise;
    }

    void letGo() noexcept
    {
        current.store (nullptr, std::memory_order_seq_cst);

        while (reaching.load (std::memory_order_seq_cst) > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<Target*> current;
    mutable std::atomic<int> reaching{0};
};
