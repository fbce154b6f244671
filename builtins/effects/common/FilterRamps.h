#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// The filter effects run their biquads in chunks of 16 samples and move
// frequency, Q and gain along linear ramps that take one step per chunk and
// last 0.1 s.
namespace FilterRamps
{
constexpr int chunkSize = 16;

// floor (sampleRate / 16 * 0.1): 275 at 44100 Hz, 300 at 48000 Hz.
int stepsFor (double sampleRate) noexcept;

// The highest frequency the tangent-based coefficient makers are given:
// they turn unstable at half the sample rate, which the 20 kHz ranges
// reach at low rates.
double limitFrequency (double frequency, double sampleRate) noexcept;

// The second-order responses the filter effects offer, made by the
// framework's cookbook formulas (gain, a linear factor, for the last three
// only).
enum class BiquadShape
{
    lowPass,
    highPass,
    bandPass,
    notch,
    peak,
    lowShelf,
    highShelf
};

juce::IIRCoefficients makeBiquad (BiquadShape shape, double sampleRate, double frequency, double q, float gain) noexcept;

// Multiplies numSamples samples by a gain that moves in equal steps from
// from (before the first) to to (at the last), so a gain that pairs with
// coefficients changing once per chunk moves with them. Audio thread.
inline void applyGainGlide (float* samples, int numSamples, float from, float to) noexcept
{
    if (from == 1.0f && to == 1.0f)
        return;

    const auto step = (to - from) / (float) numSamples;

    for (int i = 0; i < numSamples; ++i)
        samples[i] *= from + step * (float) (i + 1);
}
} // namespace FilterRamps

// One parameter's ramp. Any thread sets the target (a parameter listener);
// only the audio thread moves the ramp, taking the newest target before each
// step, so the ramp itself is never written by two threads.
class ParameterRamp
{
public:
    explicit ParameterRamp (float initialValue = 0.0f) noexcept;

    // Any thread.
    void setTarget (float value) noexcept { target.store (value, std::memory_order_relaxed); }
    float getTarget() const noexcept { return target.load (std::memory_order_relaxed); }

    // Audio thread, or while nothing renders (prepareToPlay): the ramp's
    // length, standing at the target.
    void prepare (int steps) noexcept;

    // Audio thread: takes a new target (a ramp of the prepared length
    // towards it), then reports whether the ramp still moves.
    bool pull() noexcept;

    // Audio thread: one step (the target once it has arrived).
    float next() noexcept { return ramp.getNextValue(); }

    // Audio thread: jumps to the target.
    void snap() noexcept { ramp.setCurrentAndTargetValue (getTarget()); }

    float getCurrentValue() const noexcept { return ramp.getCurrentValue(); }

    // Audio thread: steps are left.
    bool isMoving() const noexcept { return ramp.isSmoothing(); }

private:
    std::atomic<float> target;
    juce::LinearSmoothedValue<float> ramp;
};

// After a state load an effect's ramps jump to the loaded values 20 ms
// later, instead of gliding to them. The timer only raises a flag the audio
// thread acts on before its next block, so the ramps keep a single writer;
// it holds the flag weakly, so an effect deleted within the 20 ms is never
// touched.
class DelayedRampSnap
{
public:
    static constexpr int delayMs = 20;

    DelayedRampSnap();

    // Any thread: raises the flag delayMs from now, on the message thread.
    void schedule();

    // Audio thread: true once per raised flag.
    bool takeRequest() noexcept { return request->exchange (false, std::memory_order_acq_rel); }

    bool isRequested() const noexcept { return request->load (std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> request;

    JUCE_DECLARE_NON_COPYABLE (DelayedRampSnap)
};

// A second-order section in transposed direct form II, computed as
// juce::IIRFilter does but without its spin lock: the filter effects change
// coefficients only on the audio thread, between chunks, so nothing else
// ever touches a section.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients (const juce::IIRCoefficients& c) noexcept
    {
        b0 = c.coefficients[0];
        b1 = c.coefficients[1];
        b2 = c.coefficients[2];
        a1 = c.coefficients[3];
        a2 = c.coefficients[4];
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float process (float in) noexcept
    {
        const auto out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        return out;
    }

    void processSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = process (samples[i]);
    }
};
