// The modulated delay unit and the chorus and flanger around it, measured by
// impulses: exact delays, the sweep's range, rate and quarter-cycle lead
// between the channels, echoes, the mix's glide.
#include "EffectTestSupport.h"

#include "builtins/effects/common/ModulatedDelayUnit.h"
#include "builtins/effects/modchorus/ModDelayProcessor.h"
#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EffectTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

double msToSamples (double ms)
{
    return ms * rate / 1000.0;
}

// The delay a line should have at step n, in samples: the sweep of the mode
// at phase n * hz / rate, a quarter cycle ahead on the right.
double expectedDelay (int mode, double depth, double hz, double n, int channel)
{
    auto phase = n * hz / rate + (channel == 0 ? 0.0 : 0.25);
    phase -= std::floor (phase);

    if (mode == ModulatedDelayUnit::chorus)
        return msToSamples (14.0 + 10.0 * depth * std::sin (2.0 * pi * phase));

    const auto triangle = 4.0 * (0.25 - std::abs (phase - 0.5));
    return msToSamples (0.01 + (triangle + 1.0) * 4.995 * depth);
}

// The delay an impulse fed at t0 meets: the line reads it when t0 + k is
// the step whose delay is k.
double expectedDelayOfImpulse (int mode, double depth, double hz, int t0, int channel)
{
    double k = expectedDelay (mode, depth, hz, t0, channel);

    for (int i = 0; i < 20; ++i)
        k = expectedDelay (mode, depth, hz, t0 + k, channel);

    return k;
}

// Impulses every spacing samples into both channels of a wet-only unit;
// returns the output.
juce::AudioBuffer<float> renderImpulses (ModulatedDelayUnit& unit, int numSamples, int spacing, std::vector<int>& times)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();

    for (int t = spacing; t + spacing < numSamples; t += spacing)
    {
        times.push_back (t);
        buffer.setSample (0, t, 1.0f);
        buffer.setSample (1, t, 1.0f);
    }

    for (int start = 0; start < numSamples; start += 512)
    {
        float* channels[] = {buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};
        unit.renderBlock (2, juce::jmin (512, numSamples - start), channels, channels);
    }

    return buffer;
}

std::unique_ptr<ModulatedDelayUnit> wetUnit (int mode, float depth, float hz)
{
    auto unit = std::make_unique<ModulatedDelayUnit> (mode);
    unit->prepare (rate);
    unit->depth = depth;
    unit->mixTarget = unit->mixCurrent = 1.0f;
    unit->setModFrequency (hz);
    return unit;
}
} // namespace

TEST (FractionalDelayLine, DelaysAnImpulseByWholeAndFractionalSamples)
{
    struct Case
    {
        double ms;
        std::vector<std::pair<int, float>> expected; // output index, value
    };

    // At 48 kHz a line of 10 ms holds 480 samples. A delay below one sample
    // blends the newest sample with the oldest, and 0 reads the oldest alone.
    const Case cases[] = {
        {1.0, {{48, 1.0f}}},
        {10.5 / 48.0, {{10, 0.5f}, {11, 0.5f}}},
        {10.25 / 48.0, {{10, 0.75f}, {11, 0.25f}}},
        {10.0, {{480, 1.0f}}},
        {25.0, {{480, 1.0f}}},
        {0.25 / 48.0, {{1, 0.25f}, {480, 0.75f}}},
        {0.0, {{480, 1.0f}}},
        {-3.0, {{480, 1.0f}}},
    };

    for (auto& c : cases)
    {
        FractionalDelayLine line;
        line.prepare (rate, 10.0);
        ASSERT_EQ (line.getSize(), 480);

        std::vector<float> output (1000);

        for (int n = 0; n < 1000; ++n)
        {
            line.setDelayMs (c.ms);
            output[(size_t) n] = line.process (n == 0 ? 1.0f : 0.0f);
        }

        std::vector<float> expected (1000, 0.0f);
        for (auto [index, value] : c.expected)
            expected[(size_t) index] = value;

        for (int n = 0; n < 961; ++n) // before the second pass around the line
            ASSERT_NEAR (output[(size_t) n], expected[(size_t) n], 1.0e-6f) << c.ms << " ms, sample " << n;
    }

    // Without a buffer the input passes.
    FractionalDelayLine empty;
    EXPECT_EQ (empty.process (0.3f), 0.3f);
}

