// RurUviv measured: its network's line lengths and buffers at several rates,
// reverberation times taken from impulse responses against what the
// parameters ask (both bands and the damping point), pre-delays up to 200 ms
// at 96 kHz, and the dry signal passing untouched at mix 0.
#include "EffectTestSupport.h"
#include "ReverbMeasurements.h"

#include "builtins/effects/ruruviv/RurUvivProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

using namespace EffectTestSupport;
using namespace ReverbMeasurements;
using P = RurUvivParameters;

namespace
{
struct Engine
{
    explicit Engine (int rate)
    {
        auto host = createDspHostInfo();
        host.setSampleRate (rate);
        engine = RurUvivEngine::create (host, controls);
    }

    std::pair<float, float> frame (float left, float right)
    {
        float l = left, r = right;
        float* channels[] = {&l, &r};
        engine->compute (1, channels, channels);
        return {l, r};
    }

    RurUvivControls controls;
    std::unique_ptr<RurUvivEngine> engine;
};
} // namespace

TEST (RurUvivEngine, CreationRegistersElevenControlsWithTheirStartingValues)
{
    Engine e (48000);
    EXPECT_EQ (e.controls.count, 11);
    EXPECT_EQ (e.controls.engine, e.engine.get());
    EXPECT_EQ (e.controls.registered[0], e.controls.inDelay);
    EXPECT_EQ (e.controls.registered[10], e.controls.level);

    const float expected[] = {60, 200, 3, 2, 6000, 315, 0, 1500, 0, 1, -20};

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (*e.controls.registered[i], expected[i]) << i;

    // Rates outside 1..192000 are taken as its ends.
    EXPECT_EQ (Engine (0).engine->fs, 1.0f);
    EXPECT_EQ (Engine (250000).engine->fs, 192000.0f);
    EXPECT_EQ (Engine (250000).engine->sampleRate, 250000);
}

TEST (RurUvivEngine, LineLengthsAndBuffersFollowTheRate)
{
    struct Case
    {
        int rate;
        int T[8], N[8];
        unsigned int delaySizes[8], allpassSizes[8], preDelaySize;
    };

    // The tuned buffer sizes hold every line up to 96 kHz; above, the lines
    // grow. The pre-delay lines always hold 200 ms.
    const Case cases[] = {
        {48000, {10560, 12331, 9231, 10099, 6000, 6136, 8386, 7350}, {918, 1312, 1406, 1172, 646, 1517, 1099, 977}, {32768, 32768, 16384, 32768, 16384, 16384, 16384, 16384}, {2048, 4096, 4096, 4096, 2048, 4096, 4096, 2048}, 16384},
        {96000, {21119, 24662, 18461, 20197, 12000, 12272, 16772, 14700}, {1836, 2624, 2812, 2344, 1292, 3034, 2199, 1953}, {32768, 32768, 16384, 32768, 16384, 16384, 16384, 16384}, {2048, 4096, 4096, 4096, 2048, 4096, 4096, 2048}, 32768},
        {192000, {42238, 49323, 36922, 40395, 24000, 24545, 33545, 29401}, {3672, 5248, 5624, 4689, 2584, 6068, 4398, 3906}, {65536, 65536, 32768, 65536, 32768, 32768, 32768, 32768}, {4096, 8192, 8192, 8192, 4096, 8192, 8192, 4096}, 65536},
    };

    for (auto& c : cases)
    {
        Engine e (c.rate);

        for (int i = 0; i < 8; ++i)
        {
            const auto& line = e.engine->lines[i];
            EXPECT_EQ (line.T, c.T[i]) << c.rate << " line " << i;
            EXPECT_EQ (line.N, c.N[i]) << c.rate << " line " << i;
            EXPECT_EQ (line.delayMask + 1, c.delaySizes[i]) << c.rate << " line " << i;
            EXPECT_EQ (line.allpassMask + 1, c.allpassSizes[i]) << c.rate << " line " << i;
            EXPECT_EQ (line.feedbackDelay, (unsigned int) (c.T[i] - c.N[i])) << c.rate << " line " << i;
            EXPECT_EQ (line.allpassRead, (unsigned int) (c.N[i] - 1)) << c.rate << " line " << i;
        }

        EXPECT_EQ (e.engine->preDelayMask + 1, c.preDelaySize) << c.rate;
    }
}

TEST (RurUvivEngine, EachInputFeedsItsOwnFourLines)
{
    for (int side = 0; side < 2; ++side)
    {
        Engine e (48000);
        *e.controls.inDelay = 0.0f;
        e.frame (side == 0 ? 1.0f : 0.0f, side == 0 ? 0.0f : 1.0f);

        // Left reaches lines E to H, right A to D, in the first frame.
        for (int i = 0; i < 8; ++i)
        {
            const auto fed = e.engine->lines[i].allpass[0] != 0.0f;
            EXPECT_EQ (fed, (i >= 4) == (side == 0)) << "side " << side << " line " << i;
        }
    }
}

