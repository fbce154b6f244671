/*
 * Turns line lengths given in seconds into sample counts and runs the reverberator over them,
 * sample by sample. setParameter mostly just stores a control; process then glides the mix, both
 * cutoffs, the predelay and the decay to it over one block, while density, output gain and balance
 * act at once. A new size instead empties the tank and lays out its lines again on the spot. After
 * a change of sampleRate, reset has to run, since it gives the filters their rate and works out
 * the lengths and taps again.
 */
#include "builtins/effects/zevove/ZeVoveEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Lengths and taps that scale with the room size, in seconds at size 1
// (tap k is taps[k - 1]; tap 1 is where the line is written).
struct TankLineSetting
{
    double length;
    double taps[3]; // taps 2 to 4; 0 where the line has no such tap
};

constexpr TankLineSetting tankAllpassSettings[4] = {
    {0.020, {0.0, 0.0, 0.0}},
    {0.060, {0.006, 0.041, 0.0}},
    {0.030, {0.0, 0.0, 0.0}},
    {0.089, {0.031, 0.011, 0.0}},
};

// Each tap lies below its line's length and both scale alike, so a tap starts inside the part of
// the buffer in use. At 44100 Hz and a size factor of 0.525 the first line gets 3472 samples
// (3472.875, cut).
constexpr TankLineSetting tankDelaySettings[4] = {
    {0.15, {0.067, 0.011, 0.121}},
    {0.12, {0.036, 0.089, 0.0}},
    {0.14, {0.0089, 0.099, 0.0}},
    {0.11, {0.067, 0.0041, 0.0}},
};

// Lengths and taps that follow the rate only, in seconds.
constexpr double diffuserLengths[4] = {0.0048, 0.0036, 0.0127, 0.0093};
constexpr float diffuserFeedbacks[4] = {0.75f, 0.75f, 0.625f, 0.625f};

struct EarlyLineSetting
{
    double length;
    double taps[7]; // taps 2 to 8
};

constexpr EarlyLineSetting earlyLineSettings[2] = {
    {0.089, {0.0199, 0.0219, 0.0354, 0.0389, 0.0414, 0.0692, 0.0}},
    {0.069, {0.0099, 0.011, 0.0182, 0.0189, 0.0213, 0.0431, 0.0}},
};

// Puts the write position at 0 and tap k at seconds[k - 1]; count keeps the loop from reading past
// the table. As the write position moves, the line should be empty when this runs.
template <int numTaps>
void setTaps (ZeVoveEngine::MultiTap<numTaps>& line, const double* seconds, int count, double scale)
{
    line.taps[0] = 0;

    for (int k = 1; k < numTaps; ++k)
        line.taps[k] = k - 1 < count ? ZeVoveEngine::Line::tapIndex ((int) (seconds[k - 1] * scale)) : 0;
}

// The size-dependent values are trunc ((rate * k) * size).
int sized (double rate, double seconds, float size)
{
    return (int) ((rate * seconds) * (double) size);
}
} // namespace

// The third diffuser decides the second term: 0.0127 * 3 / 0.204 is about 0.187 s, against 0.115 s
// for the first. With the lengths' sum of 0.0304 s the result is about 0.217 s. The formula needs
// every feedback strictly between 0 and 1.
double ZeVoveEngine::inputDiffusersRinging() noexcept
{
    auto lengths = 0.0, slowestExtra = 0.0;

    for (int i = 0; i < 4; ++i)
    {
        lengths += diffuserLengths[i];
        slowestExtra = std::max (slowestExtra, diffuserLengths[i] * 3.0 / -std::log10 ((double) diffuserFeedbacks[i]));
    }

    return lengths + slowestExtra;
}

//==============================================================================
void ZeVoveEngine::Filter::retune() noexcept
{
    // The filter (q 2) is stable only while f stays below 2 (sqrt 2 - 1),
    // a cutoff of 0.54 times the engine's rate: the 18.5 kHz the controls
    // reach passes that below 34 kHz. Kept to 0.45 times the rate, so every
    // rate plays the band below its Nyquist as 48 kHz does.
    const auto limited = std::min ((double) frequency, (double) rate * (0.45 / 4.0));
    // At 44100 Hz the filter's rate is 176400, so 18500 Hz stays under the limit of 19845 Hz and f
    // comes to about 0.65. The limit itself gives 2 sin (0.1125 pi), about 0.69, at every rate.
    f = (float) (2.0 * (double) std::sin ((float) (limited * 3.141592654 / (double) rate)));
}

