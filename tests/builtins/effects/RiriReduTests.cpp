// RiriRedu measured: the plate's decay 0 (no recirculation) and the decay
// diffusion that follows the decay, its pre-delay in steps, the taps across
// the counter's wrap, reverberation times and pre-delays from impulse
// responses, and the block's dry/wet mix.
#include "EffectTestSupport.h"
#include "ReverbMeasurements.h"
#include "common/TestAudio.h"

#include "builtins/effects/ririredu/RiriReduProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace EffectTestSupport;
using namespace ReverbMeasurements;
using P = RiriReduParameters;

namespace
{
bool silent (const RiriReduDelayLine& line)
{
    for (auto value : line.buffer)
        if (value != 0.0)
            return false;

    return true;
}

// The plate with every diffusion off and nothing recirculating: from input
// to the taps a chain of plain delays.
void makePlain (RiriReduEngine& engine)
{
    engine.setPreDelay (0.0);
    engine.setPreFilter (1.0);
    engine.setInputDiffusion1 (0.0);
    engine.setInputDiffusion2 (0.0);
    engine.setDecayDiffusion1 (0.0);
    engine.setDecay (0.0);
    engine.setDamping (1.0);
    engine.settle();
}
} // namespace

TEST (RiriReduEngine, LinesAreSizedAndTappedAsTheDesignGives)
{
    RiriReduEngine engine;
    EXPECT_EQ (engine.preDelay.buffer.size(), 8192u);
    EXPECT_EQ (engine.inputDiffusers[0].buffer.size(), 256u);
    EXPECT_EQ (engine.delay4453.buffer.size(), 8192u);
    EXPECT_EQ (engine.delay3163.buffer.size(), 4096u);
    EXPECT_EQ (engine.delay4453.offsets[0], 8192 - 4453);
    EXPECT_EQ (engine.delay4453.offsets[1], 8191 - 352);
    EXPECT_EQ (engine.diffuser2656.offsets[2], 4095 - 1912);
    // 480 steps of pre-delay when made.
    EXPECT_EQ (engine.preDelayOffset, 8191 - 480 + 1);
}

TEST (RiriReduEngine, DecayDiffusionFollowsTheDecayWithinItsLimits)
{
    const std::pair<double, double> cases[] = {{0.0, 0.25}, {0.1, 0.25}, {0.2, 0.35}, {0.3, 0.45}, {0.35, 0.5}, {0.75, 0.5}, {1.0, 0.5}};

    for (auto [decay, expected] : cases)
    {
        RiriReduEngine engine;
        engine.setDecay (decay);
        EXPECT_EQ (engine.decay, decay);
        EXPECT_NEAR (engine.decayDiffusion2, expected, 1.0e-12) << decay;
    }
}

TEST (RiriReduEngine, DecayZeroLeavesTheSecondHalfOfEachSideSilent)
{
    RiriReduEngine engine;
    engine.setDecay (0.0);
    juce::Random random (8);

    for (int i = 0; i < 30000; ++i)
    {
        engine.process (random.nextDouble() * 2.0 - 1.0);

        const auto t = engine.t;
        ASSERT_DOUBLE_EQ (engine.getLeft(), engine.delay4217.tap (t, 1) + engine.delay4217.tap (t, 2) - engine.delay4453.tap (t, 3)) << i;
        ASSERT_DOUBLE_EQ (engine.getRight(), engine.delay4453.tap (t, 1) + engine.delay4453.tap (t, 2) - engine.delay4217.tap (t, 3)) << i;
    }

    EXPECT_TRUE (silent (engine.diffuser1800));
    EXPECT_TRUE (silent (engine.diffuser2656));
    EXPECT_TRUE (silent (engine.delay3720));
    EXPECT_TRUE (silent (engine.delay3163));
    EXPECT_FALSE (silent (engine.delay4453));
    EXPECT_FALSE (silent (engine.delay4217));
}

TEST (RiriReduEngine, PreDelayAndFilterStatesAsSet)
{
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.1, 480}, {0.5, 2400}, {1.0, 4800}, {2.0, 4800}, {-1.0, 0}};

    for (auto [x, expected] : cases)
    {
        RiriReduEngine engine;
        makePlain (engine);
        engine.setPreDelay (x);

        int arrival = -1;

        for (int i = 0; i < 6000 && arrival < 0; ++i)
        {
            engine.process (i == 0 ? 1.0 : 0.0);

            if (engine.bandwidthState != 0.0)
                arrival = i;
        }

        EXPECT_EQ (arrival, expected) << x;
    }

    // preFilter 0 and damping 0 hold their states at 0: nothing reaches the
    // diffusers, nothing passes the first tank delays.
    RiriReduEngine frozen;
    frozen.setPreFilter (0.0);
    frozen.settle();

    for (int i = 0; i < 2000; ++i)
        frozen.process (1.0);

    EXPECT_EQ (frozen.bandwidthState, 0.0);
    EXPECT_TRUE (silent (frozen.inputDiffusers[0]));

    RiriReduEngine undamped;
    undamped.setDamping (0.0);
    undamped.settle();

    for (int i = 0; i < 20000; ++i)
        undamped.process (i < 100 ? 1.0 : 0.0);

    EXPECT_EQ (undamped.dampingLeft, 0.0);
    EXPECT_EQ (undamped.dampingRight, 0.0);
    EXPECT_TRUE (silent (undamped.delay3720));
}

