#pragma once

#include <cstdint>
#include <vector>

// The sounds of the factory library, made by arithmetic alone: the same
// numbers on every machine and every build, so the package is the same
// bytes each time it is made.
//
// A pitched sample is a sum of sinusoids whose amplitudes fall from the
// attack to a steady level at loopStart and stay there. Every sinusoid makes
// a whole number of cycles in the loop's length, so the loop
// [loopStart, loopStart + loopLength) joins without a click however long the
// sampler holds it; the loop's length is picked so that the fundamental fits
// it within a tenth of a cent. A few samples past the loop let an
// interpolating reader look beyond its end.
namespace SampleSynthesis
{
constexpr double sampleRate = 44100.0;

// Small, seedable noise with the same sequence everywhere (the standard
// library's distributions are not fixed across implementations).
class Noise
{
public:
    explicit Noise (std::uint32_t seed) noexcept
        : state (seed * 2654435761u + 1u)
    {
    }

    // Uniform in -1..1.
    double next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state;
};

struct Partial
{
    double frequency = 0.0; // Hz; rounded to a whole number of cycles per loop
    double amplitude = 0.0;
    double decayPerSecond = 0.0; // how fast it falls towards its steady level
    double steadyFraction = 0.0; // the part of the amplitude that stays in the loop
    double phase = 0.0;          // radians
};

struct PitchedSample
{
    std::vector<float> data;
    int loopStart = 0, loopLength = 0; // loopLength 0: no loop
    double frequency = 0.0;            // what the sample sounds at
};

// The loop's length in samples for a fundamental, about loopSeconds long.
int loopLengthFor (double fundamental, double loopSeconds);

// Renders partials over attackSeconds (the fall to the steady levels)
// followed by one loop of loopLength samples. A short fade-in of rampMs
// takes the click off the start; noise adds a burst that has died away by
// the loop (level, decay per second, and a one-pole low-pass coefficient).
struct NoiseBurst
{
    double level = 0.0, decayPerSecond = 60.0, smoothing = 0.0;
    std::uint32_t seed = 1;
};

PitchedSample renderPitched (double fundamental,
                             const std::vector<Partial>& partials,
                             double attackSeconds,
                             int loopLength,
                             double rampMs,
                             const NoiseBurst& noise);

// Scales the samples so that the loudest is at peak.
void normalise (std::vector<float>& data, double peak);

struct StereoSamples
{
    std::vector<float> left, right;
};

void normalise (StereoSamples& samples, double peak);

//==============================================================================
// The instruments' voices: the partials of one key at one velocity layer
// (0 soft .. layers - 1 hard).
std::vector<Partial> pianoPartials (double fundamental, int layer, int layers);
// How long a piano note's partials go on dying away before the loop holds
// them: the bass longest.
double pianoRingSeconds (double fundamental);
std::vector<Partial> tinePartials (double fundamental, int layer, int layers);
std::vector<Partial> bassPartials (double fundamental, int layer, int layers);
std::vector<Partial> padPartials (double fundamental, int layer, int layers);
std::vector<Partial> pluckPartials (double fundamental, int layer, int layers);

// The drum kit's pieces, one-shot: kick, snare, clap, closed and open
// hi-hat, three toms, crash and ride.
enum class Drum
{
    kick,
    snare,
    clap,
    closedHat,
    openHat,
    lowTom,
    midTom,
    highTom,
    crash,
    ride
};

// The peak of the hardest strike of the loudest piece: a default sampler
// layer plays a beat of several pieces under full scale.
constexpr double drumPeak = 0.5;

// The organ's samples' peak: a loud chord of four notes of a sound that
// never falls stays under full scale.
constexpr double organPeak = 0.22;

// A strike of a piece in its place in the stereo field (each piece has its
// own, as a listener in front of the kit hears it).
StereoSamples renderDrum (Drum drum, int layer, int layers);
} // namespace SampleSynthesis
