// Zozedarada measured: the cascades' responses at the cutoff and their
// slopes, the bit-exact identity settings, bypass, and the cutoff glide.
#include "EffectTestSupport.h"

#include "builtins/effects/zozedarada/ZozedaradaProcessor.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<ZozedaradaProcessor> preparedBandEQ (Settings settings, double sampleRate = rate)
{
    return createPrepared<ZozedaradaProcessor> ("Zozedarada", settings, sampleRate, block);
}

juce::AudioBuffer<float> noise (int numSamples)
{
    juce::Random random (17);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

void expectBitExact (ZozedaradaProcessor& effect, const char* what)
{
    const auto input = noise (3000);
    auto output = input;
    render (effect, output, 100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << what << ", channel " << ch << " sample " << i;
}
} // namespace

TEST (Zozedarada, EachStageAddsMinusThreeDecibelsAtTheCutoffAndTwelvePerOctave)
{
    // One side at a time (the other side's stages 0), cutoff 1 kHz. Each
    // stage falls about 12 dB per octave away from the cutoff: measured one
    // and two octaves below a high-pass (11.8 dB per stage there) and above a
    // low-pass (12.1, the bilinear transform steepening it a little).
    struct Case
    {
        const char* side;
        int stages;
        double nearOctave, farOctave;
    };

    const Case cases[] = {
        {"highPass", 1, 500.0, 250.0},
        {"highPass", 2, 500.0, 250.0},
        {"highPass", 3, 500.0, 250.0},
        {"highPass", 4, 500.0, 250.0},
        {"lowPass", 1, 2000.0, 4000.0},
        {"lowPass", 2, 2000.0, 4000.0},
        {"lowPass", 3, 2000.0, 4000.0},
        {"lowPass", 4, 2000.0, 4000.0},
    };

    for (auto& c : cases)
    {
        const juce::String side (c.side);
        const auto other = side == "highPass" ? "lowPass" : "highPass";
        auto effect = preparedBandEQ ({{(side + "Freq").toRawUTF8(), 1000.0f},
                                       {(side + "Stages").toRawUTF8(), (float) c.stages},
                                       {(juce::String (other) + "Stages").toRawUTF8(), 0.0f}});

        EXPECT_NEAR (sineGainDb (*effect, 1000.0, rate), -3.0103 * c.stages, 0.02) << c.side << " x" << c.stages;

        const auto slope = sineGainDb (*effect, c.nearOctave, rate) - sineGainDb (*effect, c.farOctave, rate);
        EXPECT_NEAR (slope, 12.0 * c.stages, 0.25 * c.stages) << c.side << " x" << c.stages;
    }

    // The default pair (20 Hz high-pass, 20 kHz low-pass, one stage each)
    // leaves the middle alone.
    auto plain = preparedBandEQ ({});
    EXPECT_NEAR (sineGainDb (*plain, 1000.0, rate), 0.0, 0.01);
}

TEST (Zozedarada, IdentitySettingsAreBitExactAndBypassTouchesNothing)
{
    auto noStages = preparedBandEQ ({{"highPassStages", 0.0f}, {"lowPassStages", 0.0f}});
    expectBitExact (*noStages, "no stages, mix 100 %");

    auto allDry = preparedBandEQ ({{"highPassFreq", 2000.0f}, {"highPassStages", 4.0f}, {"lowPassFreq", 3000.0f}, {"dryWetMix", 0.0f}});
    expectBitExact (*allDry, "mix 0 %");

    // Bypassed while a glide is under way: the block passes untouched and
    // the glide waits where it stood.
    auto bypassed = preparedBandEQ ({{"lowPassFreq", 1000.0f}});
    setParameter (*bypassed, "lowPassFreq", 5000.0f);
    bypassed->setBypassed (true);
    expectBitExact (*bypassed, "bypassed");
    EXPECT_NEAR (bypassed->getLowPassCutoff(), 1000.0f, 0.01f);

    bypassed->setBypassed (false);
    juce::AudioBuffer<float> chunk (2, 16);
    chunk.clear();
    render (*bypassed, chunk, 16);
    EXPECT_NEAR (bypassed->getLowPassCutoff(), 1000.0f * std::pow (5.0f, 1.0f / 300.0f), 0.01f);
}

TEST (Zozedarada, CutoffGlidesInEqualRatiosOverThreeHundredChunks)
{
    // At 48 kHz a ramp lasts floor (48000 x 0.0625 x 0.1) = 300 chunks of 16,
    // each the same ratio of frequencies, in blocks of any size.
    for (auto blockSize : {16, 1, 37})
    {
        auto effect = preparedBandEQ ({});
        setParameter (*effect, "lowPassFreq", 1000.0f);
        juce::AudioBuffer<float> chunk (2, 16);

        for (int k = 1; k <= 299; ++k)
        {
            chunk.clear();
            render (*effect, chunk, blockSize);

            if (k == 1 || k == 150 || k == 299)
                EXPECT_NEAR (effect->getLowPassCutoff(), 20000.0f * std::pow (0.05f, (float) k / 300.0f), 0.5f) << "chunk " << k << ", blocks of " << blockSize;
        }
    }

    auto effect = preparedBandEQ ({});
    setParameter (*effect, "lowPassFreq", 1000.0f);
    juce::AudioBuffer<float> chunk (2, 16);

    for (int k = 1; k <= 302; ++k)
    {
        chunk.clear();
        render (*effect, chunk, 16);
    }

    // Landing exactly on the parameter's value (1000 Hz as the skewed
    // range stores it).
    EXPECT_EQ (effect->getLowPassCutoff(), getParameter (*effect, "lowPassFreq"));
    EXPECT_NEAR (effect->getLowPassCutoff(), 1000.0f, 0.01f);

    // A block of any length steps once per 16 samples (the last chunk
    // shorter): 100 samples are 7 chunks.
    setParameter (*effect, "highPassFreq", 320.0f);
    juce::AudioBuffer<float> hundred (2, 100);
    hundred.clear();
    render (*effect, hundred, 100);
    EXPECT_NEAR (effect->getHighPassCutoff(), 20.0f * std::pow (16.0f, 7.0f / 300.0f), 0.01f);

    // Changed before the first prepareToPlay, a cutoff does not glide.
    auto fresh = create<ZozedaradaProcessor> ("Zozedarada");
    setParameter (*fresh, "highPassFreq", 500.0f);
    fresh->prepareToPlay (rate, block);
    EXPECT_EQ (fresh->getHighPassCutoff(), getParameter (*fresh, "highPassFreq"));
}
