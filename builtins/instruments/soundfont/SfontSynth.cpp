#include "builtins/instruments/soundfont/SfontSynth.h"
#include "core/FloatLanes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sfont
{
//==============================================================================
// EG. Audio thread: no allocation, no lock.

namespace
{
// The single-precision 0.01 s of both releases, so 44.1 kHz gives 440 frames.
constexpr float shortRelease = 0.01f;

// -90 dB, where a release is no longer heard.
constexpr float inaudibleLevel = 3.1622777e-5f;

} // namespace

int EG::framesFor (float seconds) const noexcept
{
    const auto frames = (double) seconds * sampleRate;

    if (! (frames > 0.0))
        return 0;

    return frames >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) frames;
}

void EG::startNote (const EnvelopeSettings& newSettings, float velocity, double rate, const EnvelopeSettings* velocityAmounts) noexcept
{
    settings = newSettings;

    if (velocityAmounts != nullptr)
    {
        settings.delay += velocity * velocityAmounts->delay;
        settings.attack += velocity * velocityAmounts->attack;
        settings.hold += velocity * velocityAmounts->hold;
        settings.decay += velocity * velocityAmounts->decay;
        settings.sustain = juce::jlimit (0.0f, 100.0f, settings.sustain + velocity * velocityAmounts->sustain);
        settings.release += velocity * velocityAmounts->release;
    }

    sampleRate = rate;
    startDelay();
}

void EG::nextSegment() noexcept
{
    switch (segment)
    {
        case delay:
            startAttack();
            break;
        case attack:
            startHold();
            break;
        case hold:
            startDecay();
            break;
        case decay:
            startSustain();
            break;
        case sustain:
            break;
        case release:
        case done:
        default:
            segment = done;
            break;
    }
}

void EG::startDelay() noexcept
{
    if (settings.delay <= 0.0f)
        return startAttack();

    segment = delay;
    level = 0.0f;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = framesFor (settings.delay);
}

void EG::startAttack() noexcept
{
    if (attackFrames < 0 ? settings.attack <= 0.0f : attackFrames == 0)
        return startHold();

    segment = attack;
    level = settings.start / 100.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = attackFrames < 0 ? framesFor (settings.attack) : attackFrames;
    slope = (1.0f - level) / (float) juce::jmax (1, samplesUntilNextSegment);
}

void EG::startHold() noexcept
{
    level = 1.0f;

    if (settings.hold <= 0.0f)
        return startDecay();

    segment = hold;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = framesFor (settings.hold);
}

void EG::startDecay() noexcept
{
    if (settings.decay <= 0.0f)
        return startSustain();

    segment = decay;
    level = 1.0f;
    const auto frames = juce::jmax (1, framesFor (settings.decay));
    samplesUntilNextSegment = frames;

    if (exponentialDecay)
    {
        const auto perFrame = fall / (float) frames;
        slope = std::exp (perFrame);
        segmentIsExponential = true;

        if (settings.sustain > 0.0f)
        {
            const auto toSustain = std::log (settings.sustain / 100.0f) / perFrame;
            samplesUntilNextSegment = toSustain >= (float) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) toSustain;

            if (samplesUntilNextSegment < 1)
                return startSustain();
        }
    }
    else
    {
        slope = (settings.sustain / 100.0f - 1.0f) / (float) frames;
        segmentIsExponential = false;
    }
}

void EG::startSustain() noexcept
{
    if (settings.sustain <= 0.0f)
        return startRelease();

    segment = sustain;
    level = settings.sustain / 100.0f;
    slope = 0.0f;
    segmentIsExponential = false;
    samplesUntilNextSegment = std::numeric_limits<int>::max();
}

void EG::startRelease() noexcept
{
    const auto time = settings.release <= 0.0f ? shortRelease : settings.release;
    segment = release;
    samplesUntilNextSegment = framesFor (time);
    const auto frames = (float) juce::jmax (1, samplesUntilNextSegment);

    if (exponentialDecay)
    {
        slope = std::exp (fall / frames);
        segmentIsExponential = true;
    }
    else
    {
        slope = -level / frames;
        segmentIsExponential = false;
    }
}

void EG::noteOff() noexcept
{
    startRelease();
}

void EG::fastRelease() noexcept
{
    segment = release;
    samplesUntilNextSegment = (int) (sampleRate * (double) shortRelease);
    slope = -level / (float) juce::jmax (1, samplesUntilNextSegment);
    segmentIsExponential = false;
}

//==============================================================================
// ModEnvelope. Audio thread: no allocation, no lock.

void ModEnvelope::start (const EnvelopeSettings& settings, double blocksPerSecond) noexcept
{
    const auto blocks = [blocksPerSecond] (float seconds, double rounding)
    { return (juce::uint32) juce::jlimit (0.0, 1.0e9, (double) seconds * blocksPerSecond + rounding); };
    const auto stepOf = [] (float range, juce::uint32 count)
    { return count > 0 ? (double) (range / (float) count) : 0.0; };

    // The delay, the attack and the release cut to whole blocks, the hold
    // and the decay rounded; the attack and the release take a block more.
    stages[delay] = {blocks (settings.delay, 0.0), 0.0, 0.0, -1.0, 1.0};
    const auto attackBlocks = 1 + blocks (settings.attack, 0.0);
    stages[attack] = {attackBlocks, 1.0, stepOf (1.0f, attackBlocks), -1.0, 1.0};
    stages[hold] = {blocks (settings.hold, 0.5), 1.0, 0.0, -1.0, 2.0};
    const auto decayBlocks = blocks (settings.decay, 0.5);
    // The sustain from the tenths of a percent under the peak the file
    // gives, by a factor of single precision in double precision, as the
    // reference synthesiser works it out (50 % is a hair under a half).
    const auto sustainLevel = juce::jlimit (0.0, 1.0, 1.0 - (double) 0.001f * std::round ((100.0 - settings.sustain) * 10.0));
    stages[decay] = {decayBlocks, 1.0, stepOf (-1.0f, decayBlocks), sustainLevel, 2.0};
    stages[sustain] = {std::numeric_limits<juce::uint32>::max(), 1.0, 0.0, -1.0, 2.0};
    const auto releaseBlocks = 1 + blocks (settings.release, 0.0);
    stages[release_] = {releaseBlocks, 1.0, stepOf (-1.0f, releaseBlocks), 0.0, 2.0};
    stages[done] = {std::numeric_limits<juce::uint32>::max(), 0.0, 0.0, -1.0, 1.0};

    stage = delay;
    blocksDone = 0;
    value = 0.0;
}

