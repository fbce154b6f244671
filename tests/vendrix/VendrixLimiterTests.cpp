// The limiter driven directly: its constants, its state after the setters,
// and what it does to audio (delay, ceiling, gain, meters, bad input).
#include "LoudMaterial.h"
#include "vendrix/VendrixLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct Meters
{
    float peaks[2] = {1.0f / 1024.0f, 1.0f / 1024.0f};
    float reduction = 1.0f;
    std::uint16_t hold = 0;
};

// Runs the signal through in blocks of blockSize, in place.
void processInBlocks (VendrixLimiter& limiter, StereoSignal& s, int blockSize, Meters& meters)
{
    const auto total = (int) s.left.size();

    for (int start = 0; start < total; start += blockSize)
    {
        const float* in[2] = {s.left.data() + start, s.right.data() + start};
        float* out[2] = {s.left.data() + start, s.right.data() + start};
        limiter.process (in, out, meters.peaks, &meters.reduction, &meters.hold, std::min (blockSize, total - start));
    }
}

void processInBlocks (VendrixLimiter& limiter, StereoSignal& s, int blockSize = 512)
{
    Meters meters;
    processInBlocks (limiter, s, blockSize, meters);
}

int indexOfPeak (const std::vector<float>& samples)
{
    auto it = std::max_element (samples.begin(), samples.end(), [] (float a, float b)
                                { return std::abs (a) < std::abs (b); });
    return (int) (it - samples.begin());
}

VendrixLimiter preparedLimiter (float rate, float thresholdDb, float ceilingDb, bool isp)
{
    VendrixLimiter limiter;
    limiter.setSampleRate (rate);
    limiter.setThreshold (thresholdDb);
    limiter.setCeiling (ceilingDb);
    limiter.ispEnabled = isp;
    limiter.reset();
    return limiter;
}

// The loudest sample the limiter may put out, in full scale. The products
// that lead to it round to float, which can add a few parts in 10^7.
float ceilingInFullScale (const VendrixLimiter& limiter)
{
    return limiter.ceiling / VendrixLimiter::fullScale * (1.0f + 4.0f * std::numeric_limits<float>::epsilon());
}
} // namespace

//==============================================================================
TEST (VendrixLimiter, StartsWithTheDocumentedStateAt44100Hz)
{
    VendrixLimiter limiter;

    EXPECT_EQ (limiter.threshold, 32.0f);
    EXPECT_FLOAT_EQ (limiter.floorKnee, 14.58001f);
    EXPECT_FLOAT_EQ (limiter.holdFloor, 14.58001f);
    EXPECT_EQ (limiter.thresholdKnee, 30.5f);
    EXPECT_EQ (limiter.ceiling, 31.906253814697266f);
    EXPECT_FLOAT_EQ (limiter.quietGate, 1.2928032f);
    EXPECT_EQ (limiter.envelope, 32.0f);
    EXPECT_EQ (limiter.sampleRate, 44100.0f);
    EXPECT_EQ (limiter.lookAhead, 55);
    EXPECT_EQ (limiter.holdLength, 89);
    EXPECT_EQ (limiter.longHoldLength, 534);
    EXPECT_FLOAT_EQ ((float) limiter.attackScale, 0.017857194f);
    EXPECT_FLOAT_EQ ((float) limiter.fastRelease, 0.98954463f);
    EXPECT_FLOAT_EQ ((float) limiter.slowRelease, 0.99992633f);
    EXPECT_FLOAT_EQ ((float) limiter.slowAttack, 0.99926376f);
    EXPECT_EQ (limiter.attackStep, 1.0 / 65536.0);
    EXPECT_FALSE (limiter.ispEnabled);
    EXPECT_EQ (limiter.getLatencySamples(), 55);

    for (auto* ring : {&limiter.slowEnvelopeRing, &limiter.peakRing, &limiter.leftRing, &limiter.rightRing})
        EXPECT_EQ (*ring, std::vector<float> (55, 0.0f));

    EXPECT_EQ (limiter.ispLeft, std::vector<float> (12, 0.0f));
}

