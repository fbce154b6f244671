#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

// Built-ins keep their parameters in a value-tree state but their DSP never
// reads the tree: each parameter is mirrored into one field of the built-in's
// parameter record by one of these listeners, which converts the parameter's
// plain value into the field's type and unit. The built-in registers each
// listener with the state under the parameter's ID in its constructor and
// removes it in its destructor; the record outlives the listeners.
//
// parameterChanged runs on whichever thread changes the parameter (the audio
// thread for host automation). It is one relaxed atomic store: no lock, no
// allocation, no message; the DSP reads the field at its next block. A value
// that is not a finite number is ignored, so a bad automation value never
// reaches the DSP.

struct BoolListener : public juce::AudioProcessorValueTreeState::Listener
{
    explicit BoolListener (std::atomic<bool>* targetField) noexcept
        : target (targetField)
    {
    }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    std::atomic<bool>* target;
};

// *target = (int) value * scale + offset: the value is cut towards zero
// first (and held inside the int range), the rest is integer arithmetic.
struct IntegerListener : public juce::AudioProcessorValueTreeState::Listener
{
    IntegerListener (std::atomic<int>* targetField, int offsetToAdd = 0, int scaleToApply = 1) noexcept
        : target (targetField)
        , offset (offsetToAdd)
        , scale (scaleToApply)
    {
    }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The truncation, kept inside the int range (NaN reads as 0).
    static int toInt (float value) noexcept
    {
        if (! (std::abs (value) < 2.0e9f))
            return std::isnan (value) ? 0 : (value > 0.0f ? 2000000000 : -2000000000);

        return (int) value;
    }

    std::atomic<int>* target;
    int offset;
    int scale;
};

struct FloatListener : public juce::AudioProcessorValueTreeState::Listener
{
    explicit FloatListener (std::atomic<float>* targetField, float scaleToApply = 1.0f) noexcept
        : target (targetField)
        , scale (scaleToApply)
    {
    }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    std::atomic<float>* target;
    float scale;
};

using ParameterLayoutList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// Appends the parameter to a layout list and takes it over (the pointer
// passed in is left empty); the list then becomes the state's layout.
template <typename Parameter>
void addParameterToList (ParameterLayoutList& layout, std::unique_ptr<Parameter>& parameter)
{
    layout.push_back (std::move (parameter));
}

template <typename Parameter>
void addParameterToList (ParameterLayoutList& layout, std::unique_ptr<Parameter>&& parameter)
{
    layout.push_back (std::move (parameter));
}

// A value in decibels as a linear gain: 10^(value / 20) above the floor, 0 at
// or below it.
struct FloatDecibelListener : juce::AudioProcessorValueTreeState::Listener
{
    explicit FloatDecibelListener (std::atomic<float>* t, float floorDecibels = -100.0f)
        : target (t)
        , floor (floorDecibels)
    {
    }

    void parameterChanged (const juce::String&, float value) override
    {
        target->store (value > floor ? std::pow (10.0f, value / 20.0f) : 0.0f, std::memory_order_relaxed);
    }

    std::atomic<float>* target;
    float floor;
};

// Stores Enum (trunc (value + 0.5)).
template <typename Enum>
struct EnumListener : juce::AudioProcessorValueTreeState::Listener
{
    explicit EnumListener (std::atomic<Enum>* t)
        : target (t)
    {
    }

    void parameterChanged (const juce::String&, float value) override
    {
        target->store ((Enum) IntegerListener::toInt (value + 0.5f), std::memory_order_relaxed);
    }

    std::atomic<Enum>* target;
};

// A 0..1 fraction as one of range + 1 whole numbers: trunc (range * value +
// 0.5) + offset. The range may change while the parameter lives (a choice
// among the items of a list that is replaced); it is read by the thread that
// changes the parameter.
struct FractionToIntegerListener : juce::AudioProcessorValueTreeState::Listener
{
    FractionToIntegerListener (std::atomic<int>* t, int r, int o)
        : target (t)
        , range (r)
        , offset (o)
    {
    }

    void parameterChanged (const juce::String&, float value) override { target->store (convert (value), std::memory_order_relaxed); }

    int convert (float value) const noexcept
    {
        return IntegerListener::toInt ((float) range.load (std::memory_order_relaxed) * value + 0.5f) + offset;
    }

    std::atomic<int>* target;
    std::atomic<int> range;
    int offset;
};