void ModEnvelope::advance() noexcept
{
    while (blocksDone >= stages[(size_t) stage].blocks && stage < done)
    {
        ++stage;
        blocksDone = 0;
    }

    const auto& steps = stages[(size_t) stage];
    auto next = steps.scale * value + steps.step;

    if (next < steps.lowest || next > steps.highest)
    {
        next = next < steps.lowest ? steps.lowest : steps.highest;
        stage = juce::jmin ((int) done, stage + 1);
        blocksDone = 0;
    }
    else
    {
        ++blocksDone;
    }

    value = next;
}

double ModEnvelope::getValue() const noexcept
{
    if (stage != attack)
        return value;

    // 1 + 40/96 log10 (v): the curve of 96 dB over the attack's range.
    return value <= 0.0 ? 0.0 : juce::jlimit (0.0, 1.0, 1.0 + (5.0 / 12.0) * std::log10 (value));
}

void ModEnvelope::release() noexcept
{
    if (stage == done)
        return;

    // From where the attack's curve has brought it, so the pitch and the
    // cutoff do not jump.
    if (stage == attack && value > 0.0)
        value = juce::jlimit (0.0, 1.0, getValue());

    stage = release_;
    blocksDone = 0;
}

//==============================================================================
// Voice. Audio thread: no allocation, no lock, no file access.