TEST (ModulatedDelayUnit, SweepsDepthAndRateMeasuredFromTheOutput)
{
    struct Case
    {
        const char* name;
        int mode;
        float depth, hz;
        int spacing;
        double minimum, maximum; // the sweep's ends in ms
    };

    const Case cases[] = {
        {"chorus at full depth", ModulatedDelayUnit::chorus, 1.0f, 2.0f, 1500, 4.0, 24.0},
        {"chorus at half depth", ModulatedDelayUnit::chorus, 0.5f, 0.5f, 1500, 9.0, 19.0},
        {"flanger at full depth", ModulatedDelayUnit::flanger, 1.0f, 1.0f, 600, 0.01, 10.0},
        {"flanger at a quarter", ModulatedDelayUnit::flanger, 0.25f, 3.0f, 600, 0.01, 2.5075},
    };

    for (auto& c : cases)
    {
        auto unit = wetUnit (c.mode, c.depth, c.hz);
        std::vector<int> times;
        const auto numSamples = (int) (rate * 1.2 / c.hz) + 2 * c.spacing;
        auto output = renderImpulses (*unit, numSamples, c.spacing, times);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto measured = measureDelays (output.getReadPointer (ch), times, c.spacing);
            double low = 1.0e9, high = -1.0, timeOfHigh = 0.0;
            int compared = 0;

            for (size_t i = 0; i < times.size(); ++i)
            {
                const auto expected = expectedDelayOfImpulse (c.mode, c.depth, c.hz, times[i], ch);

                // Below a sample the line blends in its oldest sample, which
                // the centroid cannot tell apart.
                if (expected < 2.0)
                    continue;

                ++compared;
                ASSERT_NEAR (measured[i], expected, 0.6) << c.name << ", channel " << ch << ", impulse at " << times[i];

                low = juce::jmin (low, measured[i]);

                if (measured[i] > high)
                {
                    high = measured[i];
                    timeOfHigh = times[i] + measured[i];
                }
            }

            EXPECT_GT (compared, 15) << c.name;

            // The ends of the sweep, within one impulse spacing of the sweep.
            const auto slope = (msToSamples (c.maximum) - msToSamples (c.minimum)) * 4.0 * c.hz / rate * c.spacing;
            EXPECT_NEAR (high, msToSamples (c.maximum), slope + 1.0) << c.name << ", channel " << ch;

            if (c.mode == ModulatedDelayUnit::chorus)
                EXPECT_NEAR (low, msToSamples (c.minimum), slope + 1.0) << c.name << ", channel " << ch;

            // The longest delay comes at a quarter cycle (chorus, sine) or
            // half a cycle (flanger, triangle) on the left, a quarter cycle
            // earlier on the right.
            const auto period = rate / c.hz;
            const auto peakPhase = (c.mode == ModulatedDelayUnit::chorus ? 0.25 : 0.5) - (ch == 0 ? 0.0 : 0.25);
            auto offset = std::fmod (timeOfHigh / period - peakPhase + 2.0, 1.0);
            offset = juce::jmin (offset, 1.0 - offset);
            EXPECT_LT (offset, 1.5 * c.spacing / period) << c.name << ", channel " << ch;
        }
    }
}

TEST (ModulatedDelayUnit, FeedbackRepeatsAnImpulseHalvingEachTime)
{
    auto unit = wetUnit (ModulatedDelayUnit::chorus, 0.0f, 1.0f);
    unit->setLeftFeedback (0.5f);
    unit->setRightFeedback (0.5f);

    std::vector<float> output (5000);
    for (int n = 0; n < 5000; ++n)
        output[(size_t) n] = unit->renderSample (0, n == 0 ? 1.0f : 0.0f);

    // A constant 14 ms: 672 samples at 48 kHz.
    for (int n = 0; n < 5000; ++n)
    {
        const auto repeat = n / 672;
        const auto expected = (n > 0 && n % 672 == 0) ? std::pow (0.5f, (float) (repeat - 1)) : 0.0f;
        ASSERT_NEAR (output[(size_t) n], expected, 1.0e-6f) << n;
    }
}

