#include "builtins/framework/ParameterListeners.h"

#include <cmath>

// All three run on the thread that changed the parameter, the audio thread
// included: one store, no lock, no allocation.

void BoolListener::parameterChanged (const juce::String&, float newValue)
{
    if (std::isfinite (newValue))
        target->store (newValue >= 0.5f, std::memory_order_relaxed);
}

void IntegerListener::parameterChanged (const juce::String&, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // Held inside the int range before the cut, which would be undefined
    // for a value beyond it; the product wraps as unsigned arithmetic does
    // rather than overflowing.
    const auto whole = (int) juce::jlimit (-2147483520.0f, 2147483520.0f, newValue);
    const auto product = (unsigned int) whole * (unsigned int) scale + (unsigned int) offset;
    target->store ((int) product, std::memory_order_relaxed);
}

void FloatListener::parameterChanged (const juce::String&, float newValue)
{
    if (std::isfinite (newValue))
        target->store (newValue * scale, std::memory_order_relaxed);
}
