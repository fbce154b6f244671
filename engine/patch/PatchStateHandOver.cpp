/*
 * Keeps one state in a locked slot and brings its load to the message thread. park fills the slot
 * and triggers an async update, which runs the load callback at once or after a one-shot timer.
 * The callback takes a copy with its sequence number, loads it with the lock free, and hands the
 * number to finished.
 */
#include "engine/patch/PatchStateHandOver.h"

PatchStateHandOver::PatchStateHandOver (std::function<void()> load)
    : loadState (std::move (load))
{
}

PatchStateHandOver::~PatchStateHandOver()
{
    cancelPendingUpdate();
    stopTimer();
}

void PatchStateHandOver::park (const void* data, int sizeInBytes, bool wholeState, int delayMs)
{
    {
        const juce::ScopedLock sl (lock);

        // Empty input still counts as a waiting state: hasPending, not the block's size, tells
        // whether one waits.
        if (data != nullptr && sizeInBytes > 0)
            pending.replaceAll (data, (size_t) sizeInBytes);
        else
            pending.reset();

        loadWholeState = wholeState;
        loadDelayMs = delayMs;
        hasPending = true;
        ++sequence;
    }

    // Thread-safe, unlike starting the timer.
    triggerAsyncUpdate();
}

bool PatchStateHandOver::getPending (juce::MemoryBlock& dest) const
{
    const juce::ScopedLock sl (lock);

    if (hasPending)
        dest = pending;

    return hasPending;
}

void PatchStateHandOver::drop()
{
    cancelPendingUpdate();
    stopTimer();

    const juce::ScopedLock sl (lock);
    hasPending = false;
    pending.reset();
}

bool PatchStateHandOver::take (Taken& taken) const
{
    const juce::ScopedLock sl (lock);

    if (! hasPending)
        return false;

    taken.data = pending;
    taken.wholeState = loadWholeState;
    taken.sequence = sequence;
    return true;
}

void PatchStateHandOver::finished (juce::uint32 takenSequence)
{
    const juce::ScopedLock sl (lock);

    // A state taken as 5 and overtaken by 6 during its load ends here, so 6 stays for its own
    // load.
    if (sequence != takenSequence)
        return;

    hasPending = false;
    pending.reset();
}

void PatchStateHandOver::handleAsyncUpdate()
{
    int delay = 0;

    {
        const juce::ScopedLock sl (lock);
        delay = loadDelayMs;
    }

    if (delay > 0)
        startTimer (delay);
    else
        loadState();
}

void PatchStateHandOver::timerCallback()
{
    // A timer repeats until stopped; stopping it before the load also leaves alone one that the
    // load itself starts.
    stopTimer();
    loadState();
}