TEST (VendrixLimiter, SampleRateSetsLookAheadAndHoldTimesWithinItsRange)
{
    struct Case
    {
        float rate;
        float clamped;
        int lookAhead, hold, longHold;
    };

    const Case cases[] = {
        {44100.0f, 44100.0f, 55, 89, 534},
        {48000.0f, 48000.0f, 60, 97, 582},
        {96000.0f, 96000.0f, 120, 194, 1164},
        {2000.0f, 2000.0f, 2, 4, 24},
        {5.0f, 44100.0f, 55, 89, 534},
        {1000.0f, 2000.0f, 2, 4, 24},
        {500000.0f, 384000.0f, 480, 776, 4656},
        {std::nanf (""), 44100.0f, 55, 89, 534},
    };

    for (auto& c : cases)
    {
        VendrixLimiter limiter;
        limiter.setSampleRate (48000.0f == c.clamped ? 96000.0f : 48000.0f); // start from another rate
        limiter.setSampleRate (c.rate);

        SCOPED_TRACE (c.rate);
        EXPECT_EQ (limiter.sampleRate, c.clamped);
        EXPECT_EQ (limiter.lookAhead, c.lookAhead);
        EXPECT_EQ (VendrixLimiter::lookAheadForRate (c.rate), c.lookAhead);
        EXPECT_EQ (limiter.holdLength, c.hold);
        EXPECT_EQ (limiter.longHoldLength, c.longHold);
        EXPECT_EQ (limiter.peakRing.size(), (size_t) c.lookAhead);
        EXPECT_EQ (limiter.position, 0);
    }
}

TEST (VendrixLimiter, ThresholdAndCeilingLevelsOnTheFullScaleOf32)
{
    struct Case
    {
        float decibels;
        float threshold; // on the float grid of 256
        float ceiling;   // on the float grid of its own magnitude
    };

    const Case cases[] = {
        {0.0f, 32.0f, 31.906254f},
        {-3.0f, 22.654266f, 22.654266f},
        {-6.0f, 16.037994f, 16.037991f},
        {-30.0f, 1.0119324f, 1.0119288f},
        {6.0f, 63.848389f, 31.906254f}, // the ceiling never goes above -0.0255 dBFS
    };

    for (auto& c : cases)
    {
        VendrixLimiter limiter;
        limiter.setThreshold (c.decibels);
        SCOPED_TRACE (c.decibels);
        EXPECT_FLOAT_EQ (limiter.threshold, c.threshold);
        EXPECT_FLOAT_EQ (limiter.setCeiling (c.decibels), c.ceiling);
        EXPECT_EQ (limiter.ceiling, limiter.setCeiling (c.decibels));
    }

    // Before any processing a threshold also moves the levels that follow it.
    VendrixLimiter limiter;
    limiter.setThreshold (-3.0f);
    EXPECT_EQ (limiter.heldPeak, limiter.threshold);
    EXPECT_EQ (limiter.slowEnvelope, limiter.threshold);
    EXPECT_FLOAT_EQ (limiter.floorKnee, limiter.threshold * 0.4556253375f);
    EXPECT_FLOAT_EQ (limiter.quietGate, limiter.threshold * 0.0404001f);
}

TEST (VendrixLimiter, SettingTheSameThresholdAfterProcessingChangesNothing)
{
    auto a = preparedLimiter (48000.0f, -8.0f, 0.0f, false);
    auto signal = makeLoudMaterial (LoudMaterial::sines, 48000.0, 20000);
    processInBlocks (a, signal);

    auto b = a;
    b.setThreshold (-8.0f);

    EXPECT_EQ (b.floorLevel, a.floorLevel);
    EXPECT_EQ (b.floorKnee, a.floorKnee);
    EXPECT_EQ (b.holdFloor, a.holdFloor);
    EXPECT_EQ (b.heldPeak, a.heldPeak);

    auto more = makeLoudMaterial (LoudMaterial::noiseBursts, 48000.0, 20000, 7);
    auto copy = more;
    processInBlocks (a, more);
    processInBlocks (b, copy);
    EXPECT_EQ (more.left, copy.left);

    // A different threshold after processing keeps the followers where they are.
    auto heldBefore = b.heldPeak;
    b.setThreshold (-9.0f);
    EXPECT_EQ (b.heldPeak, heldBefore);
    EXPECT_EQ (b.floorLevel, b.threshold);
}

