#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

// A thread for work that reads outside files (a sound's load), which a read
// that never returns (a stalled share, a pipe) can hold for ever. Stopping it
// waits at most a time-out; one that goes on is cut off from its owner (what
// it delivers afterwards is dropped) and left to end on its own, never freed,
// since it may still run.
class LeavableThread : public juce::Thread
{
public:
    using juce::Thread::Thread;

    // Stops the thread in thread, at most timeoutMs; thread is empty after.
    template <typename ThreadType>
    static void stop (std::unique_ptr<ThreadType>& thread, int timeoutMs)
    {
        if (thread == nullptr)
            return;

        if (thread->stopWithin (timeoutMs))
            thread.reset();
        else
            thread.release(); // still running: left to itself
    }

protected:
    // Runs hand over to the owner (it holds no lock of the owner's that the
    // owner waits for) unless the thread was cut off or asked to stop.
    template <typename Function>
    void deliver (Function&& handOver)
    {
        const std::lock_guard<std::mutex> lock (deliveryLock);

        if (! cutOff && ! threadShouldExit())
            handOver();
    }

private:
    std::mutex deliveryLock;
    bool cutOff = false;

    bool stopWithin (int timeoutMs)
    {
        signalThreadShouldExit();

        if (waitForThreadToExit (timeoutMs))
            return true;

        const std::lock_guard<std::mutex> lock (deliveryLock);
        cutOff = true;
        return false;
    }
};