TEST (RurUviv, ReverberationTimesMatchTheParameters)
{
    // Measured in the band where the time asked for holds: the octave at
    // 1 kHz, or at 4 kHz above a crossover of 1 kHz, for the mid time; below
    // 100 Hz for the low time; a narrow band at the damping frequency, where
    // the time is half the mid one. (Far below the crossover the lines'
    // allpasses lengthen some loops by up to three times their own delay,
    // so bands narrower than their ripple of a few tens of hertz stray.)
    enum Band
    {
        octave1k,
        below100,
        octave4k,
        atDamping
    };

    struct Case
    {
        double rate;
        float low, mid, crossover, damping;
        Band band;
        double expected;
    };

    const Case cases[] = {
        {48000.0, 0.5f, 0.5f, 200.0f, 20000.0f, octave1k, 0.5},
        {48000.0, 1.0f, 1.0f, 200.0f, 20000.0f, octave1k, 1.0},
        {48000.0, 2.0f, 2.0f, 200.0f, 20000.0f, octave1k, 2.0},
        {48000.0, 4.0f, 4.0f, 200.0f, 20000.0f, octave1k, 4.0},
        {48000.0, 8.0f, 8.0f, 200.0f, 20000.0f, octave1k, 8.0},
        {44100.0, 2.0f, 2.0f, 200.0f, 20000.0f, octave1k, 2.0},
        {96000.0, 2.0f, 2.0f, 200.0f, 20000.0f, octave1k, 2.0},
        {48000.0, 4.0f, 1.0f, 1000.0f, 20000.0f, below100, 4.0},
        {48000.0, 4.0f, 1.0f, 1000.0f, 20000.0f, octave4k, 1.0},
        {48000.0, 6.0f, 2.0f, 1000.0f, 20000.0f, below100, 6.0},
        {48000.0, 6.0f, 2.0f, 1000.0f, 20000.0f, octave4k, 2.0},
        {48000.0, 3.0f, 3.0f, 200.0f, 4000.0f, atDamping, 1.5},
        {48000.0, 4.0f, 4.0f, 200.0f, 3000.0f, atDamping, 2.0},
    };

    const char* bandNames[] = {"octave 1 kHz", "below 100 Hz", "octave 4 kHz", "at damping"};
    std::cout << "RurUviv  rate  low  mid  crossover  damping  band  asked  measured RT60 (s)\n";

    for (auto& c : cases)
    {
        auto effect = createPrepared<RurUvivProcessor> ("RurUviv", {{P::preDelayId, 0.0f}, {P::lowReleaseId, c.low}, {P::midReleaseId, c.mid}, {P::crossoverHzId, c.crossover}, {P::dampingHzId, c.damping}, {P::dryWetMixId, 100.0f}}, c.rate, 512);

        const auto longest = juce::jmax (c.low, c.mid);
        const auto response = impulseResponse (*effect, (int) c.rate / 2, (int) (c.rate * (longest * 1.3 + 0.5)), Inputs::left);

        juce::IIRCoefficients coefficients;
        auto lowestDb = -35.0;

        switch (c.band)
        {
            case octave1k:
                coefficients = juce::IIRCoefficients::makeBandPass (c.rate, 1000.0, 1.41);
                break;
            case octave4k:
                coefficients = juce::IIRCoefficients::makeBandPass (c.rate, 4000.0, 1.41);
                break;
            case atDamping:
                coefficients = juce::IIRCoefficients::makeBandPass (c.rate, c.damping, 16.0);
                break;
            case below100:
                coefficients = juce::IIRCoefficients::makeLowPass (c.rate, 100.0);
                lowestDb = -25.0;
                break;
        }

        const auto measured = 0.5 * (rt60 (filtered (response[0], coefficients), c.rate, -5.0, lowestDb) + rt60 (filtered (response[1], coefficients), c.rate, -5.0, lowestDb));
        std::cout << "         " << c.rate << "  " << c.low << "  " << c.mid << "  " << c.crossover << "  " << c.damping << "  " << bandNames[c.band] << "  " << c.expected << "  " << measured << "\n";
        EXPECT_NEAR (measured, c.expected, 0.1 * c.expected) << c.rate << " Hz, low " << c.low << ", mid " << c.mid << ", " << bandNames[c.band];
    }
}

