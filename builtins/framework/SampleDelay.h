#pragma once

#include "builtins/framework/InternalPlugin.h"

#include <atomic>

// Delays the left and the right channel by a whole number of samples each.
// Users insert it to shift one side of a stereo signal; the engine gives every
// layer one to line up plug-in latencies, and only that alignment path
// (setDelaySamples) changes the latency the plug-in reports.
//
// Delays are capped at maxDelaySamples, so a corrupt or hostile saved state
// cannot make it allocate without bound. The delay buffers grow only on the
// message thread: a longer delay asked for on any other thread (the latency
// alignment runs on the audio thread) is applied once the message thread has
// made room for it, and until then the line keeps its previous delay.
class SampleDelay : public InternalPlugin
    , public juce::ChangeBroadcaster
    , private juce::AsyncUpdater
{
public:
    // About 21 seconds at 48 kHz; 4 MB per channel at most.
    static constexpr int maxDelaySamples = 1 << 20;

    static juce::PluginDescription getDescription();

    explicit SampleDelay (const juce::PluginDescription& description);
    ~SampleDelay() override;

    // The alignment entry: sets both lines to n (limited to 0..maxDelaySamples)
    // and reports n as the latency when it differs from the reported one.
    // True when either line's delay changed (or will change once its buffer
    // has grown). Sends no change notice. Never allocates off the message
    // thread.
    bool setDelaySamples (int n);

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
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // One channel's circular store. Its delay changes without allocation as
    // long as it fits the buffer; a longer one waits as pending until grow()
    // runs on the message thread.
    class DelayLine
    {
    public:
        DelayLine() = default;

        // Any thread, never allocates. True when the line's delay (or the
        // pending one) changed.
        bool setDelaySamples (int n) noexcept;

        // Message thread: makes room for a pending delay and applies it.
        // True when a pending delay was applied.
        bool grow();

        bool hasPendingDelay() const noexcept { return pendingDelay.load() >= 0; }

        // Audio thread: no allocation; the line's lock is held for the channel.
        void processChannel (juce::AudioBuffer<float>& block, int channel) noexcept;

        // Silence in the store, both positions at 0; delay and size stay.
        void reset() noexcept;

        // 0 until set; never negative.
        int getDelaySamples() const noexcept { return juce::jmax (0, delaySamples.load (std::memory_order_relaxed)); }
        int getCapacity() const noexcept;

    private:
        void applyDelay (int m) noexcept;

        juce::AudioBuffer<float> buffer { 1, 0 };
        std::atomic<int> delaySamples { -1 };
        std::atomic<int> pendingDelay { -1 };
        int readPosition = 0;
        int writePosition = 0;
        juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE (DelayLine)
    };

private:
    std::atomic<float> samplesPerMillisecond { 44.1f };
    DelayLine leftDelay;
    DelayLine rightDelay;
    std::atomic<bool> millisecondsMode { false };
    std::atomic<bool> linkedMode { false };

    // Applies pending growth now on the message thread, later from anywhere
    // else.
    void growPendingLines();
    void handleAsyncUpdate() override;
    bool setLineDelays (DelayLine& changed, DelayLine& partner, int n);
    int millisecondsToSamples (float ms) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDelay)
};