namespace
{
// The passes over a voice's frames also built for processors with AVX2,
// taken when the processor has it: the same operations in the same order
// (no fused multiply-adds), so the same bytes, in fewer instructions.
// ThreadSanitizer's runtime is not up yet when the loader picks a clone, so
// its builds keep the one form.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define PLEXA_VOICE_KERNEL __attribute__ ((target_clones ("avx2", "default")))
#define PLEXA_AVX2_KERNELS 1
#else
#define PLEXA_VOICE_KERNEL
#define PLEXA_AVX2_KERNELS 0
#endif

// Four frames at a time.
using Frames4 = FloatLanes::Float4;
using FloatLanes::load4;
using FloatLanes::store4;
constexpr auto splat = FloatLanes::splat4;

typedef float Frames2 __attribute__ ((vector_size (8)));

Frames2 load2 (const float* frames) noexcept
{
    Frames2 v;
    std::memcpy (&v, frames, sizeof (v));
    return v;
}

typedef int Ints4 __attribute__ ((vector_size (16)));

typedef unsigned int Fractions4 __attribute__ ((vector_size (16)));

// n frames of a mono sample between its frames, from a position of 32 bits
// of frame and 32 of fraction, which it leaves after them. Four frames a
// step: their fractions are the low halves of the four positions, which
// step in 32-bit lanes that wrap as the low halves do, and turn into floats
// in one conversion.
PLEXA_VOICE_KERNEL void readFrames (const float* in, float* work, int n, juce::uint64& phaseInOut, juce::uint64 phaseStep) noexcept
{
    // The fraction's top 31 bits, as a signed integer converts.
    constexpr auto fractionScale = (float) (1.0 / 2147483648.0);
    auto phase = phaseInOut;
    int k = 0;

    if (n >= 4)
    {
        const auto low = (juce::uint32) phase, lowStep = (juce::uint32) phaseStep;
        auto fractions = Fractions4{low, low + lowStep, low + 2 * lowStep, low + 3 * lowStep};
        const auto fractionStep4 = Fractions4{4 * lowStep, 4 * lowStep, 4 * lowStep, 4 * lowStep};

        for (; k + 4 <= n; k += 4)
        {
            const auto* a0 = in + (phase >> 32);
            const auto* a1 = in + ((phase + phaseStep) >> 32);
            const auto* a2 = in + ((phase + 2 * phaseStep) >> 32);
            const auto* a3 = in + ((phase + 3 * phaseStep) >> 32);
            phase += 4 * phaseStep;
            const auto alpha = __builtin_convertvector((Ints4) (fractions >> 1), Frames4) * splat (fractionScale);
            fractions += fractionStep4;
            // Each frame with its next in one load of two, then the four
            // frames and the four next ones apart in two shuffles.
            const auto pairs01 = __builtin_shufflevector (load2 (a0), load2 (a1), 0, 1, 2, 3);
            const auto pairs23 = __builtin_shufflevector (load2 (a2), load2 (a3), 0, 1, 2, 3);
            const Frames4 here = __builtin_shufflevector (pairs01, pairs23, 0, 2, 4, 6);
            const Frames4 next = __builtin_shufflevector (pairs01, pairs23, 1, 3, 5, 7);
            store4 (work + k, here + (next - here) * alpha);
        }
    }

    for (; k < n; ++k)
    {
        const auto* a = in + (phase >> 32);
        const auto alpha = (float) (int) ((juce::uint32) phase >> 1) * fractionScale;
        phase += phaseStep;
        work[k] = a[0] + (a[1] - a[0]) * alpha;
    }

    phaseInOut = phase;
}

// n frames of a looped mono sample, read on across the loop's end: the
// frames before the loop's last one in runs of readFrames, the last one
// (whose next is the loop's first) alone, and the position taken back by
// the loop's length once it is past the loop. The position starts before
// the loop's end.
void readLoopedFrames (const float* in, float* work, int n, juce::uint64& phaseInOut, juce::uint64 phaseStep, juce::int64 loopStart, juce::int64 loopEnd) noexcept
{
    constexpr auto fractionScale = (float) (1.0 / 2147483648.0);
    const auto lastFrame = (juce::uint64) loopEnd << 32;
    const auto pastEnd = (juce::uint64) (loopEnd + 1) << 32;
    const auto start = (juce::uint64) loopStart << 32;
    const auto length = pastEnd - start;
    auto phase = phaseInOut;
    int k = 0;

    const auto wrap = [&]() noexcept
    {
        if (phase >= pastEnd)
        {
            phase -= length;

            if (phase >= pastEnd)
                phase = start + (phase - start) % length;
        }
    };

    while (k < n)
    {
        if (phase < lastFrame)
        {
            const auto toLast = (lastFrame - phase + phaseStep - 1) / juce::jmax ((juce::uint64) 1, phaseStep);
            const auto m = (int) juce::jmin ((juce::uint64) (n - k), phaseStep == 0 ? (juce::uint64) (n - k) : toLast);
            readFrames (in, work + k, m, phase, phaseStep);
            k += m;
            wrap();
            continue;
        }

        const auto alpha = (float) (int) ((juce::uint32) phase >> 1) * fractionScale;
        const auto here = in[loopEnd];
        work[k++] = here + (in[loopStart] - here) * alpha;
        phase += phaseStep;
        wrap();
    }

    phaseInOut = phase;
}

// The low-pass's coefficients as a voice keeps them (see Voice::calcFilter).
struct FilterSteps
{
    const float* response;
    const float* powers;
    const float* fromInputs1;
    const float* fromInputs2;
    const float* on8;
    const float* on4;
    float a1, a2, b02, k1, k2;
};

#if PLEXA_AVX2_KERNELS
typedef float Frames8 __attribute__ ((vector_size (32)));

__attribute__ ((target ("avx2"))) inline Frames8 load8 (const float* frames) noexcept
{
    Frames8 v;
    std::memcpy (&v, frames, sizeof (v));
    return v;
}

__attribute__ ((target ("avx2"))) inline Frames8 splat8 (float value) noexcept
{
    return Frames8{value, value, value, value, value, value, value, value};
}

// The low-pass's steps of eight frames in eight lanes: the same products
// summed in the same order as in four (the columns' zeros add nothing), so
// the same bytes. Returns the frames done.
__attribute__ ((target ("avx2"))) int filterEightsInEightLanes (float* work, int n, const FilterSteps& f, float& state1, float& state2) noexcept
{
    const auto* z = f.response + 7;
    const auto c0 = load8 (z), c1 = load8 (z - 1), c2 = load8 (z - 2), c3 = load8 (z - 3);
    const auto c4 = load8 (z - 4), c5 = load8 (z - 5), c6 = load8 (z - 6), c7 = load8 (z - 7);
    const auto fromState1 = load8 (f.powers + 1), fromState2 = load8 (f.powers);
    const auto fromInputs1 = load8 (f.fromInputs1), fromInputs2 = load8 (f.fromInputs2);
    const auto m11 = f.on8[0], m12 = f.on8[1], m21 = f.on8[2], m22 = f.on8[3];
    auto h1 = state1, h2 = state2;
    int k = 0;

    for (; k + 8 <= n; k += 8)
    {
        const auto* x = work + k;
        const auto all = load8 (x);
        const auto early = (c0 * splat8 (x[0]) + c1 * splat8 (x[1])) + (c2 * splat8 (x[2]) + c3 * splat8 (x[3]));
        const auto late = (c4 * splat8 (x[4]) + c5 * splat8 (x[5])) + (c6 * splat8 (x[6]) + c7 * splat8 (x[7]));
        const auto y = (early + late) + (fromState1 * splat8 (h1) + fromState2 * splat8 (h2));

        const auto w1 = fromInputs1 * all, w2 = fromInputs2 * all;
        const Frames4 v1 = __builtin_shufflevector (w1, w1, 0, 1, 2, 3) + __builtin_shufflevector (w1, w1, 4, 5, 6, 7);
        const Frames4 v2 = __builtin_shufflevector (w2, w2, 0, 1, 2, 3) + __builtin_shufflevector (w2, w2, 4, 5, 6, 7);
        const auto t = __builtin_shufflevector (v1, v2, 0, 4, 1, 5) + __builtin_shufflevector (v1, v2, 2, 6, 3, 7);
        const auto u = t + __builtin_shufflevector (t, t, 2, 3, 2, 3);
        std::memcpy (work + k, &y, sizeof (y));

        const auto next1 = m11 * h1 + (m12 * h2 + u[0]);
        h2 = m21 * h1 + (m22 * h2 + u[1]);
        h1 = next1;
    }

    state1 = h1;
    state2 = h2;
    return k;
}

const bool haveAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#endif

// n frames through the low-pass in place, its state (h1, h2) carried.
PLEXA_VOICE_KERNEL void filterFrames (float* work, int n, const FilterSteps& f, float& state1, float& state2) noexcept
{
    int k = 0;

#if PLEXA_AVX2_KERNELS
    if (haveAvx2)
        k = filterEightsInEightLanes (work, n, f, state1, state2);
#endif

    auto h1 = state1, h2 = state2;
    // Eight frames a step: the state eight frames on
    // comes from the state now in one multiply and two
    // adds, and the eight outputs from the state and
    // the inputs apart from it, so the feedback's chain
    // is an eighth as long a frame. An input's column
    // over four outputs is a window of the response.
    const auto* z = f.response + 7;
    const auto* fromInputs1 = f.fromInputs1;
    const auto* fromInputs2 = f.fromInputs2;

    for (; k + 8 <= n; k += 8)
    {
        const auto xa = load4 (work + k), xb = load4 (work + k + 4);
        const auto x0 = splat (xa[0]), x1 = splat (xa[1]), x2 = splat (xa[2]), x3 = splat (xa[3]);
        const auto x4 = splat (xb[0]), x5 = splat (xb[1]), x6 = splat (xb[2]), x7 = splat (xb[3]);
        const auto s1 = splat (h1), s2 = splat (h2);

        // The inputs' part of the state eight frames on:
        // two dot products, summed across their lanes.
        const auto v1 = load4 (fromInputs1) * xa + load4 (fromInputs1 + 4) * xb;
        const auto v2 = load4 (fromInputs2) * xa + load4 (fromInputs2 + 4) * xb;
        const auto t = __builtin_shufflevector (v1, v2, 0, 4, 1, 5) + __builtin_shufflevector (v1, v2, 2, 6, 3, 7);
        const auto u = t + __builtin_shufflevector (t, t, 2, 3, 2, 3);

        const auto fromState0 = load4 (f.powers + 1) * s1 + load4 (f.powers) * s2;
        const auto y0 = ((load4 (z) * x0 + load4 (z - 1) * x1) + (load4 (z - 2) * x2 + load4 (z - 3) * x3)) + fromState0;
        const auto fromState1 = load4 (f.powers + 5) * s1 + load4 (f.powers + 4) * s2;
        const auto early = (load4 (z + 4) * x0 + load4 (z + 3) * x1) + (load4 (z + 2) * x2 + load4 (z + 1) * x3);
        const auto late = (load4 (z) * x4 + load4 (z - 1) * x5) + (load4 (z - 2) * x6 + load4 (z - 3) * x7);
        store4 (work + k, y0);
        store4 (work + k + 4, (early + late) + fromState1);

        const auto next1 = f.on8[0] * h1 + (f.on8[1] * h2 + u[0]);
        h2 = f.on8[2] * h1 + (f.on8[3] * h2 + u[1]);
        h1 = next1;
    }

    if (k + 4 <= n)
    {
        const auto x = load4 (work + k);
        const auto x0 = splat (x[0]), x1 = splat (x[1]), x2 = splat (x[2]), x3 = splat (x[3]);
        const auto fromState = load4 (f.powers + 1) * splat (h1) + load4 (f.powers) * splat (h2);
        store4 (work + k, ((load4 (z) * x0 + load4 (z - 1) * x1) + (load4 (z - 2) * x2 + load4 (z - 3) * x3)) + fromState);
        // The inputs reach the state four frames on
        // through the last four of the eight columns.
        const auto v1 = load4 (fromInputs1 + 4) * x, v2 = load4 (fromInputs2 + 4) * x;
        const auto t = __builtin_shufflevector (v1, v2, 0, 4, 1, 5) + __builtin_shufflevector (v1, v2, 2, 6, 3, 7);
        const auto u = t + __builtin_shufflevector (t, t, 2, 3, 2, 3);
        const auto next1 = f.on4[0] * h1 + (f.on4[1] * h2 + u[0]);
        h2 = f.on4[2] * h1 + (f.on4[3] * h2 + u[1]);
        h1 = next1;
        k += 4;
    }

    for (; k < n; ++k)
        // The filter, transposed, with the output folded into its state's
        // update.
        for (; k < n; ++k)
        {
            const auto input = work[k];
            work[k] = f.b02 * input + h1;
            const auto nextH1 = (f.k1 * input + h2) - f.a1 * h1;
            h2 = f.k2 * input - f.a2 * h1;
            h1 = nextH1;
        }

    state1 = h1;
    state2 = h2;
}

// Adds n frames of a mono signal into the two sides at the envelope's level
// (a straight or an exponential segment, slope a frame) and the modulation
// LFO's gain (when it moves: withLfoGain), both left where the frames end.
// Four frames a step: the level four frames on is one multiply (or add)
// away, not four, so the frames do not wait on one another.
template <bool withLfoGain>
PLEXA_VOICE_KERNEL void mixFrames (const float* work, float* left, float* right, int n, bool exponential, float slope, float& level, float& lfoLevel, float lfoLevelStep, float gainL, float gainR) noexcept
{
    int k = 0;

    if (n >= 4)
    {
        // The four frames' levels and their step worked out in double
        // precision, and the level where the frames end too: the rounding of
        // one step of four frames is not carried on from one piece of a long
        // segment to the next.
        const auto s = (double) slope, l = (double) level;
        const auto frames = (double) (n & ~3);
        auto levels = exponential ? Frames4{level, (float) (l * s), (float) (l * s * s), (float) (l * s * s * s)}
                                  : Frames4{level, (float) (l + s), (float) (l + 2.0 * s), (float) (l + 3.0 * s)};
        const auto step4 = splat ((float) (exponential ? s * s * s * s : 4.0 * s));
        auto lfo = Frames4{lfoLevel, lfoLevel + lfoLevelStep, lfoLevel + 2.0f * lfoLevelStep, lfoLevel + 3.0f * lfoLevelStep};
        const auto lfoStep4 = splat (4.0f * lfoLevelStep);
        const auto left4 = splat (gainL), right4 = splat (gainR), one = splat (1.0f);

        for (; k + 4 <= n; k += 4)
        {
            auto gain = levels;

            if constexpr (withLfoGain)
            {
                // The LFO lowers the level and raises it again, but never
                // over the envelope's peak, as the reference synthesiser
                // limits it.
                const auto raised = levels * lfo;
                gain = raised < one ? raised : one;
                lfo += lfoStep4;
            }

            const auto samples = load4 (work + k) * gain;
            store4 (left + k, load4 (left + k) + samples * left4);
            store4 (right + k, load4 (right + k) + samples * right4);
            levels = exponential ? levels * step4 : levels + step4;
        }

        // The slope to the power of the frames by squaring (a dozen
        // multiplies at most).
        auto power = 1.0, base = s;

        for (auto m = exponential ? n & ~3 : 0; m > 0; m >>= 1, base *= base)
            if ((m & 1) != 0)
                power *= base;

        level = (float) (exponential ? l * power : l + frames * s);
        lfoLevel = (float) ((double) lfoLevel + frames * (double) lfoLevelStep);
    }

    for (; k < n; ++k)
    {
        auto gain = level;

        if constexpr (withLfoGain)
        {
            gain = juce::jmin (1.0f, level * lfoLevel);
            lfoLevel += lfoLevelStep;
        }

        const auto sample = work[k] * gain;
        left[k] += sample * gainL;
        right[k] += sample * gainR;
        level = exponential ? level * slope : level + slope;
    }
}
} // namespace