float ZeVoveEngine::Filter::tick (float in) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        // low moves first, on the old band, and high then uses the new low; the stability limit in
        // retune belongs to this order. The input is held for all four rounds. Once settled, band
        // is 0 and low equals the input, so a steady signal passes at gain 1.
        low = (float) ((double) (f * band) + 1.0e-25 + (double) low);
        const auto high = in - low - q * band;
        band = f * high + band;
    }

    return low;
}

//==============================================================================
ZeVoveEngine::ZeVoveEngine() noexcept
{
    // The buffers start without values, so extent has to claim the whole capacity before the first
    // clear. From then on every sample at or past extent is zero, which is what lets later clears
    // stop there.
    auto clearLine = [] (Line& line)
    {
        line.extent = capacity;
        line.length = capacity - 1;
        line.clearBuffer();
    };

    for (auto& d : diffusers)
        clearLine (d);

    for (auto& a : tankAllpasses)
        clearLine (a);

    for (auto& d : tankDelays)
        clearLine (d);

    for (auto& e : earlyLines)
        clearLine (e);

    clearLine (predelayLine);

    for (auto* filter : {&inputFilters[0], &inputFilters[1], &dampingFilters[0], &dampingFilters[1]})
        filter->retune();

    setParameter (5, 0.5f);
    reset();
}

// Values are taken as given, so the caller keeps them in range: the density becomes an all-pass
// coefficient and has to stay below 1 for that line to ring out.
void ZeVoveEngine::setParameter (int index, float value) noexcept
{
    switch (index)
    {
        case 0:
            dampingControl = (float) (1.0 - (double) value);
            break;
        case 1:
            inputDensity = value;
            break;
        case 2:
            bandwidthControl = value;
            break;
        case 3:
            decayControl = value;
            break;
        case 4:
            predelayControl = value;
            break;
        case 5:
            // A size of 0 gives 0.05 and a size of 1 gives 1, so the tank never shrinks to
            // nothing: at 44100 Hz its shortest line, 0.020 s, still has 44 samples.
            sizeFactor = (float) ((double) value * 0.95 + 0.05);

            // The tank empties: its tail stops here.
            emptyTank();
            applySizeSettings();
            break;
        case 6:
            outputGain = value;
            break;
        case 7:
            wetMix = value;
            break;
        case 8:
            earlyLateBalance = value;
            break;
        default:
            break;
    }
}

// Also returns each line's write position to 0, which is why both callers empty the tank first.
void ZeVoveEngine::applySizeSettings() noexcept
{
    const auto rate = (double) sampleRate;

    for (int i = 0; i < 4; ++i)
    {
        auto& a = tankAllpasses[i];
        a.setLength (sized (rate, tankAllpassSettings[i].length, sizeFactor));
        a.taps[0] = 0;

        for (int k = 1; k < 4; ++k)
            a.taps[k] = Line::tapIndex (sized (rate, tankAllpassSettings[i].taps[k - 1], sizeFactor));

        auto& d = tankDelays[i];
        d.setLength (sized (rate, tankDelaySettings[i].length, sizeFactor));
        d.taps[0] = 0;

        for (int k = 1; k < 4; ++k)
            d.taps[k] = Line::tapIndex (sized (rate, tankDelaySettings[i].taps[k - 1], sizeFactor));
    }
}

void ZeVoveEngine::applyRateSettings() noexcept
{
    const auto rate = (double) sampleRate;

    for (int i = 0; i < 4; ++i)
    {
        diffusers[i].setLength ((int) (rate * diffuserLengths[i]));
        diffusers[i].feedback = diffuserFeedbacks[i];
    }

    for (int i = 0; i < 2; ++i)
    {
        earlyLines[i].setLength ((int) (rate * earlyLineSettings[i].length));
        setTaps (earlyLines[i], earlyLineSettings[i].taps, 7, rate);
    }
}

// Leaves every tap at 0, so applySizeSettings has to follow to spread them out again.
void ZeVoveEngine::emptyTank() noexcept
{
    for (auto& a : tankAllpasses)
        a.clear();

    for (auto& d : tankDelays)
        d.clear();

    // The damping filters' states and the branches' outputs still waiting to
    // be fed back belong to the old tail too; left alone they would start a
    // new one.
    for (auto& filter : dampingFilters)
        filter.low = filter.band = 0.0f;

    leftTankFeedback = rightTankFeedback = 0.0f;
}