TEST (RiriReduEngine, TapsStayValidAcrossTheCountersWrap)
{
    // Each impulse leaves the left output as three unit spikes: line 4217
    // at 265 and 2973 steps (2708 apart whatever the modulation) and line
    // 4453 at 1989, negated.
    auto spikesOf = [] (int impulseAt)
    {
        RiriReduEngine engine;
        makePlain (engine);
        std::vector<std::pair<int, double>> spikes;

        for (int i = 0; i < impulseAt + 9000; ++i)
        {
            engine.process (i == impulseAt ? 1.0 : 0.0);
            const auto left = engine.getLeft();

            if (i > impulseAt && left != 0.0)
                spikes.push_back ({i - impulseAt, left});
        }

        return spikes;
    };

    const auto early = spikesOf (10000);
    ASSERT_EQ (early.size(), 3u);

    // The impulse placed so the counter wraps between its first two spikes,
    // and one whose spikes all come after the wrap.
    for (auto impulseAt : {65536 - 905 - 908 - 1500, 65536 - 905 - 200})
    {
        const auto spikes = spikesOf (impulseAt);
        ASSERT_EQ (spikes.size(), 3u) << impulseAt;

        std::vector<double> values;
        for (auto& spike : spikes)
            values.push_back (spike.second);

        std::sort (values.begin(), values.end());
        EXPECT_EQ (values, (std::vector<double>{-1.0, 1.0, 1.0})) << impulseAt;

        std::vector<int> lags;
        for (auto& spike : spikes)
            if (spike.second > 0.0)
                lags.push_back (spike.first);

        EXPECT_EQ (lags[1] - lags[0], 2708) << impulseAt;

        // The modulated allpass may be a step longer or shorter there.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_LE (std::abs (spikes[i].first - early[i].first), 16) << impulseAt;
    }
}

TEST (RiriRedu, ReverberationTimesAndPreDelaysFromImpulseResponses)
{
    // With damping off the tank loses decay^4 per round of 21589 steps
    // (plus the modulation's 16 on average); the allpasses in the loop keep
    // the energy.
    constexpr double rate = 48000.0;
    std::cout << "RiriRedu  decay  expected  measured RT60 (s, 48 kHz, damping 1)\n";

    for (auto decay : {0.5f, 0.6f, 0.7f, 0.8f})
    {
        auto effect = createPrepared<RiriReduProcessor> ("RiriRedu", {{P::decayId, decay}, {P::dampingId, 1.0f}, {P::dryWetMixId, 100.0f}}, rate, 512);
        const auto expected = 60.0 * 21605.0 / (-80.0 * std::log10 ((double) decay)) / rate;
        const auto response = impulseResponse (*effect, 0, (int) (rate * (expected * 1.5 + 0.5)));
        const auto measured = 0.5 * (rt60 (filtered (response[0], juce::IIRCoefficients::makeBandPass (rate, 1000.0, 1.0)), rate) + rt60 (filtered (response[1], juce::IIRCoefficients::makeBandPass (rate, 1000.0, 1.0)), rate));
        std::cout << "          " << decay << "  " << expected << "  " << measured << "\n";
        EXPECT_NEAR (measured, expected, 0.1 * expected) << decay;
    }

    // The left output's earliest tap is line 4217 at 265 steps, fed at once
    // through the diffusers' direct paths.
    std::cout << "RiriRedu  preDelay  expected  measured (steps)\n";

    for (auto [preDelay, expected] : {std::pair<float, int>{0.0f, 0}, {0.1f, 480}, {0.5f, 2400}, {1.0f, 4800}})
    {
        auto effect = createPrepared<RiriReduProcessor> ("RiriRedu", {{P::preDelayId, preDelay}, {P::dryWetMixId, 100.0f}}, rate, 512);
        const auto response = impulseResponse (*effect, 0, 6000);
        int onset = -1;

        for (int i = 0; i < (int) response[0].size() && onset < 0; ++i)
            if (response[0][(size_t) i] != 0.0f)
                onset = i;

        std::cout << "          " << preDelay << "  " << expected << "  " << onset - 265 << "\n";
        EXPECT_EQ (onset - 265, expected) << preDelay;
    }
}

