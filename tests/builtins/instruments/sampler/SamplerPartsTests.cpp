// The voice's building blocks: the six-segment envelope, the multi-stage
// filter and a sample's reads.
#include "builtins/instruments/sampler/MultiStageFilter.h"
#include "builtins/instruments/sampler/SampleSet.h"
#include "builtins/instruments/sampler/SamplerEnvelope.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct Envelope
{
    SamplerEnvelopeParameters parameters;
    SamplerEnvelope envelope;

    Envelope (float attackTicks, float decayTicks, float sustain, float releaseTicks)
    {
        parameters.tickRate = 1000.0f;
        parameters.attackTicks = attackTicks;
        parameters.decayTicks = decayTicks;
        parameters.sustainLevel = sustain;
        parameters.releaseTicks = releaseTicks;
        envelope.setParameters (&parameters);
        envelope.init();
        envelope.refresh (0);
    }

    std::vector<float> run (int ticks)
    {
        std::vector<float> values;

        for (int i = 0; i < ticks; ++i)
            values.push_back (envelope.next());

        return values;
    }
};
} // namespace

TEST (SamplerEnvelope, SegmentsReachTheirTargetsOnTheirTick)
{
    // An attack of 0 ticks reaches 1 on the first tick.
    Envelope instant (0, 10, 0.5f, 0);
    instant.envelope.startAttack();
    EXPECT_EQ (instant.run (1)[0], 1.0f);
    EXPECT_EQ (instant.envelope.currentSegment(), SamplerEnvelope::decay);

    // An exponential attack of 100 ticks crosses 1 on tick 100 exactly, the
    // decay reaches the sustain level on its last tick, and the sustain holds.
    Envelope adsr (100, 50, 0.25f, 30);
    adsr.envelope.startAttack();
    const auto values = adsr.run (200);
    EXPECT_LT (values[98], 1.0f);
    EXPECT_EQ (values[99], 1.0f);
    EXPECT_GT (values[100 + 48], 0.25f);
    EXPECT_EQ (values[100 + 49], 0.25f);
    EXPECT_EQ (adsr.envelope.currentSegment(), SamplerEnvelope::sustain);
    EXPECT_EQ (values[199], 0.25f);

    adsr.envelope.startRelease();
    const auto release = adsr.run (31);
    EXPECT_GT (release[28], 0.0f);
    EXPECT_EQ (release[29], 0.0f);
    EXPECT_EQ (adsr.envelope.currentSegment(), SamplerEnvelope::idle);

    // A release of 0 ticks drops to 0 on the first tick.
    instant.run (20);
    instant.envelope.startRelease();
    EXPECT_EQ (instant.run (1)[0], 0.0f);
}

TEST (SamplerEnvelope, EdgeCases)
{
    // Sustain 1: the decay is flat and waits its ticks.
    Envelope flat (0, 5, 1.0f, 10);
    flat.envelope.startAttack();
    flat.run (1);
    flat.run (4);
    EXPECT_EQ (flat.envelope.currentSegment(), SamplerEnvelope::decay);
    flat.run (1);
    EXPECT_EQ (flat.envelope.currentSegment(), SamplerEnvelope::sustain);

    // A release during the attack falls from the level reached.
    Envelope early (100, 0, 1.0f, 50);
    early.envelope.startAttack();
    const auto reached = early.run (20).back();
    early.envelope.startRelease();
    const auto first = early.run (1)[0];
    EXPECT_LT (first, reached);
    EXPECT_GT (first, reached * 0.8f);

    // Sustain 0 holds 0 until the release has run.
    Envelope zero (0, 2, 0.0f, 3);
    zero.envelope.startAttack();
    zero.run (50);
    EXPECT_EQ (zero.envelope.currentSegment(), SamplerEnvelope::sustain);
    zero.envelope.startRelease();
    zero.run (3);
    EXPECT_EQ (zero.envelope.currentSegment(), SamplerEnvelope::idle);

    // A fade runs 10 ms from the current level straight to 0, then attacks.
    Envelope fade (0, 0, 1.0f, 0);
    fade.envelope.startAttack();
    fade.run (3);
    fade.envelope.startFade();
    const auto fading = fade.run (10);
    EXPECT_FLOAT_EQ (fading[4], 0.5f);
    EXPECT_EQ (fading[9], 0.0f);
    EXPECT_EQ (fade.envelope.currentSegment(), SamplerEnvelope::attack);

    // Reset drops to idle at once.
    fade.envelope.reset();
    EXPECT_EQ (fade.envelope.currentSegment(), SamplerEnvelope::idle);
    EXPECT_EQ (fade.run (1)[0], 0.0f);
}

