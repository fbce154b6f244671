#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

// Mirrors of parameters into plain fields. A built-in that keeps its
// parameters in a juce::AudioProcessorValueTreeState never reads the tree in
// its DSP code: one listener per parameter converts the parameter's plain
// value into the field's type and unit, and the DSP reads the field.
//
// The tree calls a parameter's listeners on whatever thread changes it (the
// audio thread for host automation) and in the reverse order of their
// registration. The fields are atomics, so that the thread rendering audio
// reads a whole, fresh value without a lock; each listener does one relaxed
// store and nothing else (no lock, no allocation, no message). A value that
// is not a finite number leaves a bool, integer or float field as it was, so
// a bad automation value never reaches the DSP.

// The base of the listeners that only mirror a parameter into a field:
// a parameter whose listeners are all of this kind only stores what it is
// set to (InternalPlugin::settingOnlyStores).
struct FieldMirror : juce::AudioProcessorValueTreeState::Listener
{
};

// Stores value >= 0.5.
struct BoolListener : FieldMirror
{
    explicit BoolListener (std::atomic<bool>* t)
        : target (t)
    {
    }

    void parameterChanged (const juce::String&, float value) override
    {
        if (std::isfinite (value))
            target->store (value >= 0.5f, std::memory_order_relaxed);
    }

    std::atomic<bool>* target;
};

// Stores the value truncated towards zero, times scale, plus offset.
struct IntegerListener : FieldMirror
{
    explicit IntegerListener (std::atomic<int>* t, int o = 0, int s = 1)
        : target (t)
        , offset (o)
        , scale (s)
    {
    }

    void parameterChanged (const juce::String&, float value) override
    {
        if (! std::isfinite (value))
            return;

        // In unsigned arithmetic, which wraps where int would overflow.
        const auto product = (unsigned int) toInt (value) * (unsigned int) scale + (unsigned int) offset;
        target->store ((int) product, std::memory_order_relaxed);
    }

    // The truncation, kept inside the int range (NaN reads as 0).
    static int toInt (float value) noexcept
    {
        if (! (std::abs (value) < 2.0e9f))
            return std::isnan (value) ? 0 : (value > 0.0f ? 2000000000 : -2000000000);

        return (int) value;
    }

    std::atomic<int>* target;
    int offset, scale;
};

// Stores value * scale.
struct FloatListener : FieldMirror
{
    explicit FloatListener (std::atomic<float>* t, float s = 1.0f)
        : target (t)
        , scale (s)
    {
    }

    void parameterChanged (const juce::String&, float value) override
    {
        if (std::isfinite (value))
            target->store (value * scale, std::memory_order_relaxed);
    }

    std::atomic<float>* target;
    float scale;
};

// A value in decibels as a linear gain: 10^(value / 20) above the floor, 0 at
// or below it.
struct FloatDecibelListener : FieldMirror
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
struct EnumListener : FieldMirror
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
struct FractionToIntegerListener : FieldMirror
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
