// RuvozEdod measured: the engine's line lengths, random sequences and
// segments, its interpolating read on and across the buffer's wrap, the
// cutoff cache, RT60 from impulse responses, the processor's mix glide and
// dry identity, a new rate, the tail cleared by reset (also from another
// thread while it renders) and a tail decaying without subnormal numbers.
#include "EffectTestSupport.h"

#include "builtins/effects/ruvozedod/RuvozEdodProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace EffectTestSupport;
using P = RuvozEdodParameters;

namespace
{
std::unique_ptr<RuvozEdodEngine> makeEngine (double rate)
{
    auto host = createDspHostInfo();
    host.setSampleRate (rate);
    return RuvozEdodEngine::create (host);
}

// The engine's response to a unit impulse on both channels.
juce::AudioBuffer<float> impulseResponse (RuvozEdodEngine& engine, int numSamples)
{
    juce::AudioBuffer<float> response (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = i == 0 ? 1.0f : 0.0f;
        engine.compute (&in, &in, response.getWritePointer (0, i), response.getWritePointer (1, i));
    }

    return response;
}

std::unique_ptr<RuvozEdodProcessor> prepared (Settings settings, double rate = 48000.0, int block = 512)
{
    return createPrepared<RuvozEdodProcessor> ("RuvozEdod", settings, rate, block);
}

float peak (const juce::AudioBuffer<float>& buffer)
{
    return juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}
} // namespace

TEST (RuvozEdodEngine, LineLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        int lengths[RuvozEdodEngine::numLines];
        size_t bytes;
    };

    const Case cases[] = {
        {44100.0, {2539, 2838, 3317, 3603, 3973, 4198, 2243, 1979}, 98760},
        {48000.0, {2762, 3087, 3609, 3920, 4323, 4567, 2440, 2152}, 107440},
    };

    for (auto& c : cases)
    {
        auto engine = makeEngine (c.rate);
        ASSERT_EQ (engine->ready, 1);
        EXPECT_EQ (engine->blockBytes, c.bytes) << c.rate;

        auto* expectedStart = engine->block.get();

        for (int k = 0; k < RuvozEdodEngine::numLines; ++k)
        {
            EXPECT_EQ (engine->lines[k].length, c.lengths[k]) << c.rate << " Hz, line " << k;
            EXPECT_EQ (RuvozEdodEngine::lineLengthSamples ((float) c.rate, 1.0f, k), c.lengths[k]);
            EXPECT_EQ (RuvozEdodEngine::lineLengthBytes ((float) c.rate, 1.0f, k), 4 * c.lengths[k]);

            // The lines lie back to back in the one block.
            EXPECT_EQ (engine->lines[k].samples, expectedStart) << k;
            expectedStart += c.lengths[k];
        }
    }

    // Without variation a line holds its delay and the margin only.
    EXPECT_EQ (RuvozEdodEngine::lineLengthSamples (44100.0f, 0.0f, 0), 2473 + 16);

    // No rate, no engine: compute writes nothing.
    auto none = makeEngine (0.0);
    EXPECT_EQ (none->ready, 0);
    float in = 1.0f, outLeft = 7.0f, outRight = 7.0f;
    EXPECT_FALSE (none->compute (&in, &in, &outLeft, &outRight));
    EXPECT_EQ (outLeft, 7.0f);
}