Voice::Voice()
{
    ampeg.setExponentialDecay (true);
}

bool Voice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

void Voice::killNote() noexcept
{
    region = nullptr;
    markPlaying();
    clearCurrentNote();
}

void Voice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* soundToPlay, int currentPitchWheelPosition)
{
    auto* sound = dynamic_cast<Sound*> (soundToPlay);

    if (sound == nullptr)
        return killNote();

    const auto vel = (int) (velocity * 127.0f);

    if (region == nullptr)
        setRegion (sound->findRegion (midiNoteNumber, vel, Region::attack));

    if (region == nullptr || region->sample == nullptr || region->sample->buffer == nullptr || region->end_negative)
        return killNote();

    pitchWheel = currentPitchWheelPosition;
    note = midiNoteNumber;
    pitchModulationCents = 0.0;
    wholeCents = std::numeric_limits<int>::min();
    calcPitchRatio();

    // -20 log10 (127^2 / vel^2) scaled by the velocity tracking, the region's
    // volume and a fixed -1 dB. A volume from the text is held below +48 dB,
    // where the gain stays finite.
    const auto veltrack = region->amp_veltrack / 100.0f;
    const auto velocityDb = vel > 0 ? -20.0f * std::log10 (16129.0f / (float) (vel * vel)) * veltrack
                                    : (veltrack == 0.0f ? 0.0f : -200.0f);
    const auto db = juce::jmin (48.0f, juce::jmin (region->volumeCeiling, velocityDb + region->volume) - 1.0f);
    const auto gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;

    // A pan beyond -100..100 (possible in SFZ text) is taken as hard left or
    // right rather than a square root of a negative number.
    const auto pan = juce::jlimit (0.0f, 1.0f, (region->pan + 100.0f) / 200.0f);
    if (region->sinePan)
    {
        gainLeft = gain * std::cos (pan * juce::MathConstants<float>::halfPi);
        gainRight = gain * std::sin (pan * juce::MathConstants<float>::halfPi);
    }
    else
    {
        gainLeft = gain * std::sqrt (1.0f - pan);
        gainRight = gain * std::sqrt (pan);
    }

    auto envelope = region->ampeg;

    if (region->keyToHold != 0.0f || region->keyToDecay != 0.0f)
    {
        envelope.hold *= std::pow (2.0f, region->keyToHold * (float) (60 - midiNoteNumber) / 1200.0f);
        envelope.decay *= std::pow (2.0f, region->keyToDecay * (float) (60 - midiNoteNumber) / 1200.0f);
    }

    // A zone timed in blocks waits out its delay apart from the envelope,
    // its sample held at the start, so a delayed layer (an echo) plays the
    // sample's beginning when it is heard.
    // Its attack rises over whole blocks too, one more than its time fills,
    // so layers that start with a click start it alike.
    framesHeld = 0;
    ampeg.setAttackFrames (-1);

    if (region->timedInBlocks)
    {
        const auto blocks = [this] (float seconds)
        { return (int) juce::jlimit (0.0, 1.0e7, (double) seconds * getSampleRate() / modulationBlock); };
        framesHeld = modulationBlock * blocks (envelope.delay);
        envelope.delay = 0.0f;
        ampeg.setAttackFrames (modulationBlock * (1 + blocks (envelope.attack)));
    }

    ampeg.setFallDecibels (region->decayFallDb);
    ampeg.startNote (envelope, velocity, getSampleRate(), &region->ampeg_vel2);

    // A mono sample only. The cutoff is the same at every velocity, as
    // libfluidsynth plays it; unfiltered zones skip the filter, whose open
    // default passes nearly everything.
    filtered = region->filtered && region->sample->buffer->getNumChannels() == 1;

    // The most a frame of a full-scale sample can reach: the note's gain, the
    // resonance's peak and the modulation LFO's rise.
    loudestGain = juce::jmax (gainLeft, gainRight) * (filtered ? std::pow (10.0f, region->resonance / 200.0f) : 1.0f)
                  * std::pow (10.0f, std::abs (region->modLfoToVolume) / 200.0f);
    cutoffMoves = filtered && (region->modEnvToCutoff != 0.0f || region->modLfoToCutoff != 0.0f);
    pitchMoves = region->modEnvToPitch != 0.0f || region->modLfoToPitch != 0.0f || region->vibLfoToPitch != 0.0f;
    levelMoves = region->modLfoToVolume != 0.0f;
    modulated = cutoffMoves || pitchMoves || levelMoves;
    lfoGain = 1.0f;
    lfoGainStep = 0.0f;

    if (filtered)
    {
        baseCutoff = region->cutoff;
        // The resonance as the height of the peak over a flat response
        // (Butterworth at none).
        filterQ = std::pow (10.0f, (region->resonance / 10.0f - 3.01f) / 20.0f);
        history1 = history2 = 0.0f;
        filterCents = -100000.0f;
    }

    if (modulated)
    {
        modeg.start (region->modeg, getSampleRate() / modulationBlock);
        modLfo.start (region->modLfoDelay, region->modLfoFrequency, getSampleRate());
        vibLfo.start (region->vibLfoDelay, region->vibLfoFrequency, getSampleRate());
        advanceModulation (true);
    }
    else if (filtered)
    {
        calcFilter();
    }

    // Positions are kept inside the data that is there, whatever the file
    // claims.
    const auto& sample = *region->sample;
    const auto bufferFrames = (juce::int64) sample.buffer->getNumSamples();
    sampleLeft = sample.buffer->getReadPointer (0);
    sampleRight = sample.buffer->getNumChannels() > 1 ? sample.buffer->getReadPointer (1) : nullptr;
    sampleFrames = bufferFrames;
    const auto sampleLength = (juce::int64) juce::jmin (sample.sampleLength, (juce::uint64) bufferFrames);

    position = (double) juce::jmax ((juce::int64) 0, region->offset);
    sampleEnd = (region->end > 0 && region->end < sampleLength) ? region->end + 1 : sampleLength;
    sampleEnd = juce::jmin (sampleEnd, bufferFrames);

    loopStart = loopEnd = 0;
    const auto mode = region->loop_mode;
    const auto loops = (mode == Region::use_sample_loop && sample.loopStart < sample.loopEnd)
                       || mode == Region::loop_continuous || mode == Region::loop_sustain;

    if (loops)
    {
        if (region->loop_start < region->loop_end)
        {
            loopStart = region->loop_start;
            loopEnd = region->loop_end;
        }
        else
        {
            loopStart = (juce::int64) juce::jmin (sample.loopStart, (juce::uint64) bufferFrames);
            loopEnd = (juce::int64) juce::jmin (sample.loopEnd, (juce::uint64) bufferFrames);
        }

        loopStart = juce::jmax ((juce::int64) 0, loopStart);
    }

    if (position >= (double) sampleEnd)
        killNote();
}

