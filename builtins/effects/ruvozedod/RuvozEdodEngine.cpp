/*
 * Runs an eight-line feedback delay reverb with slowly moving read points, one stereo sample per
 * call. Initialisation sizes one block from the line table, then cuts it into consecutive ring
 * buffers. Each sample sums the filter outputs left by the previous one, writes that sum with the
 * input into the lines, and reads every line at a fractional position through gain and low-pass.
 * When a line's countdown ends, a new random target sets its read speed. Initialisation must
 * succeed before samples are processed.
 */
#include "builtins/effects/ruvozedod/RuvozEdodEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

// The delays are primes of samples at 44100 Hz (n / 44100 s), so the lines'
// echoes never line up.
const RuvozEdodEngine::LineConstants RuvozEdodEngine::lineTable[numLines] = {
    {2473.0f / 44100.0f, 0.0010f, 3.100f, 1966.0f},
    {2767.0f / 44100.0f, 0.0011f, 3.500f, 29491.0f},
    {3217.0f / 44100.0f, 0.0017f, 1.110f, 22937.0f},
    {3557.0f / 44100.0f, 0.0006f, 3.973f, 9830.0f},
    {3907.0f / 44100.0f, 0.0010f, 2.341f, 20643.0f},
    {4127.0f / 44100.0f, 0.0011f, 1.897f, 22937.0f},
    {2143.0f / 44100.0f, 0.0017f, 0.891f, 29491.0f},
    {1933.0f / 44100.0f, 0.0006f, 3.221f, 14417.0f},
};

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double seedScale = 1.0 / 32768.0;
constexpr float fractionScale = 1.0f / (float) RuvozEdodEngine::fractionOne;
} // namespace

int RuvozEdodEngine::lineLengthSamples (float rate, float depth, int line) noexcept
{
    const auto& c = lineTable[line];
    const auto longest = (float) ((double) c.delay + (double) (c.variation * depth) * 1.125);
    return (int) ((double) (longest * rate) + 16.5);
}

int RuvozEdodEngine::lineLengthBytes (float rate, float depth, int line) noexcept
{
    return 4 * lineLengthSamples (rate, depth, line);
}

std::unique_ptr<RuvozEdodEngine> RuvozEdodEngine::create (const DspHostInfo& host)
{
    auto engine = std::make_unique<RuvozEdodEngine>();
    engine->init (host);
    return engine;
}

bool RuvozEdodEngine::init (const DspHostInfo& host)
{
    ready = 0;
    sampleRate = (float) host.sampleRate;
    modDepth = 1.0f;

    // No rate to count the random segments in.
    if (host.sampleRate < 1)
    {
        // Without a block, restart cannot mark the engine ready again.
        block.reset();
        blockBytes = 0;
        return false;
    }

    size_t total = 0;

    // initLine computes the same lengths again, so rate and depth must match there for the slices
    // to fit the block.
    for (int k = 0; k < numLines; ++k)
        total += (size_t) std::max (0, lineLengthSamples (sampleRate, modDepth, k));

    block.reset (new (std::nothrow) float[std::max<size_t> (total, 1)]);

    if (block == nullptr)
    {
        blockBytes = 0;
        return false;
    }

    blockBytes = total * sizeof (float);
    startLines();
    return true;
}

void RuvozEdodEngine::restart() noexcept
{
    if (block != nullptr)
        startLines();
}

void RuvozEdodEngine::startLines() noexcept
{
    feedback = 0.97f;
    cutoff = 10000.0f;
    // Must precede initLine: the block was sized for depth 1, and a greater depth would lengthen
    // the lines past its end.
    modDepth = 1.0f;
    dampCoef = 1.0f;
    // Differs from the cutoff, so the first compute derives dampCoef.
    lastCutoff = 0.0f;

    auto* next = block.get();

    for (int k = 0; k < numLines; ++k)
    {
        lines[k].samples = next;
        initLine (k);
        next += lines[k].length;
    }

    ready = 1;
}

void RuvozEdodEngine::initLine (int k) noexcept
{
    auto& line = lines[k];
    const auto& c = lineTable[k];

    line.writePos = 0;
    line.length = std::max (1, lineLengthSamples (sampleRate, modDepth, k));
    line.seed = (int) (c.seed + 0.5f);

    const auto r = (float) line.length - ((float) line.seed * c.variation * (float) seedScale * modDepth + c.delay) * sampleRate;
    line.readPos = (int) r;
    line.readFrac = (int) ((r - (float) line.readPos) * (float) fractionOne + 0.5f);

    // Needs the length and both positions set above, since it measures the current delay from
    // them.
    nextRandomSegment (k);

    line.filterState = 0.0f;
    std::fill (line.samples, line.samples + line.length, 0.0f);
}