TEST (RuvozEdodEngine, EachLineWalksItsOwnRandomSequenceOneSegmentAtATime)
{
    // The sequences from the table's seeds; init has already taken the
    // first step (it starts the first segment).
    struct Case
    {
        int line;
        int sequence[6];
        int segment44k, segment48k;
    };

    const Case cases[] = {
        {0, {1966, -17633, -2280, 26585, 23458, -11597}, 14226, 15484},
        {1, {29491, 13260, 28205, -26474, 6983, -8064}, 12600, 13714},
        {2, {22937, -25758, -12173, -17652, 28525, -7210}, 39730, 43243},
        {3, {9830, -22633, -8368, -5679, 1370, -24021}, 11100, 12082},
        {4, {20643, -21316, -8547, 15494, 3767, 8048}, 18838, 20504},
        {5, {22937, -25758, -12173, -17652, 28525, -7210}, 23247, 25303},
        {6, {29491, 13260, 28205, -26474, 6983, -8064}, 49495, 53872},
        {7, {14417, 18394, 30891, -764, -9947, 29518}, 13691, 14902},
    };

    auto engine = makeEngine (44100.0);
    auto engine48k = makeEngine (48000.0);

    for (auto& c : cases)
    {
        auto& line = engine->lines[c.line];
        EXPECT_EQ (line.segmentCountdown, c.segment44k) << c.line;
        EXPECT_EQ (engine48k->lines[c.line].segmentCountdown, c.segment48k) << c.line;

        for (int step = 1; step < 6; ++step)
        {
            EXPECT_EQ (line.seed, c.sequence[step]) << "line " << c.line << " step " << step;
            engine->nextRandomSegment (c.line);
        }
    }

    // Rendering: line 0's next value comes exactly when its first segment
    // runs out.
    auto rendered = makeEngine (44100.0);
    const float silence = 0.0f;
    float outLeft, outRight;

    for (int i = 0; i < 14225; ++i)
        rendered->compute (&silence, &silence, &outLeft, &outRight);

    EXPECT_EQ (rendered->lines[0].seed, -17633);
    rendered->compute (&silence, &silence, &outLeft, &outRight);
    EXPECT_EQ (rendered->lines[0].seed, -2280);
    EXPECT_EQ (rendered->lines[0].segmentCountdown, 14226);
}

TEST (RuvozEdodEngine, TheDelayGlidesToEachRandomTargetOverItsSegment)
{
    // Each line starts at the delay its table seed gives (variation * seed /
    // 32768 around the table's delay) and stands at the delay of its next
    // seed when the first segment ends.
    constexpr double rate = 48000.0;
    const float silence = 0.0f;
    float outLeft, outRight;

    for (int k = 0; k < RuvozEdodEngine::numLines; ++k)
    {
        auto engine = makeEngine (rate);
        const auto& line = engine->lines[k];
        const auto& constants = RuvozEdodEngine::lineTable[k];

        auto currentDelay = [&]
        {
            auto d = (double) line.writePos - (line.readPos + (double) line.readFrac / RuvozEdodEngine::fractionOne);
            return (d < 0.0 ? d + line.length : d) / rate;
        };

        auto delayOf = [&] (int seed)
        { return constants.delay + constants.variation * seed / 32768.0; };

        EXPECT_NEAR (currentDelay(), delayOf ((int) constants.seed), 2.0e-7) << k;

        const auto target = delayOf (line.seed);
        const auto samples = line.segmentCountdown;

        for (int i = 0; i < samples; ++i)
            engine->compute (&silence, &silence, &outLeft, &outRight);

        EXPECT_NEAR (currentDelay(), target, 2.0e-7) << k;
    }
}

TEST (RuvozEdodEngine, TheInterpolatingReadGivesTheSameOnAndAcrossTheWrap)
{
    // Line 0 alone holds a cubic around its read position; a cubic
    // interpolation reproduces it exactly between the middle two samples,
    // whether the four samples lie straight in the buffer or wrap around its
    // end. The other lines are empty, the low-pass is bypassed (coefficient
    // 0) and the line does not move during the sample.
    auto cubic = [] (double t)
    { return 0.3 + 0.2 * t - 0.1 * t * t + 0.05 * t * t * t; };

    const auto length = makeEngine (44100.0)->lines[0].length;

    struct Case
    {
        int readPos;
        bool wraps;
    };

    for (auto c : {Case{1, false}, Case{1000, false}, Case{length - 3, false}, Case{0, true}, Case{length - 2, true}, Case{length - 1, true}, Case{length, true}})
    {
        for (auto fraction : {0.0, 0.25, 0.5, 0.875})
        {
            auto engine = makeEngine (44100.0);
            engine->feedback = 1.0f;
            engine->lastCutoff = engine->cutoff;
            engine->dampCoef = 0.0f;

            auto& line = engine->lines[0];
            const auto centre = c.readPos % length;

            for (int t = -1; t <= 2; ++t)
                line.samples[(centre + t + length) % length] = (float) cubic (t);

            line.readPos = c.readPos;
            line.readFrac = (int) (fraction * RuvozEdodEngine::fractionOne);
            line.readFracStep = 0;
            line.writePos = (centre + length / 2) % length;

            const float silence = 0.0f;
            float outLeft, outRight;
            ASSERT_TRUE (engine->compute (&silence, &silence, &outLeft, &outRight));

            EXPECT_NEAR (outLeft, 0.35 * cubic (fraction), 1.0e-6) << "read position " << c.readPos << ", fraction " << fraction;
            EXPECT_EQ (outRight, 0.0f);
            EXPECT_EQ (line.readPos, centre);
        }
    }
}

