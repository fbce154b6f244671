/*
 * Turns a stereo input into a reverberated stereo output, one frame at a time. Set-up picks every
 * delay length from the rate, lays all buffers end to end in one block and hands each line its
 * pointers and masks. A render call first turns changed controls into targets, then for each frame
 * steps the glides, stores the input, runs every line from the previous frames' mixed outputs,
 * mixes the lines again and sends two of the mixes through the equalisers to the output. One frame
 * counter indexes every circular buffer and times the glide steps, so set-up must come before
 * rendering and the counter moves once per frame, last.
 */
#include "builtins/effects/ruruviv/RurUvivEngine.h"
#include "core/FloatLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
struct LineTuning
{
    // The loop time includes the allpass time: the plain delay gets only the difference between
    // the two.
    float loopSeconds, allpassSeconds;
    // Both sizes must be powers of two, since size - 1 serves as the index mask.
    unsigned int delaySize, allpassSize;
    float allpassCoefficient;
    int inputChannel;
    float inputSign;
    int feeder;
};

// Lines A to H: the two delays, the smallest buffer sizes (enough for every
// rate up to 96 kHz), the allpass coefficient, the pre-delayed input and its
// sign, the Hadamard output fed back into the line.
constexpr LineTuning tunings[RurUvivEngine::numLines] = {
    {0.219991f, 0.019123f, 32768, 2048, -0.6f, 1, -1.0f, 7},
    {0.256891f, 0.027333f, 32768, 4096, -0.6f, 1, -1.0f, 3},
    {0.192303f, 0.029291f, 16384, 4096, -0.6f, 1, 1.0f, 5},
    {0.210389f, 0.024421f, 32768, 4096, -0.6f, 1, 1.0f, 1},
    {0.125f, 0.013458f, 16384, 2048, 0.6f, 0, -1.0f, 6},
    {0.127837f, 0.031604f, 16384, 4096, 0.6f, 0, -1.0f, 2},
    {0.174713f, 0.022904f, 16384, 4096, 0.6f, 0, 1.0f, 4},
    {0.153129f, 0.020346f, 16384, 2048, 0.6f, 0, 1.0f, 0},
};

// The signs of the Hadamard matrix: rows o0..o7, columns A..H.
constexpr float hadamard[RurUvivEngine::numLines][RurUvivEngine::numLines] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {-1, -1, -1, -1, 1, 1, 1, 1},
    {-1, -1, 1, 1, -1, -1, 1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1},
    {-1, 1, -1, 1, -1, 1, -1, 1},
    {1, -1, 1, -1, -1, 1, -1, 1},
    {1, -1, -1, 1, 1, -1, -1, 1},
    {-1, 1, 1, -1, 1, -1, -1, 1},
};

// Gives 1 for 0 and 1, 8 for 5 and 8 for 8. The doubling needs n to be at most 2^31; the largest
// request here, a line's delay at 192 kHz, is 44076.
unsigned int powerOfTwoAtLeast (unsigned int n) noexcept
{
    unsigned int size = 1;

    while (size < n)
        size <<= 1;

    return size;
}

// An amplitude gain, not a power gain: -20 dB gives 0.1 and 0 dB gives 1.
float decibelsToGain (float dB) noexcept
{
    return std::pow (10.0f, dB * 0.05f);
}

// Four floats at once, each lane as the same steps on a single float give.
namespace Lanes
{
constexpr int size = 4;
using Vector = FloatLanes::Float4;
// What a comparison of two vectors yields: each lane is all ones where it holds and all zeros
// where it does not.
typedef int Mask __attribute__ ((vector_size (16)));
using FloatLanes::load4;
using FloatLanes::store4;

// Picks bit by bit, so each lane of the mask has to be all ones or all zeros. The casts
// reinterpret the bits and convert no numbers.
Vector select (Mask where, Vector a, Vector b) noexcept
{
    return (Vector) (((Mask) a & where) | ((Mask) b & ~where));
}

// Clears the sign bit of each lane.
Vector absolute (Vector v) noexcept
{
    return (Vector) ((Mask) v & 0x7fffffff);
}
} // namespace Lanes
} // namespace