void RuvozEdodEngine::nextRandomSegment (int k) noexcept
{
    auto& line = lines[k];
    const auto& c = lineTable[k];

    // A 16-bit linear congruential sequence, kept signed.
    if (line.seed < 0)
        line.seed += 65536;

    // Made non-negative first, the product stays below 2^31. From 1966 the remainder is 47903,
    // which becomes -17633.
    line.seed = (line.seed * 15625 + 1) % 65536;

    if (line.seed >= 32768)
        line.seed -= 65536;

    // At least 1, because the speed below divides by it.
    line.segmentCountdown = std::max (1, (int) (sampleRate / c.rate + 0.5f));

    auto current = (float) line.writePos - ((float) line.readPos + (float) line.readFrac * fractionScale);

    while (current < 0.0f)
        current += (float) line.length;

    current /= sampleRate;

    const auto target = (float) ((double) ((float) line.seed * c.variation) * seedScale) * modDepth + c.delay;
    // Reading faster than one sample per sample shortens the delay. Going from 2475.65 to 2449.27
    // samples over 14226 steps needs a speed of about 1.00185.
    const auto speed = (double) ((current - target) / (float) line.segmentCountdown * sampleRate) + 1.0;
    line.readFracStep = (int) (speed * (double) fractionOne + 0.5);
}

bool RuvozEdodEngine::compute (const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept
{
    if (ready <= 0)
        return false;

    // Written so that a NaN cutoff also takes this path.
    if (! (cutoff == lastCutoff))
    {
        lastCutoff = cutoff;
        // Solves for the one-pole coefficient from the cutoff: 10000 Hz at 44100 Hz gives a =
        // 1.854 and a coefficient near 0.293.
        const auto a = (float) (2.0 - std::cos ((double) cutoff * twoPi / (double) sampleRate));
        dampCoef = (float) ((double) a - std::sqrt ((double) (a * a) - 1.0));
    }

    auto junction = 0.0f;

    // Summed before the loop overwrites any filterState, so every line gets feedback from the same
    // previous sample.
    for (auto& line : lines)
        junction += line.filterState;

    junction *= 0.25f;

    const float inputs[2] = {junction + *inLeft, junction + *inRight};
    float sums[2] = {0.0f, 0.0f};

    for (int k = 0; k < numLines; ++k)
    {
        auto& line = lines[k];
        const auto side = k & 1;
        auto* samples = line.samples;
        const auto length = line.length;

        samples[line.writePos] = inputs[side] - line.filterState;

        if (++line.writePos >= length)
            line.writePos -= length;

        // Carries whole samples out of the fraction, which last sample's step may have pushed past
        // 1.0.
        if (line.readFrac >= fractionOne)
        {
            line.readPos += line.readFrac >> fractionBits;
            line.readFrac &= fractionOne - 1;
        }

        if (line.readPos >= length)
            line.readPos -= length;

        // Cubic (four-point Lagrange) interpolation between s0 and s1.
        const auto x = (float) line.readFrac * fractionScale;
        // The weights are factored so that x = 0 returns s0 exactly; x = 0.5 weighs the four
        // points -0.0625, 0.5625, 0.5625, -0.0625.
        const auto c2 = (float) ((double) (x * x - 1.0f) * (1.0 / 6.0));
        const auto h = (x + 1.0f) * 0.5f;
        const auto c0 = 3.0f * c2;
        const auto cm1 = (h - 1.0f) - c2;
        const auto c1 = h - c0;
        const auto c0x = c0 - x;

        float sm, s0, s1, s2;
        const auto pos = line.readPos;

        if (pos > 0 && pos < length - 2)
        {
            sm = samples[pos - 1];
            s0 = samples[pos];
            s1 = samples[pos + 1];
            s2 = samples[pos + 2];
        }
        else
        {
            // Near either end the four points straddle the wrap: position 0 starts at the last
            // sample.
            auto i = pos - 1;

            if (i < 0)
                i += length;

            auto at = [&]() noexcept
            {
                const auto value = samples[i];

                if (++i >= length)
                    i = 0;

                return value;
            };

            sm = at();
            s0 = at();
            s1 = at();
            s2 = at();
        }

        line.readFrac += line.readFracStep;

        auto y = ((s0 * c0x + sm * cm1 + s1 * c1 + s2 * c2) * x + s0) * feedback;
        // A coefficient of 0 would pass the input unchanged, 1 would hold the old state.
        y = (line.filterState - y) * dampCoef + y;
        line.filterState = y;
        sums[side] += y;

        if (--line.segmentCountdown <= 0)
            nextRandomSegment (k);
    }

    *outLeft = sums[0] * 0.35f;
    *outRight = sums[1] * 0.35f;
    return true;
}
