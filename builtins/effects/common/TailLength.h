#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>

// What the effects report as their tail (getTailLengthSeconds): how long
// after their input falls silent their output takes to fall 60 dB below
// what played (infinite where it never does), worked out from their
// settings as they stand, so it follows every change. A host that stops
// processing an effect whose input went silent, or that bounces offline,
// renders that long past the input. Sustained input charges every mode a
// setting has, the slowest included, so the tails follow the slowest
// poles and loops, not what an impulse leaves.
//
// Any thread: plain arithmetic on the values given, in closed form (no
// response is run), so a call costs microseconds.
namespace TailLength
{
constexpr double endless = std::numeric_limits<double>::infinity();

// A loop of loopSeconds whose gain per round is loopGain, entered after
// before seconds (a pre-delay, diffusers): the first round plus the rounds
// that take it 60 dB down, or decibels down where what it rings with can
// come out louder than what it played. A loop that does not lose (a gain of
// 1 or more) rings for ever.
inline double ofLoop (double loopSeconds, double loopGain, double before = 0.0, double decibels = 60.0) noexcept
{
    loopGain = std::abs (loopGain);

    if (! (loopGain < 1.0))
        return endless;

    if (loopGain < 1.0e-9)
        return before + loopSeconds;

    return before + loopSeconds * (1.0 + decibels / 20.0 / -std::log10 (loopGain));
}

// The radius of the slower pole of 1 / (1 + a1 z^-1 + a2 z^-2).
inline double poleRadius (double a1, double a2) noexcept
{
    const auto discriminant = a1 * a1 - 4.0 * a2;

    if (discriminant < 0.0)
        return std::sqrt (a2);

    const auto root = std::sqrt (discriminant);
    return juce::jmax (std::abs (-a1 + root), std::abs (-a1 - root)) * 0.5;
}

// A cascade of sections identical second-order sections whose slower pole
// has this radius: an impulse through it rings as t^(sections - 1) r^t,
// and this is the time from the impulse until that has fallen 60 dB below
// its highest point.
inline double ofSections (double radius, int sections, double sampleRate) noexcept
{
    if (sections <= 0 || ! (radius > 0.0))
        return 0.0;

    if (! (radius < 1.0))
        return endless;

    const auto decay = -std::log (radius); // per sample
    const auto sixtyDb = std::log (1000.0);
    const auto n = (double) (sections - 1);
    auto t = sixtyDb / decay;

    if (n > 0.0)
    {
        // decay (t - peak) - n ln (t / peak) = ln 1000 beyond the peak:
        // increasing and convex there, so Newton's steps settle from above.
        const auto peak = n / decay;
        t += peak;

        for (int i = 0; i < 50; ++i)
        {
            const auto step = (decay * (t - peak) - n * std::log (t / peak) - sixtyDb) / (decay - n / t);
            t -= step;

            if (std::abs (step) < 0.5)
                break;
        }
    }

    return t / sampleRate;
}

// The same for sections with these coefficients.
inline double ofSections (const juce::IIRCoefficients& c, int sections, double sampleRate) noexcept
{
    return ofSections (poleRadius (c.coefficients[3], c.coefficients[4]), sections, sampleRate);
}

// A tail that needs to fall only until it is 60 dB below what plays (the
// louder of the input and the output): where what rings comes out at most
// heard (a gain, 1 and above meaning as loud as the input) times the input,
// it falls that much less. Nothing heard rings for no time, even in a loop
// that never loses.
inline double heardFor (double tail, double heard) noexcept
{
    if (! (heard > 0.0))
        return 0.0;

    if (heard >= 1.0 || std::isinf (tail))
        return tail;

    return tail * juce::jmax (0.0, 1.0 + std::log10 (heard) / 3.0);
}

// The same tail heard through a share that glides from heardNow to
// heardTarget and gets there within glideSeconds: until then it is heard
// at most at the louder of the two, and from then on at the target. A mix
// just moved to dry still lets the wet part out while it fades.
inline double whileGliding (double tail, double heardNow, double heardTarget, double glideSeconds) noexcept
{
    return juce::jmax (heardFor (tail, heardTarget), juce::jmin (heardFor (tail, heardNow), glideSeconds));
}

// The group delay in samples at angular frequency omega (radians per
// sample) of a second-order allpass whose poles lie at radius r and angles
// +-theta; at omega = theta it is about the longest the allpass delays
// anything, (1 + r) / (1 - r), so the slowest round of a loop around it.
inline double allpassDelay (double r, double theta, double omega) noexcept
{
    const auto term = [r] (double angle)
    { return (1.0 - r * r) / juce::jmax (1.0e-12, 1.0 - 2.0 * r * std::cos (angle) + r * r); };

    return term (omega - theta) + term (omega + theta);
}

// The time after noise stops until a loop around allpasses has fallen 60 dB:
// every round loses loopGain and takes roundDelay (omega) samples at
// angular frequency omega (radians per sample), so each frequency dies at
// its own pace. Noise leaves every frequency of the loop about as loud, so
// the energy left at time t is the mean over frequency of loopGain^(2 t /
// roundDelay); the tail is where that mean is 60 dB down. The mean is taken
// on a grid that is dense around the angles of the allpasses' poles (radius
// radius), where the delay peaks in a band about (1 - radius) wide. Where
// the allpasses sweep, pass their angles at the sweep's positions and the
// round's delay a frequency meets on average across the sweep: a sweep
// moves a slow band on before it rings out.
template <typename Delay>
double ofDispersiveLoop (double loopGain, double radius, const double* poleAngles, int numPoles, Delay&& roundDelay, double sampleRate)
{
    loopGain = std::abs (loopGain);

    if (! (loopGain < 1.0))
        return endless;

    if (loopGain < 1.0e-9)
        return roundDelay (juce::MathConstants<double>::pi * 0.5) / sampleRate;

    constexpr int even = 256, denser = 512;
    constexpr int capacity = even + denser;
    const auto perPole = numPoles > 0 ? juce::jmin (48, denser / numPoles) & ~1 : 0;
    double omegas[capacity];
    int count = 0;

    for (int i = 0; i < even; ++i)
        omegas[count++] = juce::MathConstants<double>::pi * (i + 0.5) / even;

    const auto width = juce::jmax (1.0e-7, 1.0 - radius);

    for (int pole = 0; pole < numPoles; ++pole)
        for (int i = 0; i < perPole && count < capacity; ++i)
        {
            // Offsets from 1/100 to 100 times the band's width, either side.
            const auto offset = width * std::pow (10.0, -2.0 + 4.0 * (i / 2) / juce::jmax (1.0, perPole / 2 - 1.0));
            omegas[count++] = juce::jlimit (0.0, juce::MathConstants<double>::pi, poleAngles[pole] + (i % 2 == 0 ? offset : -offset));
        }

    std::sort (omegas, omegas + count);

    // Per frequency, its log decay per sample and its share of the band.
    double decay[capacity], share[capacity];
    auto slowest = -std::numeric_limits<double>::infinity();

    for (int i = 0; i < count; ++i)
    {
        const auto low = i == 0 ? 0.0 : 0.5 * (omegas[i - 1] + omegas[i]);
        const auto high = i == count - 1 ? juce::MathConstants<double>::pi : 0.5 * (omegas[i] + omegas[i + 1]);
        share[i] = (high - low) / juce::MathConstants<double>::pi;
        decay[i] = std::log (loopGain) / juce::jmax (1.0, roundDelay (omegas[i]));
        slowest = juce::jmax (slowest, decay[i]);
    }

    const auto remaining = [&] (double t)
    {
        auto energy = 0.0;

        for (int i = 0; i < count; ++i)
            energy += share[i] * std::exp (2.0 * t * decay[i]);

        return energy;
    };

    // Bisection between none and the slowest frequency's own 60 dB, to a
    // part in a million.
    auto low = 0.0, high = std::log (1000.0) / -slowest;

    for (int i = 0; i < 20; ++i)
    {
        const auto middle = 0.5 * (low + high);
        (remaining (middle) > 1.0e-6 ? low : high) = middle;
    }

    return high / sampleRate;
}

// The tail of a loop whose allpasses a sweep moves, from averaged (each
// frequency losing at its pace averaged over the sweep's positions) and
// heldStillAt (k), the tail with the sweep held still at position k of
// positions. A sweep that stops the input's last sound in a slow band
// keeps it there until it moves on, and meets that band again once a
// cycle, so the average may be reached up to cycles periods late; never
// later than the slowest position held still. The positions are asked in
// turn only until one is later than that.
template <typename HeldStill>
double ofSweep (double averaged, double periodSeconds, double cycles, int positions, HeldStill&& heldStillAt)
{
    const auto late = averaged + cycles * periodSeconds;
    auto tail = averaged;

    for (int k = 0; k < positions && tail < late; ++k)
        tail = juce::jmax (tail, juce::jmin (late, heldStillAt (k)));

    return tail;
}

// The tail of a loop whose allpasses a sweep moves, carrying the ringing in
// their slow bands along with their poles: a round at the k-th of positions
// (equal steps of the sweep's time) takes roundSamples[k], and the band
// loses loopGain per round at each position in turn, the mean of those
// paces over the sweep.
inline double ofCarriedSweep (double loopGain, const double* roundSamples, int positions, double sampleRate) noexcept
{
    loopGain = std::abs (loopGain);

    if (! (loopGain < 1.0))
        return endless;

    if (loopGain < 1.0e-9 || positions <= 0)
        return 0.0;

    auto pace = 0.0;

    for (int k = 0; k < positions; ++k)
        pace += 1.0 / juce::jmax (1.0, roundSamples[k]);

    return std::log (1000.0) / -std::log (loopGain) / (pace / positions) / sampleRate;
}

// The same from the cosines and sines of omega and theta, for many poles
// at one frequency without a cosine each.
inline double allpassDelay (double r, double cosTheta, double sinTheta, double cosOmega, double sinOmega) noexcept
{
    const auto term = [r] (double cosine)
    { return (1.0 - r * r) / juce::jmax (1.0e-12, 1.0 - 2.0 * r * cosine + r * r); };

    return term (cosOmega * cosTheta + sinOmega * sinTheta) + term (cosOmega * cosTheta - sinOmega * sinTheta);
}

// The largest gain of a section with these coefficients at any frequency
// (sampled densely on a logarithmic scale, and at DC and half the rate).
inline double peakGain (const juce::IIRCoefficients& c, double sampleRate) noexcept
{
    const auto* k = c.coefficients;
    const auto gainAt = [k] (double omega)
    {
        const auto z1 = std::polar (1.0, -omega);
        const auto z2 = z1 * z1;
        return std::abs (((double) k[0] + (double) k[1] * z1 + (double) k[2] * z2) / (1.0 + (double) k[3] * z1 + (double) k[4] * z2));
    };

    auto peak = juce::jmax (gainAt (0.0), gainAt (juce::MathConstants<double>::pi));

    for (int i = 0; i <= 480; ++i)
    {
        const auto hz = 10.0 * std::pow (sampleRate * 0.05, i / 480.0);
        peak = juce::jmax (peak, gainAt (juce::MathConstants<double>::twoPi * juce::jmin (hz, sampleRate * 0.5) / sampleRate));
    }

    return peak;
}
} // namespace TailLength