// 6.90776 is ln 1000, so the pole raised to the number of frames in the release comes to a
// thousandth. At 48 kHz and 2 s that is exp (-6.90776 / 96000), about 0.99993. The floor of 1 ms
// keeps a release of zero or less from dividing by zero or giving a pole above 1.
float RurUvivEngine::dampingPoleLimit (float rate, float rt60Mid) noexcept
{
    return std::exp (-6.90776f / (rate * std::max (1.0e-3f, rt60Mid)));
}

// An index out of range gets the nearest end's line instead of reading past the table.
RurUvivEngine::LineTiming RurUvivEngine::lineTiming (int line) noexcept
{
    const auto& tuning = tunings[std::clamp (line, 0, numLines - 1)];
    return {tuning.loopSeconds, tuning.allpassSeconds, tuning.allpassCoefficient};
}

void RurUvivEngine::init (int rate)
{
    sampleRate = rate;
    fs = (float) (rate < 1 ? 1 : (rate > 192000 ? 192000 : rate));
    w = 6.28319f / fs;
    halfW = 3.14159f / fs;
    msToFrames = fs * 0.001f;
    // 0.999 a frame at 48 kHz, the same glide in time at every rate.
    glidePole = std::pow (0.999, 48000.0 / (double) fs);
    // The share of the remaining way covered by one step. At 48 kHz the 20 ms hold 960 frames, or
    // 60 steps, and 1 - 0.001^(1/60) is about 0.109.
    lineGlideStep = (float) (1.0 - std::pow (1.0e-3, (double) lineGlideFrames / (lineGlideSeconds * (double) fs)));

    inDelay = 60.0f;
    lfX = 200.0f;
    rt60Low = 3.0f;
    rt60Mid = 2.0f;
    hfDamping = 6000.0f;
    eq1Freq = 315.0f;
    eq1Level = 0.0f;
    eq2Freq = 1500.0f;
    eq2Level = 0.0f;
    mix = 1.0f;
    level = -20.0f;

    // Sizes first, then one block for every buffer (zeroed).
    unsigned int delaySizes[numLines], allpassSizes[numLines];
    size_t total = 0;

    for (int i = 0; i < numLines; ++i)
    {
        auto& line = lines[i];
        const auto& tuning = tunings[i];
        line = {};
        // Rounded to the nearest frame: at 48 kHz line A has T = 10560 and N = 918, which leaves
        // 9642 frames for its plain delay.
        line.T = (int) std::floor (fs * tuning.loopSeconds + 0.5f);
        line.N = (int) std::floor (fs * tuning.allpassSeconds + 0.5f);
        // Divided by a release time and put through exp, this gives the gain for one round. Line
        // A's 0.22 s round at a 2 s release gives exp (-0.76), about 0.47.
        line.decayExp = -((float) line.T * 6.90776f) / fs;
        line.allpassCoefficient = tuning.allpassCoefficient;
        line.inputChannel = tuning.inputChannel;
        line.inputSign = tuning.inputSign;
        line.feeder = tuning.feeder;

        // A frame is written before the delayed one is read, so a delay of d frames needs d + 1
        // cells. At 192 kHz line B needs 44075 + 1 and gets 65536 in place of the table's 32768.
        delaySizes[i] = std::max (tuning.delaySize, powerOfTwoAtLeast ((unsigned int) (line.T - line.N) + 1));
        allpassSizes[i] = std::max (tuning.allpassSize, powerOfTwoAtLeast ((unsigned int) line.N + 1));
        total += delaySizes[i] + allpassSizes[i];
    }

    // At 48 kHz this is 9600 frames, so each channel gets 16384 cells.
    const auto longestPreDelay = (unsigned int) (msToFrames * maxPreDelayMs);
    const auto preDelaySize = std::max (8192u, powerOfTwoAtLeast (longestPreDelay + 1));
    total += 2 * (size_t) preDelaySize;

    // The pointers handed out below point into this block, so they are taken only once it has its
    // final size; resizing it later would leave them dangling.
    storage.assign (total, 0.0f);
    auto* next = storage.data();

    for (int i = 0; i < numLines; ++i)
    {
        auto& line = lines[i];
        line.delay = next;
        line.delayMask = delaySizes[i] - 1;
        next += delaySizes[i];
        line.allpass = next;
        line.allpassMask = allpassSizes[i] - 1;
        next += allpassSizes[i];
        line.feedbackDelay = (unsigned int) (line.T - line.N) & line.delayMask;
        // One less than N because the value read in one frame is used in the next, which makes N
        // frames in all. Where a very low rate rounds N to 0, the mask turns -1 into the oldest
        // cell, still inside the buffer.
        line.allpassRead = (unsigned int) (line.N - 1) & line.allpassMask;
    }

    preDelayMask = preDelaySize - 1;
    preDelay[0] = next;
    preDelay[1] = next + preDelaySize;

    clearState();
}

