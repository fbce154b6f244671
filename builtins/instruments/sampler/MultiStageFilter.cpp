#include "builtins/instruments/sampler/MultiStageFilter.h"

#include "core/FunctionTables.h"

#include <cmath>
#include <juce_core/juce_core.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MultiStageFilter::MultiStageFilter()
{
    initSharedWaveTables();
}

void MultiStageFilter::init (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    inverseRate = 1.0 / newSampleRate;

    for (auto& stage : stages)
    {
        stage.sampleRate = newSampleRate;
        stage.x1 = stage.x2 = stage.y1 = stage.y2 = 0.0;
    }

    stageCount = 0;
}

void MultiStageFilter::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    inverseRate = 1.0 / newSampleRate;

    for (auto& stage : stages)
        stage.sampleRate = newSampleRate;
}

void MultiStageFilter::setType (int type) noexcept
{
    filterType = juce::jlimit ((int) off, (int) notch, type);
}

void MultiStageFilter::setStages (int numStages) noexcept
{
    stageCount = juce::jlimit (1, maxStages, numStages);
}

void MultiStageFilter::setCutoff (float cutoffHz, float q) noexcept
{
    if (filterType == off || stageCount <= 0)
        return;

    // This runs per voice and control tick: the divisions by the rate and
    // by the quality (which seldom changes) are multiplications.
    auto w = (double) cutoffHz * inverseRate;

    if (! (w >= 0.00025)) // NaN as well
        w = 0.00025;

    w = juce::jmin (w, 0.495);

    if (q != alphaQ)
    {
        alphaQ = q;
        alphaPerSine = 1.0 / (2.0 * (q > 0.0f ? q : 0.707106f));
    }

    const auto s = (double) sharedSineTable.interpolateCyclic ((float) w);
    const auto c = (double) sharedSineTable.interpolateCyclic ((float) (w + 0.25));
    const auto alpha = s * alphaPerSine;
    double b0, b1, b2;

    switch (filterType)
    {
        case lowPass:
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = b0;
            break;
        case highPass:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = b0;
            break;
        case bandPassSkirt:
            b0 = s / 2.0;
            b1 = 0.0;
            b2 = -s / 2.0;
            break;
        case bandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            break;
        case notch:
        default:
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            break;
    }

    // One division instead of five (this runs per voice and control tick);
    // the coefficients are rounded to single precision anyway.
    const auto a0 = 1.0 / (1.0 + alpha);
    auto& first = stages[0];
    first.b0 = (float) (b0 * a0);
    first.b1 = (float) (b1 * a0);
    first.b2 = (float) (b2 * a0);
    first.a1 = (float) (-2.0 * c * a0);
    first.a2 = (float) ((1.0 - alpha) * a0);

    for (int i = 1; i < stageCount; ++i)
    {
        auto& stage = stages[(size_t) i];
        stage.b0 = first.b0;
        stage.b1 = first.b1;
        stage.b2 = first.b2;
        stage.a1 = first.a1;
        stage.a2 = first.a2;
    }
}