TEST (MultiStageFilter, TypeOffPassesAndCutoffsAreLimited)
{
    MultiStageFilter filter;
    filter.init (48000.0);
    filter.outputGain = 2.0f;

    // Off passes the signal unchanged, whatever the stages and the gain.
    filter.setType (MultiStageFilter::off);
    filter.setStages (4);
    EXPECT_EQ (filter.process (0.3f), 0.3f);

    // After init and before stages are set, a filter only scales.
    MultiStageFilter unset;
    unset.init (48000.0);
    unset.setType (MultiStageFilter::lowPass);
    unset.outputGain = 0.5f;
    unset.setCutoff (1000.0f, 0.7f);
    EXPECT_EQ (unset.process (0.8f), 0.4f);

    // Cutoffs beyond 0.495 of the rate, and at or below 0, are limited.
    auto impulseResponse = [] (float cutoff)
    {
        MultiStageFilter f;
        f.init (48000.0);
        f.setType (MultiStageFilter::lowPass);
        f.setStages (1);
        f.setCutoff (cutoff, 0.707f);
        std::vector<float> response;

        for (int i = 0; i < 16; ++i)
            response.push_back (f.process (i == 0 ? 1.0f : 0.0f));

        return response;
    };

    EXPECT_EQ (impulseResponse (30000.0f), impulseResponse (0.495f * 48000.0f));
    EXPECT_EQ (impulseResponse (0.0f), impulseResponse (0.00025f * 48000.0f));
    EXPECT_EQ (impulseResponse (-5.0f), impulseResponse (0.00025f * 48000.0f));
    EXPECT_EQ (impulseResponse (std::nanf ("")), impulseResponse (0.00025f * 48000.0f));
}

TEST (MultiStageFilter, StatesThatRunAwayAreCleared)
{
    MultiStageFilter filter;
    filter.init (48000.0);
    filter.setType (MultiStageFilter::lowPass);
    filter.setStages (2);
    filter.setCutoff (1000.0f, 0.7f);

    for (int i = 0; i < 100; ++i)
        filter.process (1.0e30f);

    filter.clearStatesIfUnstable();
    EXPECT_EQ (filter.process (0.0f), 0.0f);
}

