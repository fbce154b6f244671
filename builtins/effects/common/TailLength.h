#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <utility>
#include <limits>

// What the effects report as their tail (getTailLengthSeconds): how long
// after their input falls silent their output takes to fall 60 dB (infinite
// where it never does), worked out from their settings as they stand, so it
// follows every change. A host that stops processing an effect whose input
// went silent, or that bounces offline, renders that long past the input.
//
// Any thread: plain arithmetic on the values given.
namespace TailLength
{
constexpr double endless = std::numeric_limits<double>::infinity();

// A loop of loopSeconds whose gain per round is loopGain, entered after
// before seconds (a pre-delay, diffusers): the first round plus the rounds
// that take it 60 dB down. A loop that does not lose (a gain of 1 or more)
// rings for ever.
inline double ofLoop (double loopSeconds, double loopGain, double before = 0.0) noexcept
{
    loopGain = std::abs (loopGain);

    if (! (loopGain < 1.0))
        return endless;

    if (loopGain < 1.0e-9)
        return before + loopSeconds;

    return before + loopSeconds * (1.0 + 3.0 / -std::log10 (loopGain));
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

// The time from an impulse to the end of the last 10 ms of its response
// that is within 60 dB of the loudest 10 ms (and 10 ms more, for the
// windows of a measurement that fall otherwise), for a response next () gives
// sample by sample from the impulse on; worked out by running it, where
// poles and zeros together decide what rings (a boost whose resonance rings
// far below its direct sound, loops around allpasses whose slowest modes
// are barely excited). It stops once the response has stayed 60 dB down for
// as long as it rang (at least half a second), and gives up at limitSeconds,
// which it returns then: pass a bound known to cover the response.
template <typename Response>
double ofResponse (Response&& next, double sampleRate, double limitSeconds)
{
    const auto window = juce::jmax (1, (int) (sampleRate * 0.01));
    const auto limit = (long long) (limitSeconds * sampleRate);
    auto loudest = 0.0;
    long long lastLoud = 0;

    for (long long start = 0; start < limit; start += window)
    {
        auto energy = 0.0;

        for (int i = 0; i < window; ++i)
        {
            const auto y = (double) next();
            energy += y * y;
        }

        loudest = juce::jmax (loudest, energy);

        if (energy > loudest * 1.0e-6)
            lastLoud = start + window;
        else if ((double) (start - lastLoud) > juce::jmax ((double) lastLoud, sampleRate * 0.5))
            return (double) (lastLoud + window) / sampleRate;
    }

    return limitSeconds;
}

// The same for a cascade of second-order sections: pairs of coefficients
// and how many sections in a row have them, in order (up to 16 sections).
template <typename Pairs>
double ofCascade (const Pairs& cascade, double sampleRate, double limitSeconds)
{
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
    };

    Section sections[16];
    int count = 0;

    for (const auto& [c, times] : cascade)
        for (int i = 0; i < times && count < 16; ++i)
            sections[count++] = { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };

    if (count == 0)
        return 0.0;

    auto input = 1.0;

    return ofResponse ([&]
                       {
                           auto x = input;
                           input = 0.0;

                           for (int i = 0; i < count; ++i)
                           {
                               auto& s = sections[i];
                               const auto y = s.b0 * x + s.s1;
                               s.s1 = s.b1 * x - s.a1 * y + s.s2;
                               s.s2 = s.b2 * x - s.a2 * y;
                               x = y;
                           }

                           return x; },
                       sampleRate,
                       limitSeconds);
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
