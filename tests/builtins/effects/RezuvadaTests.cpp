// Rezuvada measured: the static curve at settled levels, the attack and
// release smoothing sample by sample, the meter, silence and the identity
// at a threshold of 0 dB.
#include "EffectTestSupport.h"

#include "builtins/effects/rezuvada/RezuvadaProcessor.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<RezuvadaProcessor> preparedCompressor (Settings settings, double sampleRate = rate)
{
    return createPrepared<RezuvadaProcessor> ("Rezuvada", settings, sampleRate, block);
}

juce::AudioBuffer<float> constant (float value, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

TEST (Rezuvada, StaticCurveAtSettledLevels)
{
    // Threshold -20 dB, ratio 4: a constant input held for a second, its
    // level out read at the end, where the smoothing has settled.
    struct Case
    {
        double inputDb, outputDb;
    };

    const Case cases[] = {
        {-40.0, -40.0},
        {-20.5, -20.5},
        {-20.0, -20.0},
        {-12.0, -18.0},
        {-8.0, -17.0},
        {0.0, -15.0},
        {6.0, -13.5},
    };

    for (auto c : cases)
    {
        auto effect = preparedCompressor ({{"threshold", -20.0f}, {"ratio", 4.0f}});
        auto buffer = constant ((float) std::pow (10.0, c.inputDb / 20.0), (int) rate);
        render (*effect, buffer, block);

        EXPECT_NEAR (decibels (buffer.getSample (0, (int) rate - 1)), c.outputDb, 0.01) << c.inputDb << " dB in";
        EXPECT_NEAR (RezuvadaProcessor::staticCurve ((float) c.inputDb, -20.0f, 4.0f), c.outputDb, 1.0e-4) << c.inputDb << " dB in";
    }

    // The make-up gain lifts the whole curve; ratio 1 reduces nothing.
    auto madeUp = preparedCompressor ({{"threshold", -20.0f}, {"ratio", 4.0f}, {"gain", 6.0f}});
    auto loud = constant (1.0f, (int) rate);
    render (*madeUp, loud, block);
    EXPECT_NEAR (decibels (loud.getSample (1, (int) rate - 1)), -9.0, 0.01);

    auto ratioOne = preparedCompressor ({{"threshold", -30.0f}, {"ratio", 1.0f}, {"gain", 3.0f}});
    loud = constant (0.5f, block);
    render (*ratioOne, loud, block);
    EXPECT_NEAR (loud.getSample (0, 100), 0.5 * std::pow (10.0, 3.0 / 20.0), 1.0e-5);
}

TEST (Rezuvada, AttackAndReleaseSmoothTheReduction)
{
    // Attack 15 ms at 44100 Hz: e^(-1 / 661.5) per sample.
    EXPECT_NEAR (RezuvadaProcessor::smoothingCoefficient (44100, 15.0f), 0.998489, 1.0e-6);
    EXPECT_NEAR (RezuvadaProcessor::smoothingCoefficient (48000, 100.0f), std::exp (-1.0 / 4800.0), 1.0e-7);

    // Full scale at threshold -20 and ratio 4 asks for 15 dB of reduction;
    // it rises at the attack rate from 0.
    auto effect = preparedCompressor ({{"threshold", -20.0f}, {"ratio", 4.0f}, {"attack", 15.0f}, {"release", 100.0f}}, 44100.0);
    const auto a = RezuvadaProcessor::smoothingCoefficient (44100, 15.0f);
    auto buffer = constant (1.0f, 661);
    render (*effect, buffer, block);

    double y = 0.0;

    for (int i = 0; i < 661; ++i)
    {
        y = (1.0 - a) * 15.0 + a * y;

        if (i == 0 || i == 100 || i == 660)
            EXPECT_NEAR (buffer.getSample (0, i), std::pow (10.0, -y / 20.0), 1.0e-4) << "sample " << i;
    }

    // After one time constant, 1 - 1/e of the way.
    EXPECT_NEAR (effect->getGainReduction(), 15.0 * (1.0 - std::exp (-1.0)), 0.01);

    // Silence counts as -120 dB: the reduction falls back at the release
    // rate, carried over from the last block.
    const auto b = RezuvadaProcessor::smoothingCoefficient (44100, 100.0f);
    const auto start = effect->getGainReduction();
    auto quiet = constant (0.0f, 4410);
    render (*effect, quiet, block);
    EXPECT_NEAR (effect->getGainReduction(), start * std::pow (b, 4410.0), 0.01);
}

TEST (Rezuvada, MeterShowsTheMeanReductionOfTheLastBlock)
{
    // Threshold -20, ratio 2, input -8 dB: 6 dB of reduction once settled.
    auto effect = preparedCompressor ({{"threshold", -20.0f}, {"ratio", 2.0f}});
    ChangeMessageCounter editor (*effect);
    auto buffer = constant ((float) std::pow (10.0, -8.0 / 20.0), (int) rate);
    render (*effect, buffer, block);

    EXPECT_NEAR (effect->getMeterValue(), std::pow (10.0, -6.0 / 20.0), 1.0e-4);
    EXPECT_NEAR (effect->getMeterValue(), 0.501, 1.0e-3);

    // The block is announced on the message thread.
    effect->deliverPendingChange();
    pumpMessages();
    EXPECT_EQ (editor.count, 1);
}

TEST (Rezuvada, ThresholdAtZeroDecibelsPassesTheAudioUntouched)
{
    auto effect = preparedCompressor ({{"ratio", 20.0f}, {"gain", 24.0f}, {"attack", 0.1f}});
    juce::Random random (8);
    juce::AudioBuffer<float> input (2, 3000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 4.0f);

    auto output = input;
    render (*effect, output, 100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

    // Below 0 dB the same settings compress and lift.
    setParameter (*effect, "threshold", -0.5f);
    output = input;
    render (*effect, output, 100);
    EXPECT_NE (output.getSample (0, 2999), input.getSample (0, 2999));
}

TEST (Rezuvada, BlocksLongerThanPreparedAreWorkedInPieces)
{
    // Prepared for 256, handed 1000: the same as four blocks of 250.
    auto whole = preparedCompressor ({{"threshold", -30.0f}, {"ratio", 8.0f}});
    auto pieces = preparedCompressor ({{"threshold", -30.0f}, {"ratio", 8.0f}});
    juce::AudioBuffer<float> a (2, 1000);

    for (int i = 0; i < 1000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            a.setSample (ch, i, 0.8f * (float) std::sin (0.01 * i + ch));

    auto b = a;
    render (*whole, a, 1000);
    render (*pieces, b, 250);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}