void Voice::calcPitchRatio() noexcept
{
    auto bend = 0.0;

    if (pitchWheel != 8192)
    {
        const auto w = 2.0 * pitchWheel / 16383.0 - 1.0;
        bend = w > 0.0 ? w * region->bend_up : w * -region->bend_down;
    }

    if (region->timedInBlocks)
    {
        // In cents, worked out as the reference synthesiser works them out
        // and cut to a whole cent there: two layers of one sample a few
        // cents apart beat as they do there. The sample's correction moves
        // its key centre, so the key tracking scales it too.
        const auto root = region->pitch_keycenter * 100.0 - region->pitchCorrection;
        const auto keyed = (double) region->pitch_keytrack * ((double) note - root / 100.0) + root;
        const auto cents = keyed + 100.0 * region->transpose + region->tune + bend + pitchModulationCents;
        const auto whole = (int) juce::jlimit (-1.0e6, 1.0e6, std::floor (cents));

        if (whole == wholeCents)
            return;

        wholeCents = whole;
        pitchRatio = std::pow (2.0, ((double) whole - root) / 1200.0) * region->sample->sampleRate / getSampleRate();
    }
    else
    {
        const auto hz = [] (double key)
        { return 440.0 * std::pow (2.0, (key - 69.0) / 12.0); };

        // The key tracking scales the key's distance from the key centre
        // only: transpose and tune move every key alike, as both formats
        // define them.
        const auto adjusted = region->pitch_keycenter + (note - region->pitch_keycenter) * (double) region->pitch_keytrack / 100.0
                              + region->transpose + (region->tune + bend + pitchModulationCents) / 100.0;
        pitchRatio = hz (adjusted) * region->sample->sampleRate / (hz (region->pitch_keycenter) * getSampleRate());
    }

    // A ratio that is no finite, positive number (extreme keys, a sample rate
    // of 0) holds the position still instead of leading it anywhere.
    if (! std::isfinite (pitchRatio) || pitchRatio < 0.0)
        pitchRatio = 0.0;
}

