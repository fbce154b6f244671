#pragma once

#include <array>

// The times of one envelope kind (amplitude or filter), shared by the
// envelopes of all voices. Times are in control ticks: one tick per chunk of
// up to 8 audio samples.
struct SamplerEnvelopeParameters
{
    float tickRate = 44100.0f; // ticks per second
    float attackTicks = 0.0f;
    float decayTicks = 0.0f;
    float releaseTicks = 0.0f;
    float sustainLevel = 1.0f;

    // Times in seconds, sustain as a fraction.
    void set (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds) noexcept;

    // Keeps the times in seconds: the tick counts scale with the rate.
    void setTickRate (float newTickRate) noexcept;
};

// One piece of an envelope: from initialValue to targetValue in lengthTicks
// ticks (-1: held for ever), in a straight line (curve <= 0) or along an
// exponential approach whose overshoot constant is curve.
struct EnvelopeSegment
{
    double initialValue = 0.0;
    double targetValue = 0.0;
    double curve = 0.0;
    int lengthTicks = 0;
};

// The running state of the current segment.
struct SegmentRamp
{
    double value = 0.0;
    double target = 0.0;
    double offset = 0.0;
    double coefficient = 0.0;
    bool rising = false;
    bool horizontal = true;
    int count = 0;
    int length = -1;
    bool linear = true;
};

// A six-segment envelope stepped once per control tick: idle, a 10 ms fade
// to 0 before a voice restarts, attack, decay, sustain and release. Lives in
// a voice and runs on the audio thread: no allocation, no locks.
class SamplerEnvelope
{
public:
    enum Segment
    {
        idle = 0,
        fade = 1,
        attack = 2,
        decay = 3,
        sustain = 4,
        release = 5
    };

    static constexpr int numSegments = 6;

    void setParameters (const SamplerEnvelopeParameters* newParameters) noexcept { parameters = newParameters; }

    // Builds the six segments from the parameters and enters idle.
    void init() noexcept;

    // Takes the parameters' current times and sustain level into the attack,
    // decay, sustain and release segments; the release gets extraReleaseTicks
    // more.
    void refresh (int extraReleaseTicks) noexcept;

    // One tick: the new value.
    float next() noexcept;

    // Enter the attack, fade or release segment from the current value.
    void startAttack() noexcept { enterSegment (attack, ramp.value); }
    void startFade() noexcept { enterSegment (fade, ramp.value); }
    void startRelease() noexcept { enterSegment (release, ramp.value); }

    // Back to idle at once (value 0).
    void reset() noexcept { enterSegment (idle, segments[idle].initialValue); }

    int currentSegment() const noexcept { return current; }
    double getValue() const noexcept { return ramp.value; }

    // Enters segment index, starting from value.
    void enterSegment (int index, double fromValue) noexcept;

private:
    const SamplerEnvelopeParameters* parameters = nullptr;
    SegmentRamp ramp;
    std::array<EnvelopeSegment, numSegments> segments{};
    bool built = false;
    int current = idle;
};
