/*
 * Supplies the filter effects with coefficients and with parameter movement between settings. A
 * setter on any thread stores a target, which the audio thread picks up through pull and
 * approaches step by step. After a state load, a delayed flag asks the audio thread to jump there
 * instead.
 */
#include "builtins/effects/common/FilterRamps.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace FilterRamps
{
int stepsFor (double sampleRate) noexcept
{
    return (int) std::floor (sampleRate * 0.0625 * 0.1);
}

double limitFrequency (double frequency, double sampleRate) noexcept
{
    // At 32000 Hz a 20000 Hz setting becomes 15680 Hz.
    return juce::jlimit (1.0, sampleRate * 0.49, frequency);
}

juce::IIRCoefficients makeBiquad (BiquadShape shape, double sampleRate, double frequency, double q, float gain) noexcept
{
    switch (shape)
    {
        case BiquadShape::highPass:
            return juce::IIRCoefficients::makeHighPass (sampleRate, frequency, q);
        case BiquadShape::bandPass:
            return juce::IIRCoefficients::makeBandPass (sampleRate, frequency, q);
        case BiquadShape::notch:
            return juce::IIRCoefficients::makeNotchFilter (sampleRate, frequency, q);
        case BiquadShape::peak:
            return juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, q, gain);
        case BiquadShape::lowShelf:
            return juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, q, gain);
        case BiquadShape::highShelf:
            return juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, q, gain);
        case BiquadShape::lowPass:
            break;
    }

    return juce::IIRCoefficients::makeLowPass (sampleRate, frequency, q);
}
} // namespace FilterRamps

// The scale member must stay declared before ramp, since toScale reads it while ramp is being
// initialised.
ParameterRamp::ParameterRamp (float initialValue, Scale rampScale) noexcept
    : scale (rampScale)
    , target (initialValue)
    , heading (initialValue)
    , ramp (toScale (initialValue))
{
}

void ParameterRamp::prepare (int steps) noexcept
{
    ramp.reset (steps);
    snap();
}

bool ParameterRamp::pull() noexcept
{
    const auto value = getTarget();
    const auto t = toScale (value);

    // Compared on the ramp's scale, so an unchanged target does not restart the ramp. A new one
    // starts a full-length ramp from wherever the current one stands.
    if (t != ramp.getTargetValue())
    {
        // Kept as given because a ratio ramp's logarithm and exponential would return it slightly
        // rounded.
        heading = value;
        ramp.setTargetValue (t);
    }

    return ramp.isSmoothing();
}

DelayedRampSnap::DelayedRampSnap()
    : request (std::make_shared<std::atomic<bool>> (false))
{
}

void DelayedRampSnap::schedule()
{
    juce::Timer::callAfterDelay (delayMs, [weak = std::weak_ptr<std::atomic<bool>> (request)]
                                 {
                                     // The release store pairs with the exchange in takeRequest.
                                     // Requests raised before the audio thread looks merge into
                                     // one jump.
                                     if (auto flag = weak.lock())
                                         flag->store (true, std::memory_order_release); });
}