TEST (RuvozEdodEngine, ANewCutoffTakesEffectOnTheNextSampleAndTheSameOneChangesNothing)
{
    auto engine = makeEngine (48000.0);
    const float in = 0.5f;
    float outLeft, outRight;

    // The low-pass in the lines, y = (1 - c) x + c y', passes DC whole and
    // is 3 dB down at the cutoff: its gain there, from its coefficient, is
    // 1 / sqrt 2, and at twice the cutoff it is lower still.
    auto gainAt = [] (double coefficient, double frequency)
    {
        const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / 48000.0;
        return (1.0 - coefficient) / std::abs (std::complex<double> (1.0 - coefficient * std::cos (w), coefficient * std::sin (w)));
    };

    auto expectCutoff = [&] (double cutoff)
    {
        SCOPED_TRACE (cutoff);
        EXPECT_GT (engine->dampCoef, 0.0f);
        EXPECT_NEAR (gainAt (engine->dampCoef, 0.0), 1.0, 1.0e-9);
        EXPECT_NEAR (gainAt (engine->dampCoef, cutoff), std::sqrt (0.5), 1.0e-5);
        EXPECT_LT (gainAt (engine->dampCoef, 2.0 * cutoff), 0.6);
    };

    engine->compute (&in, &in, &outLeft, &outRight);
    expectCutoff (10000.0);
    EXPECT_EQ (engine->lastCutoff, 10000.0f);

    // The cached coefficient stays while the cutoff does.
    engine->dampCoef = 0.123f;
    engine->compute (&in, &in, &outLeft, &outRight);
    EXPECT_EQ (engine->dampCoef, 0.123f);

    engine->cutoff = 2000.0f;
    engine->compute (&in, &in, &outLeft, &outRight);
    expectCutoff (2000.0);

    // Feedback is taken as written, also at 1.
    engine->feedback = 1.0f;
    engine->compute (&in, &in, &outLeft, &outRight);
    EXPECT_EQ (engine->feedback, 1.0f);
}

TEST (RuvozEdodEngine, Rt60FollowsTheFeedbackAndTheLineDelays)
{
    // The junction's matrix is orthogonal, so a pulse loses only the
    // feedback gain on each pass through a line: the reverberation time is
    // 60 dB over the loss per pass, in units of a line's delay. Measured on
    // the impulse response, it lies near that of the lines' mean delay and
    // always between those of the shortest and the longest line.
    constexpr double rate = 48000.0;
    double meanDelay = 0.0, shortest = 1.0, longest = 0.0;

    for (auto& c : RuvozEdodEngine::lineTable)
    {
        meanDelay += c.delay / RuvozEdodEngine::numLines;
        shortest = std::min (shortest, (double) c.delay);
        longest = std::max (longest, (double) c.delay);
    }

    struct Case
    {
        float feedback;
        float cutoff;
    };

    double previous = 0.0;

    for (auto c : {Case{0.5f, 20000.0f}, Case{0.7f, 20000.0f}, Case{0.85f, 20000.0f}, Case{0.93f, 20000.0f}})
    {
        auto engine = makeEngine (rate);
        engine->feedback = c.feedback;
        engine->cutoff = c.cutoff;

        const auto passes = 60.0 / (-20.0 * std::log10 ((double) c.feedback));
        const auto rt60 = measureRt60 (impulseResponse (*engine, (int) (rate * (1.0 + 2.0 * passes * longest))), rate);

        EXPECT_NEAR (rt60, passes * meanDelay, 0.15 * passes * meanDelay) << "feedback " << c.feedback;
        EXPECT_GT (rt60, passes * shortest) << c.feedback;
        EXPECT_LT (rt60, passes * longest) << c.feedback;
        EXPECT_GT (rt60, previous) << c.feedback;
        previous = rt60;
    }

    // The low-pass takes the highs out of the tail: half a second in, the
    // share of its energy in the sample-to-sample differences (a crude
    // high-pass) falls with the cutoff.
    auto highShare = [] (float cutoff)
    {
        auto engine = makeEngine (rate);
        engine->feedback = 0.85f;
        engine->cutoff = cutoff;
        const auto response = impulseResponse (*engine, (int) rate);
        double all = 0.0, highs = 0.0;

        for (int i = (int) (0.5 * rate); i < response.getNumSamples(); ++i)
        {
            const auto d = response.getSample (0, i) - response.getSample (0, i - 1);
            all += (double) response.getSample (0, i) * response.getSample (0, i);
            highs += (double) d * d;
        }

        return highs / all;
    };

    EXPECT_LT (highShare (2000.0f), 0.1 * highShare (20000.0f));
    EXPECT_LT (highShare (500.0f), 0.1 * highShare (2000.0f));
}