void Voice::Lfo::start (float delaySeconds, float frequency, double rate) noexcept
{
    value = 0.0f;
    frames = 0;
    delayFrames = (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), (double) delaySeconds * rate);
    step = (float) (4.0 * modulationBlock * (double) frequency / rate);
}

void Voice::Lfo::advance() noexcept
{
    // The block that starts at or after the delay's end is the first to move.
    if (frames >= delayFrames)
    {
        value += step;

        if (value > 1.0f)
        {
            step = -step;
            value = 2.0f - value;
        }
        else if (value < -1.0f)
        {
            step = -step;
            value = -2.0f - value;
        }
    }

    if (frames < std::numeric_limits<int>::max() - modulationBlock)
        frames += modulationBlock;
}

void Voice::advanceModulation (bool first) noexcept
{
    // Each block plays the cutoff, pitch and LFO level reached at its start
    // after one step, so an instant attack opens the filter from the first
    // frame.
    modeg.advance();
    modLfo.advance();
    vibLfo.advance();

    // A cutoff that does not move is worked out once, at the start.
    if (filtered && (first || cutoffMoves))
        calcFilter();

    if (pitchMoves)
        followPitchModulation();

    if (levelMoves)
    {
        // Centibels: a rising LFO raises the level.
        const auto target = std::pow (10.0f, modLfo.value * region->modLfoToVolume / 200.0f);
        lfoGainStep = first ? 0.0f : (target - lfoGain) / (float) modulationBlock;
        lfoGain = first ? target : lfoGain;
    }

    framesToModulation = modulationBlock;
}

void Voice::followPitchModulation() noexcept
{
    // Every block, as the reference synthesiser does: the ratio changes only
    // when the pitch reaches another whole cent.
    pitchModulationCents = region->modLfoToPitch * (double) modLfo.value + region->vibLfoToPitch * (double) vibLfo.value + region->modEnvToPitch * modeg.getValue();
    calcPitchRatio();
}

void Voice::calcFilter() noexcept
{
    const auto cents = baseCutoff + region->modEnvToCutoff * modeg.getValue() + region->modLfoToCutoff * modLfo.value;

    // A cutoff that has moved by less than 5 cents (a third of a percent) is
    // heard as it was; the coefficients wait for a larger step.
    if (std::abs (cents - filterCents) < 5.0f)
        return;

    filterCents = cents;
    // In single precision from half the angle: 1 - cos is 2 sin^2 of the
    // half, exact to its last bits however low the cutoff, and the
    // coefficients are kept in single precision anyway.
    const auto rate = (float) getSampleRate();
    const auto hz = juce::jlimit (5.0f, 0.45f * rate, 8.1757989f * std::exp2 ((float) cents / 1200.0f));
    const auto halfOmega = juce::MathConstants<float>::pi * hz / rate;
    const auto halfSine = std::sin (halfOmega);
    const auto halfCosine = std::cos (halfOmega);
    const auto sine = 2.0f * halfSine * halfCosine;
    const auto oneLessCosine = 2.0f * halfSine * halfSine;
    const auto alpha = sine / (2.0f * filterQ);
    const auto a0 = 1.0f + alpha;

    // Unity gain below the cutoff: the level's compensation for the
    // resonance is in the region's volume.
    a1 = -2.0f * (1.0f - oneLessCosine) / a0;
    a2 = (1.0f - alpha) / a0;
    b1 = oneLessCosine / a0;
    b02 = b1 * 0.5f;
    k1 = b1 - a1 * b02;
    k2 = b02 - a2 * b02;
    // Eight frames at once, from the same coefficients: with the state s =
    // (h1, h2) a frame is y = b02 x + h1 and s' = A s + K x, A = (-a1 1 / -a2
    // 0), K = (k1, k2), so eight frames on s8 = A^8 s + sum A^(7-i) K x_i
    // and y_j = b02 x_j + (A^j s)_1 + sum over i < j of g_(j-1-i) x_i, with
    // the impulse response g_m = (A^m K)_1. Every entry of A^j follows the
    // filter's own recursion, so all of it comes from A^j's first row (p_j,
    // p_(j-1)) and its second row (-a2 p_(j-1), -a2 p_(j-2)): a few dozen
    // multiplies whenever the cutoff moves, where the cutoff moves every
    // block.
    const auto na1 = -(double) a1, na2 = -(double) a2;
    // p[j + 1] = p_j, p_-1 = 0. Two steps at a time from the third (p_j =
    // (a1^2 - a2) p_(j-2) - a1 a2 p_(j-3)), so the odd and the even powers
    // come in two chains half as long.
    double p[10] = {0.0, 1.0, na1, na1 * na1 + na2};
    const auto twoSteps = na1 * na1 + na2, twoStepsBack = na1 * na2;

#pragma GCC unroll 6
    for (int j = 4; j < 10; ++j)
        p[j] = twoSteps * p[j - 2] + twoStepsBack * p[j - 3];

    // g_m = p_m k1 + p_(m-1) k2, and the second row of A^m K: k2 at m = 0,
    // -a2 g_(m-1) after.
    double g[8];

    for (int m = 0; m < 8; ++m)
        g[m] = p[m + 1] * (double) k1 + p[m] * (double) k2;

    for (int i = 0; i < 7; ++i)
        response[i] = 0.0f;

    response[7] = b02;

    for (int m = 0; m < 8; ++m)
    {
        if (m < 7)
            response[8 + m] = (float) g[m];

        powers[m] = (float) p[m];
        // Input i reaches the state eight frames on through A^(7-i) K.
        stateFromInputs[0][7 - m] = (float) g[m];
        stateFromInputs[1][7 - m] = (float) (m == 0 ? (double) k2 : na2 * g[m - 1]);
    }

    response[15] = 0.0f;
    powers[8] = (float) p[8];
    powers[9] = (float) p[9];
    stateOn8[0] = (float) p[9];
    stateOn8[1] = (float) p[8];
    stateOn8[2] = (float) (na2 * p[8]);
    stateOn8[3] = (float) (na2 * p[7]);
    stateOn4[0] = (float) p[5];
    stateOn4[1] = (float) p[4];
    stateOn4[2] = (float) (na2 * p[4]);
    stateOn4[3] = (float) (na2 * p[3]);
}

