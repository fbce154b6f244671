#include "SampleSynthesis.h"

#include <algorithm>
#include <cmath>

namespace SampleSynthesis
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
// Partials above this are left out: nothing of them would survive the
// sampler's transposition upwards without folding back.
constexpr double highestPartial = 0.42 * sampleRate;
// Samples written past the loop's end.
constexpr int guardSamples = 32;

// The envelope's falling part: 1 at the start, 0 at the end of the attack,
// an exponential of rate d joined to the end without a step.
double fallingPart (double t, double attack, double d) noexcept
{
    if (t >= attack)
        return 0.0;

    if (d * attack < 1.0e-6)
        return 1.0 - t / attack;

    const auto end = std::exp (-d * attack);
    return (std::exp (-d * t) - end) / (1.0 - end);
}

// A one-pole low-pass with a fixed coefficient.
struct OnePole
{
    double coefficient, state = 0.0;
    double operator() (double x) noexcept { return state += coefficient * (x - state); }
};
} // namespace

int loopLengthFor (double fundamental, double loopSeconds)
{
    const auto cycles = std::max (1.0, std::round (loopSeconds * fundamental));
    return (int) std::lround (cycles * sampleRate / fundamental);
}

PitchedSample renderPitched (double fundamental,
                             const std::vector<Partial>& partials,
                             double attackSeconds,
                             int loopLength,
                             double rampMs,
                             const NoiseBurst& noise)
{
    PitchedSample sample;
    const auto attackSamples = (int) std::lround (attackSeconds * sampleRate);
    const auto total = attackSamples + loopLength + guardSamples;
    sample.loopStart = attackSamples;
    sample.loopLength = loopLength;
    sample.data.assign ((size_t) total, 0.0f);

    // One cycle of a sine over the loop's length: a partial of m cycles per
    // loop reads it at m times the rate, which keeps it exactly periodic.
    std::vector<double> sine ((size_t) loopLength);
    for (int i = 0; i < loopLength; ++i)
        sine[(size_t) i] = std::sin (twoPi * i / loopLength);

    const auto binWidth = sampleRate / loopLength;
    const auto fundamentalCycles = std::max (1.0, std::round (fundamental / binWidth));
    sample.frequency = fundamentalCycles * binWidth;

    std::vector<double> mix ((size_t) total, 0.0);

    for (const auto& partial : partials)
    {
        if (partial.frequency <= 0.0 || partial.frequency > highestPartial || partial.amplitude == 0.0)
            continue;

        const auto cycles = (std::int64_t) std::max (1.0, std::round (partial.frequency / binWidth));
        // A negative phase starts as far into the cycle from its end.
        const auto offset = ((std::int64_t) std::lround (partial.phase / twoPi * loopLength) % loopLength + loopLength) % loopLength;
        const auto steady = partial.amplitude * partial.steadyFraction;
        const auto falling = partial.amplitude - steady;
        auto index = offset;

        // The falling part of the level, one step of its exponential per
        // sample, joined to nothing at the loop's start.
        const auto d = partial.decayPerSecond;
        const auto linear = d * attackSeconds < 1.0e-6;
        const auto end = linear ? 0.0 : std::exp (-d * attackSeconds);
        const auto step = linear ? 0.0 : std::exp (-d / sampleRate);
        auto decaying = 1.0;

        for (int n = 0; n < total; ++n)
        {
            double part = 0.0;

            if (n < attackSamples)
            {
                part = linear ? 1.0 - (double) n / attackSamples : (decaying - end) / (1.0 - end);
                decaying *= step;
            }

            mix[(size_t) n] += (steady + falling * part) * sine[(size_t) index];
            index += cycles;
            index %= loopLength;
        }
    }

    if (noise.level > 0.0)
    {
        Noise source (noise.seed);
        OnePole smooth{1.0 - noise.smoothing};

        for (int n = 0; n < attackSamples; ++n)
        {
            const auto t = n / sampleRate;
            mix[(size_t) n] += noise.level * smooth (source.next()) * fallingPart (t, attackSeconds, noise.decayPerSecond);
        }
    }

    const auto rampSamples = std::max (1, (int) std::lround (rampMs * 0.001 * sampleRate));

    for (int n = 0; n < std::min (rampSamples, total); ++n)
        mix[(size_t) n] *= 0.5 - 0.5 * std::cos (M_PI * n / rampSamples);

    for (int n = 0; n < total; ++n)
        sample.data[(size_t) n] = (float) mix[(size_t) n];

    return sample;
}