TEST (RurUviv, PreDelayIsExactUpTo200MillisecondsAtEveryRate)
{
    std::cout << "RurUviv  rate  pre-delay (ms)  expected  measured (frames)\n";

    for (auto rate : {44100.0, 48000.0, 96000.0})
        for (auto ms : {0.0f, 10.0f, 60.0f, 170.0f, 199.0f, 200.0f})
        {
            auto effect = createPrepared<RurUvivProcessor> ("RurUviv", {{P::preDelayId, ms}, {P::dryWetMixId, 100.0f}}, rate, 512);
            // The left input alone: from both at once the lines' direct paths
            // cancel in the two outputs' Hadamard sums.
            const auto response = impulseResponse (*effect, (int) rate / 2, (int) (0.25 * rate), Inputs::left);
            const auto expected = (int) std::floor (ms * rate / 1000.0);

            int onset = -1;

            for (int i = 0; i < (int) response[0].size() && onset < 0; ++i)
                if (std::abs (response[0][(size_t) i]) > 1.0e-4f || std::abs (response[1][(size_t) i]) > 1.0e-4f)
                    onset = i;

            std::cout << "        " << rate << "  " << ms << "  " << expected << "  " << onset << "\n";
            EXPECT_EQ (onset, expected) << rate << " Hz, " << ms << " ms";
        }
}

TEST (RurUviv, MixZeroPassesTheInputOnceTheGlideHasSettled)
{
    auto effect = createPrepared<RurUvivProcessor> ("RurUviv", {{P::dryWetMixId, 0.0f}, {P::lowReleaseId, 10.0f}, {P::midReleaseId, 10.0f}}, 48000.0, 512);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 96000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    const juce::AudioBuffer<float> input (buffer);
    render (*effect, buffer, 256);

    // The output level glides up from silence after preparation (a time
    // constant of 1000 frames); after 20 of them it is at unity, and the
    // input passes bit for bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 20000; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

    // At 100 % no dry signal is left: an impulse is silent until its
    // pre-delay (60 ms) has passed, but for the lines' guard against
    // denormals (1e-20 added to every write).
    auto wet = createPrepared<RurUvivProcessor> ("RurUviv", {{P::dryWetMixId, 100.0f}}, 48000.0, 512);
    const auto response = impulseResponse (*wet, 48000, 2880, Inputs::left);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (response[(size_t) ch].data(), 2880);
        EXPECT_LT (juce::jmax (-range.getStart(), range.getEnd()), 1.0e-12f) << ch;
    }
}

TEST (RurUviv, PreparationAppliesEveryParameterAndHoldsTheLevelAtUnity)
{
    auto effect = create<RurUvivProcessor> ("RurUviv");

    const std::pair<const char*, float> settings[] = {{P::preDelayId, 120.0f}, {P::crossoverHzId, 450.0f}, {P::lowReleaseId, 7.5f}, {P::midReleaseId, 1.2f}, {P::dampingHzId, 9000.0f}, {P::eqRange1HzId, 80.0f}, {P::eqLevel1Id, -6.0f}, {P::eqRange2HzId, 5000.0f}, {P::eqLevel2Id, 4.0f}, {P::dryWetMixId, 30.0f}};

    for (auto& [id, value] : settings)
        setParameter (*effect, id, value);

    // Through a saved state into a second instance, then prepared.
    auto restored = create<RurUvivProcessor> ("RurUviv");
    auto state = savedState (*effect);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "RurUviv");
    const auto block = toBinary (*state);
    restored->setStateInformation (block.getData(), (int) block.getSize());
    restored->prepareToPlay (96000.0, 512);

    const auto& controls = restored->getControls();
    const float expected[] = {120.0f, 450.0f, 7.5f, 1.2f, 9000.0f, 80.0f, -6.0f, 5000.0f, 4.0f, 0.3f, 0.0f};

    for (int i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ (*controls.registered[i], expected[i]) << i;

    EXPECT_EQ (controls.engine->sampleRate, 96000);
    EXPECT_EQ (restored->getHostInfo().frames, 480000);

    // Hosts see the IDs as the names.
    EXPECT_EQ (restored->getParameters()[0]->getName (100), "preDelay");
}

