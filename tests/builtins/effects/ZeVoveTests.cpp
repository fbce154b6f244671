// ZeVove measured: the engine's line lengths and taps for the rate and the
// room size, the filters' retuning, the predelay, the early/late balance,
// mix 0 identity, RT60 against the decay, a new rate with the block size
// unchanged, a size change cutting the tail (also from another thread while
// it renders) and a tail decaying without subnormal numbers.
#include "EffectTestSupport.h"

#include "builtins/effects/zevove/ZeVoveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace EffectTestSupport;
using P = ZeVoveParameters;

namespace
{
// The engine is large (15 lines of 96000 samples): on the heap.
std::unique_ptr<ZeVoveEngine> makeEngine (float rate, float size = 0.8f)
{
    auto engine = std::make_unique<ZeVoveEngine>();
    engine->sampleRate = rate;
    engine->filterUpdateInterval = (int) (rate / 1000.0f);
    engine->setParameter (5, size);
    engine->setParameter (4, 0.0f); // the engine's own default is far beyond 200 ms
    engine->reset();
    return engine;
}

// Processes blocks of the buffer through the engine.
void process (ZeVoveEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        float* channels[] = {buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};
        engine.process (channels, channels, n);
    }
}

// One silent sample: a block of one takes every glide to its target.
void settle (ZeVoveEngine& engine)
{
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    process (engine, one);
}

juce::AudioBuffer<float> impulseResponse (ZeVoveEngine& engine, int numSamples)
{
    juce::AudioBuffer<float> response (2, numSamples);
    response.clear();
    response.setSample (0, 0, 1.0f);
    response.setSample (1, 0, 1.0f);
    process (engine, response);
    return response;
}

std::unique_ptr<ZeVoveProcessor> prepared (Settings settings, double rate = 48000.0, int block = 512)
{
    return createPrepared<ZeVoveProcessor> ("ZeVove", settings, rate, block);
}

double energy (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + numSamples; ++i)
            sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

    return sum;
}
} // namespace

TEST (ZeVoveEngine, LinesAndTapsFollowTheRateAndTheRoomSize)
{
    // Lengths, then taps 2 to 4 (2 to 8 for the early lines; tap 1, where
    // the line is written, starts at 0).
    struct Line
    {
        int length;
        std::vector<int> taps;
    };

    struct Case
    {
        float rate;
        Line diffusers[4];
        Line early[2];
        Line tankAllpasses[4];
        Line tankDelays[4];
    };

    // clang-format off
    const Case cases[] = {
        {44100.0f,
         {{211, {}}, {158, {}}, {560, {}}, {410, {}}},
         {{3924, {877, 965, 1561, 1715, 1825, 3051, 0}}, {3042, {436, 485, 802, 833, 939, 1900, 0}}},
         {{714, {0, 0, 0}}, {2143, {214, 1464, 0}}, {1071, {0, 0, 0}}, {3179, {1107, 392, 0}}},
         {{5358, {2393, 392, 4322}}, {4286, {1285, 3179, 0}}, {5000, {317, 3536, 0}}, {3929, {2393, 146, 0}}}},
        {48000.0f,
         {{230, {}}, {172, {}}, {609, {}}, {446, {}}},
         {{4272, {955, 1051, 1699, 1867, 1987, 3321, 0}}, {3312, {475, 528, 873, 907, 1022, 2068, 0}}},
         {{777, {0, 0, 0}}, {2332, {233, 1594, 0}}, {1166, {0, 0, 0}}, {3460, {1205, 427, 0}}},
         {{5832, {2604, 427, 4704}}, {4665, {1399, 3460, 0}}, {5443, {346, 3849, 0}}, {4276, {2604, 159, 0}}}},
    };
    // clang-format on

    auto expectTaps = [] (const auto& line, const Line& expected, const char* what, int i)
    {
        EXPECT_EQ (line.length, expected.length) << what << " " << i + 1;
        EXPECT_EQ (line.taps[0], 0) << what << " " << i + 1;

        for (size_t k = 0; k < expected.taps.size(); ++k)
            EXPECT_EQ (line.taps[k + 1], expected.taps[k]) << what << " " << i + 1 << " tap " << k + 2;
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto engine = makeEngine (c.rate);
        EXPECT_FLOAT_EQ (engine->sizeFactor, 0.81f);

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (engine->diffusers[i].length, c.diffusers[i].length) << "diffuser " << i + 1;
            expectTaps (engine->tankAllpasses[i], c.tankAllpasses[i], "tank all-pass", i);
            expectTaps (engine->tankDelays[i], c.tankDelays[i], "tank delay", i);
        }

        for (int i = 0; i < 2; ++i)
            expectTaps (engine->earlyLines[i], c.early[i], "early line", i);

        EXPECT_EQ (engine->diffusers[0].feedback, 0.75f);
        EXPECT_EQ (engine->diffusers[3].feedback, 0.625f);
    }

    // Size 1 at 96000 Hz: the longest tank line, 0.15 s, well inside its
    // buffer; a size of 0 leaves lines of no length that still run.
    auto large = makeEngine (96000.0f, 1.0f);
    EXPECT_EQ (large->tankDelays[0].length, 14400);
    auto none = makeEngine (44100.0f, 0.0f);
    EXPECT_EQ (none->tankAllpasses[0].length, 44);

    juce::AudioBuffer<float> buffer (2, 4096);
    fillNoise (buffer, 1);
    process (*none, buffer);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 4096)));
}