TEST (ModulatedDelayUnit, TheMixGlidesAndOneChannelUsesTheLeftLineOnly)
{
    auto unit = std::make_unique<ModulatedDelayUnit> (ModulatedDelayUnit::chorus);
    unit->prepare (rate);
    unit->mixTarget = 0.0f;

    // The wet share decays by 0.99 per step from its starting 0.5.
    for (int n = 1; n <= 300; ++n)
    {
        unit->renderSample (0, 0.0f);

        if (n == 1 || n == 10 || n == 300)
            EXPECT_NEAR (unit->mixCurrent, 0.5 * std::pow (0.99, n), 1.0e-5) << n;
    }

    for (int n = 0; n < 5000; ++n)
        unit->renderSample (0, 0.1f);

    for (auto x : {0.25f, -0.7f, 1.0f})
        EXPECT_FLOAT_EQ (unit->renderSample (0, x), x) << "dry only, long after";

    // A one-channel block feeds the left line; the right line's delay still
    // follows the oscillator, but it hears nothing.
    auto mono = wetUnit (ModulatedDelayUnit::chorus, 1.0f, 5.0f);
    std::vector<float> samples (4800, 1.0f);
    float* channels[] = {samples.data()};
    const auto rightBefore = mono->getRightDelayMs();
    mono->renderBlock (1, 4800, channels, channels);

    EXPECT_NE (mono->getRightDelayMs(), rightBefore);
    EXPECT_EQ (mono->getCore().right.lastOutput, 0.0f);
    EXPECT_EQ (mono->getCore().left.lastOutput, 1.0f);
}

TEST (ModulatedDelayUnit, ReleasedItPassesAudioAndSurvivesAReset)
{
    auto unit = wetUnit (ModulatedDelayUnit::flanger, 1.0f, 1.0f);
    unit->release();
    unit->clear(); // an owner's reset after its releaseResources

    std::vector<float> samples{0.5f, -0.25f, 1.0f};
    float* channels[] = {samples.data(), samples.data()};
    unit->renderBlock (2, 3, channels, channels);
    EXPECT_EQ (samples, (std::vector<float>{0.5f, -0.25f, 1.0f}));
    EXPECT_EQ (unit->renderSample (0, 0.75f), 0.75f);

    // Prepared again, it delays once more.
    unit->prepare (rate);
    unit->depth = 0.0f;
    unit->mixTarget = unit->mixCurrent = 1.0f;
    std::vector<float> impulse (100, 0.0f);
    impulse[0] = 1.0f;
    float* one[] = {impulse.data()};
    unit->renderBlock (1, 100, one, one);
    EXPECT_EQ (TestAudio::firstSampleAbove (impulse.data(), 100, 0.1f), 1) << "0.01 ms: the impulse blended in one sample later";
}

//==============================================================================
namespace
{
template <typename Processor>
std::unique_ptr<Processor> preparedEffect (const char* name)
{
    auto effect = create<Processor> (name);
    effect->setRateAndBufferSizeDetails (rate, 512);
    effect->prepareToPlay (rate, 512);
    return effect;
}

// Silence long enough for the mix to settle on its target.
void settle (juce::AudioProcessor& effect)
{
    juce::AudioBuffer<float> silence (2, 8192);
    silence.clear();
    render (effect, silence, 512);
}
} // namespace

TEST (VidirAvuvuv, AtDepthZeroAPlainFourteenMillisecondDelay)
{
    auto chorus = preparedEffect<VidirAvuvuvProcessor> ("Vidir Avuvuv");
    setParameter (*chorus, "modDepth", 0.0f);
    setParameter (*chorus, "dryWetMix", 100.0f);
    settle (*chorus);

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 100, 1.0f);
    buffer.setSample (1, 300, -0.5f);
    render (*chorus, buffer, 512);

    // (The gliding share settles a few float steps short of 1, leaving a
    // trace of the dry signal.)
    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), i == 100 + 672 ? 1.0f : 0.0f, 1.0e-5f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), i == 300 + 672 ? -0.5f : 0.0f, 1.0e-5f) << i;
    }
}