TEST (VendrixLimiter, ResetRestoresTheEnvelopeStateAndEmptiesTheRings)
{
    auto limiter = preparedLimiter (48000.0f, -10.0f, -1.0f, true);
    auto signal = makeLoudMaterial (LoudMaterial::hotPeaks, 48000.0, 30000);
    processInBlocks (limiter, signal);

    limiter.reset();
    const auto t = limiter.threshold;

    EXPECT_EQ (limiter.envelope, 32.0f);
    EXPECT_EQ (limiter.target, t);
    EXPECT_EQ (limiter.releaseLevel, t);
    EXPECT_EQ (limiter.slowEnvelope, t);
    EXPECT_EQ (limiter.holdCounter, 0);
    EXPECT_EQ (limiter.attackTarget, -1.0f);
    EXPECT_EQ (limiter.targetPeak, 32.0f);
    EXPECT_EQ (limiter.peakMemory, 1.0f);
    EXPECT_FLOAT_EQ (limiter.quietGate, t * 0.0404001f);
    EXPECT_EQ (limiter.retargetRef, VendrixLimiter::RetargetReference::lastRetargetPeak);
    EXPECT_TRUE (limiter.ispEnabled); // kept, like the rate and the ceiling
    EXPECT_EQ (limiter.lookAhead, 60);
    EXPECT_EQ (limiter.peakRing, std::vector<float> (60, 0.0f));
    EXPECT_EQ (limiter.ispRight, std::vector<float> (12, 0.0f));
}

TEST (VendrixLimiter, AfterResetSilenceLetsTheEnvelopeFallTowardsTheThreshold)
{
    auto limiter = preparedLimiter (44100.0f, -6.0f, 0.0f, false);
    const auto t = limiter.threshold;
    const auto factor = limiter.fastRelease;
    float zero[1] = {0.0f};
    const float* in[2] = {zero, zero};
    float outL[1], outR[1];
    float* out[2] = {outL, outR};
    Meters meters;

    double expected = 32.0;

    for (int i = 0; i < limiter.lookAhead; ++i)
    {
        limiter.process (in, out, meters.peaks, &meters.reduction, &meters.hold, 1);
        expected = (expected - t) * factor + t;
        ASSERT_NEAR (limiter.envelope, expected, 1.0e-4) << "sample " << i;
    }

    EXPECT_LT (limiter.envelope, 32.0f);
    EXPECT_GT (limiter.envelope, t);
}

//==============================================================================
TEST (VendrixLimiter, DelaysByTheLookAheadAndSixMoreWithIspDetection)
{
    for (auto rate : {44100.0f, 48000.0f, 96000.0f})
    {
        for (auto isp : {false, true})
        {
            auto limiter = preparedLimiter (rate, 0.0f, 0.0f, isp);
            auto signal = makeImpulse (4000, 1000, 0.5f);
            processInBlocks (limiter, signal, 128);

            SCOPED_TRACE (testing::Message() << rate << " Hz, ISP " << isp);
            EXPECT_EQ (indexOfPeak (signal.left) - 1000, limiter.getLatencySamples());
            EXPECT_EQ (limiter.getLatencySamples(), VendrixLimiter::lookAheadForRate (rate) + (isp ? 6 : 0));

            // A pure delay: nothing rings around the impulse.
            signal.left[(size_t) indexOfPeak (signal.left)] = 0.0f;
            EXPECT_EQ (peakOf (signal.left), 0.0f);
        }
    }
}

