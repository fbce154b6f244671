#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

// A circular buffer of doubles for the plate: its size is the smallest power
// of two above the nominal length, every index is the step counter plus an
// offset, masked. Offset 0 reads the value written length steps ago; taps
// 1 to 3 read the value written c steps before the newest write once the
// counter has moved past it. Every size divides 65536, so the 16-bit
// counter wraps without a jump.
struct RiriReduDelayLine
{
    explicit RiriReduDelayLine (int length, std::initializer_list<int> tapDistances = {});

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0); }
    void scale (double factor) noexcept
    {
        for (auto& value : buffer)
            value *= factor;
    }

    // The line read length steps back again (undoing any modulation).
    void restoreLength() noexcept { offsets[0] = (uint16_t) (mask + 1 - length); }

    double read (uint16_t t) const noexcept { return buffer[(uint16_t) (t + offsets[0]) & mask]; }
    double tap (uint16_t t, int index) const noexcept { return buffer[(uint16_t) (t + offsets[index]) & mask]; }
    void write (uint16_t t, double value) noexcept { buffer[t & mask] = value; }

    // d = the value written length steps ago; writes input - g x d and
    // returns g x (that) + d.
    double allpass (uint16_t t, double input, double g) noexcept
    {
        const auto d = read (t);
        const auto v = input - g * d;
        write (t, v);
        return g * v + d;
    }

    int length;
    std::vector<double> buffer;
    uint16_t mask;
    uint16_t offsets[4] = {};
};

// RiriRedu's plate: a pre-delay, a bandwidth low-pass, four input diffusers
// and a figure-of-eight tank (two slowly modulated allpasses, two damped
// delays, two decay diffusers), in double precision on one mono sample per
// step, with a left and a right output summed from fixed taps. Its lengths
// are the design's steps at 48 kHz, scaled for the rate it is made for, and
// its low-passes keep their cutoffs in hertz, so it sounds the same at
// every rate. Made once per rate; it allocates nothing afterwards. The tank
// rings on through any change of its coefficients; only clear() silences
// it.
//
// Real-time: process, the outputs and the setters allocate nothing and take
// no lock.
struct RiriReduEngine
{
    // The rate the design's step counts are for.
    static constexpr double designRate = 48000.0;

    // For a rate of scale x 48 kHz.
    explicit RiriReduEngine (double scale = 1.0);

    // Every line, filter state and the counter back to silence, as made.
    void clear() noexcept;

    // One step on input x; advances the counter.
    void process (double x) noexcept;

    // The output taps, read after process.
    double getLeft() const noexcept;
    double getRight() const noexcept;

    // x (0..1) of 4800 steps at 48 kHz; 0 reads the input of the same
    // step.
    void setPreDelay (double x) noexcept;
    // decay = x; the second decay diffusion follows it (x + 0.15 kept to
    // 0.25..0.5).
    void setDecay (double x) noexcept;
    // The low-passes' coefficients as at 48 kHz. y += (x - y) c holds its
    // state for ever at c = 0 (and nearly so just above), so a state the
    // input charged would feed the tank a constant no new engine has: each
    // low-pass's state lets go at least as fast as at leastLeak, while what
    // it takes in stays c. A new coefficient is glided to (glideSteps): one
    // that jumps back and forth between a near hold and a pass, faster than
    // the tank goes round, pumps the loop (it stops decaying), where one
    // that glides stays between the two.
    void setPreFilter (double x) noexcept { preFilterTarget = atRate (x); }
    // The allpasses' coefficients. An allpass of coefficient g holds up to
    // 1 / (1 - g) of what it passes (its line is a comb inside it) and lets
    // 1 - g^2 of that out: held near 1 it keeps far more than it plays.
    // At a new coefficient what it holds is scaled to what it would hold
    // had it run at that one: no change of coefficient pours out what an
    // allpass kept in, and none going back and forth drains it or pumps
    // it up.
    void setInputDiffusion1 (double x) noexcept { setAllpassCoefficient (inputDiffusion1, x, inputDiffusers[0], inputDiffusers[1]); }
    void setInputDiffusion2 (double x) noexcept { setAllpassCoefficient (inputDiffusion2, x, inputDiffusers[2], inputDiffusers[3]); }
    void setDecayDiffusion1 (double x) noexcept { setAllpassCoefficient (decayDiffusion1, x, modulated672, modulated908); }
    void setDamping (double x) noexcept { dampingTarget = atRate (x); }

    // The low-passes' coefficients at once where they glide to, as a new
    // engine given them has them.
    void settle() noexcept;

    // Whether a low-pass's coefficient is still on its way.
    bool isGliding() const noexcept { return preFilter != preFilterTarget || damping != dampingTarget; }

    // What a glide takes to get within a thousandth of its way: 20 ms.
    static constexpr double glideSeconds = 0.02;

    // The rate over 48 kHz.
    const double scale;
    // The least a low-pass's state loses per step: at 48 kHz 1/1000, 60 dB
    // in 0.14 s, a cutoff near 8 Hz (nothing heard passes a low-pass that
    // leaks slower).
    const double leastLeak;

    RiriReduDelayLine preDelay;
    RiriReduDelayLine inputDiffusers[4];
    RiriReduDelayLine modulated672, modulated908;
    RiriReduDelayLine delay4453;
    RiriReduDelayLine delay3720;
    RiriReduDelayLine delay4217;
    RiriReduDelayLine delay3163;
    RiriReduDelayLine diffuser1800;
    RiriReduDelayLine diffuser2656;

    double bandwidthState = 0.0, dampingLeft = 0.0, dampingRight = 0.0;

    double preFilter = 0.85;
    double inputDiffusion1 = 0.75;
    double inputDiffusion2 = 0.625;
    double decayDiffusion1 = 0.7;
    double damping = 0.95;
    double preFilterLeak = 0.85, dampingLeak = 0.95;
    double preFilterTarget = 0.85, dampingTarget = 0.95;
    // The share of the way a glide goes in a step.
    const double glideStep;
    double decay = 0.75;
    double decayDiffusion2 = 0.5;

    // Where the pre-delay is read, relative to the counter.
    uint16_t preDelayOffset = 0;

    uint16_t t = 0;

    // Where the tank allpasses' modulation stands in its cycle (65536
    // steps at 48 kHz, a multiple of 4096 at any rate).
    int modulationStep = 0;
    const int modulationCycle;

private:
    // The coefficient of the allpasses on lines a and b to x.
    void setAllpassCoefficient (double& coefficient, double x, RiriReduDelayLine& a, RiriReduDelayLine& b) noexcept;

    // A one-pole coefficient at 48 kHz for this rate.
    double atRate (double x) const noexcept;

    // A step of the low-passes' glides.
    void glide() noexcept;

    // One half of the tank at this step: the modulated allpass on the
    // diffused input n plus the other half's output, the first delay, the
    // damping, and the decay diffuser into the second delay.
    void runTankHalf (double n,
                      const RiriReduDelayLine& otherHalf,
                      RiriReduDelayLine& modulated,
                      RiriReduDelayLine& firstDelay,
                      double& dampingState,
                      RiriReduDelayLine& diffuser,
                      RiriReduDelayLine& secondDelay) noexcept;
};