TEST (RurUvivEngine, ARunOfFramesRendersAsTheSameFramesOneByOne)
{
    // The engine works out what follows from its controls once per call and
    // steps its glides and fades per frame. Runs of every length with the
    // controls held, moved a little (lines gliding), set anywhere (an
    // equaliser jump, often while a fade still runs and must wait for its
    // end within the run) or the state cleared: the same bytes as each
    // frame on its own, at three rates.
    juce::Random random (130);

    for (const auto rate : {44100, 48000, 96000})
    {
        Engine whole (rate), single (rate);
        float controls[11] = {60, 200, 3, 2, 6000, 315, 0, 1500, 0, 1, 0};
        const float lows[11] = {0, 10, 0.1f, 0.1f, 10, 10, -20, 10, -20, 0, -20};
        const float highs[11] = {200, 1000, 10, 10, 20000, 1000, 20, 20000, 20, 1, 0};

        for (int run = 0; run < 300; ++run)
        {
            switch (random.nextInt (4))
            {
                case 1:
                {
                    const auto k = random.nextInt (10);
                    controls[k] = juce::jlimit (lows[k], highs[k], controls[k] * (0.95f + 0.1f * random.nextFloat()));
                    break;
                }
                case 2:
                    for (int k = 0; k < 10; ++k)
                        controls[k] = lows[k] + (highs[k] - lows[k]) * random.nextFloat();
                    break;
                case 3:
                    if (run % 5 == 0)
                    {
                        whole.engine->clearState();
                        single.engine->clearState();
                    }
                    break;
                default:
                    break;
            }

            for (int k = 0; k < 11; ++k)
                *whole.controls.registered[k] = *single.controls.registered[k] = controls[k];

            const auto length = 1 + random.nextInt (700);
            juce::AudioBuffer<float> input (2, length);

            for (int i = 0; i < length; ++i)
            {
                input.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
                input.setSample (1, i, i % 50 == 0 ? 1.0f : 0.0f);
            }

            auto byFrame = input;
            float* channels[] = {input.getWritePointer (0), input.getWritePointer (1)};
            whole.engine->compute (length, channels, channels);

            for (int i = 0; i < length; ++i)
            {
                const auto [left, right] = single.frame (byFrame.getSample (0, i), byFrame.getSample (1, i));
                byFrame.setSample (0, i, left);
                byFrame.setSample (1, i, right);
            }

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (input.getReadPointer (channel), byFrame.getReadPointer (channel), sizeof (float) * (size_t) length), 0)
                    << rate << " Hz, run " << run << " of " << length << " frames, channel " << channel;

            ASSERT_EQ (whole.engine->linesGliding, single.engine->linesGliding) << rate << " Hz, run " << run;
        }
    }
}

TEST (RurUvivEngine, TheLinesGlideToNewReleasesAndDampingInTwentyMillisecondsAtEveryRate)
{
    // After a change of the releases or the damping point every line's
    // gains and damping pole come within a thousandth of the way to their
    // new values in 20 ms (as near as a step of the glide, a third of a
    // millisecond), never pass them, and arrive soon after: a glide that
    // took much longer would leave the old decay playing, one much shorter
    // would pump the network.
    struct Change
    {
        float rt60Low, rt60Mid, hfDamping;
    };

    const Change changes[] = {{6.0f, 5.0f, 6000.0f}, {3.0f, 0.2f, 6000.0f}, {3.0f, 2.0f, 800.0f}, {0.3f, 9.0f, 18000.0f}};

    for (const auto rate : {44100, 48000, 96000})
        for (const auto& change : changes)
        {
            Engine e (rate);
            auto& engine = *e.engine;
            e.frame (0.0f, 0.0f);

            const auto& g = engine.gains;
            const auto before = g;
            *e.controls.rt60Low = change.rt60Low;
            *e.controls.rt60Mid = change.rt60Mid;
            *e.controls.hfDamping = change.hfDamping;
            e.frame (0.0f, 0.0f);
            const auto target = g;

            // The frames each value took to come within a thousandth of the
            // way, the latest over the lines; and whether any passed its
            // target.
            auto slowest = 0, arrivedAt = -1;
            auto passed = false;

            for (int frame = 1; frame < rate / 10 && arrivedAt < 0; ++frame)
            {
                for (int i = 0; i < RurUvivEngine::numLines; ++i)
                    for (const auto& [from, to, now] : {std::tuple (before.gMid[i], target.gMidTarget[i], g.gMid[i]),
                                                        std::tuple (before.gLow[i], target.gLowTarget[i], g.gLow[i]),
                                                        std::tuple (before.p[i], target.pTarget[i], g.p[i])})
                    {
                        if (std::abs (now - to) > 1.0e-3f * std::abs (from - to))
                            slowest = std::max (slowest, frame + 1);

                        passed = passed || (now - to) * (from - to) < 0.0f;
                    }

                if (! engine.linesGliding)
                    arrivedAt = frame;

                e.frame (0.0f, 0.0f);
            }

            const auto step = (int) RurUvivEngine::lineGlideFrames;
            const auto expected = 0.02 * rate;
            const auto where = juce::String (rate) + " Hz, releases " + juce::String (change.rt60Low) + " / " + juce::String (change.rt60Mid) + " s, damping " + juce::String (change.hfDamping) + " Hz";
            EXPECT_NEAR (slowest, expected, step + 1) << where;
            EXPECT_FALSE (passed) << where;
            EXPECT_GT (arrivedAt, 0) << where;
            EXPECT_LT (arrivedAt, 3 * expected) << where;
        }
}