namespace
{
// The two channels of a voice side by side in one register (GCC's and
// Clang's vector extensions; the arithmetic is the same IEEE double and
// single precision as one channel at a time).
using DoublePair = double __attribute__ ((vector_size (16)));
using FloatPair = float __attribute__ ((vector_size (8)));

// numStages sections of both channels, sample by sample with the stages
// unrolled and their states in locals: each section's recursion is a chain of
// dependent operations, and this way a voice's chains run side by side. The
// term of y1 comes last, so the chain from one output to the next is one
// multiplication and one subtraction long.
template <int numStages>
void runPair (std::array<BiquadStage, MultiStageFilter::maxStages>& left, std::array<BiquadStage, MultiStageFilter::maxStages>& right, float* l, float* r, int n) noexcept
{
    // Both channels' coefficients are the same (the right one copies the
    // left one's).
    double b0[numStages], b1[numStages], b2[numStages], a1[numStages], a2[numStages];
    DoublePair x1[numStages], x2[numStages], y1[numStages], y2[numStages];

#pragma GCC unroll 4
    for (int s = 0; s < numStages; ++s)
    {
        const auto& a = left[(size_t) s];
        const auto& b = right[(size_t) s];
        b0[s] = a.b0;
        b1[s] = a.b1;
        b2[s] = a.b2;
        a1[s] = a.a1;
        a2[s] = a.a2;
        x1[s] = DoublePair{a.x1, b.x1};
        x2[s] = DoublePair{a.x2, b.x2};
        y1[s] = DoublePair{a.y1, b.y1};
        y2[s] = DoublePair{a.y2, b.y2};
    }

    for (int i = 0; i < n; ++i)
    {
        auto x = DoublePair{l[i], r[i]};

#pragma GCC unroll 4
        for (int s = 0; s < numStages; ++s)
        {
            const auto sum = b0[s] * x + b1[s] * x1[s] + b2[s] * x2[s] - a2[s] * y2[s] - a1[s] * y1[s];
            const auto y = __builtin_convertvector(__builtin_convertvector(sum, FloatPair), DoublePair);
            x2[s] = x1[s];
            x1[s] = x;
            y2[s] = y1[s];
            y1[s] = y;
            x = y;
        }

        l[i] = (float) x[0];
        r[i] = (float) x[1];
    }

#pragma GCC unroll 4
    for (int s = 0; s < numStages; ++s)
    {
        auto& a = left[(size_t) s];
        auto& b = right[(size_t) s];
        a.x1 = x1[s][0];
        a.x2 = x2[s][0];
        a.y1 = y1[s][0];
        a.y2 = y2[s][0];
        b.x1 = x1[s][1];
        b.x2 = x2[s][1];
        b.y1 = y1[s][1];
        b.y2 = y2[s][1];
    }
}

#if defined(__SSE2__)
// runPair for two voices: the same operations per channel in the same order,
// with four chains in flight. A register holds one channel of both voices
// (left with left, right with right), so one register of coefficients serves
// both channels.
template <int numStages>
void runTwoPairs (std::array<BiquadStage, MultiStageFilter::maxStages>* const (&first)[2],
                  std::array<BiquadStage, MultiStageFilter::maxStages>* const (&second)[2],
                  float* const (&firstSamples)[2],
                  float* const (&secondSamples)[2],
                  int n) noexcept
{
    // Each voice's right channel has its left one's coefficients.
    const auto& firstLeft = *first[0];
    const auto& secondLeft = *second[0];
    __m128d b0[numStages], b1[numStages], b2[numStages], a1[numStages], a2[numStages];
    __m128d x1[2][numStages], x2[2][numStages], y1[2][numStages], y2[2][numStages];

#pragma GCC unroll 4
    for (int s = 0; s < numStages; ++s)
    {
        const auto& a = firstLeft[(size_t) s];
        const auto& b = secondLeft[(size_t) s];
        b0[s] = _mm_set_pd (b.b0, a.b0);
        b1[s] = _mm_set_pd (b.b1, a.b1);
        b2[s] = _mm_set_pd (b.b2, a.b2);
        a1[s] = _mm_set_pd (b.a1, a.a1);
        a2[s] = _mm_set_pd (b.a2, a.a2);

#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
        {
            const auto& p = (*first[c])[(size_t) s];
            const auto& q = (*second[c])[(size_t) s];
            x1[c][s] = _mm_set_pd (q.x1, p.x1);
            x2[c][s] = _mm_set_pd (q.x2, p.x2);
            y1[c][s] = _mm_set_pd (q.y1, p.y1);
            y2[c][s] = _mm_set_pd (q.y2, p.y2);
        }
    }

    // Two samples a turn (measured faster).
#pragma GCC unroll 2
    for (int i = 0; i < n; ++i)
    {
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
        {
            auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (firstSamples[c] + i), _mm_load_ss (secondSamples[c] + i)));
            __m128 rounded;

#pragma GCC unroll 4
            for (int s = 0; s < numStages; ++s)
            {
                auto sum = _mm_mul_pd (b0[s], x);
                sum = _mm_add_pd (sum, _mm_mul_pd (b1[s], x1[c][s]));
                sum = _mm_add_pd (sum, _mm_mul_pd (b2[s], x2[c][s]));
                sum = _mm_sub_pd (sum, _mm_mul_pd (a2[s], y2[c][s]));
                sum = _mm_sub_pd (sum, _mm_mul_pd (a1[s], y1[c][s]));
                rounded = _mm_cvtpd_ps (sum);
                const auto y = _mm_cvtps_pd (rounded);
                x2[c][s] = x1[c][s];
                x1[c][s] = x;
                y2[c][s] = y1[c][s];
                y1[c][s] = y;
                x = y;
            }

            _mm_store_ss (firstSamples[c] + i, rounded);
            _mm_store_ss (secondSamples[c] + i, _mm_shuffle_ps (rounded, rounded, 1));
        }
    }