void Voice::pitchWheelMoved (int newValue)
{
    pitchWheel = newValue;

    if (region != nullptr)
    {
        wholeCents = std::numeric_limits<int>::min();
        calcPitchRatio();
    }
}

void Voice::stopNote (float, bool allowTailOff)
{
    // A note let go before its delay is over is never heard.
    if (region == nullptr || ! allowTailOff || framesHeld > 0)
        return killNote();

    if (region->loop_mode != Region::one_shot)
    {
        ampeg.noteOff();
        modeg.release();
    }

    if (region->loop_mode == Region::loop_sustain)
        loopEnd = loopStart;
}

void Voice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (region == nullptr)
        return;

    if (! modulated)
    {
        renderPiece (outputBuffer, startSample, numSamples);
        return;
    }

    // In pieces that end where the modulation moves on.
    while (numSamples > 0)
    {
        const auto count = juce::jmin (numSamples, framesToModulation);

        if (! renderPiece (outputBuffer, startSample, count))
            return;

        startSample += count;
        numSamples -= count;
        framesToModulation -= count;

        if (framesToModulation <= 0)
            advanceModulation (false);
    }
}

bool Voice::renderPiece (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    if (framesHeld > 0)
    {
        const auto held = juce::jmin (framesHeld, numSamples);
        framesHeld -= held;
        startSample += held;
        numSamples -= held;

        if (numSamples <= 0)
            return true;
    }

    if (levelMoves)
        return filtered ? renderFrames<true, true> (outputBuffer, startSample, numSamples) : renderFrames<false, true> (outputBuffer, startSample, numSamples);

    return filtered ? renderFrames<true, false> (outputBuffer, startSample, numSamples) : renderFrames<false, false> (outputBuffer, startSample, numSamples);
}

template <bool withFilter, bool withLfoGain>
bool Voice::renderFrames (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const auto* inL = sampleLeft;
    const auto* inR = sampleRight;
    const auto bufferFrames = sampleFrames;

    auto* outL = outputBuffer.getWritePointer (0, startSample);
    auto* outR = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    auto pos = position;
    auto level = ampeg.getLevel();
    auto slope = ampeg.getSlope();
    auto samplesUntilNextSegment = ampeg.getSamplesUntilNextSegment();
    auto exponential = ampeg.getSegmentIsExponential();
    const auto looping = loopStart < loopEnd;
    const auto loopStartPos = (double) loopStart;
    // The loop's last frame is loopEnd; past it the reading goes on from
    // loopStart by the overshoot, so a loop keeps its pitch and has no seam.
    const auto loopLength = (double) (loopEnd + 1 - loopStart);
    const auto loopPastEndPos = (double) loopEnd + 1.0;
    const auto endPos = (double) sampleEnd;
    const auto ratio = pitchRatio;
    const auto gainL = gainLeft, gainR = gainRight;

    // Below this position a frame needs no test: its next frame is in the
    // buffer and before the loop's end, and the sample does not end.
    const auto plainBelow = juce::jmin ((double) (bufferFrames - 1), endPos, looping ? (double) loopEnd : endPos);
    // A loop whose last frame is in the buffer and before the sample's end:
    // the position never reaches the end while it loops.
    const auto wrapInside = looping && loopEnd < bufferFrames && loopEnd < sampleEnd;

    // The filter, transposed, with the output folded into its state's
    // update: each sample's feedback is one multiply and one add long. The
    // state follows the output's scale, so a moving cutoff changes the
    // sound without a jump.
    const auto fa1 = a1, fa2 = a2, fb02 = b02, fk1 = k1, fk2 = k2;
    auto h1 = history1, h2 = history2;
    const FilterSteps steps{response, powers, stateFromInputs[0], stateFromInputs[1], stateOn8, stateOn4, fa1, fa2, fb02, fk1, fk2};
    auto lfoLevel = lfoGain;
    const auto lfoLevelStep = lfoGainStep;

    const auto filter = [&] (float input) noexcept
    {
        if constexpr (withFilter)
        {
            const auto output = fb02 * input + h1;
            const auto nextH1 = (fk1 * input + h2) - fa1 * h1;
            h2 = fk2 * input - fa2 * h1;
            h1 = nextH1;
            return output;
        }
        else
        {
            return input;
        }
    };

    const auto gainAt = [&]() noexcept
    {
        if constexpr (withLfoGain)
        {
            // The LFO lowers the level and raises it again, but never over
            // the envelope's peak, as the reference synthesiser limits it.
            const auto gain = juce::jmin (1.0f, level * lfoLevel);
            lfoLevel += lfoLevelStep;
            return gain;
        }
        else
        {
            return level;
        }
    };

    int frame = 0;

    const auto nextEnvelopeSegment = [&]() noexcept
    {
        ampeg.setLevel (level);
        ampeg.nextSegment();
        level = ampeg.getLevel();
        slope = ampeg.getSlope();
        samplesUntilNextSegment = ampeg.getSamplesUntilNextSegment();
        exponential = ampeg.getSegmentIsExponential();
    };

    while (frame < numSamples)
    {
        // A mono sample into a stereo output (every SF2 zone): the frames up
        // to the envelope's next segment, the loop's end or the sample's end
        // in a loop without tests.
        // A loop that ends inside the sample and the data is read across its
        // end in the same passes, so a short loop does not break them up.
        if (inR == nullptr && outR != nullptr && (pos < plainBelow || (wrapInside && pos < loopPastEndPos)))
        {
            const auto framesLeft = juce::jmin ((juce::int64) (numSamples - frame), (juce::int64) samplesUntilNextSegment + 1);
            const auto reachable = wrapInside || ratio <= 0.0 ? (double) framesLeft : (plainBelow - pos) / ratio - 1.0;
            const auto run = (int) juce::jlimit ((juce::int64) 0, framesLeft, (juce::int64) juce::jmin (reachable, (double) framesLeft));

            if (run > 0)
            {
                // The position in frames with 32 bits of fraction (a sample
                // holds at most 2^27 frames): its frame and its fraction
                // without a conversion between doubles and integers.
                constexpr double fractionScale = 4294967296.0;
                auto phase = (juce::uint64) (pos * fractionScale);
                const auto phaseStep = (juce::uint64) (ratio * fractionScale);

                // In chunks, each in three tight passes (the sample read
                // between its frames, the filter, the level and the mix),
                // so that each pass keeps its own numbers in registers.
                constexpr int chunk = 64;
                float work[chunk];

                for (int done = 0; done < run;)
                {
                    const auto n = juce::jmin (chunk, run - done);

                    if (wrapInside)
                        readLoopedFrames (inL, work, n, phase, phaseStep, loopStart, loopEnd);
                    else
                        readFrames (inL, work, n, phase, phaseStep);

                    if constexpr (withFilter)
                        filterFrames (work, n, steps, h1, h2);

                    mixFrames<withLfoGain> (work, outL + frame + done, outR + frame + done, n, exponential, slope, level, lfoLevel, lfoLevelStep, gainL, gainR);
                    done += n;
                }

                pos = (double) phase / fractionScale;
                frame += run;
                samplesUntilNextSegment -= run;

                if (samplesUntilNextSegment < 0)
                {
                    nextEnvelopeSegment();

                    if (ampeg.isDone())
                    {
                        killNote();
                        return false;
                    }
                }

                continue;
            }
        }

        // One frame with every test: near the loop's or the sample's end,
        // or another layout of channels.
        const auto i = (juce::int64) pos;
        const auto alpha = (float) (pos - (double) i);
        auto next = i + 1;

        if (looping && next > loopEnd)
            next = loopStart;

        const auto nextL = next < bufferFrames ? inL[next] : inL[i];
        const auto left = filter (inL[i] * (1.0f - alpha) + nextL * alpha);
        auto right = left;

        if (inR != nullptr)
        {
            const auto nextR = next < bufferFrames ? inR[next] : inR[i];
            right = inR[i] * (1.0f - alpha) + nextR * alpha;
        }

        const auto gain = gainAt();

        if (outR != nullptr)
        {
            outL[frame] += left * gainL * gain;
            outR[frame] += right * gainR * gain;
        }
        else
        {
            outL[frame] += (left * gainL * gain + right * gainR * gain) * 0.5f;
        }

        pos += ratio;

        if (looping && pos >= loopPastEndPos)
            pos = loopStartPos + std::fmod (pos - loopStartPos, loopLength);

        level = exponential ? level * slope : level + slope;

        if (--samplesUntilNextSegment < 0)
        {
            nextEnvelopeSegment();
        }

        if (pos >= endPos || ampeg.isDone())
        {
            killNote();
            return false;
        }

        ++frame;
    }

    // A note that has fallen under the noise floor past its attack and hold
    // (its level only falls from there on) ends here, as the reference
    // synthesiser ends it, instead of playing its last tens of decibels, or
    // a sustain nobody hears, in silence.
    const auto segment = ampeg.getSegment();
    const auto onlyFalls = segment == EG::decay || segment == EG::sustain || (segment == EG::release && exponential);

    if (onlyFalls && level * loudestGain < inaudibleLevel)
    {
        killNote();
        return false;
    }

    position = pos;
    history1 = h1;
    history2 = h2;
    lfoGain = lfoLevel;
    ampeg.setLevel (level);
    ampeg.setSamplesUntilNextSegment (samplesUntilNextSegment);
    return true;
}