TEST (ZeVoveEngine, TheFiltersAreRetunedEveryIntervalFromItsEndOn)
{
    auto engine = makeEngine (44100.0f);
    engine->setParameter (2, 0.5f); // bandwidth: 0.5 * 18400 + 100 Hz
    const auto before = engine->inputFilters[0].frequency;

    juce::AudioBuffer<float> buffer (2, 44);
    buffer.clear();
    process (*engine, buffer, 44);
    EXPECT_EQ (engine->inputFilters[0].frequency, before);

    // The first retuning after a reset comes on sample 45, with the glide's
    // value there (44 steps into a block of 88).
    auto second = makeEngine (44100.0f);
    second->setParameter (2, 0.5f);
    juce::AudioBuffer<float> longer (2, 88);
    longer.clear();
    process (*second, longer, 88);
    EXPECT_NEAR (second->inputFilters[0].frequency, 9300.0 * 45.0 / 88.0, 0.05);

    auto third = makeEngine (44100.0f);
    third->setParameter (2, 0.5f);
    juce::AudioBuffer<float> block (2, 45);
    block.clear();
    process (*third, block, 45);
    EXPECT_FLOAT_EQ (third->inputFilters[0].frequency, 9300.0f);
    EXPECT_EQ (third->filterUpdateCounter, 1);
    EXPECT_NEAR (third->inputFilters[0].f, 2.0 * std::sin (juce::MathConstants<double>::pi * 9300.0 / (4.0 * 44100.0)), 1.0e-6);
}

TEST (ZeVoveEngine, ThePredelayHoldsTheTankInputUpTo200Milliseconds)
{
    // The tank alone (balance 1), wet only: with predelay 1 the response is
    // the one of predelay 0 moved by 200 ms less the one sample that a
    // predelay of 0 still takes.
    struct Case
    {
        float rate;
        int shift;
    };

    for (auto c : {Case{44100.0f, 8819}, Case{48000.0f, 9599}})
    {
        auto responseWith = [&] (float predelay)
        {
            auto engine = makeEngine (c.rate);
            engine->setParameter (7, 1.0f);
            engine->setParameter (8, 1.0f);
            engine->setParameter (4, predelay);
            settle (*engine);
            return impulseResponse (*engine, (int) c.rate);
        };

        const auto direct = responseWith (0.0f);
        const auto delayed = responseWith (1.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Before it only the filters' tiny offsets (their guard against
            // subnormal numbers) reach the tank.
            for (int i = 0; i < c.shift; ++i)
                ASSERT_LT (std::abs (delayed.getSample (ch, i)), 1.0e-20f) << c.rate << " channel " << ch << " sample " << i;

            for (int i = 0; i + c.shift < direct.getNumSamples(); ++i)
                ASSERT_NEAR (delayed.getSample (ch, i + c.shift), direct.getSample (ch, i), 1.0e-6f) << c.rate << " channel " << ch << " sample " << i;
        }

        EXPECT_GT (energy (direct, 0, c.shift), 0.01);
    }
}

TEST (ZeVoveEngine, TheBalanceWeighsTheTankAgainstTheEarlyReflections)
{
    auto responseWith = [] (float balance, float size, float decay)
    {
        auto engine = makeEngine (44100.0f, size);
        engine->setParameter (7, 1.0f);
        engine->setParameter (8, balance);
        engine->setParameter (3, decay);
        settle (*engine);
        return impulseResponse (*engine, 22050);
    };

    // Balance 0: the early reflections alone, which know nothing of the
    // tank's size and decay.
    const auto early = responseWith (0.0f, 0.8f, 0.75f);
    const auto earlyOtherTank = responseWith (0.0f, 0.2f, 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < early.getNumSamples(); ++i)
            ASSERT_EQ (early.getSample (ch, i), earlyOtherTank.getSample (ch, i)) << ch << " " << i;

    // Balance 1: the tank alone, silent (but for the filters' tiny offsets)
    // until its first tap is reached: tank delay 1's fourth tap, 5358 - 4322
    // samples behind its input.
    const auto late = responseWith (1.0f, 0.8f, 0.75f);
    EXPECT_GT (energy (early, 0, 1000), 0.001);
    EXPECT_LT (energy (late, 0, 1000), 1.0e-30);
    EXPECT_GT (energy (late, 1000, 20000), 0.01);

    // In between, the weighted sum of the two.
    const auto half = responseWith (0.5f, 0.8f, 0.75f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < half.getNumSamples(); ++i)
            ASSERT_NEAR (half.getSample (ch, i), 0.5f * (early.getSample (ch, i) + late.getSample (ch, i)), 1.0e-6f) << ch << " " << i;
}