// The equaliser pairs keep their settings and figures; only their delayed values go. Invalidating
// the cache makes the next render start the line gains on their targets instead of gliding there.
// Output gain and mix restart at 0, so the sound, dry part included, rises from silence.
void RurUvivEngine::clearState() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);

    for (auto& line : lines)
        line.s = line.lp = line.y = 0.0f;

    for (int i = 0; i < numLines; ++i)
        o1[i] = o2[i] = 0.0f;

    for (int pair = 0; pair < 2; ++pair)
        equaliserLanes.clearPair (pair);

    equaliserFade = 0;
    // At least one frame, since the fade divides by it.
    equaliserFadeLength = std::max (1, (int) (fs * 0.03f));

    G = M = 0.0;
    I = 0;
    cacheValid = false;
    linesGliding = false;
}

int RurUvivEngine::preDelayFrames() const noexcept
{
    const auto frames = msToFrames * inDelay;

    // NaN and negative settings read the newest input; longer ones than the
    // lines hold read the oldest.
    if (! (frames >= 1.0f))
        return 0;

    // The comparison is made in floating point, so a huge setting never reaches the integer
    // conversion. 60 ms at 48 kHz gives 2880 frames.
    return frames < (float) preDelayMask ? (int) frames : (int) preDelayMask;
}

// Recomputes only when a control it depends on differs from the last call's. Pre-delay, mix and
// the equalisers are not among these; compute reads them itself.
void RurUvivEngine::updateControlRateValues() noexcept
{
    const float controls[9] = {lfX, rt60Low, rt60Mid, hfDamping, 0.0f, 0.0f, 0.0f, 0.0f, level};

    const auto first = ! cacheValid;

    if (cacheValid)
    {
        bool same = true;

        for (int i = 0; i < 9; ++i)
            same = same && controls[i] == cached[i];

        if (same)
            return;
    }

    for (int i = 0; i < 9; ++i)
        cached[i] = controls[i];

    cacheValid = true;
    targetGain = decibelsToGain (level);

    // A one-pole low-pass by the bilinear transform. Its input is the sum of two successive
    // frames, so b0 carries half the weight and the gain at 0 Hz is 1. For 200 Hz at 48 kHz, b0 is
    // about 0.0129 and a1 about 0.974.
    const auto tc = std::tan (halfW * lfX);
    crossoverB0 = 1.0f / (1.0f / tc + 1.0f);
    crossoverA1 = -(1.0f - 1.0f / tc) / (1.0f / tc + 1.0f);

    const auto h = std::cos (w * hfDamping);
    const auto slowestPole = dampingPoleLimit (fs, rt60Mid);

    auto& g = gains;

    for (int i = 0; i < numLines; ++i)
    {
        const auto gMid = std::exp (lines[i].decayExp / rt60Mid);
        const auto gLow = std::exp (lines[i].decayExp / rt60Low);
        // Solves for the pole whose low-pass has gain gMid at the damping point. With the mid gain
        // on top, a round there costs gMid squared, which is half the decay time. Line A at 48
        // kHz, 2 s and 6 kHz: gMid is 0.468, h 0.707, m 1.082 and the pole 0.669.
        const auto m = (1.0f - gMid * gMid * h) / (1.0f - gMid * gMid);
        // m is at least 1 on paper, but rounding can take the difference just below 0, where the
        // square root would give NaN.
        const auto root = m * m - 1.0f;
        g.pTarget[i] = std::min (slowestPole, m - std::sqrt (root > 0.0f ? root : 0.0f));
        g.gMidTarget[i] = gMid;
        g.gLowTarget[i] = gLow;

        // A new engine (or one cleared) starts on its settings.
        if (first)
        {
            g.p[i] = g.pTarget[i];
            g.gMid[i] = gMid;
            g.gLow[i] = gLow;
            g.gLowOverMid[i] = gLow / gMid - 1.0f;
        }
    }

    // Later changes move only the targets; the gains set off from wherever they are, even in
    // mid-glide.
    linesGliding = ! first;
}

