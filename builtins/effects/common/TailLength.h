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
// response is run) but for a swept loop, run for one shortened period of
// its sweep (sweptLatticeDecay), so a call costs microseconds to a fraction
// of a millisecond.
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

// The modes of a loop around second-order allpasses (a + b z^-1 + z^-2) /
// (1 + b z^-1 + a z^-2), one sample and a feedback of loopGain: the roots of
// z prod (z^2 + b z + a) - loopGain prod (a z^2 + b z + 1), each with its
// residue in what the loop plays. Found together by Aberth's iteration on
// that factored form (expanded, the polynomial's coefficients lose the
// roots to rounding once a few like sections crowd them), in double,
// starting from the last call's roots, so a sweep of nearby settings takes
// a few steps each.
//
// The ringing they bound is right where a loop of many like sections
// crowds its band with slow modes and where one section leaves a single
// mode there, which a loss per round at the band's longest round takes for
// a slow one.
class AllpassLoop
{
public:
    static constexpr int maxSections = 16;

    // The samples from the input's end until the modes have all fallen 60 dB
    // below what played (the louder of the input and the loop's output),
    // input that peaks (or leaves a mode, as noise does) at up to crest
    // times its RMS; endless where a mode does not
    // decay, negative where the roots were not found (the caller falls back
    // to a coarser bound). A mode is at most as loud as a sine near its own
    // frequency makes it, over the louder of that sine and what the loop
    // plays of it (half of it: a dry share can take away up to as much as
    // the wet share lets out), or as noise makes it over the noise.
    double tailSamples (const double* a, const double* b, int sections, double loopGain, double crest = 2.0) noexcept
    {
        sections = juce::jlimit (1, maxSections, sections);
        const auto count = 2 * sections + 1;

        if (count != degree)
        {
            // Spread on a circle just inside the unit one, turned off the
            // real axis so no two start as a conjugate pair's mirror.
            for (int i = 0; i < count; ++i)
                roots[i] = std::polar (0.95, juce::MathConstants<double>::twoPi * (i + 0.25) / count);

            degree = count;
        }

        const auto evaluate = [&] (std::complex<double> z, std::complex<double>& value, std::complex<double>& slope, std::complex<double>& numerator)
        {
            // The products and their derivatives, a section at a time.
            std::complex<double> q = 1.0, dq = 0.0, p = 1.0, dp = 0.0;

            for (int k = 0; k < sections; ++k)
            {
                const auto qk = z * z + b[k] * z + a[k], pk = a[k] * z * z + b[k] * z + 1.0;
                dq = dq * qk + q * (2.0 * z + b[k]);
                dp = dp * pk + p * (2.0 * a[k] * z + b[k]);
                q *= qk;
                p *= pk;
            }

            value = z * q - loopGain * p;
            slope = q + z * dq - loopGain * dp;
            numerator = z * p;
        };

        auto converged = false;

        for (int step = 0; step < 200 && ! converged; ++step)
        {
            auto largest = 0.0;

            for (int i = 0; i < count; ++i)
            {
                std::complex<double> value, slope, numerator;
                evaluate (roots[i], value, slope, numerator);

                if (value == 0.0)
                    continue;

                const auto ratio = value / slope;
                std::complex<double> repulsion = 0.0;

                for (int j = 0; j < count; ++j)
                    if (j != i)
                        repulsion += 1.0 / (roots[i] - roots[j]);

                const auto move = ratio / (1.0 - ratio * repulsion);

                if (! std::isfinite (move.real()) || ! std::isfinite (move.imag()))
                    break;

                roots[i] -= move;
                largest = juce::jmax (largest, std::abs (move));
            }

            converged = largest < 1.0e-13;
        }

        if (! converged)
        {
            degree = 0;
            return -1.0;
        }

        // Each mode's loudness and decay per sample; the tail is where their
        // sum has fallen to a thousandth of what played, found by bisection
        // below where each alone would have fallen to its share of it.
        double loudness[2 * maxSections + 1], decay[2 * maxSections + 1];
        const auto share = 1000.0 * crest * count;
        auto latest = 0.0;

        for (int i = 0; i < count; ++i)
        {
            const auto radius = std::abs (roots[i]);

            if (! (radius < 1.0))
                return endless;

            std::complex<double> value, slope, numerator;
            evaluate (roots[i], value, slope, numerator);
            const auto residue = std::abs (numerator / slope);
            const auto width = 1.0 - radius;
            auto loudest = residue / std::sqrt (1.0 - radius * radius);

            // Sines at the mode's angle and from half its band's width to
            // 128 widths away, either side.
            for (int k = 0; k < 19; ++k)
            {
                const auto offset = k == 0 ? 0.0 : width * std::ldexp (1.0, (k - 1) / 2 - 1) * (k % 2 == 0 ? 1.0 : -1.0);
                const auto z = std::polar (1.0, std::arg (roots[i]) + offset);
                evaluate (z, value, slope, numerator);
                const auto played = std::abs (numerator / value);
                loudest = juce::jmax (loudest, residue / std::abs (z - roots[i]) / juce::jmax (1.0, 0.5 * played));
            }

            if (! std::isfinite (loudest))
            {
                degree = 0;
                return -1.0;
            }

            loudness[i] = loudest;
            decay[i] = radius > 0.0 ? -std::log (radius) : 1.0e3;

            if (loudest * share > 1.0)
                latest = juce::jmax (latest, std::log (loudest * share) / decay[i]);
        }

        const auto remaining = [&] (double t)
        {
            auto sum = 0.0;

            for (int i = 0; i < count; ++i)
                sum += loudness[i] * std::exp (-decay[i] * t);

            return sum * 1000.0 * crest;
        };

        if (! (remaining (0.0) > 1.0))
            return 0.0;

        auto early = 0.0;

        for (int i = 0; i < 40; ++i)
        {
            const auto middle = 0.5 * (early + latest);
            (remaining (middle) > 1.0 ? early : latest) = middle;
        }

        return latest;
    }