//==============================================================================
// Synth. Note handlers run on the audio thread inside render: no allocation,
// no lock.

Synth::Synth()
{
    for (size_t i = 0; i < playing.size(); ++i)
    {
        auto* voice = new Voice();
        voice->setPlayingFlag (&playing[i]);
        addVoice (voice);
    }
}

void Synth::renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples)
{
    for (int i = 0; i < voices.size(); ++i)
        if (playing[(size_t) i])
            static_cast<Voice*> (voices.getUnchecked (i))->Voice::renderNextBlock (outputAudio, startSample, numSamples);
}

void Synth::setSound (Sound* newSound) noexcept
{
    for (auto* voice : voices)
        static_cast<Voice*> (voice)->killNote();

    sound = newSound;
}

void Synth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const auto vel = (int) (velocity * 127.0f);

    if (sound != nullptr)
    {
        // Group cut: the voices that this note's group switches off.
        if (auto* region = sound->findRegion (midiNoteNumber, vel, Region::attack); region != nullptr && region->group != 0)
            for (int i = voices.size(); --i >= 0;)
                if (auto* voice = static_cast<Voice*> (voices.getUnchecked (i)); voice->getOffBy() == region->group)
                    voice->stopNoteQuick();
    }

    auto anotherNoteHeld = false;

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = static_cast<Voice*> (voices.getUnchecked (i));

        if (! voice->isPlayingChannel (midiChannel) || ! voice->isPlayingNoteDown())
            continue;

        if (voice->getCurrentlyPlayingNote() != midiNoteNumber)
            anotherNoteHeld = true;
        else if (! voice->isPlayingOneShot())
            voice->stopNoteQuick();
    }

    if (sound != nullptr)
    {
        const auto trigger = anotherNoteHeld ? Region::legato : Region::first;

        for (int r = 0; r < sound->getNumRegions(); ++r)
        {
            auto* region = sound->getRegion (r);

            if (! region->matches (midiNoteNumber, vel, trigger))
                continue;

            if (auto* voice = static_cast<Voice*> (findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled())))
            {
                // A stolen voice is stopped first, so that the framework's
                // start does not stop it again after it was given its region.
                if (voice->getCurrentlyPlayingSound() != nullptr)
                    voice->stopNote (0.0f, false);

                voice->setRegion (region);
                startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
                voice->setSustainPedalDown (isSustainPedalDown (midiChannel));
            }
        }
    }

    lastNoteOnVelocity[(size_t) juce::jlimit (0, 127, midiNoteNumber)] = vel;
}

void Synth::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    RealtimeSynthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);

    if (sound == nullptr)
        return;

    const auto vel = getLastNoteOnVelocity (midiNoteNumber);

    if (auto* region = sound->findRegion (midiNoteNumber, vel, Region::release))
    {
        if (auto* voice = static_cast<Voice*> (findFreeVoice (sound, midiChannel, midiNoteNumber, false)))
        {
            voice->setRegion (region);
            startVoice (voice, sound, midiChannel, midiNoteNumber, (float) vel / 127.0f);
        }
    }
}

} // namespace sfont
