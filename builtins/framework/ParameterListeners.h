#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Mirrors of one parameter into a plain field that the audio code reads.
// A parameter calls its listeners on whichever thread changes it (host
// automation on the audio thread, editors and state restores on the message
// thread), so the targets are atomics written without a lock. The framework
// calls a parameter's listeners last registered first: a built-in that also
// reacts to its own parameters registers itself before these, so its
// reaction sees the mirrored value.

// Writes value >= 0.5.
class BoolListener : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit BoolListener (std::atomic<bool>& targetField) noexcept
        : target (targetField)
    {
    }

    void parameterChanged (const juce::String&, float newValue) override
    {
        target.store (newValue >= 0.5f, std::memory_order_relaxed);
    }

private:
    std::atomic<bool>& target;
};

// Writes value x scale.
class FloatListener : public juce::AudioProcessorValueTreeState::Listener
{
public:
    FloatListener (std::atomic<float>& targetField, float scaleFactor) noexcept
        : target (targetField)
        , scale (scaleFactor)
    {
    }

    void parameterChanged (const juce::String&, float newValue) override
    {
        target.store (newValue * scale, std::memory_order_relaxed);
    }

private:
    std::atomic<float>& target;
    const float scale;
};

// Writes int (value) x scale + offset, the value truncated toward zero.
class IntegerListener : public juce::AudioProcessorValueTreeState::Listener
{
public:
    IntegerListener (std::atomic<int>& targetField, int scaleFactor, int offsetValue) noexcept
        : target (targetField)
        , scale (scaleFactor)
        , offset (offsetValue)
    {
    }

    void parameterChanged (const juce::String&, float newValue) override
    {
        target.store ((int) newValue * scale + offset, std::memory_order_relaxed);
    }

private:
    std::atomic<int>& target;
    const int scale;
    const int offset;
};