    // The same for sections alike.
    double tailSamples (double a, double b, int sections, double loopGain, double crest = 2.0) noexcept
    {
        double as[maxSections], bs[maxSections];
        std::fill (as, as + maxSections, a);
        std::fill (bs, bs + maxSections, b);
        return tailSamples (as, bs, sections, loopGain, crest);
    }

private:
    std::complex<double> roots[2 * maxSections + 1];
    int degree = 0;
};

// The pace (log amplitude per sample, negative while it decays) at which
// a loop around sections normalised-lattice allpasses, whose poles lie at
// radius and at angles a periodic sweep moves, loses what it holds in the
// long run: one sample and loopGain per round, as the effects' own lattices
// run it. A sweep faster than the notches' bands hands what one holds on to
// the next it meets, or loses it, in ways no position held still tells
// (held still, a notch's slow mode; at the mean of their paces, lost), so
// the loop itself is run over one period of samples, in double, from every
// state it can hold (a state a column: the sections' two values each and
// the sample fed back), and the pace is the largest of its period's
// multipliers, the spectral radius of that matrix (its norm through
// repeated squaring). anglesAt (n, angles) gives the sections' angles
// (radians per sample, any number of turns) at sample n of the period; they
// are read every 16 samples and taken straight between, where they are
// smooth. Not a number where the run does not stay finite.
template <typename Angles>
double sweptLatticeDecay (double radius, double loopGain, int sections, int samples, Angles&& anglesAt) noexcept
{
    // Two columns to a lane.
    typedef double Pair __attribute__ ((vector_size (16)));
    constexpr int maxSections = 8, maxStates = 2 * maxSections + 1, maxPairs = (maxStates + 1) / 2, every = 16;
    sections = juce::jlimit (1, maxSections, sections);
    samples = juce::jmax (1, samples);
    const auto states = 2 * sections + 1, pairs = (states + 1) / 2;
    const auto k2 = radius * radius, c2 = std::sqrt (juce::jmax (0.0, 1.0 - k2 * k2)), k1Scale = -2.0 * radius / (1.0 + k2);

    // [section][pair of columns]: each column one of the states the loop
    // starts from (a column past the last stays 0).
    Pair s0[maxSections][maxPairs] = {}, s1[maxSections][maxPairs] = {}, out[maxPairs] = {};

    for (int i = 0; i < sections; ++i)
    {
        s0[i][i / 2][i % 2] = 1.0;
        s1[i][(sections + i) / 2][(sections + i) % 2] = 1.0;
    }

    out[sections][0] = 1.0;
    double angleNow[maxSections], angleNext[maxSections];
    anglesAt (0, angleNow);

    for (int start = 0; start < samples; start += every)
    {
        const auto length = juce::jmin (every, samples - start);
        anglesAt (start + length, angleNext);

        // The cosines along a straight run of angles by a turn a sample.
        double cosine[maxSections], sine[maxSections], turnCos[maxSections], turnSin[maxSections];

        for (int i = 0; i < sections; ++i)
        {
            const auto turn = (angleNext[i] - angleNow[i]) / length;
            cosine[i] = std::cos (angleNow[i]);
            sine[i] = std::sin (angleNow[i]);
            turnCos[i] = std::cos (turn);
            turnSin[i] = std::sin (turn);
        }

        for (int n = 0; n < length; ++n)
        {
            double k1[maxSections], c1[maxSections];
            Pair v[maxPairs];

            for (int i = 0; i < sections; ++i)
            {
                k1[i] = k1Scale * cosine[i];
                c1[i] = std::sqrt (juce::jmax (0.0, 1.0 - k1[i] * k1[i]));
                const auto turned = cosine[i] * turnCos[i] - sine[i] * turnSin[i];
                sine[i] = sine[i] * turnCos[i] + cosine[i] * turnSin[i];
                cosine[i] = turned;
            }

            for (int j = 0; j < pairs; ++j)
                v[j] = loopGain * out[j];

            for (int i = 0; i < sections; ++i)
                for (int j = 0; j < pairs; ++j)
                {
                    const auto f1 = c2 * v[j] - k2 * s1[i][j];
                    v[j] = k2 * v[j] + c2 * s1[i][j];
                    s1[i][j] = k1[i] * f1 + c1[i] * s0[i][j];
                    s0[i][j] = c1[i] * f1 - k1[i] * s0[i][j];
                }

            std::copy (v, v + pairs, out);
        }

        std::copy (angleNext, angleNext + sections, angleNow);
    }

    double m[maxStates][maxStates], squared[maxStates][maxStates];

    for (int j = 0; j < states; ++j)
    {
        for (int i = 0; i < sections; ++i)
        {
            m[i][j] = s0[i][j / 2][j % 2];
            m[sections + i][j] = s1[i][j / 2][j % 2];
        }

        m[2 * sections][j] = out[j / 2][j % 2];
    }

    // ln |M^(2^k)| / 2^k tends to ln of the spectral radius; each square is
    // scaled back to a norm of 1 so nothing overflows.
    auto logRadius = 0.0, power = 1.0;

    for (int step = 0; step < 24; ++step)
    {
        auto norm = 0.0;

        for (int r = 0; r < states; ++r)
            for (int c = 0; c < states; ++c)
                norm += m[r][c] * m[r][c];

        norm = std::sqrt (norm);

        // Nothing left: no pace to tell. Not a finite number: none either,
        // and the caller keeps its own bound.
        if (norm == 0.0)
            return -std::numeric_limits<double>::infinity();

        if (! std::isfinite (norm))
            return std::numeric_limits<double>::quiet_NaN();

        logRadius += std::log (norm) / power;

        for (int r = 0; r < states; ++r)
            for (int c = 0; c < states; ++c)
            {
                auto sum = 0.0;

                for (int k = 0; k < states; ++k)
                    sum += m[r][k] * m[k][c];

                squared[r][c] = sum / (norm * norm);
            }

        for (int r = 0; r < states; ++r)
            std::copy (squared[r], squared[r] + states, m[r]);

        power *= 2.0;
    }

    return logRadius / samples;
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