void normalise (std::vector<float>& data, double peak)
{
    float largest = 0.0f;
    for (auto x : data)
        largest = std::max (largest, std::abs (x));

    if (largest <= 0.0f)
        return;

    const auto gain = (float) (peak / largest);
    for (auto& x : data)
        x *= gain;
}

//==============================================================================
namespace
{
// 0 for the softest layer, 1 for the hardest.
double hardness (int layer, int layers) noexcept
{
    return layers > 1 ? (double) layer / (layers - 1) : 1.0;
}
} // namespace

double pianoRingSeconds (double f)
{
    return std::clamp (2.4 - 0.3 * std::log2 (f / 60.0), 0.8, 2.4);
}

std::vector<Partial> pianoPartials (double f, int layer, int layers)
{
    const auto v = hardness (layer, layers);
    // Stiff strings: the partials stretch upwards, more so in the treble.
    const auto stretch = 0.00012 + 0.0004 * std::min (1.0, f / 1000.0);
    const auto tilt = 1.9 - 0.8 * v;
    const auto ring = pianoRingSeconds (f);
    std::vector<Partial> partials;

    for (int k = 1; k <= 48; ++k)
    {
        const auto fk = k * f * std::sqrt (1.0 + stretch * k * k);
        // The hammer strikes an eighth of the way along: every eighth
        // partial is weak.
        const auto strike = 0.15 + std::abs (std::sin (M_PI * k / 8.0));
        Partial p;
        p.frequency = fk;
        p.amplitude = strike / std::pow ((double) k, tilt);
        // Each partial dies away at its own pace, the higher the faster, for
        // the whole ring: the loop holds the levels they have reached, so the
        // tone darkens all through the ring and never brightens again.
        p.decayPerSecond = 0.3 + 0.0012 * fk;
        p.steadyFraction = std::exp (-p.decayPerSecond * ring);
        p.phase = 0.7 * k * k;
        partials.push_back (p);
    }

    return partials;
}

std::vector<Partial> tinePartials (double f, int layer, int layers)
{
    const auto v = hardness (layer, layers);

    // The tine's fundamental carries the tone; the pickup's asymmetry adds
    // low harmonics, more when struck hard, and the tine's own bending mode
    // rings briefly high above.
    return {
        {f, 1.0, 1.1, 0.45, 0.0},
        {2.0 * f, 0.12 + 0.30 * v, 2.5, 0.25, 1.0},
        {3.0 * f, 0.04 + 0.22 * v, 4.0, 0.12, 2.0},
        {4.0 * f, 0.02 + 0.10 * v, 6.0, 0.05, 0.5},
        {5.0 * f, 0.01 + 0.05 * v, 8.0, 0.0, 1.5},
        {7.07 * f, 0.10 + 0.35 * v, 14.0, 0.0, 0.3},
        {11.9 * f, 0.03 + 0.12 * v, 22.0, 0.0, 2.2},
    };
}

std::vector<Partial> bassPartials (double f, int layer, int layers)
{
    const auto v = hardness (layer, layers);
    std::vector<Partial> partials;

    for (int k = 1; k <= 36; ++k)
    {
        Partial p;
        p.frequency = k * f;
        p.amplitude = 1.0 / std::pow ((double) k, 1.45 - 0.45 * v);
        // The high harmonics fade first, as a plucked string's do.
        p.decayPerSecond = 2.0 + 0.9 * k;
        p.steadyFraction = 0.55 / (1.0 + 0.45 * (k - 1));
        p.phase = 0.3 * k;
        partials.push_back (p);
    }

    return partials;
}

