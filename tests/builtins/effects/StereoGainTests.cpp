// Stereo Gain measured: gains in decibels, silence at the bottom, the mono
// fold and the ramp between blocks.
#include "EffectTestSupport.h"

#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "common/TestAudio.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
// Each test drives a freshly created processor through the shared render helper in blocks of 256
// samples at 48 kHz and compares the buffer, which is processed in place, with values worked out
// in the test. Order matters throughout: a parameter set after prepareToPlay is reached by a ramp
// over the next block, so steady levels are read only from the second block on. Where a test needs
// a setting in force from the first sample, it sets the parameters before preparing.
constexpr double rate = 48000.0;
constexpr int block = 256;

// Seeded, so a given seed gives the same samples on every run; nextFloat lies in 0 to 1, which the
// scaling maps to -1 up to but not including 1.
juce::AudioBuffer<float> noise (int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

// Prepared on the default settings, so whatever a test sets afterwards counts as a change and
// ramps in from unity over the first rendered block.
std::unique_ptr<StereoGainProcessor> preparedGain()
{
    auto gain = create<StereoGainProcessor> ("Stereo Gain");
    gain->setRateAndBufferSizeDetails (rate, block);
    gain->prepareToPlay (rate, block);
    return gain;
}
} // namespace

TEST (StereoGain, ZeroDecibelsIsBitExact)
{
    auto gain = preparedGain();
    auto input = noise (4096, 1);
    // A deep copy, because render overwrites its buffer and the untouched input is needed for the
    // comparison.
    auto output = input;
    render (*gain, output, block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
}

TEST (StereoGain, EachChannelTakesItsGainInDecibels)
{
    struct Case
    {
        float leftDb, rightDb;
    };

    // -47.75 dB sits just above the -48 dB bottom, so it must still measure as a real gain and not
    // as silence.
    for (auto c : {Case{12.0f, -6.0f}, Case{-20.0f, 6.25f}, Case{-47.75f, 0.0f}, Case{0.5f, -40.0f}})
    {
        auto gain = preparedGain();
        setParameter (*gain, "leftGain", c.leftDb);
        setParameter (*gain, "rightGain", c.rightDb);

        // The first block ramps from unity; the rest is steady.
        auto input = noise (block * 8, 2);
        auto output = input;
        render (*gain, output, block);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The ratio of output to input RMS cancels the level of the noise and leaves the gain
            // alone. Both readings start at sample 256 and span the remaining 7 of 8 blocks,
            // keeping the ramp out of the measurement.
            const auto expectedDb = ch == 0 ? c.leftDb : c.rightDb;
            const auto measured = TestAudio::rms (output.getReadPointer (ch, block), block * 7)
                                  / TestAudio::rms (input.getReadPointer (ch, block), block * 7);
            EXPECT_NEAR (TestAudio::toDecibels (measured), expectedDb, 1.0e-4) << c.leftDb << "/" << c.rightDb << " channel " << ch;
        }
    }
}

TEST (StereoGain, TheLowestSettingRampsToSilence)
{
    auto gain = preparedGain();
    // Only the left gain moves; the right channel stays at its default and is checked at the end
    // to be exactly 1, so the silence does not leak across.
    setParameter (*gain, "leftGain", -48.0f);

    juce::AudioBuffer<float> buffer (2, block * 3);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, block * 3);

    render (*gain, buffer, block);

    // From unity down across the first block, one step from its first
    // sample on, then exactly nothing.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 1.0f - (float) (i + 1) / block, 1.0e-6f) << i;

    for (int i = block; i < block * 3; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;

    EXPECT_EQ (buffer.getSample (1, block * 2), 1.0f);
}

TEST (StereoGain, AChangeBetweenBlocksIsALinearRampAcrossTheNext)
{
    auto gain = preparedGain();
    juce::AudioBuffer<float> buffer (2, block);

    // Refilled before every render, since the previous output stands in the same buffer; with an
    // input of 1 each output sample reads directly as the gain.
    auto fillOnes = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, block);
    };

    // One block at unity comes first, so the change that follows falls between two blocks of a
    // running processor.
    fillOnes();
    render (*gain, buffer, block);

    setParameter (*gain, "rightGain", -6.0f);
    // About 0.5012, so the ramp checked below runs from 1 - 0.4988 / 256, about 0.998, at the
    // first sample to 0.5012 at sample 255.
    const auto target = std::pow (10.0f, -6.0f / 20.0f);
    fillOnes();
    render (*gain, buffer, block);

    // The change is heard from the block's first sample and complete at its
    // last.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), 1.0f + (target - 1.0f) * (float) (i + 1) / block, 1.0e-5f) << i;

    // The next block holds the new gain.
    fillOnes();
    render (*gain, buffer, block);
    EXPECT_NEAR (buffer.getSample (1, 0), target, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, block - 1), target, 1.0e-6f);
}