TEST (RuvozEdod, TheEngineRunsAtThePreparedRateTruncated)
{
    auto effect = create<RuvozEdodProcessor> ("RuvozEdod");
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getEngine().sampleRate, 44100.0f);
    EXPECT_EQ (effect->getEngine().feedback, 0.7f);
    EXPECT_EQ (effect->getEngine().cutoff, 10000.0f);

    struct Case
    {
        double rate;
        int block;
        float engineRate;
        int firstLineLength;
    };

    // A new rate counts also when the block size stays.
    for (auto c : {Case{44100.9, 512, 44100.0f, 2539}, Case{48000.0, 512, 48000.0f, 2762}, Case{96000.0, 512, 96000.0f, 5507}, Case{44100.0, 64, 44100.0f, 2539}})
    {
        effect->prepareToPlay (c.rate, c.block);
        EXPECT_EQ (effect->getHostInfo().sampleRate, (int) c.engineRate);
        EXPECT_EQ (effect->getHostInfo().frames, 5 * (int) c.engineRate);
        EXPECT_EQ (effect->getEngine().sampleRate, c.engineRate) << c.rate;
        EXPECT_EQ (effect->getEngine().lines[0].length, c.firstLineLength) << c.rate;
    }

    // The parameters reach the new engine.
    setParameter (*effect, P::feedbackId, 35.0f);
    setParameter (*effect, P::filterFreqId, 1234.0f);
    effect->prepareToPlay (48000.0, 512);
    EXPECT_FLOAT_EQ (effect->getEngine().feedback, 0.35f);
    EXPECT_EQ (effect->getEngine().cutoff, 1234.0f);
}

TEST (RuvozEdod, TheMixGlidesFromOneHalfAndSettlesOnTheDryInput)
{
    // Mix 0 from the start: the first sample is still half wet (the glide
    // starts at 0.5; the engine's first output is silence), and after the
    // glide has died away the output is the input, bit for bit.
    auto effect = prepared ({{P::dryWetMixId, 0.0f}});
    juce::AudioBuffer<float> buffer (2, 48000);
    fillNoise (buffer, 3);
    const juce::AudioBuffer<float> input (buffer);
    render (*effect, buffer);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), (1.0f - 0.495f) * input.getSample (0, 0));
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), (1.0f - 0.495f) * input.getSample (1, 0));
    EXPECT_NE (buffer.getSample (0, 200), input.getSample (0, 200));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 12000; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;

    EXPECT_EQ (effect->getMixSmoothed(), 0.0f);

    // Mix 100: the output becomes the reverb alone, as the bare engine
    // renders it (the glide stalls a few millionths short of 1, where its
    // steps round away).
    auto wet = prepared ({{P::dryWetMixId, 100.0f}, {P::feedbackId, 60.0f}, {P::filterFreqId, 8000.0f}});
    auto engine = makeEngine (48000.0);
    engine->feedback = 60.0f * 0.01f;
    engine->cutoff = 8000.0f;

    fillNoise (buffer, 4);
    const juce::AudioBuffer<float> wetInput (buffer);
    render (*wet, buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float left, right;
        engine->compute (wetInput.getReadPointer (0, i), wetInput.getReadPointer (1, i), &left, &right);

        if (i >= 6000)
        {
            ASSERT_NEAR (buffer.getSample (0, i), left, 1.0e-5f) << i;
            ASSERT_NEAR (buffer.getSample (1, i), right, 1.0e-5f) << i;
        }
    }
}

