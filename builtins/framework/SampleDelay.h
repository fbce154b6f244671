#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/RealtimeHandOver.h"

#include <atomic>

class SampleDelayEditor; // the GUI layer's (gui/builtins)

// Delays the left and the right channel by a whole number of samples each.
// Users insert it to shift one side of a stereo signal; the engine gives every
// layer one to line up plug-in latencies, and only that alignment path
// (setDelaySamples) changes the latency the plug-in reports.
//
// Delays are capped at maxDelaySamples, so a corrupt or hostile saved state
// cannot make it allocate without bound.
//
// Threads: the audio side (processBlock, on whichever thread renders it)
// takes no lock and never allocates. Its delay buffers are made on the
// message thread only and handed over lock-free. A delay asked for on
// another thread (the latency alignment runs on the audio thread) takes
// effect at once when it fits the room the lines have; a longer one, and the
// latency it reports, wait as pending until the message thread calls
// applyPendingChanges (the engine does so when it is told, through its
// audio-thread notices, that a delay needs it). Nothing here posts to the
// message queue from another thread.
class SampleDelay : public InternalPlugin, public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"Sample Delay", BuiltinInfo::Kind::audioEffect, 2, 2, false, false};
    using Editor = SampleDelayEditor;

    // About 21 seconds at 48 kHz; 4 MB per channel at most.
    static constexpr int maxDelaySamples = 1 << 20;

    static juce::PluginDescription getDescription();

    explicit SampleDelay (const juce::PluginDescription& description);
    ~SampleDelay() override;

    // The alignment entry, any thread, lock-free: sets both lines to n
    // (limited to 0..maxDelaySamples) and reports n as the latency when it
    // differs from the reported one (on another thread than the message
    // thread: once applyPendingChanges runs). True when either line's delay
    // changed (or will change once its room is made). Sends no change
    // notice; never allocates off the message thread.
    bool setDelaySamples (int n) noexcept;

    // Any thread: true when a delay waits for room, a latency waits to be
    // reported or old buffers wait to be freed, all of which
    // applyPendingChanges does.
    bool needsMessageThread() const noexcept;

    // Message thread: makes room for the pending delays and applies them,
    // reports the latency asked for and frees buffers the audio side gave
    // back. True when a pending delay was applied.
    bool applyPendingChanges();

    // Message thread: lets both lines hold n samples without allocating, so
    // a later setDelaySamples up to n applies at once on any thread.
    void reserve (int n);

    // Editor side (message thread). The setters send a change notice when a
    // line changed; with linked mode on, a change of one line sets both.
    int getLeftDelaySamples() const noexcept { return leftDelay.getDelaySamples(); }
    int getRightDelaySamples() const noexcept { return rightDelay.getDelaySamples(); }
    float getLeftDelayMilliseconds() const noexcept;
    float getRightDelayMilliseconds() const noexcept;
    void setLeftDelaySamples (int n);
    void setRightDelaySamples (int n);
    void setLeftDelayMilliseconds (float ms);
    void setRightDelayMilliseconds (float ms);
    void setLinkedMode (bool on);
    void setMillisecondsMode (bool on);
    bool isLinkedMode() const noexcept { return linkedMode.load (std::memory_order_relaxed); }
    bool isMillisecondsMode() const noexcept { return millisecondsMode.load (std::memory_order_relaxed); }
    float getSamplesPerMillisecond() const noexcept { return samplesPerMillisecond.load (std::memory_order_relaxed); }

    // The samples each line can hold without allocating.
    int getLeftCapacity() const noexcept { return leftDelay.getCapacity(); }
    int getRightCapacity() const noexcept { return rightDelay.getCapacity(); }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    // Any thread, lock-free: what is in flight is dropped before the next
    // block; the delays stay.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Both lines hold only silence (or pass audio straight through).
    bool isAtRest() const noexcept override { return leftDelay.isSilent() && rightDelay.isSilent(); }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // One channel's circular store. Its delay changes without allocation as
    // long as it fits the room it has; a longer one waits as pending until
    // grow() runs on the message thread, which hands a larger store to the
    // audio side.
    class DelayLine
    {
    public:
        DelayLine() = default;

        // Any thread, never allocates. True when the line's delay (or the
        // pending one) changed.
        bool setDelaySamples (int n) noexcept;

        // Message thread: makes room for a pending delay (or for atLeast
        // samples) and applies it; frees stores the audio side gave back.
        // True when a pending delay was applied.
        bool grow (int atLeast = 0);

        bool hasPendingDelay() const noexcept { return pendingDelay.load() >= 0; }
        bool hasRetiredStores() const noexcept { return stores.hasRetired(); }

        // Audio side: no allocation, no lock.
        void processChannel (juce::AudioBuffer<float>& block, int channel) noexcept;

        // Audio side: the line passes audio straight through, or holds only
        // silence, and keeps its delay; silent blocks would change nothing.
        bool isSilent() const noexcept;

        // Any thread: the audio side clears what is in flight and starts both
        // positions at 0 before its next sample; delay and room stay.
        void requestReset() noexcept { resetPending.store (true, std::memory_order_release); }

        // 0 until set; never negative.
        int getDelaySamples() const noexcept { return juce::jmax (0, delaySamples.load (std::memory_order_acquire)); }
        int getCapacity() const noexcept { return capacity.load (std::memory_order_acquire); }

    private:
        struct Store
        {
            explicit Store (int numSamples);
            juce::HeapBlock<float> samples;
            const int size;
        };

        void applyDelay (int m) noexcept;

        std::atomic<int> delaySamples{-1};
        std::atomic<int> pendingDelay{-1};
        std::atomic<int> capacity{0}; // of the newest store made
        std::atomic<bool> resetPending{false};
        RealtimeHandOver<Store> stores;

        // The audio side's own. silentRun counts the zero samples written
        // since the last one that was not (up to the largest delay and one).
        int applied = 0;
        int readPosition = 0;
        int writePosition = 0;
        int silentRun = 0;

        JUCE_DECLARE_NON_COPYABLE (DelayLine)
    };

private:
    std::atomic<float> samplesPerMillisecond{44.1f};
    DelayLine leftDelay;
    DelayLine rightDelay;
    std::atomic<bool> millisecondsMode{false};
    std::atomic<bool> linkedMode{false};
    // The latency setDelaySamples asked for off the message thread; -1 none.
    std::atomic<int> latencyToReport{-1};
    // What the processor reports (its own field is the message thread's).
    std::atomic<int> reportedLatency{0};

    // Message thread.
    void reportLatency (int samples);

    bool setLineDelays (DelayLine& changed, DelayLine& partner, int n);
    int millisecondsToSamples (float ms) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDelay)
};