TEST (ZeVoveEngine, Rt60FollowsTheDecayAndTheRoomSize)
{
    // A pulse goes round the tank (both branches, every tank line's length)
    // and loses the tank's gain g = decay * 0.7995 + 0.005 twice on the
    // way: 60 dB take 60 / (-40 log10 g) round trips. Measured without
    // damping, the impulse response's RT60 lies within 15 % of that.
    constexpr float rate = 48000.0f;

    struct Case
    {
        float decay, size;
    };

    double previous = 0.0;

    for (auto c : {Case{0.2f, 0.8f}, Case{0.5f, 0.8f}, Case{0.75f, 0.8f}, Case{0.9f, 0.8f}, Case{0.75f, 0.3f}, Case{0.75f, 1.0f}})
    {
        auto engine = makeEngine (rate, c.size);
        engine->setParameter (7, 1.0f);
        engine->setParameter (8, 1.0f);
        engine->setParameter (0, 0.0f); // no damping
        engine->setParameter (3, c.decay);
        settle (*engine);

        int loop = 0;

        for (int i = 0; i < 4; ++i)
            loop += engine->tankAllpasses[i].length + engine->tankDelays[i].length;

        const auto gain = (double) engine->decaySmoothed;
        const auto expected = 60.0 / (-40.0 * std::log10 (gain)) * loop / rate;
        const auto rt60 = measureRt60 (impulseResponse (*engine, (int) (rate * (1.0 + 1.5 * expected))), rate);

        EXPECT_NEAR (rt60, expected, 0.15 * expected) << "decay " << c.decay << ", size " << c.size;

        if (c.size == 0.8f)
        {
            EXPECT_GT (rt60, previous) << c.decay;
            previous = rt60;
        }
    }
}