// Sets the filters' frequency but not their f, so it takes hold only when reset follows and
// retunes them; process would overwrite the frequency first.
void ZeVoveEngine::restartGlides() noexcept
{
    wetMixSmoothed = bandwidthSmoothed = dampingSmoothed = predelaySmoothed = decaySmoothed = 0.0f;

    for (auto* filter : {&inputFilters[0], &inputFilters[1], &dampingFilters[0], &dampingFilters[1]})
        filter->frequency = 1000.0f;
}

void ZeVoveEngine::reset() noexcept
{
    filterUpdateCounter = 0;

    for (auto* filter : {&inputFilters[0], &inputFilters[1], &dampingFilters[0], &dampingFilters[1]})
    {
        // tick runs four rounds a sample, hence four times the rate. The frequency is kept, and
        // only the coefficient is worked out again.
        filter->rate = 4.0f * sampleRate;
        filter->retune();
        filter->low = filter->band = 0.0f;
    }

    predelayLine.clearBuffer();
    predelayLine.index = 0;
    // Only a start value: process sets this length again before the line next ticks.
    predelayLine.setLength (std::clamp ((int) predelayControl, 0, capacity));

    for (auto& d : diffusers)
    {
        d.clearBuffer();
        d.index = 0;
    }

    emptyTank();

    for (auto& e : earlyLines)
        e.clear();

    applyRateSettings();
    applySizeSettings();

    for (int i = 0; i < 4; i += 2)
    {
        tankAllpasses[i].feedback = inputDensity;
        tankAllpasses[i + 1].feedback = tankDensity;
    }
}