void RurUvivEngine::glideLines() noexcept
{
    // Within a millionth of the way it arrives. Four lines at a time, with
    // no branch: a step costs the same whichever lines have arrived.
    const auto step = lineGlideStep;
    Lanes::Mask moving{};

    const auto glide = [step, &moving] (float* values, const float* targets)
    {
        // Steps by whole vectors, which needs numLines to be a multiple of four.
        for (int i = 0; i < numLines; i += Lanes::size)
        {
            const auto value = Lanes::load4 (values + i), target = Lanes::load4 (targets + i);
            const auto away = target - value;
            const auto targetSize = Lanes::absolute (target);
            const Lanes::Vector one = {1.0f, 1.0f, 1.0f, 1.0f};
            // The tolerance is a millionth of the target's size, or of 1 for smaller targets.
            // Landing exactly on the target is what lets the glide end: steps that shrink with the
            // distance might never reach it.
            const Lanes::Mask arrives = Lanes::absolute (away) <= 1.0e-6f * Lanes::select (one < targetSize, targetSize, one);
            Lanes::store4 (values + i, Lanes::select (arrives, target, value + away * step));
            moving |= ~arrives;
        }
    };

    auto& g = gains;
    glide (g.p, g.pTarget);
    glide (g.gMid, g.gMidTarget);
    glide (g.gLow, g.gLowTarget);

    // Derived after both gains have moved, so the ratio belongs to this step's pair of gains.
    for (int i = 0; i < numLines; ++i)
        g.gLowOverMid[i] = g.gLow[i] / g.gMid[i] - 1.0f;

    linesGliding = (moving[0] | moving[1] | moving[2] | moving[3]) != 0;
}

void RurUvivEngine::EqualiserLanes::setPair (int index, const EqualiserPair& pair, float w) noexcept
{
    for (int e = 0; e < 2; ++e)
    {
        const auto sectionK = decibelsToGain (pair.level[e]);
        // Dividing by the root of the gain ties the bandwidth to the level as well as to the
        // frequency.
        const auto x = (w * pair.freq[e]) / std::sqrt (sectionK > 0.0f ? sectionK : 0.0f);
        const auto sectionK2 = (1.0f - x) / (1.0f + x);
        const auto sectionK1 = -std::cos (w * pair.freq[e]) * (1.0f + sectionK2);
        // Works out to minus the cosine of the centre frequency's angle, which alone places the
        // peak. The floor keeps the division finite as 1 + k2 nears 0.
        const auto sectionR1 = std::clamp (sectionK1 / std::max (1.0e-9f, 1.0f + sectionK2), -1.0f, 1.0f);

        for (int lane = 2 * index; lane < 2 * index + 2; ++lane)
        {
            k[e][lane] = sectionK;
            k2[e][lane] = sectionK2;
            r1[e][lane] = sectionR1;
            // Each cosine completes its coefficient to a sum of squares of 1, which is what makes
            // the lattice steps rotations. The floor at 0 guards the root against rounding.
            c2[e][lane] = std::sqrt (std::max (0.0f, 1.0f - sectionK2 * sectionK2));
            c1[e][lane] = std::sqrt (std::max (0.0f, 1.0f - sectionR1 * sectionR1));
        }
    }
}