TEST (VendrixLimiter, NoOutputSampleExceedsTheCeiling)
{
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    const int blockSizes[] = {1, 64, 250, 512, 4096};
    const LoudMaterial materials[] = {LoudMaterial::sines, LoudMaterial::noiseBursts, LoudMaterial::squareWaves, LoudMaterial::hotPeaks};

    struct Setting
    {
        float threshold, ceiling;
    };

    const Setting settings[] = {{0.0f, 0.0f}, {-12.0f, -0.3f}, {-30.0f, -6.5f}};

    for (auto rate : rates)
        for (auto material : materials)
        {
            const auto source = makeLoudMaterial (material, rate, (int) (rate * 1.5f), 17);

            for (auto blockSize : blockSizes)
                for (auto isp : {false, true})
                    for (auto& setting : settings)
                    {
                        auto limiter = preparedLimiter (rate, setting.threshold, setting.ceiling, isp);
                        auto signal = source;
                        processInBlocks (limiter, signal, blockSize);

                        const auto limit = ceilingInFullScale (limiter);
                        const auto loudest = peakOf (signal);

                        ASSERT_TRUE (allFinite (signal));
                        ASSERT_LE (loudest, limit) << nameOf (material) << " at " << rate << " Hz, blocks of " << blockSize
                                                   << ", ISP " << isp << ", threshold " << setting.threshold << " dB, ceiling "
                                                   << setting.ceiling << " dB";
                        // and never above the ceiling the user set
                        ASSERT_LE (loudest, std::pow (10.0f, setting.ceiling / 20.0f) * 1.000001f);
                    }
        }
}

TEST (VendrixLimiter, LowerThresholdRaisesQuietMaterialToTheCeiling)
{
    // A tone at the threshold leaves at the ceiling: the limiter's gain is
    // ceiling / threshold once the envelope has settled.
    struct Case
    {
        float toneDb, thresholdDb, ceilingDb;
    };

    const Case cases[] = {{-12.0f, -12.0f, 0.0f}, {-20.0f, -20.0f, -3.0f}, {-12.0f, -6.0f, -1.0f}};

    for (auto& c : cases)
    {
        const double rate = 48000.0;
        auto limiter = preparedLimiter ((float) rate, c.thresholdDb, c.ceilingDb, false);
        StereoSignal s;
        const auto amplitude = std::pow (10.0f, c.toneDb / 20.0f);

        for (int i = 0; i < 96000; ++i)
        {
            s.left.push_back (amplitude * (float) std::sin (6.283185307179586 * 1000.0 * i / rate));
            s.right.push_back (s.left.back());
        }

        processInBlocks (limiter, s);

        SCOPED_TRACE (testing::Message() << "tone " << c.toneDb << " dB, threshold " << c.thresholdDb << " dB");
        const auto expectedDb = std::min (c.ceilingDb, c.toneDb - c.thresholdDb + c.ceilingDb);
        const auto outDb = 20.0f * std::log10 (peakOf (s.left, 48000));
        EXPECT_NEAR (outDb, expectedDb, 0.25f);
    }
}

TEST (VendrixLimiter, IspDetectionSeesPeaksBetweenSamples)
{
    // A quarter-rate sine sampled 45 degrees off its peaks: every sample is at
    // 0.707 of the true peak.
    for (auto isp : {false, true})
    {
        auto limiter = preparedLimiter (48000.0f, 0.0f, 0.0f, isp);
        StereoSignal s;

        for (int i = 0; i < 4800; ++i)
        {
            s.left.push_back (0.9f * (float) std::sin (1.5707963267948966 * i + 0.7853981633974483));
            s.right.push_back (s.left.back());
        }

        Meters meters;
        processInBlocks (limiter, s, 480, meters);

        SCOPED_TRACE (isp);
        EXPECT_NEAR (meters.peaks[0], isp ? 0.9f : 0.9f * 0.70710678f, isp ? 0.05f : 1.0e-5f);
        EXPECT_EQ (meters.peaks[0], meters.peaks[1]);
    }
}