TEST (RiriRedu, TheMixBlendsThePlateWithTheDryInput)
{
    juce::Random random (4);
    juce::AudioBuffer<float> input (2, 20000);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        input.setSample (0, i, random.nextFloat() - 0.5f);
        input.setSample (1, i, random.nextFloat() - 0.5f);
    }

    // The plate alone, fed (left + right) / 4, with the parameters' float
    // defaults.
    RiriReduEngine plate;
    plate.setPreFilter (0.85f);
    plate.setInputDiffusion1 (0.75f);
    plate.setInputDiffusion2 (0.625f);
    plate.setDecayDiffusion1 (0.7f);
    plate.setDecay (0.75f);
    plate.setDamping (0.95f);
    plate.settle();
    std::vector<float> plateLeft, plateRight;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        plate.process ((double) ((input.getSample (1, i) + input.getSample (0, i)) * 0.25f));
        plateLeft.push_back ((float) plate.getLeft());
        plateRight.push_back ((float) plate.getRight());
    }

    for (auto mixPercent : {0.0f, 25.0f, 100.0f})
    {
        // Blocks longer than the prepared size come in pieces.
        auto effect = createPrepared<RiriReduProcessor> ("RiriRedu", {{P::dryWetMixId, mixPercent}}, 48000.0, 512);
        juce::AudioBuffer<float> buffer (input);
        render (*effect, buffer, 1500);

        const auto mix = mixPercent * 0.01f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_FLOAT_EQ (buffer.getSample (0, i), plateLeft[(size_t) i] * mix + input.getSample (0, i) * (1.0f - mix)) << mixPercent << " " << i;
            ASSERT_FLOAT_EQ (buffer.getSample (1, i), plateRight[(size_t) i] * mix + input.getSample (1, i) * (1.0f - mix)) << mixPercent << " " << i;
        }
    }

    // The left channel alone reaches both outputs; the state carries the
    // display names.
    auto effect = createPrepared<RiriReduProcessor> ("RiriRedu", {{P::dryWetMixId, 100.0f}}, 48000.0, 512);
    juce::AudioBuffer<float> mono (2, 6000);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    render (*effect, mono, 512);
    EXPECT_GT (mono.getMagnitude (0, 0, 6000), 0.0f);
    EXPECT_GT (mono.getMagnitude (1, 0, 6000), 0.0f);

    EXPECT_EQ (savedState (*effect)->getTagName(), "RiriRedu");
    EXPECT_EQ (effect->getParameters()[2]->getName (100), "Diffusion1");
}

TEST (RiriRedu, RightAfterADiffusionFallsEachChannelPlaysAsTheSettingsHeldDo)
{
    // A pair of allpasses charged through two seconds of noise at 0.99,
    // where each holds 7 times what it passes, then their coefficient falls:
    // right after (while what the pair held comes out: 20 ms for the input
    // diffusers, 50 ms for the tank's), each channel plays within 1.5 dB of
    // the quieter and the louder of what it plays with 0.99 kept and with
    // the new coefficient held from the start. A line that kept what 0.99
    // held would pour it out on its own (+3 to +6 dB).
    constexpr double rate = 48000.0;
    constexpr int charge = 96000;
    constexpr float top = 0.99f;

    const auto levelsAfter = [&] (const char* id, float from, float to, int after)
    {
        auto effect = createPrepared<RiriReduProcessor> ("RiriRedu", {{id, from}, {P::dryWetMixId, 100.0f}}, rate, 512);
        juce::AudioBuffer<float> buffer (2, charge + after);
        fillNoise (buffer, 23);
        juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, charge);
        juce::AudioBuffer<float> second (buffer.getArrayOfWritePointers(), 2, charge, after);
        render (*effect, first, 512);
        setParameter (*effect, id, to);
        render (*effect, second, 512);

        std::array<double, 2> levels{};

        for (int ch = 0; ch < 2; ++ch)
            levels[(size_t) ch] = TestAudio::toDecibels (second.getRMSLevel (ch, 0, after));

        return levels;
    };

    const std::pair<const char*, int> pairs[] = {{P::inputDiffusion1Id, 960}, {P::inputDiffusion2Id, 960}, {P::diffusionId, 2400}};

    for (const auto& [id, after] : pairs)
    {
        for (auto to : {0.0f, 0.5f})
        {
            const auto changed = levelsAfter (id, top, to, after);
            const auto kept = levelsAfter (id, top, top, after);
            const auto held = levelsAfter (id, to, to, after);

            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto what = std::string (id) + " from 0.99 to " + juce::String (to).toStdString() + ", channel " + std::to_string (ch) + ": kept " + std::to_string (kept[ch])
                                  + " dB, held " + std::to_string (held[ch]) + " dB";
                EXPECT_LE (changed[ch], juce::jmax (kept[ch], held[ch]) + 1.5) << what;
                EXPECT_GE (changed[ch], juce::jmin (kept[ch], held[ch]) - 1.5) << what;
            }
        }
    }
}