void RurUvivEngine::EqualiserLanes::clearPair (int index) noexcept
{
    for (int e = 0; e < 2; ++e)
        for (int lane = 2 * index; lane < 2 * index + 2; ++lane)
            s0[e][lane] = s1[e][lane] = 0.0f;
}

FloatLanes::Float4 RurUvivEngine::EqualiserLanes::process (FloatLanes::Float4 z) noexcept
{
    // The sections run in series: the second takes the first one's output through z.
    for (int e = 0; e < 2; ++e)
    {
        // The section's allpass (k2 + k1 / z + 1 / z^2) / (1 + k1 / z + k2 /
        // z^2) as a normalised lattice: two rotations, so a small move of the
        // section's frequency or level adds no energy to its state.
        const auto f1 = c2[e] * z - k2[e] * s1[e];
        const auto a = k2[e] * z + c2[e] * s1[e];
        const auto f0 = c1[e] * f1 - r1[e] * s0[e];
        s1[e] = r1[e] * f1 + c1[e] * s0[e];
        // Stored last, because the line before still needs the old s0.
        s0[e] = f0;
        // At 0 Hz the allpass returns its input, so the gain is 1; at the centre it inverts it,
        // the first term cancels and the size becomes k. With k at 1 the result is the allpass
        // output itself: flat in level, though not in phase.
        z = 0.5f * (z + a) + 0.5f * k[e] * (a - z);
    }

    return z;
}

// Settings are compared with those last applied, not with where a movement began, so a slow sweep
// arriving in small steps never starts a fade.
bool RurUvivEngine::followEqualisers() noexcept
{
    const float freqs[2] = {eq1Freq, eq2Freq}, levels[2] = {eq1Level, eq2Level};
    auto* pair = &equalisers[activeEqualisers];
    const auto atControls = [&]
    { return pair->set && freqs[0] == pair->freq[0] && freqs[1] == pair->freq[1] && levels[0] == pair->level[0] && levels[1] == pair->level[1]; };

    if (atControls())
        return true;

    auto jumps = false;

    // 315 to 400 Hz is 0.34 octave and counts as a jump; 315 to 390 Hz is 0.31 and does not. The
    // floor of 1 Hz keeps the logarithm finite.
    for (int e = 0; e < 2; ++e)
        jumps = jumps || ! (std::abs (std::log2 (std::max (1.0f, freqs[e]) / std::max (1.0f, pair->freq[e]))) <= 1.0f / 3.0f && std::abs (levels[e] - pair->level[e]) <= 6.0f);

    // A pair that has never been set takes its first settings directly, with no fade.
    if (pair->set && jumps)
    {
        // A jump during a fade waits for its end.
        if (equaliserFade > 0)
            return false;

        // The outgoing pair keeps its figures and state and plays on through the fade. The
        // incoming one starts from silence, so nothing left from its last use is heard.
        activeEqualisers = 1 - activeEqualisers;
        pair = &equalisers[activeEqualisers];
        equaliserLanes.clearPair (activeEqualisers);
        equaliserFade = equaliserFadeLength;
    }

    pair->set = true;

    for (int e = 0; e < 2; ++e)
    {
        pair->freq[e] = freqs[e];
        pair->level[e] = levels[e];
    }

    // Writes the active pair only, so small moves during a fade leave the outgoing pair at its old
    // settings.
    equaliserLanes.setPair (activeEqualisers, *pair, w);
    return atControls();
}