TEST (RuvozEdod, ResetClearsTheTailAtTheNextBlock)
{
    auto effect = prepared ({{P::dryWetMixId, 100.0f}, {P::feedbackId, 90.0f}});
    juce::AudioBuffer<float> buffer (2, 24000);
    fillNoise (buffer, 5);
    render (*effect, buffer);

    // Without a reset the tail goes on into silence ...
    auto tailAfter = [&] (bool withReset)
    {
        auto copy = prepared ({{P::dryWetMixId, 100.0f}, {P::feedbackId, 90.0f}});
        juce::AudioBuffer<float> noise (2, 24000);
        fillNoise (noise, 5);
        render (*copy, noise);

        if (withReset)
            copy->reset();

        juce::AudioBuffer<float> silence (2, 4800);
        silence.clear();
        render (*copy, silence);
        return peak (silence);
    };

    EXPECT_GT (tailAfter (false), 0.01f);

    // ... and with one it is gone from the next block's first sample: the
    // lines start again empty, as a new engine would.
    EXPECT_EQ (tailAfter (true), 0.0f);

    // A restarted engine renders what a new one does.
    effect->reset();
    fillNoise (buffer, 6);
    juce::AudioBuffer<float> again (buffer);
    render (*effect, buffer);
    auto fresh = prepared ({{P::dryWetMixId, 100.0f}, {P::feedbackId, 90.0f}});
    render (*fresh, again);

    for (int i = 2000; i < buffer.getNumSamples(); i += 7)
        ASSERT_NEAR (buffer.getSample (0, i), again.getSample (0, i), 1.0e-6f) << i;
}

TEST (RuvozEdod, ResetsAndParameterChangesFromAnotherThreadMeetTheRenderingSafely)
{
    // The audio thread renders noise while another thread resets the effect
    // and moves its parameters, as an editor and a transport do. Run under
    // ThreadSanitizer this shows any race; here the output stays finite and
    // bounded.
    auto effect = prepared ({{P::dryWetMixId, 100.0f}});
    const auto largest = renderWhileChanging (*effect, 300, [&] (int i)
                                              {
                                                  effect->reset();
                                                  setParameter (*effect, P::feedbackId, (float) (i % 101));
                                                  setParameter (*effect, P::filterFreqId, 20.0f + (float) (i * 67 % 20000)); });

    EXPECT_LT (largest, 20.0f);
}

TEST (RuvozEdod, ATailDecaysIntoSilenceWithoutSubnormalNumbers)
{
    // Noise, then long silence: the lines and filters decay towards zero,
    // and the flush-to-zero of the block keeps them off subnormal numbers
    // (which cost many times the work of normal ones on most processors).
    auto effect = prepared ({{P::dryWetMixId, 100.0f}, {P::feedbackId, 30.0f}});
    juce::AudioBuffer<float> buffer (2, 48000);
    fillNoise (buffer, 7);
    render (*effect, buffer);

    for (int second = 0; second < 8; ++second)
    {
        buffer.clear();
        render (*effect, buffer);
    }

    const auto& engine = effect->getEngine();
    EXPECT_TRUE (noSubnormals (engine.block.get(), engine.blockBytes / sizeof (float)));

    for (auto& line : engine.lines)
    {
        EXPECT_NE (std::fpclassify (line.filterState), FP_SUBNORMAL);
        EXPECT_EQ (line.filterState, 0.0f);
    }
}