std::vector<Partial> padPartials (double f, int layer, int layers)
{
    const auto v = hardness (layer, layers);
    const auto loudestPartial = 2500.0 + 6000.0 * v;
    std::vector<Partial> partials;

    // Three sawtooth voices, the outer two a few cents either side of the
    // middle one, so the harmonics beat slowly against each other. The
    // fundamental is the three voices' common pitch alone: beating there
    // would pull the note's pitch to one side as the beat turns.
    for (int k = 1; f * k < loudestPartial; ++k)
    {
        const auto amplitude = 1.0 / std::pow ((double) k, 1.35 - 0.35 * v);

        if (k == 1)
        {
            partials.push_back ({f, 2.2 * amplitude, 0.0, 1.0, 1.3});
            continue;
        }

        const auto spread = k * f * 0.0045;

        for (int voice = -1; voice <= 1; ++voice)
        {
            Partial p;
            p.frequency = k * f + voice * spread;
            p.amplitude = amplitude * (voice == 0 ? 1.0 : 0.8);
            p.steadyFraction = 1.0;
            p.phase = 1.3 * k + 2.1 * voice;
            partials.push_back (p);
        }
    }

    return partials;
}

std::vector<Partial> pluckPartials (double f, int layer, int layers)
{
    const auto v = hardness (layer, layers);
    // Plucked near the bridge when hard, nearer the middle when soft.
    const auto position = 0.22 - 0.1 * v;
    std::vector<Partial> partials;

    for (int k = 1; k <= 40; ++k)
    {
        Partial p;
        p.frequency = k * f * (1.0 + 0.00003 * k * k);
        p.amplitude = (0.05 + std::abs (std::sin (M_PI * k * position))) / std::pow ((double) k, 1.25 - 0.35 * v);
        p.decayPerSecond = 2.2 + 0.0045 * k * f;
        p.steadyFraction = 0.12 / k;
        p.phase = 0.9 * k;
        partials.push_back (p);
    }

    return partials;
}

//==============================================================================
namespace
{
// A sine whose pitch falls from start towards end at rate, under a decay.
double sweptSine (double& phase, double t, double start, double end, double rate) noexcept
{
    const auto frequency = end + (start - end) * std::exp (-rate * t);
    phase += twoPi * frequency / sampleRate;
    return std::sin (phase);
}

// One take of a piece: its tones and its noise from the noise seed.
std::vector<double> renderDrumTake (Drum drum, double v, std::uint32_t seed)
{
    Noise noise (seed);

    // Each piece's length, in the order of Drum.
    constexpr double lengths[] = {0.6, 0.45, 0.4, 0.15, 0.7, 0.6, 0.6, 0.6, 1.5, 1.2};
    const auto seconds = lengths[(size_t) drum];
    const auto total = (int) std::lround (seconds * sampleRate);
    std::vector<double> out ((size_t) total, 0.0);
    double phase = 0.0, previous = 0.0, highPassed = 0.0;
    OnePole body{0.25 + 0.35 * v}, air{0.6};

    // Cymbals ring at inharmonic ratios of square-ish partials.
    static const double metal[] = {1.0, 1.342, 1.2312, 1.6532, 1.9523, 2.1523, 2.6245, 3.0114};
    std::vector<double> metalPhases (std::size (metal), 0.0);

    auto metallic = [&] (double base)
    {
        double sum = 0.0;
        for (size_t i = 0; i < std::size (metal); ++i)
        {
            metalPhases[i] += twoPi * base * metal[i] / sampleRate;
            sum += std::sin (metalPhases[i]) > 0.0 ? 1.0 : -1.0;
        }
        return sum / (double) std::size (metal);
    };

    for (int n = 0; n < total; ++n)
    {
        const auto t = n / sampleRate;
        const auto white = noise.next();
        // A first difference: noise without its low end.
        const auto bright = white - previous;
        previous = white;
        double x = 0.0;

        switch (drum)
        {
            case Drum::kick:
                x = sweptSine (phase, t, 140.0 + 60.0 * v, 48.0, 28.0) * std::exp (-5.5 * t)
                    + (0.2 + 0.4 * v) * body (white) * std::exp (-180.0 * t);
                break;
            case Drum::snare:
                x = 0.5 * sweptSine (phase, t, 240.0, 185.0, 40.0) * std::exp (-22.0 * t)
                    + (0.55 + 0.3 * v) * air (bright) * std::exp (-13.0 * t);
                break;
            case Drum::clap:
            {
                // Three quick hand claps, then the room.
                double hits = 0.0;
                for (double at : {0.0, 0.011, 0.023})
                    if (t >= at)
                        hits += std::exp (-160.0 * (t - at));
                x = body (bright) * (0.6 * hits + 0.35 * std::exp (-14.0 * t));
                break;
            }
            case Drum::closedHat:
                highPassed = 0.5 * bright + 0.5 * metallic (410.0);
                x = highPassed * std::exp (-(38.0 - 8.0 * v) * t);
                break;
            case Drum::openHat:
                highPassed = 0.5 * bright + 0.5 * metallic (410.0);
                x = highPassed * std::exp (-5.0 * t);
                break;
            case Drum::lowTom:
            case Drum::midTom:
            case Drum::highTom:
            {
                const auto pitch = drum == Drum::lowTom ? 90.0 : (drum == Drum::midTom ? 125.0 : 170.0);
                x = sweptSine (phase, t, pitch * 1.6, pitch, 18.0) * std::exp (-6.5 * t)
                    + 0.2 * v * body (white) * std::exp (-70.0 * t);
                break;
            }
            case Drum::crash:
                x = (0.55 * bright + 0.45 * metallic (330.0)) * std::exp (-2.4 * t) * (1.0 - std::exp (-400.0 * t));
                break;
            case Drum::ride:
                x = (0.25 * bright + 0.45 * metallic (520.0)) * std::exp (-2.8 * t)
                    + 0.3 * std::sin (twoPi * 2630.0 * t) * std::exp (-9.0 * t);
                break;
        }

        out[(size_t) n] = x;
    }

    // A fade over the last 10 ms: the sample ends in silence.
    const auto fade = (int) (0.01 * sampleRate);
    for (int n = 0; n < fade; ++n)
        out[(size_t) (total - 1 - n)] *= (double) n / (double) fade;

    return out;
}

// Where each piece sits, as a listener in front of the kit hears it: its
// place from left (-1) to right (1), how wide its noise spreads, and its
// level against the kick's, in the order of Drum.
struct DrumPlace
{
    double pan, width, level;
};

constexpr DrumPlace drumPlaces[] = {
    {0.0, 0.1, 1.0},    // kick
    {-0.1, 0.45, 0.95}, // snare
    {0.05, 0.6, 0.8},   // clap
    {0.4, 0.3, 0.6},    // closed hat
    {0.4, 0.35, 0.6},   // open hat
    {-0.4, 0.2, 0.9},   // low tom
    {-0.05, 0.2, 0.88}, // mid tom
    {0.3, 0.2, 0.86},   // high tom
    {-0.45, 0.8, 0.62}, // crash
    {0.5, 0.6, 0.55},   // ride
};
} // namespace