void RurUvivEngine::compute (int count, const float* const* inputs, float* const* outputs) noexcept
{
    // The controls hold still through the call: what follows from them is
    // worked out once, not per frame.
    updateControlRateValues();
    const auto delayFrames = (unsigned int) preDelayFrames();
    const auto b0 = crossoverB0, a1 = crossoverA1;
    const auto pole = glidePole;
    const auto gainStep = (1.0 - glidePole) * (double) targetGain, mixStep = (1.0 - glidePole) * (double) mix;
    const auto* inLeft = inputs[0];
    const auto* inRight = inputs[1];
    auto* outLeft = outputs[0];
    auto* outRight = outputs[1];
    auto equalisersFollow = false;

    for (int n = 0; n < count; ++n)
    {
        // A jump of the equalisers during a fade waits for the fade's end,
        // which may come within the call; until then nothing it looks at
        // changes.
        if (! equalisersFollow && (n == 0 || equaliserFade == 0))
            equalisersFollow = followEqualisers();

        // The mask test works because lineGlideFrames is a power of two.
        if (linesGliding && (I & (lineGlideFrames - 1)) == 0)
            glideLines();

        G = pole * G + gainStep;
        M = pole * M + mixStep;
        const auto gain = (float) G, wetShare = (float) M;

        // Copied before any output is written, as the outputs may be the same memory.
        const float in[2] = {inLeft[n], inRight[n]};

        const auto write = I & preDelayMask;
        preDelay[0][write] = in[0];
        preDelay[1][write] = in[1];

        // The subtraction may wrap below zero; with power-of-two buffers the mask still finds the
        // right cell, also when the counter itself wraps. A delay of 0 reads the frame just
        // written, so the write has to come first.
        const auto read = (I - delayFrames) & preDelayMask;
        const float pre[2] = {0.3f * preDelay[0][read], 0.3f * preDelay[1][read]};

        // Each line reads and writes its two buffers in four streams, 36
        // with the pre-delay, more than a core's prefetcher follows: the
        // cache lines a stream reaches two lines from now are fetched ahead,
        // once per cache line.
        if ((I & 15u) == 0)
        {
            // 32 floats are 128 bytes, two cache lines of 64; the test above passes once every 16
            // floats, one such line.
            constexpr unsigned int ahead = 32;

            for (const auto& line : lines)
            {
                __builtin_prefetch (line.delay + ((I + ahead) & line.delayMask), 1);
                __builtin_prefetch (line.delay + ((I + ahead - line.feedbackDelay) & line.delayMask), 0);
                __builtin_prefetch (line.allpass + ((I + ahead) & line.allpassMask), 1);
                __builtin_prefetch (line.allpass + ((I + ahead - line.allpassRead) & line.allpassMask), 0);
            }

            for (auto* channel : preDelay)
            {
                __builtin_prefetch (channel + ((I + ahead) & preDelayMask), 1);
                __builtin_prefetch (channel + ((I + ahead - delayFrames) & preDelayMask), 0);
            }
        }

        float u[numLines];

        for (int i = 0; i < numLines; ++i)
        {
            auto& line = lines[i];
            // Taken from earlier frames only, so the lines do not depend on the order in which
            // they are worked.
            const auto x1 = o1[line.feeder], x2 = o2[line.feeder];
            const auto p = gains.p[i];

            line.lp = (x1 + x2) * b0 + a1 * line.lp;
            // Far below the crossover lp equals x1, so the bracket becomes gLow / gMid and the
            // gain gLow; far above it lp fades out and gMid remains.
            line.y = (1.0f - p) * gains.gMid[i] * (gains.gLowOverMid[i] * line.lp + x1) + p * line.y;
            // The tiny offset keeps a dying tail from sinking into denormal numbers, which are
            // slow to compute on many processors.
            line.delay[I & line.delayMask] = line.y * 0.353553f + 1.0e-20f;

            const auto x = line.delay[(I - line.feedbackDelay) & line.delayMask] + line.inputSign * pre[line.inputChannel];
            const auto c = line.allpassCoefficient;
            const auto v = x - c * line.s;
            line.allpass[I & line.allpassMask] = v;
            u[i] = line.s + c * v;
            // Read after v is written, since with N = 1 it is that very value, and after u has
            // used the old one.
            line.s = line.allpass[(I - line.allpassRead) & line.allpassMask];
        }

        float o[numLines];

        for (int k = 0; k < numLines; ++k)
        {
            auto sum = 0.0f;

            for (int i = 0; i < numLines; ++i)
                sum += hadamard[k][i] * u[i];

            o[k] = sum;
        }

        // The sum and difference split the lines between the ears: left becomes 0.74 * (G + H - A
        // - B) and right 0.74 * (E + F - C - D), with no line in both.
        const float wet[2] = {0.37f * (o[1] + o[2]), 0.37f * (o[1] - o[2])};

        // Through the active equalisers, blended during a fade with the
        // outgoing ones at the settings before the jump.
        const auto share = 1.0f - (float) std::max (0, equaliserFade - 1) / (float) equaliserFadeLength;
        // With pair 1 active, heard is 2 and faded is 0. Over a 1440-frame fade the share rises
        // from 1/1440 on its first frame to exactly 1 on its last, so the end makes no step.
        const auto heard = 2 * activeEqualisers, faded = 2 - heard;
        const auto z = equaliserLanes.process (FloatLanes::Float4{wet[0], wet[1], wet[0], wet[1]});
        float out[2];

        for (int channel = 0; channel < 2; ++channel)
        {
            auto y = z[heard + channel];

            if (equaliserFade > 0)
            {
                const auto old = z[faded + channel];
                y = old + (y - old) * share;
            }

            // The output level scales the dry signal as well as the wet.
            out[channel] = (y * wetShare + in[channel] * (1.0f - wetShare)) * gain;
        }

        outLeft[n] = out[0];
        outRight[n] = out[1];

        if (equaliserFade > 0)
            --equaliserFade;

        // Moved on only now, after every line has read both histories.
        for (int k = 0; k < numLines; ++k)
        {
            o2[k] = o1[k];
            o1[k] = o[k];
        }

        ++I;
    }
}