TEST (MultiStageFilter, AVoicesChannelsTogetherGiveWhatEachGivesAlone)
{
    // Every type and stage count (0: after init, before any is set), the
    // cutoff moving per chunk, chunks of 8 and shorter ones: the pair runs
    // bit for bit as each channel's filter would sample by sample, with its
    // output gain or with the gain left to the caller (a voice multiplies as
    // it adds the chunk in).
    for (const auto gainByCaller : { false, true })
    for (int type = MultiStageFilter::off; type <= MultiStageFilter::notch; ++type)
    {
        for (int stages = 0; stages <= MultiStageFilter::maxStages; ++stages)
        {
            MultiStageFilter pairLeft, pairRight, aloneLeft, aloneRight;

            for (auto* f : { &pairLeft, &pairRight, &aloneLeft, &aloneRight })
            {
                f->init (48000.0);
                f->setType (type);

                if (stages > 0)
                    f->setStages (stages);

                f->outputGain = 0.75f;
            }

            juce::Random random (type * 10 + stages);
            auto mismatches = 0;

            for (int chunk = 0; chunk < 40; ++chunk)
            {
                const auto cutoff = 200.0f + 300.0f * (float) chunk;
                pairLeft.setCutoff (cutoff, 1.3f);
                pairRight.copyCoefficientsFrom (pairLeft);
                aloneLeft.setCutoff (cutoff, 1.3f);
                aloneRight.setCutoff (cutoff, 1.3f);

                const auto n = chunk % 3 == 2 ? 5 : 8;
                float l[8], r[8];

                for (int i = 0; i < n; ++i)
                {
                    l[i] = random.nextFloat() * 2.0f - 1.0f;
                    r[i] = random.nextFloat() * 2.0f - 1.0f;
                }

                float expectedLeft[8], expectedRight[8];

                for (int i = 0; i < n; ++i)
                {
                    expectedLeft[i] = aloneLeft.process (l[i]);
                    expectedRight[i] = aloneRight.process (r[i]);
                }

                if (gainByCaller)
                {
                    MultiStageFilter::processPairBeforeGain (pairLeft, pairRight, l, r, n);

                    // As a voice does it: off passes with no gain.
                    if (type != MultiStageFilter::off)
                    {
                        for (int i = 0; i < n; ++i)
                        {
                            l[i] *= pairLeft.outputGain;
                            r[i] *= pairRight.outputGain;
                        }
                    }
                }
                else
                {
                    MultiStageFilter::processPair (pairLeft, pairRight, l, r, n);
                }

                for (int i = 0; i < n; ++i)
                    if (l[i] != expectedLeft[i] || r[i] != expectedRight[i])
                        ++mismatches;
            }

            EXPECT_EQ (mismatches, 0) << "type " << type << ", " << stages << " stages" << (gainByCaller ? ", gain by the caller" : "");
        }
    }
}

// A chunk of reads gives what each read alone gives, bit for bit: for mono and
// stereo samples, looping or not, at positions inside the data, around the
// loop's end and start, the data's ends and outside them, chunks wholly
// inside and straddling an edge, and with a position that is no number or
// infinite (read safely, as alone).
TEST (SampleBuffer, AChunksReadsGiveWhatEachReadAloneGives)
{
    constexpr int frames = 100;
    std::vector<float> data (2 * frames);
    juce::Random random (7);

    for (auto& value : data)
        value = random.nextFloat() * 2.0f - 1.0f;

    for (const auto channels : { 1, 2 })
    {
        for (const auto looping : { false, true })
        {
            SCOPED_TRACE (juce::String (channels) + (looping ? " channels, looping" : " channels, not looping"));
            SampleBuffer sample;
            sample.samples = data.data();
            sample.channelCount = channels;
            sample.frameCount = frames;
            sample.endPoint = frames - 1;
            sample.isLooping = looping;
            sample.loopStartPoint = 20.0f;
            sample.loopEndPoint = 60.0f;

            auto mismatches = 0;

            for (const auto centre : { 0.0, 10.0, 20.0, 58.5, 59.5, 60.0, 61.0, 97.5, 98.5, 99.0, 101.0, -1.5 })
            {
                for (int round = 0; round < 20; ++round)
                {
                    double positions[8];
                    float gains[8], left[8], right[8];
                    const auto n = 1 + round % 8;

                    for (int k = 0; k < n; ++k)
                    {
                        positions[k] = centre + (random.nextDouble() - 0.5) * (round < 10 ? 0.9 : 4.0);
                        gains[k] = 0.25f + random.nextFloat();
                    }

                    // A position that is no number, or infinite, among
                    // good ones (not the first).
                    if (round % 5 == 4 && n > 1)
                        positions[n - 1] = round % 10 == 4 ? std::nan ("") : HUGE_VAL;

                    sample.interpChunk (positions, gains, left, right, n);

                    for (int k = 0; k < n; ++k)
                    {
                        float aloneLeft, aloneRight;
                        sample.interp (positions[k], gains[k], aloneLeft, aloneRight);

                        if (std::memcmp (&left[k], &aloneLeft, sizeof (float)) != 0 || std::memcmp (&right[k], &aloneRight, sizeof (float)) != 0)
                            ++mismatches;
                    }
                }
            }

            EXPECT_EQ (mismatches, 0);
        }
    }
}