TEST (VidirAvuvuv, FullFeedbackRingsButDecays)
{
    auto chorus = preparedEffect<VidirAvuvuvProcessor> ("Vidir Avuvuv");
    setParameter (*chorus, "modDepth", 0.0f);
    setParameter (*chorus, "feedback", 99.5f);
    setParameter (*chorus, "dryWetMix", 100.0f);
    settle (*chorus);

    juce::AudioBuffer<float> buffer (2, (int) rate * 6);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    render (*chorus, buffer, 512);

    // One repeat per 14 ms, each 0.995 of the one before.
    float previous = 2.0f;
    for (int second = 0; second < 6; ++second)
    {
        const auto peak = TestAudio::peak (buffer.getReadPointer (0, second * (int) rate + 1), (int) rate - 1);
        EXPECT_LT (peak, previous) << second;
        EXPECT_GT (peak, 0.0f) << second;
        previous = peak;
    }

    EXPECT_NEAR (TestAudio::peak (buffer.getReadPointer (0, 5 * (int) rate), (int) rate), std::pow (0.995f, 5.0f * 48000.0f / 672.0f), 0.02f);
}

TEST (ZeradaZid, DefaultsSweepToTwoAndAHalfMillisecondsOnceASecondTheRightLeading)
{
    auto flanger = preparedEffect<ZeradaZidProcessor> ("ZeradaZid");
    setParameter (*flanger, "feedback", 0.0f);
    setParameter (*flanger, "dryWetMix", 100.0f);

    // The defaults that matter here: 1 Hz and 25 %.
    EXPECT_FLOAT_EQ (getParameter (*flanger, "modFreq"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (*flanger, "modDepth"), 25.0f);

    // The mix needs a moment to reach its target; the sweep starts at
    // prepare, so the impulses begin at 0.2 s.
    constexpr int spacing = 200;
    juce::AudioBuffer<float> buffer (2, (int) rate + 20000);
    buffer.clear();
    std::vector<int> times;

    for (int t = 10000; t + spacing < buffer.getNumSamples(); t += spacing)
    {
        times.push_back (t);
        buffer.setSample (0, t, 1.0f);
        buffer.setSample (1, t, 1.0f);
    }

    render (*flanger, buffer, 512);

    double peakTime[2]{}, peakDelay[2]{};

    for (int ch = 0; ch < 2; ++ch)
    {
        auto delays = measureDelays (buffer.getReadPointer (ch), times, spacing);

        for (size_t i = 0; i < delays.size() && times[i] < 58000; ++i)
            if (delays[i] > peakDelay[ch])
            {
                peakDelay[ch] = delays[i];
                peakTime[ch] = times[i];
            }

        EXPECT_NEAR (peakDelay[ch], msToSamples (2.5075), 1.5) << ch;
    }

    // Left at half a cycle (0.5 s), right a quarter cycle earlier.
    EXPECT_NEAR (peakTime[0], 24000.0, 400.0);
    EXPECT_NEAR (peakTime[0] - peakTime[1], 12000.0, 400.0);
}

TEST (ModDelayEffects, RateReachesTheOscillatorAndResetAfterReleaseIsHarmless)
{
    for (auto* name : {"Vidir Avuvuv", "ZeradaZid"})
    {
        auto effect = preparedEffect<ModDelayProcessor> (name);
        setParameter (*effect, "modFreq", 0.1f);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        render (*effect, buffer, 64);
        EXPECT_DOUBLE_EQ (effect->getUnit().getCore().lfo.phaseIncrement, (double) 0.1f / rate) << name << ": a ten-second cycle";

        // prepare, release, reset, render: the released unit passes audio.
        effect->releaseResources();
        effect->reset();

        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 0.01f * (float) i);

        auto copy = buffer;
        render (*effect, buffer, 64);

        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (0, i), copy.getSample (0, i)) << name;

        effect->prepareToPlay (rate, 512);
        render (*effect, buffer, 64);
        EXPECT_TRUE (TestAudio::allFinite (buffer));
    }
}