// Hands out the addresses of this engine's own fields, in the same order as the table fields
// listed in create.
void RurUvivEngine::buildUserInterface (ControlRegistrar& registrar)
{
    registrar.addSlider ("in_delay", &inDelay);
    registrar.addSlider ("lf_x", &lfX);
    registrar.addSlider ("rt60_low", &rt60Low);
    registrar.addSlider ("rt60_mid", &rt60Mid);
    registrar.addSlider ("hf_damping", &hfDamping);
    registrar.addSlider ("eq1_freq", &eq1Freq);
    registrar.addSlider ("eq1_level", &eq1Level);
    registrar.addSlider ("eq2_freq", &eq2Freq);
    registrar.addSlider ("eq2_level", &eq2Level);
    registrar.addSlider ("mix", &mix);
    registrar.addSlider ("level", &level);
}

// The table's engine pointer does not own: it is valid only as long as the returned engine lives.
// Registering before init is fine, because init writes its starting values into the same fields
// and their addresses stay.
std::unique_ptr<RurUvivEngine> RurUvivEngine::create (const DspHostInfo& host, RurUvivControls& table)
{
    auto engine = std::make_unique<RurUvivEngine>();

    registerEngineControls (*engine, table, {&table.inDelay, &table.lfX, &table.rt60Low, &table.rt60Mid, &table.hfDamping, &table.eq1Freq, &table.eq1Level, &table.eq2Freq, &table.eq2Level, &table.mix, &table.level});
    engine->init (host.sampleRate);
    table.engine = engine.get();
    return engine;
}