void ZeVoveEngine::process (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    // An empty block would divide by zero below, and would jump the glides to their targets
    // without a sample played.
    if (numSamples <= 0)
        return;

    // Each glide is a straight line across the block: a mix going from 0 to 0.5 over 100 samples
    // rises by 0.005 a sample, and a longer block glides more slowly.
    const auto k = (float) (1.0 / numSamples);
    // The glides' targets: bandwidth and damping in hertz, the predelay in
    // samples (1 is 200 ms), the decay as the tank's gain.
    const auto bandwidthTarget = (float) ((double) bandwidthControl * 18400.0 + 100.0);
    const auto dampingTarget = (float) ((double) dampingControl * 18400.0 + 100.0);
    // A control of 0.5 at 44100 Hz gives 0.5 * 200 * 44.1 = 4410 samples.
    const auto predelayTarget = predelayControl * 200.0f * (sampleRate / 1000.0f);
    // Controls of 0 to 1 give 0.005 to 0.8045, so the gain round the tank stays below 1 and the
    // tail dies away even at full decay.
    const auto decayTarget = (float) ((double) (float) ((double) decayControl * 0.7995) + 0.005);

    const auto mixStep = (wetMix - wetMixSmoothed) * k;
    const auto bandwidthStep = (float) (((double) bandwidthControl * 18400.0 + 100.0 - (double) bandwidthSmoothed) * (double) k);
    const auto dampingStep = (float) (((double) dampingControl * 18400.0 + 100.0 - (double) dampingSmoothed) * (double) k);
    const auto predelayStep = (predelayTarget - predelaySmoothed) * k;
    const auto decayStep = (float) (((double) (float) ((double) decayControl * 0.7995) + 0.005 - (double) decaySmoothed) * (double) k);

    auto& early1 = earlyLines[0];
    auto& early2 = earlyLines[1];
    auto& ap1 = tankAllpasses[0];
    auto& ap2 = tankAllpasses[1];
    auto& ap3 = tankAllpasses[2];
    auto& ap4 = tankAllpasses[3];
    auto& d1 = tankDelays[0];
    auto& d2 = tankDelays[1];
    auto& d3 = tankDelays[2];
    auto& d4 = tankDelays[3];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto left = inputs[0][i];
        const auto right = inputs[1][i];

        wetMixSmoothed += mixStep;
        bandwidthSmoothed += bandwidthStep;
        dampingSmoothed += dampingStep;
        predelaySmoothed += predelayStep;
        decaySmoothed += decayStep;

        // With an interval of 44, the first update after a reset falls on the 45th sample and the
        // next ones every 44 samples.
        if (filterUpdateCounter >= filterUpdateInterval)
        {
            filterUpdateCounter = 0;

            for (auto& filter : inputFilters)
            {
                filter.frequency = bandwidthSmoothed;
                filter.retune();
            }

            for (auto& filter : dampingFilters)
            {
                filter.frequency = dampingSmoothed;
                filter.retune();
            }
        }

        ++filterUpdateCounter;

        // Also for a NaN: the predelay stays inside its buffer.
        const auto predelaySamples = predelaySmoothed >= 0.0f ? (predelaySmoothed < (float) capacity ? (int) predelaySmoothed : capacity) : 0;
        // At a length of 0 or 1 the index stays on slot 0, which is read before it is written, so
        // the shortest predelay is one sample.
        predelayLine.setLength (predelaySamples);

        // Follows the decay as it glides: a gain of 0.2 gives 0.35, while gains below 0.1 stay at
        // 0.25 and those above 0.35 at 0.5.
        tankDensity = std::clamp ((float) ((double) decaySmoothed + 0.15), 0.25f, 0.5f);
        ap1.feedback = ap3.feedback = inputDensity;
        ap2.feedback = ap4.feedback = tankDensity;

        const auto bl = inputFilters[0].tick (left);
        const auto br = inputFilters[1].tick (right);

        // Tap 3 is read before the line moves, taps 4 to 8 after.
        float earlyL, earlyR;
        {
            const auto e3 = early1.tap (2);
            const auto o = early1.tick ((float) (bl * 0.5 + br * 0.3));
            earlyL = (float) (e3 * 0.6 + o + early1.tap (3) * 0.4 + early1.tap (4) * 0.3 + early1.tap (5) * 0.3 + early1.tap (6) * 0.1 + early1.tap (7) * 0.1 + (bl * 0.4 + br * 0.2) * 0.5);
        }
        {
            const auto e3 = early2.tap (2);
            const auto o = early2.tick ((float) (bl * 0.3 + br * 0.5));
            earlyR = (float) (e3 * 0.6 + o + early2.tap (3) * 0.4 + early2.tap (4) * 0.3 + early2.tap (5) * 0.3 + early2.tap (6) * 0.1 + early2.tap (7) * 0.1 + (bl * 0.2 + br * 0.4) * 0.5);
        }

        auto d = predelayLine.tick ((br + bl) * 0.5f);

        for (auto& diffuser : diffusers)
            d = diffuser.tick (d);

        auto x = ap1.tick (d + rightTankFeedback);
        x = d1.tick (x);
        x = dampingFilters[0].tick (x);
        x = ap2.tick (x);
        const auto leftTank = d2.tick (x);

        x = ap3.tick (d + leftTankFeedback);
        x = d3.tick (x);
        x = dampingFilters[1].tick (x);
        x = ap4.tick (x);
        const auto rightTank = d4.tick (x);

        // Stored only after both branches have run, so each gets the other's output from the
        // previous sample. Set before the right branch, the left value would reach it one sample
        // early.
        leftTankFeedback = leftTank * decaySmoothed;
        rightTankFeedback = rightTank * decaySmoothed;

        // The left output adds taps of the right branch's delays and subtracts those of its own;
        // the right does the reverse, so the sides differ although one mono signal feeds the tank.
        // All lines have ticked by now, so a tap's age is length - offset - 1: at 44100 Hz and
        // size 1, d3's first extra tap gives 6174 - 392 - 1 = 5781 samples.
        const auto accL = d3.tap (1) * 0.6 + d3.tap (2) * 0.6 - ap4.tap (1) * 0.6 + d4.tap (1) * 0.6 - d1.tap (1) * 0.6 - ap2.tap (1) * 0.6 - d2.tap (1) * 0.6;
        const auto accR = d1.tap (3) * 0.6 + d1.tap (2) * 0.6 - ap2.tap (2) * 0.6 + d2.tap (2) * 0.6 - d3.tap (3) * 0.6 - ap4.tap (2) * 0.6 - d4.tap (2) * 0.6;

        // A balance of 1 leaves only the tank, 0 only the early reflections. The output gain below
        // scales the dry signal along with the wet.
        const auto lateL = (float) accL * earlyLateBalance + (1.0f - earlyLateBalance) * earlyL;
        const auto lateR = (float) accR * earlyLateBalance + (1.0f - earlyLateBalance) * earlyR;

        outputs[0][i] = ((lateL - left) * wetMixSmoothed + left) * outputGain;
        outputs[1][i] = ((lateR - right) * wetMixSmoothed + right) * outputGain;
    }

    // The sum of the steps misses a target by its rounding; standing on the
    // targets exactly, the next block glides nowhere (a mix of 0 then passes
    // the input bit for bit).
    wetMixSmoothed = wetMix;
    bandwidthSmoothed = bandwidthTarget;
    dampingSmoothed = dampingTarget;
    predelaySmoothed = predelayTarget;
    decaySmoothed = decayTarget;
}