TEST (VendrixLimiter, ReportsMeterValuesOncePerLookAheadPeriod)
{
    auto limiter = preparedLimiter (48000.0f, -10.0f, 0.0f, false);
    auto signal = makeLoudMaterial (LoudMaterial::sines, 48000.0, limiter.lookAhead * 5);
    Meters meters;
    meters.hold = 8;
    meters.reduction = -1.0f;

    processInBlocks (limiter, signal, 7, meters);

    auto source = makeLoudMaterial (LoudMaterial::sines, 48000.0, limiter.lookAhead * 5);
    EXPECT_EQ (meters.hold, 3);
    EXPECT_EQ (meters.peaks[0], peakOf (source.left));
    EXPECT_EQ (meters.peaks[1], peakOf (source.right));
    EXPECT_EQ (meters.reduction, std::max (limiter.longHeldPeak, limiter.envelope));
    EXPECT_GT (meters.reduction, limiter.threshold); // the sines are louder than the threshold
}

//==============================================================================
TEST (VendrixLimiter, NonFiniteInputBecomesSilenceAndNeverReachesTheOutput)
{
    const float badValues[] = {std::nanf (""), INFINITY, -INFINITY, 3.0e38f};

    for (auto isp : {false, true})
        for (auto bad : badValues)
        {
            auto limiter = preparedLimiter (48000.0f, -6.0f, -1.0f, isp);
            auto signal = makeLoudMaterial (LoudMaterial::sines, 48000.0, 9600);
            const int where = 4000;
            signal.left[where] = bad;
            Meters meters;

            // Stop right after the bad sample to see its effect on the state.
            StereoSignal first{{signal.left.begin(), signal.left.begin() + where + 1}, {signal.right.begin(), signal.right.begin() + where + 1}};
            processInBlocks (limiter, first, 64, meters);

            SCOPED_TRACE (testing::Message() << bad << ", ISP " << isp);

            // (A huge finite sample reaches the interpolator's first rows
            // scaled down, so with ISP detection it is not flagged at once.)
            if (! isp || ! std::isfinite (bad))
                EXPECT_EQ (meters.peaks[0], 32.0f);

            EXPECT_LT (meters.peaks[1], 2.0f);

            if (! isp) // with ISP detection the bad sample is still six samples away
                EXPECT_EQ (limiter.leftRing[(limiter.position + limiter.lookAhead - 1) % limiter.lookAhead], 0.0f);

            StereoSignal rest{{signal.left.begin() + where + 1, signal.left.end()}, {signal.right.begin() + where + 1, signal.right.end()}};
            processInBlocks (limiter, rest, 64, meters);

            EXPECT_TRUE (allFinite (first) && allFinite (rest));
            EXPECT_LE (std::max ({peakOf (first.left), peakOf (rest.left), peakOf (rest.right)}), ceilingInFullScale (limiter));

            // The bad sample comes out as silence at its place in the delayed signal.
            const auto at = where + limiter.getLatencySamples() - (where + 1);
            EXPECT_EQ (rest.left[(size_t) at], 0.0f);
        }
}

TEST (VendrixLimiter, SampleRateChangeWhileRunningKeepsTheCeiling)
{
    auto limiter = preparedLimiter (48000.0f, -12.0f, -0.5f, true);
    float rates[] = {96000.0f, 44100.0f, 2000.0f, 384000.0f, 48000.0f};
    unsigned seed = 3;

    for (auto rate : rates)
    {
        auto signal = makeLoudMaterial (LoudMaterial::noiseBursts, rate, 30000, seed++);
        limiter.setSampleRate (rate);
        processInBlocks (limiter, signal, 1000);

        SCOPED_TRACE (rate);
        EXPECT_EQ (limiter.peakRing.size(), (size_t) limiter.lookAhead);
        EXPECT_TRUE (allFinite (signal));
        EXPECT_LE (peakOf (signal), ceilingInFullScale (limiter));
    }
}
