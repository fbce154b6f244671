#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <memory>

// The filter effects run their biquads in chunks of 16 samples and move
// frequency, Q and gain along ramps that take one step per chunk and last
// 0.1 s. Frequency and Q move in equal ratios (a glide in hertz spends
// almost all its time at the top of the range, passing the low settings
// in a few chunks) and gain in equal decibels, the scales on which the
// level between two settings lies between theirs.
namespace FilterRamps
{
constexpr int chunkSize = 16;

// Where a run of blocks stands in its chunks: the ramps step at each
// chunk's first sample whatever size the blocks have, so a block of one
// sample glides as slowly as a block of 4,096. Audio thread.
class ChunkClock
{
public:
    // The next chunk starts at the next sample.
    void restart() noexcept { position = 0; }

    bool atChunkStart() const noexcept { return position == 0; }

    // How much of a block with available samples left stays in this chunk.
    int piece (int available) const noexcept { return available < chunkSize - position ? available : chunkSize - position; }

    // How far into its chunk the next sample is, 0 .. 1.
    float progress() const noexcept { return (float) position / (float) chunkSize; }

    void advance (int samples) noexcept { position = (position + samples) % chunkSize; }

private:
    int position = 0;
};

// The largest change of frequency (in octaves, for a Q up to q) and of Q
// (in octaves) that an effect glides through; a larger one is a jump,
// heard as a cross-fade between the filters at the two settings. A glide
// passes every setting between its ends, and those can be far louder than
// both (a resonance swept across a tone, a cascade whose compensation
// follows Q), which only a glide shorter than a resonance's width avoids.
inline bool isJump (double fromHz, double toHz, double fromQ, double toQ) noexcept
{
    const auto octaves = [] (double a, double b)
    { return std::abs (std::log2 (juce::jmax (1.0e-6, b) / juce::jmax (1.0e-6, a))); };
    const auto widest = juce::jmin (1.0 / 3.0, 0.5 / juce::jmax (0.5, juce::jmax (fromQ, toQ)));
    return octaves (fromHz, toHz) > widest || octaves (fromQ, toQ) > 1.0 / 3.0;
}

// A cross-fade from one copy of a filter chain to another, linear over
// seconds: the outgoing copy keeps its settings, the incoming one starts
// from silence at the new ones, so what plays is a blend of the two
// settings' outputs and never the settings between them. Audio thread.
class ChainCrossfade
{
public:
    static constexpr double seconds = 0.03;

    void prepare (double sampleRate) noexcept
    {
        length = juce::jmax (1, (int) (sampleRate * seconds));
        remaining = 0;
    }

    void start() noexcept { remaining = length; }
    void stop() noexcept { remaining = 0; }
    bool isFading() const noexcept { return remaining > 0; }

    // incoming and outgoing hold numSamples of each copy's output; incoming
    // becomes the blend.
    void blend (float* incoming, const float* outgoing, int numSamples) const noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto share = 1.0f - (float) juce::jmax (0, remaining - i - 1) / (float) length;
            incoming[i] = outgoing[i] + (incoming[i] - outgoing[i]) * share;
        }
    }

    // After the blends of every channel of numSamples.
    void advance (int numSamples) noexcept { remaining = juce::jmax (0, remaining - numSamples); }

private:
    int length = 1323, remaining = 0;
};

// What the tail, asked on any thread, knows of a ChainCrossfade: a setting
// changed since the audio thread last looked may start one, and one may be
// running; until both are over, the outgoing copy is still heard for up to
// the fade's length after the settings now stand, whatever they ring.
class CrossfadeWatch
{
public:
    // Any thread: a setting changed that may start a fade.
    void changed() noexcept { changes.fetch_add (1, std::memory_order_relaxed); }

    // Audio thread: at a block's start, and at its end with whether a fade
    // still runs.
    void blockStarts() noexcept { atStart = changes.load (std::memory_order_relaxed); }
    void blockEnds (bool fading) noexcept
    {
        seen.store (atStart, std::memory_order_relaxed);
        fadingNow.store (fading, std::memory_order_relaxed);
    }

    // As prepared: every change so far in place, nothing fading.
    void settle() noexcept
    {
        atStart = changes.load (std::memory_order_relaxed);
        blockEnds (false);
    }

    // Any thread: the longest the outgoing copy is still heard.
    double remainingSeconds() const noexcept
    {
        return fadingNow.load (std::memory_order_relaxed) || seen.load (std::memory_order_relaxed) != changes.load (std::memory_order_relaxed) ? ChainCrossfade::seconds : 0.0;
    }

private:
    std::atomic<unsigned int> changes{0}, seen{0};
    std::atomic<bool> fadingNow{false};
    unsigned int atStart = 0;
};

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
// step, so the ramp itself is never written by two threads. A ratio ramp
// (frequencies, Q) moves in equal ratios, for values above 0.
class ParameterRamp
{
public:
    enum class Scale
    {
        linear,
        ratio
    };

    explicit ParameterRamp (float initialValue = 0.0f, Scale scale = Scale::linear) noexcept;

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
    float next() noexcept
    {
        const auto value = ramp.getNextValue();
        return ramp.isSmoothing() ? fromScale (value) : heading;
    }

    // Audio thread: jumps to the target.
    void snap() noexcept
    {
        heading = getTarget();
        ramp.setCurrentAndTargetValue (toScale (heading));
    }

    // Arrived, exactly the target's value.
    float getCurrentValue() const noexcept { return ramp.isSmoothing() ? fromScale (ramp.getCurrentValue()) : heading; }

    // Audio thread: steps are left.
    bool isMoving() const noexcept { return ramp.isSmoothing(); }

private:
    const Scale scale;
    std::atomic<float> target;
    // The target the ramp is heading for, as given (audio thread).
    float heading;
    // On the ramp's scale: the value or its logarithm.
    juce::LinearSmoothedValue<float> ramp;

    float toScale (float value) const noexcept { return scale == Scale::ratio ? std::log (juce::jmax (1.0e-6f, value)) : value; }
    float fromScale (float value) const noexcept { return scale == Scale::ratio ? std::exp (value) : value; }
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