#pragma GCC unroll 4
    for (int s = 0; s < numStages; ++s)
    {
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
        {
            auto& p = (*first[c])[(size_t) s];
            auto& q = (*second[c])[(size_t) s];
            _mm_storel_pd (&p.x1, x1[c][s]);
            _mm_storeh_pd (&q.x1, x1[c][s]);
            _mm_storel_pd (&p.x2, x2[c][s]);
            _mm_storeh_pd (&q.x2, x2[c][s]);
            _mm_storel_pd (&p.y1, y1[c][s]);
            _mm_storeh_pd (&q.y1, y1[c][s]);
            _mm_storel_pd (&p.y2, y2[c][s]);
            _mm_storeh_pd (&q.y2, y2[c][s]);
        }
    }
}
#endif
} // namespace

void MultiStageFilter::processTwoPairsBeforeGain (MultiStageFilter& left1, MultiStageFilter& right1, float* l1, float* r1, MultiStageFilter& left2, MultiStageFilter& right2, float* l2, float* r2, int n) noexcept
{
#if defined(__SSE2__)
    if (! canRunTogether (left1, left2))
#endif
    {
        processPairBeforeGain (left1, right1, l1, r1, n);
        processPairBeforeGain (left2, right2, l2, r2, n);
        return;
    }

#if defined(__SSE2__)
    static constexpr decltype (&runTwoPairs<1>) runners[] = {&runTwoPairs<1>, &runTwoPairs<2>, &runTwoPairs<3>, &runTwoPairs<4>};
    std::array<BiquadStage, maxStages>* const first[] = {&left1.stages, &right1.stages};
    std::array<BiquadStage, maxStages>* const second[] = {&left2.stages, &right2.stages};
    float* const firstSamples[] = {l1, r1};
    float* const secondSamples[] = {l2, r2};
    runners[juce::jlimit (1, maxStages, left1.stageCount) - 1](first, second, firstSamples, secondSamples, n);
#endif
}

void MultiStageFilter::processPairBeforeGain (MultiStageFilter& left, MultiStageFilter& right, float* l, float* r, int n) noexcept
{
    if (left.filterType == off)
        return;

    // By stage count; none after init, before a count is set.
    static constexpr decltype (&runPair<1>) runners[] = {nullptr, &runPair<1>, &runPair<2>, &runPair<3>, &runPair<4>};

    if (auto* run = runners[juce::jlimit (0, maxStages, left.stageCount)])
        run (left.stages, right.stages, l, r, n);
}

void MultiStageFilter::processPair (MultiStageFilter& left, MultiStageFilter& right, float* l, float* r, int n) noexcept
{
    if (left.filterType == off)
        return;

    processPairBeforeGain (left, right, l, r, n);

    for (int i = 0; i < n; ++i)
    {
        l[i] *= left.outputGain;
        r[i] *= right.outputGain;
    }
}

void MultiStageFilter::copyCoefficientsFrom (const MultiStageFilter& other) noexcept
{
    for (size_t i = 0; i < (size_t) juce::jmin (other.stageCount, maxStages); ++i)
    {
        stages[i].b0 = other.stages[i].b0;
        stages[i].b1 = other.stages[i].b1;
        stages[i].b2 = other.stages[i].b2;
        stages[i].a1 = other.stages[i].a1;
        stages[i].a2 = other.stages[i].a2;
    }
}

void MultiStageFilter::clearStatesIfUnstable() noexcept
{
    for (int i = 0; i < stageCount; ++i)
    {
        const auto& stage = stages[(size_t) i];

        if (! (std::abs (stage.y1) < 1.0e12 && std::abs (stage.y2) < 1.0e12))
        {
            for (auto& st : stages)
                st.x1 = st.x2 = st.y1 = st.y2 = 0.0;

            return;
        }
    }
}