TEST (StereoGain, MonoOutCarriesTheMeanOfBothChannels)
{
    struct Case
    {
        // In the first case 0.8 at unity and 0.6 silenced give (0.8 + 0) / 2 = 0.4: the divisor
        // stays 2 even when one channel is silent.
        float leftDb, rightDb, leftIn, rightIn, expected;
    };

    // The mean after the gains: a channel at -48 dB contributes nothing.
    const Case cases[] = {
        {0.0f, -48.0f, 0.8f, 0.6f, 0.4f},
        {0.0f, 0.0f, 0.8f, -0.8f, 0.0f},
        {0.0f, 0.0f, 0.5f, 0.3f, 0.4f},
        {-6.0f, -48.0f, 1.0f, 1.0f, 0.5f * std::pow (10.0f, -0.3f)},
    };

    for (auto& c : cases)
    {
        auto gain = preparedGain();
        setParameter (*gain, "monoOut", 1.0f);
        setParameter (*gain, "leftGain", c.leftDb);
        setParameter (*gain, "rightGain", c.rightDb);

        // Two blocks, so the sample read at block + 10 lies past the ramp from the default
        // settings.
        juce::AudioBuffer<float> buffer (2, block * 2);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), c.leftIn, block * 2);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), c.rightIn, block * 2);
        render (*gain, buffer, block);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (buffer.getSample (ch, block + 10), c.expected, 1.0e-6f) << c.leftDb << " " << c.rightDb << " channel " << ch;
    }
}

TEST (StereoGain, MonoOutSwitchedWithTheGainsGlidesAcrossTheSameBlock)
{
    // Settings A held for a block, B set for the next: that block plays no
    // louder than either setting held, and ends where B plays. Folded at
    // once, a left channel turned up +12 dB as the fold that halved it ends
    // would be heard 6 dB over both.
    struct Setting
    {
        float leftDb, rightDb;
        bool mono;
    };

    struct Case
    {
        Setting a, b;
        float leftIn, rightIn;
    };

    // In the fourth case the opposite inputs cancel to 0 while folded, so the bound is the 0.5
    // that B plays. Dropping the fold at once, with the gains still near +12 dB, would give almost
    // 0.5 * 3.98 = 1.99.
    const Case cases[] = {
        {{12.0f, -48.0f, true}, {-48.0f, 12.0f, false}, 0.5f, 0.0f},
        {{-48.0f, 12.0f, false}, {12.0f, -48.0f, true}, 0.0f, 0.5f},
        {{12.0f, -48.0f, false}, {-48.0f, 12.0f, true}, 0.5f, 0.0f},
        {{12.0f, 12.0f, true}, {0.0f, 0.0f, false}, 0.5f, -0.5f},
        {{0.0f, 0.0f, false}, {12.0f, 12.0f, true}, 0.5f, -0.5f},
        {{6.0f, -6.0f, true}, {-6.0f, 6.0f, false}, 0.5f, 0.25f},
    };

    // Sets all three parameters with no render in between, so the gains and the fold change within
    // the same block.
    const auto apply = [] (StereoGainProcessor& gain, const Setting& s)
    {
        setParameter (gain, "leftGain", s.leftDb);
        setParameter (gain, "rightGain", s.rightDb);
        setParameter (gain, "monoOut", s.mono ? 1.0f : 0.0f);
    };

    const auto input = [] (const Case& c, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), c.leftIn, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), c.rightIn, numSamples);
        return buffer;
    };

    // The peak of one setting alone, from a separate instance so the one under test keeps its
    // state. The setting goes in before prepareToPlay, so the block plays it held instead of
    // ramping into it.
    const auto heldPeak = [&] (const Case& c, const Setting& s)
    {
        auto gain = create<StereoGainProcessor> ("Stereo Gain");
        apply (*gain, s);
        gain->setRateAndBufferSizeDetails (rate, block);
        gain->prepareToPlay (rate, block);
        auto buffer = input (c, block);
        render (*gain, buffer, block);
        return juce::jmax (buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
    };

    for (const auto& c : cases)
    {
        auto gain = create<StereoGainProcessor> ("Stereo Gain");
        apply (*gain, c.a);
        gain->setRateAndBufferSizeDetails (rate, block);
        gain->prepareToPlay (rate, block);
        auto first = input (c, block);
        render (*gain, first, block);

        apply (*gain, c.b);
        auto second = input (c, block);
        render (*gain, second, block);

        // The louder of the two held settings; the factor 1.0001 below leaves room for rounding
        // only, under 0.001 dB.
        const auto bound = juce::jmax (heldPeak (c, c.a), heldPeak (c, c.b));
        const auto peak = juce::jmax (second.getMagnitude (0, 0, block), second.getMagnitude (1, 0, block));
        const auto what = juce::String (c.a.leftDb) + "/" + juce::String (c.a.rightDb) + (c.a.mono ? " mono" : " stereo") + " to " + juce::String (c.b.leftDb) + "/"
                          + juce::String (c.b.rightDb) + (c.b.mono ? " mono" : " stereo") + ", input " + juce::String (c.leftIn) + "/" + juce::String (c.rightIn);
        EXPECT_LE (peak, bound * 1.0001f) << what << ": " << TestAudio::toDecibels (peak / bound) << " dB over the louder held";

        // At the block's end B stands.
        const auto gainOf = [] (float db)
        { return db <= -48.0f ? 0.0f : std::pow (10.0f, db * 0.05f); };
        // The expected end values are worked out independently of the processor, with -48 dB as
        // exact silence instead of the 0.004 the formula would give. The last case ends at 0.5 *
        // 0.501 = 0.251 on the left and 0.25 * 1.995 = 0.499 on the right.
        auto left = c.leftIn * gainOf (c.b.leftDb), right = c.rightIn * gainOf (c.b.rightDb);

        if (c.b.mono)
            left = right = (left + right) * 0.5f;

        // Sample block - 1 is where the ramp completes, so B must be reached there and not one
        // block later.
        EXPECT_NEAR (second.getSample (0, block - 1), left, 1.0e-5f) << what;
        EXPECT_NEAR (second.getSample (1, block - 1), right, 1.0e-5f) << what;
    }
}