TEST (ZeVove, MixZeroGivesTheInputBitForBit)
{
    for (auto blockSize : {512, 480, 1})
    {
        SCOPED_TRACE (blockSize);

        // At 0 from the start the glide never leaves 0.
        auto effect = prepared ({{P::dryWetMixId, 0.0f}}, 48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 24000);
        fillNoise (buffer, 11);
        juce::AudioBuffer<float> input (buffer);
        render (*effect, buffer, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

        // Wet, then back to 0: from the end of the first block after the
        // change the input comes out untouched again.
        setParameter (*effect, P::dryWetMixId, 1.0f);
        render (*effect, buffer, blockSize);
        setParameter (*effect, P::dryWetMixId, 0.0f);
        fillNoise (buffer, 12);
        input = buffer;
        render (*effect, buffer, blockSize);

        if (blockSize > 1)
            EXPECT_NE (buffer.getSample (0, 0), input.getSample (0, 0));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = blockSize; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (ZeVove, ANewRateIsAppliedAlsoWhenTheBlockSizeStays)
{
    auto effect = create<ZeVoveProcessor> ("ZeVove");
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getEngine().sampleRate, 44100.0f);
    EXPECT_EQ (effect->getEngine().filterUpdateInterval, 44);
    EXPECT_FLOAT_EQ (effect->getEngine().sizeFactor, 0.81f);
    EXPECT_EQ (effect->getEngine().wetMix, 0.5f);
    EXPECT_EQ (effect->getEngine().dampingControl, 0.5f);

    struct Case
    {
        double rate;
        int block;
        int diffuser1, interval;
    };

    for (auto c : {Case{48000.0, 512, 230, 48}, Case{96000.0, 512, 460, 96}, Case{44100.0, 512, 211, 44}, Case{44100.0, 256, 211, 44}})
    {
        effect->prepareToPlay (c.rate, c.block);
        EXPECT_EQ (effect->getEngine().sampleRate, (float) c.rate);
        EXPECT_EQ (effect->getEngine().diffusers[0].length, c.diffuser1) << c.rate;
        EXPECT_EQ (effect->getEngine().filterUpdateInterval, c.interval) << c.rate;
    }

    // The same rate and block size again: the tail carries on.
    setParameter (*effect, P::dryWetMixId, 1.0f);
    juce::AudioBuffer<float> buffer (2, 22050);
    fillNoise (buffer, 13);
    render (*effect, buffer);

    auto tailAfterPreparing = [&] (double rate, int block)
    {
        effect->prepareToPlay (rate, block);
        juce::AudioBuffer<float> silence (2, 4410);
        silence.clear();
        render (*effect, silence);
        return energy (silence, 0, 4410);
    };

    EXPECT_GT (tailAfterPreparing (44100.0, 256), 1.0);

    // A new rate with the same block size clears it.
    fillNoise (buffer, 14);
    render (*effect, buffer);
    EXPECT_LT (tailAfterPreparing (48000.0, 256), 1.0e-20);
}

TEST (ZeVove, ANewRoomSizeCutsTheTailAtTheNextBlock)
{
    // Noise, then silence long enough for the diffusers and early lines to
    // empty; then the tank alone is ringing. A new size empties it, a reset
    // too; without either the tail carries on.
    auto tailAfter = [] (const std::function<void (ZeVoveProcessor&)>& change)
    {
        auto effect = prepared ({{P::dryWetMixId, 1.0f}, {P::earlyLateMixId, 1.0f}, {P::decayId, 0.9f}});
        juce::AudioBuffer<float> buffer (2, 24000);
        fillNoise (buffer, 15);
        render (*effect, buffer);
        buffer.clear();
        render (*effect, buffer);

        change (*effect);
        juce::AudioBuffer<float> tail (2, 9600);
        tail.clear();
        render (*effect, tail);
        return energy (tail, 0, tail.getNumSamples());
    };

    const auto ringing = tailAfter ([] (ZeVoveProcessor&) {});
    EXPECT_GT (ringing, 1.0);

    // Another parameter leaves the tank ringing.
    EXPECT_GT (tailAfter ([] (ZeVoveProcessor& e)
                          { setParameter (e, P::predelayId, 0.5f); }),
               0.1 * ringing);

    for (auto size : {0.3f, 0.81f, 1.0f})
        EXPECT_LT (tailAfter ([size] (ZeVoveProcessor& e)
                              { setParameter (e, P::roomSizeId, size); }),
                   1.0e-6 * ringing)
            << size;

    EXPECT_LT (tailAfter ([] (ZeVoveProcessor& e)
                          { e.reset(); }),
               1.0e-6 * ringing);
}

TEST (ZeVove, SizeChangesAndResetsFromAnotherThreadMeetTheRenderingSafely)
{
    // The audio thread renders noise while another thread moves the room
    // size (each move empties the tank) and every other parameter and
    // resets the effect. Run under ThreadSanitizer this shows any race;
    // here the output stays finite and bounded.
    auto effect = prepared ({{P::dryWetMixId, 1.0f}});
    const auto largest = renderWhileChanging (*effect, 300, [&] (int i)
                                              {
                                                  setParameter (*effect, P::roomSizeId, (float) (i % 11) / 10.0f);
                                                  setParameter (*effect, P::decayId, (float) (i % 7) / 6.0f);
                                                  setParameter (*effect, P::predelayId, (float) (i % 5) / 4.0f);

                                                  if (i % 10 == 0)
                                                      effect->reset(); });

    EXPECT_LT (largest, 20.0f);
}

TEST (ZeVove, ATailDecaysIntoSilenceWithoutSubnormalNumbers)
{
    // Noise, then long silence: the lines decay towards zero, and the
    // flush-to-zero of the block keeps them off subnormal numbers (the
    // filters carry their own small offset for the same reason).
    auto effect = prepared ({{P::dryWetMixId, 1.0f}, {P::decayId, 0.3f}});
    juce::AudioBuffer<float> buffer (2, 48000);
    fillNoise (buffer, 16);
    render (*effect, buffer);

    for (int second = 0; second < 10; ++second)
    {
        buffer.clear();
        render (*effect, buffer);
    }

    const auto& engine = effect->getEngine();

    for (auto& line : engine.tankDelays)
        EXPECT_TRUE (noSubnormals (line.buffer, ZeVoveEngine::capacity));

    for (auto& line : engine.tankAllpasses)
        EXPECT_TRUE (noSubnormals (line.buffer, ZeVoveEngine::capacity));

    for (auto& line : engine.diffusers)
        EXPECT_TRUE (noSubnormals (line.buffer, ZeVoveEngine::capacity));

    for (auto* filter : {&engine.inputFilters[0], &engine.inputFilters[1], &engine.dampingFilters[0], &engine.dampingFilters[1]})
    {
        EXPECT_NE (std::fpclassify (filter->low), FP_SUBNORMAL);
        EXPECT_NE (std::fpclassify (filter->band), FP_SUBNORMAL);
    }

    EXPECT_NE (std::fpclassify (engine.leftTankFeedback), FP_SUBNORMAL);
}