StereoSamples renderDrum (Drum drum, int layer, int layers)
{
    const auto v = hardness (layer, layers);
    const auto seed = (std::uint32_t) ((int) drum * 31 + layer * 7 + 1);
    const auto middle = renderDrumTake (drum, v, seed);
    // The same strike with other noise: what differs between the two is the
    // noise alone, which spreads the piece without moving its tone.
    const auto other = renderDrumTake (drum, v, seed + 7777u);
    const auto& place = drumPlaces[(size_t) drum];
    const auto angle = (place.pan + 1.0) * M_PI / 4.0;
    const auto left = std::cos (angle) * M_SQRT2, right = std::sin (angle) * M_SQRT2;

    StereoSamples out;
    out.left.resize (middle.size());
    out.right.resize (middle.size());

    for (size_t n = 0; n < middle.size(); ++n)
    {
        const auto side = 0.5 * place.width * (other[n] - middle[n]);
        out.left[n] = (float) (left * (middle[n] + side));
        out.right[n] = (float) (right * (middle[n] - side));
    }

    // Softer strikes are quieter in the files too, so velocities between
    // the layers do not jump.
    normalise (out, drumPeak * place.level * std::pow (10.0, -4.5 * (1.0 - v) / 20.0));
    return out;
}

void normalise (StereoSamples& samples, double peak)
{
    float largest = 0.0f;
    for (const auto* channel : {&samples.left, &samples.right})
        for (auto x : *channel)
            largest = std::max (largest, std::abs (x));

    if (largest <= 0.0f)
        return;

    const auto gain = (float) (peak / largest);
    for (auto* channel : {&samples.left, &samples.right})
        for (auto& x : *channel)
            x *= gain;
}
} // namespace SampleSynthesis
