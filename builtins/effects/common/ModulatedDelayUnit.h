#pragma once

#include "builtins/instruments/FunctionTableLFO.h"

#include <memory>

// One channel's delay line with a fractional, movable read position and
// feedback. The buffer is sized by prepare (message thread); process runs on
// the audio thread without allocating.
class FractionalDelayLine
{
public:
    FractionalDelayLine() = default;

    // A buffer of trunc (sampleRate * maxDelayMs / 1000) zeroed samples; the
    // write position, the feedback and the last output go back to 0.
    void prepare (double newSampleRate, double newMaxDelayMs);

    // The delay, limited to 0 .. maxDelayMs and to the buffer's length, in
    // samples; the read position follows it. A delay of the whole length
    // reads the oldest sample.
    float setDelayMs (double ms) noexcept;

    // The delayed sample; stores input plus the delayed sample times the
    // feedback (bounded, FeedbackBound). Reads before it writes, so a delay below one sample blends
    // the newest sample with the oldest. Without a buffer the input passes
    // through.
    float process (float input) noexcept;

    void clear() noexcept;
    void release();

    bool isPrepared() const noexcept { return buffer != nullptr; }
    int getSize() const noexcept { return size; }

    double sampleRate = 44100.0;
    double maxDelayMs = 0.0;
    float feedback = 0.0f;
    float lastOutput = 0.0f;

private:
    std::unique_ptr<float[]> buffer;
    int size = 0;
    int writeIndex = 0;
    float readPosition = 0.0f;
};

// The stereo modulated delay of the chorus and the flanger: one delay line
// per channel, their delay times swept by one oscillator read at two phases a
// quarter cycle apart (the right channel leads), and a wet share that glides
// towards its target by a factor of 0.99 per step.
//
// Chorus mode sweeps a sine around 14 ms by up to +-10 ms; flanger mode
// sweeps a triangle from 0.01 ms up to 0.01 + 9.99 * depth ms.
//
// Threads: prepare and release on the message thread; everything else,
// including writing the public settings, on the audio thread, which never
// allocates or locks here. The owner hands parameter changes over at block
// starts.
class ModulatedDelayUnit
{
public:
    enum Mode
    {
        chorus = 0,
        flanger = 1
    };

    explicit ModulatedDelayUnit (int mode);
    ~ModulatedDelayUnit();

    // Sizes both lines for the mode's longest delay, fills the oscillator
    // table (256 entries) and restarts it at phase 0. The feedbacks return to
    // 0: the owner applies its settings again afterwards.
    void prepare (double sampleRate);

    void setModFrequency (float hz) noexcept;
    void setLeftFeedback (float amount) noexcept { core->left.feedback = amount; }
    void setRightFeedback (float amount) noexcept { core->right.feedback = amount; }

    // inputs and outputs may be the same arrays; channels 0 and 1 are used.
    // Without a prepare since construction or the last release the input
    // passes through unchanged.
    void renderBlock (int numChannels, int numSamples, const float* const* inputs, float* const* outputs) noexcept;

    // One output sample of channel 0 (the left line) or any other (the right
    // line). Advances the oscillator on every call.
    float renderSample (int channel, float input) noexcept;

    // Zeroes both lines, keeping positions, phase and settings; harmless on a
    // released unit.
    void clear() noexcept;

    // Frees both lines and the oscillator table; prepare must come again
    // before the unit modulates anything.
    void release();

    bool isPrepared() const noexcept;

    // The delay the last step gave each line, in milliseconds.
    float getLeftDelayMs() const noexcept { return leftDelayMs; }
    float getRightDelayMs() const noexcept { return rightDelayMs; }

    float minDelayMs = 4.0f;
    float maxDelayMs = 24.0f;
    float centreDelayMs = 14.0f;
    float halfRangeMs = 10.0f;
    float lfoFrequency = 1.0f;
    float depth = 0.2f;
    float mixTarget = 0.5f;
    float mixCurrent = 0.5f;
    const int mode;

    struct Core
    {
        FractionalDelayLine left, right;
        TableOscillator lfo;
    };

    const Core& getCore() const noexcept { return *core; }

private:
    std::unique_ptr<Core> core;
    float leftDelayMs = 0.0f, rightDelayMs = 0.0f;

    void step() noexcept;
};
