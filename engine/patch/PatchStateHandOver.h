#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// A patch state whose load waits for the message thread: one a host hands
// over that is loaded a moment later by design (a host that sets states
// before it is ready for them), or one whose host call the message thread
// did not answer (MessageThreadCall). Meanwhile it is the state the
// processor answers with. A newer state replaces one that still waits.
class PatchStateHandOver final : private juce::AsyncUpdater, private juce::Timer
{
public:
    // load runs on the message thread once a state waits (and its delay has
    // passed); it takes the state, loads it and says it is finished.
    explicit PatchStateHandOver (std::function<void()> load);
    ~PatchStateHandOver() override;

    // Any thread. wholeState: load it as setStateInformation does on the
    // message thread; else only the patch element (no library files).
    void park (const void* data, int sizeInBytes, bool wholeState, int delayMs);

    // Any thread: a copy of the waiting state; false when none waits.
    bool getPending (juce::MemoryBlock& dest) const;

    // Message thread: forgets the waiting state (a newer state was loaded,
    // or the processor goes).
    void drop();

    struct Taken
    {
        juce::MemoryBlock data;
        bool wholeState = true;
        juce::uint32 sequence = 0;
    };

    // Message thread: a copy of the waiting state, which keeps waiting (and
    // is answered to hosts) until finished.
    bool take (Taken& taken) const;

    // Message thread: the state taken has been loaded; a newer one that came
    // meanwhile keeps waiting.
    void finished (juce::uint32 takenSequence);

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    std::function<void()> loadState;
    juce::CriticalSection lock;
    juce::MemoryBlock pending;
    bool hasPending = false;
    bool loadWholeState = true;
    int loadDelayMs = 0;
    juce::uint32 sequence = 0;

    JUCE_DECLARE_NON_COPYABLE (PatchStateHandOver)
};
