// The limiter driven directly: its constants, its state after the setters,
// and what it does to audio (delay, ceiling, gain, meters, bad input).
#include "LoudMaterial.h"
#include "vendrix/VendrixLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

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

// The largest magnitude of the signal's samples and of the three points
// between each pair of them that the detector interpolates (its 4-times
// polyphase table): the true peak as the limiter and its meters define it.
float truePeakOf (const std::vector<float>& x)
{
    auto peak = peakOf (x);

    for (size_t n = VendrixLimiter::ispHistoryLength - 1; n < x.size(); ++n)
        for (int p = 0; p < 4; ++p)
        {
            auto sum = 0.0f;

            for (int r = 0; r < VendrixLimiter::ispHistoryLength; ++r)
                sum += x[n - (size_t) r] * VendrixIspTable[r][p];

            peak = std::max (peak, std::abs (sum));
        }

    return peak;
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

                        // With ISP detection, neither are the points between
                        // the samples.
                        if (isp)
                            ASSERT_LE (std::max (truePeakOf (signal.left), truePeakOf (signal.right)), limit)
                                << nameOf (material) << " at " << rate << " Hz, blocks of " << blockSize << ", threshold " << setting.threshold << " dB";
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

TEST (VendrixLimiter, WithIspDetectionTheTruePeakStaysUnderTheCeilingWhateverTheInput)
{
    // Loud material with NaN, infinite or absurd samples in it, alone and
    // in runs (and, as run 0, clean): the bad samples come out as silence,
    // and the detector sees that silence (and the steps into and out of it)
    // as the output will carry it.
    const float badValues[] = {std::nanf (""), INFINITY, -INFINITY, 3.0e38f};
    const LoudMaterial materials[] = {LoudMaterial::sines, LoudMaterial::noiseBursts, LoudMaterial::squareWaves};

    struct Setting
    {
        float threshold, ceiling;
    };

    const Setting settings[] = {{0.0f, 0.0f}, {-12.0f, -1.0f}};

    for (auto material : materials)
        for (auto& setting : settings)
        {
            auto clean = makeLoudMaterial (material, 48000.0, 24000, 5);

            for (auto bad : badValues)
                for (int run : {0, 1, 3})
                {
                    auto limiter = preparedLimiter (48000.0f, setting.threshold, setting.ceiling, true);
                    auto signal = clean;

                    for (size_t at = 3001; at + 3 < signal.left.size(); at += 2477)
                        for (int k = 0; k < run; ++k)
                            (at % 2 == 0 ? signal.left : signal.right)[at + (size_t) k] = bad;

                    processInBlocks (limiter, signal, 64);

                    SCOPED_TRACE (testing::Message() << nameOf (material) << ", " << bad << " in runs of " << run << ", threshold " << setting.threshold << " dB, ceiling " << setting.ceiling << " dB");
                    ASSERT_TRUE (allFinite (signal));
                    const auto limit = ceilingInFullScale (limiter);
                    EXPECT_LE (truePeakOf (signal.left), limit) << 20.0f * std::log10 (truePeakOf (signal.left) / limit) << " dB over";
                    EXPECT_LE (truePeakOf (signal.right), limit) << 20.0f * std::log10 (truePeakOf (signal.right) / limit) << " dB over";
                }
        }
}

TEST (VendrixLimiter, WithIspDetectionTheTruePeakStaysUnderTheCeilingWhileCeilingAndThresholdStepEveryBlock)
{
    // The ceiling and the threshold jump at random at every block start, as
    // a host automating them does. A setting applies to the audio that
    // enters from then on, so every output sample, and every point between
    // two of them, stays under the ceiling that was set when that audio
    // came in (between two samples, the higher of their two).
    const float ceilings[] = {0.0f, -0.5f, -3.0f, -6.0f, -12.0f, -30.0f};
    const float thresholds[] = {0.0f, -3.0f, -12.0f, -24.0f, -30.0f};
    const LoudMaterial materials[] = {LoudMaterial::sines, LoudMaterial::noiseBursts, LoudMaterial::squareWaves};

    for (auto material : materials)
        for (auto blockSize : {64, 512})
            for (int moving : {1, 2, 3}) // ceiling, threshold, both
            {
                auto limiter = preparedLimiter (48000.0f, -6.0f, -1.0f, true);
                auto signal = makeLoudMaterial (material, 48000.0, 96000, 9);
                const auto total = (int) signal.left.size();
                std::vector<float> ceilingAt ((size_t) total);
                std::mt19937 random (17);
                Meters meters;

                for (int start = 0; start < total; start += blockSize)
                {
                    if ((moving & 1) != 0)
                        limiter.setCeiling (ceilings[random() % std::size (ceilings)]);

                    if ((moving & 2) != 0)
                        limiter.setThreshold (thresholds[random() % std::size (thresholds)]);

                    const auto n = std::min (blockSize, total - start);
                    std::fill (ceilingAt.begin() + start, ceilingAt.begin() + start + n, limiter.ceiling / VendrixLimiter::fullScale * (1.0f + 4.0f * std::numeric_limits<float>::epsilon()));
                    const float* in[2] = {signal.left.data() + start, signal.right.data() + start};
                    float* out[2] = {signal.left.data() + start, signal.right.data() + start};
                    limiter.process (in, out, meters.peaks, &meters.reduction, &meters.hold, n);
                }

                SCOPED_TRACE (testing::Message() << nameOf (material) << ", blocks of " << blockSize << (moving == 1 ? ", ceiling" : moving == 2 ? ", threshold"
                                                                                                                                                 : ", both")
                                                 << " stepping");
                ASSERT_TRUE (allFinite (signal));
                const auto latency = limiter.getLatencySamples();
                auto worst = 0.0f;

                for (const auto* channel : {&signal.left, &signal.right})
                {
                    const auto& y = *channel;

                    for (int n = latency; n < total; ++n)
                    {
                        worst = std::max (worst, std::abs (y[(size_t) n]) / ceilingAt[(size_t) (n - latency)]);

                        // The points the detector interpolates with n the newest
                        // sample lie between samples n - 6 and n - 5.
                        if (n - latency < 6 + VendrixLimiter::ispHistoryLength)
                            continue;

                        const auto limit = std::max (ceilingAt[(size_t) (n - 6 - latency)], ceilingAt[(size_t) (n - 5 - latency)]);

                        for (int p = 0; p < 4; ++p)
                        {
                            auto sum = 0.0f;

                            for (int r = 0; r < VendrixLimiter::ispHistoryLength; ++r)
                                sum += y[(size_t) (n - r)] * VendrixIspTable[r][p];

                            worst = std::max (worst, std::abs (sum) / limit);
                        }
                    }
                }

                EXPECT_LE (worst, 1.0f) << 20.0f * std::log10 (worst) << " dB over the ceiling";
            }
}

TEST (VendrixLimiter, AfterAnUnsoundSampleTheOutputIsBackWithinOneDbInTheReleaseTime)
{
    // Loud noise through a limiter working at -6 dB, with one sample, or a
    // run of 64, of a value no audio has (beyond 64 times full scale, as
    // the engine's checks count it, or not a number): the output comes back
    // within 1 dB of its level before, in 10 ms windows, within the slow
    // release's time (0.7 s), and stays there.
    const float badValues[] = {65.0f, -1000.0f, 1.0e6f, 1.0e30f, std::nanf ("")};
    constexpr float rate = 48000.0f;
    constexpr int where = 48000, window = 480;

    for (auto isp : {false, true})
        for (auto bad : badValues)
            for (int run : {1, 64})
            {
                auto limiter = preparedLimiter (rate, -6.0f, -0.5f, isp);
                StereoSignal signal;
                std::mt19937 random (3);
                std::uniform_real_distribution<float> noise (-0.9f, 0.9f);

                for (int i = 0; i < 4 * (int) rate; ++i)
                {
                    signal.left.push_back (noise (random));
                    signal.right.push_back (noise (random));
                }

                for (int k = 0; k < run; ++k)
                    signal.left[(size_t) (where + k)] = bad;

                processInBlocks (limiter, signal, 512);
                ASSERT_TRUE (allFinite (signal));

                const auto level = [&] (int start)
                {
                    auto energy = 0.0;

                    for (int i = start; i < start + window; ++i)
                        energy += (double) signal.left[(size_t) i] * signal.left[(size_t) i] + (double) signal.right[(size_t) i] * signal.right[(size_t) i];

                    return 10.0 * std::log10 (energy / (2 * window));
                };

                auto before = 0.0;

                for (int start = where - 24000; start < where - window; start += window)
                    before += level (start) / (24000 / window - 1);

                const auto after = where + run + limiter.getLatencySamples();
                auto lastAway = after;

                for (int start = after; start + window <= (int) signal.left.size(); start += window)
                    if (std::abs (level (start) - before) > 1.0)
                        lastAway = start + window;

                SCOPED_TRACE (testing::Message() << bad << " in a run of " << run << ", ISP " << isp);
                EXPECT_LE ((lastAway - after) / (double) rate, 0.7055);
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

//==============================================================================
// The limiter's state machine against values worked out by hand from its
// rules, at 44100 Hz (L = 55, peak hold 89, long hold 534) with the ceiling
// at 0 dB. Symbols in the arithmetic:
//   P = 31.999996  a full-scale sample on the limiter's level scale
//   C = 31.906254  the ceiling
//   f = 0.98954463 fastRelease     a = 0.99926376 slowAttack
//   b = 0.99992633 slowRelease     A = 0.017857194 attackScale
// Block steps run at samples 54, 109, ... (every L from the reset);
// retargets every 56 samples from the last one a new peak forced. A float
// near 20 moves by one ulp = 1.9073e-6 when it creeps by 1.0000001, near 30
// by two (3.8147e-6). Each mutation of the state machine that the tests
// above let through (hold length, average smoothing, the release towards the
// delayed peak, the floor decay, the hold-floor factors, the slow attack,
// the loud gate) moves at least one of these values well outside its
// tolerance; the tolerances cover float rounding over long runs only.
namespace
{
struct Trace
{
    std::vector<float> envelope, target, output, reductionMeter, floorLevel;
};

// Mono DC (or silence) in runs: {count, level}.
std::vector<float> runsOf (std::initializer_list<std::pair<int, float>> runs)
{
    std::vector<float> samples;

    for (auto [count, level] : runs)
        samples.insert (samples.end(), (size_t) count, level);

    return samples;
}

// One sample at a time, so every sample's envelope and the meter after each
// block step can be read.
Trace traceOf (VendrixLimiter& limiter, const std::vector<float>& input)
{
    Trace trace;
    Meters meters;

    for (auto x : input)
    {
        const float* in[2] = {&x, &x};
        float left = 0.0f, right = 0.0f;
        float* out[2] = {&left, &right};
        limiter.process (in, out, meters.peaks, &meters.reduction, &meters.hold, 1);

        trace.envelope.push_back (limiter.envelope);
        trace.target.push_back (limiter.target);
        trace.output.push_back (left);
        trace.reductionMeter.push_back (meters.reduction);
        trace.floorLevel.push_back (limiter.floorLevel);
    }

    return trace;
}

struct Expected
{
    int sample;
    float value, tolerance;
};

void expectSamples (const std::vector<float>& samples, const char* what, std::initializer_list<Expected> expected)
{
    for (auto& x : expected)
        EXPECT_NEAR (samples[(size_t) x.sample], x.value, x.tolerance) << what << " at sample " << x.sample;
}
} // namespace

TEST (VendrixLimiterFixtures, AnImpulseAndItsEchoAreMetAheadHeldAndReleased)
{
    // Threshold -6 dB: T = 16.037994. After the reset the envelope falls from
    // 32 towards T for 55 samples, e(54) = T + (32 - T) f^55 = 24.992337,
    // then towards the first retarget's level m1 = (T + 1 ulp) * 1.0009765625
    // = 16.053658 (the slow envelope crept one ulp at sample 0):
    // e(549) = m1 + (e(54) - m1) f^495 = 16.102838, e(550) = 16.102323.
    auto limiter = preparedLimiter (44100.0f, -6.0f, 0.0f, false);
    const auto trace = traceOf (limiter, runsOf ({{550, 0.0f}, {1, 1.0f}, {109, 0.0f}, {1, 0.9f}, {5800, 0.0f}}));
    const auto& e = trace.envelope;

    // Attack: the impulse (P) at 550 retargets at 551 with the step
    // (P - e(550)) * A = 0.2838860, so e(550 + k) = 16.102323 + 0.2838860 k;
    // at 605 the delayed impulse arrives with e = P: out = C / P.
    expectSamples (e, "envelope", {{550, 16.102323f, 1.0e-5f}, {551, 16.386209f, 5.0e-4f}, {577, 23.767244f, 5.0e-4f}, {604, 31.432165f, 5.0e-4f}, {605, 31.999996f, 1.0e-5f}});
    EXPECT_NEAR (trace.output[605], 0.99707055f, 1.0e-6f);

    // The echo (0.9: Pe = 28.799995) at 660 lowers the target to Pe without
    // an attack (the envelope, 32 by then, is above it). When it arrives
    // delayed at 715 the envelope releases towards it for that sample:
    // e = (32 - Pe) f + Pe = 31.966543, out = 0.9 C / e = 0.8983026.
    expectSamples (e, "envelope", {{714, 32.0f, 1.0e-5f}, {715, 31.966543f, 1.0e-5f}});
    EXPECT_NEAR (trace.output[715], 0.8983026f, 1.0e-6f);

    // Hold seen on the reduction meter: the long-held peak keeps P for 534
    // samples (550 + 534 = 1084), so the meter shows P at the block step
    // 1044 and the envelope at 1099: 31.966543 + 384 * 3.8147e-6 (it creeps
    // towards the peak it attacked to) = 31.968008.
    expectSamples (trace.reductionMeter, "reduction meter", {{1044, 31.999996f, 1.0e-5f}, {1099, 31.968008f, 1.0e-5f}});

    // Hold of the gain: the echo's held peak (660..748, over the block step
    // 714) is the last one above the loud threshold P * 0.0102329 = 0.32745.
    // 100 block steps later, at 6214, the loud gate closes: the envelope holds
    // until then (31.966543 + 5499 * 3.8147e-6 = 31.987520) and releases from
    // 6215.
    EXPECT_NEAR (e[6214], 31.987520f, 1.0e-4f);

    // The release aims at the slow envelope L samples back. That one crept
    // one ulp a sample until the first block step opened the quiet gate, and
    // stayed at T + 55 ulp = 16.038099; it attacked (a) towards P for 89
    // samples (550..638):
    // 17.050834; towards the hold floor P * 0.70710678 = 22.627415 (the factor
    // for a slow envelope under 0.8685 of the peak memory) for 21 samples:
    // 17.136422; towards Pe for 89: 17.876441; towards Pe * 0.70710678 =
    // 20.364672 for 89: 18.034311 at 837. The next hold floor (14.4) is below
    // it, and the quiet gate (0.4654) keeps it creeping one ulp a sample: at
    // 6150 it is 18.034311 + 5313 * 1.9073e-6 = 18.044445, and the retarget
    // at 6205 (661 + 99 * 56) sets the target m = 18.044445 * 1.0009765625 =
    // 18.062067.
    // e(6215 + k) = m + (31.987520 - m) f^(k + 1); the retarget at 6261 adds
    // 56 ulp: m' = 18.062174, e(6261 + k) = m' + (e(6260) - m') f^(k + 1).
    EXPECT_NEAR (trace.target[6215], 18.062067f, 1.0e-4f);
    expectSamples (e, "envelope", {{6215, 31.841924f, 5.0e-4f}, {6225, 30.467119f, 5.0e-4f}, {6260, 26.648981f, 5.0e-4f}, {6316, 22.828825f, 5.0e-4f}});
}

TEST (VendrixLimiterFixtures, ABurstHoldsItsPeakThenReleasesOverTheLoudGateOrHoldsUnderIt)
{
    // Threshold -20 dB: T = 3.2000122. A DC burst at full scale (P) from 550
    // to 2549, then silence, or a tail at -40.5 dB (0.30210: under the loud
    // gate P * 0.0102329 = 0.32745) or at -39.5 dB (0.33896: over it).
    //
    // Peak hold: refreshed every 89 samples from 550, the held peak drops to
    // the tail at 550 + 23 * 89 = 2597. The first retarget after that, at 2623
    // (551 + 37 * 56), aims the envelope at the slow envelope L samples back:
    // slow(2568) = P - (P - (T + 55 ulp)) a^2019 = 25.489828, times
    // 1.0009765625: m = 25.514721. Until then the target stays P.
    struct Case
    {
        const char* what;
        float tail;
    };

    const Case cases[] = {{"silence", 0.0f}, {"-40.5 dB, under the loud gate", 0.0094406088f}, {"-39.5 dB, over the loud gate", 0.010592537f}};

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto limiter = preparedLimiter (44100.0f, -20.0f, 0.0f, false);
        const auto trace = traceOf (limiter, runsOf ({{550, 0.0f}, {2000, 1.0f}, {7700, c.tail}}));
        const auto& e = trace.envelope;

        EXPECT_NEAR (e[2622], 31.999996f, 1.0e-5f);
        EXPECT_NEAR (trace.target[2623], 25.514721f, 5.0e-4f);

        if (c.tail > 0.01f)
        {
            // Over the gate the release starts at 2623: e = m + (P - m) f^(k + 1).
            // The target stays m while the release level settles (19 block
            // steps), so at 3079 e = m + (P - m) f^457 = 25.567919.
            expectSamples (e, "envelope", {{2623, 31.932190f, 5.0e-4f}, {2650, 30.346635f, 5.0e-4f}, {2678, 29.114784f, 5.0e-4f}, {3079, 25.567919f, 5.0e-4f}});

            // The reduction meter holds the peak 534 samples past its last
            // long-hold refresh: the counter was 42 at 2549 (the held peak was
            // last refreshed at 2508), so it runs out at 2549 + 493 = 3042; the
            // meter shows P at the block step 3024 and the envelope at 3079.
            expectSamples (trace.reductionMeter, "reduction meter", {{3024, 31.999996f, 1.0e-5f}, {3079, 25.567919f, 5.0e-4f}});
            continue;
        }

        // Under the gate: the last block step with the burst's peak held is
        // 2584; 100 block steps later (8084) the gate closes. Until then the
        // envelope holds at 32 (P crept one ulp) and the slow envelope creeps one
        // ulp a sample from 2597 (slow(2596) = 25.622707): at 8000 it is
        // 25.622707 + 5404 * 1.9073e-6 = 25.633015, so the retarget at 8055 sets
        // m = 25.658047. e(8085) = m + (32 - m) f = 31.933693, e(8100) =
        // m + (32 - m) f^16 = 31.018348; from 8111 m = 25.658154: e(8166) =
        // 28.336798.
        expectSamples (e, "envelope", {{3079, 31.999996f, 1.0e-5f}, {8084, 32.0f, 1.0e-5f}, {8085, 31.933693f, 5.0e-4f}, {8100, 31.018348f, 5.0e-4f}, {8166, 28.336798f, 5.0e-4f}});
        EXPECT_NEAR (trace.reductionMeter[3079], 31.999996f, 1.0e-5f);
    }

    // Afterwards, in all three: the quiet gate opened with the loud gate at
    // 8084 (the tails are under the quiet level 0.36 P * 0.0404 = 0.4654), and
    // the slow envelope releases towards the hold floor, which has reached the
    // floor knee T * 0.4556253 = 1.4580066. The floor stayed at T: after the
    // burst's 36 block steps the block average, 32 - (32 - T) 0.9959786^36 =
    // 7.08, had not passed 0.36 of the slow envelope (0.36 * 25.30 = 9.11).
    // slow(t) = 1.4580066 + (25.633175 - 1.4580066) b^(t - 8084): the retarget
    // at 10071 reads slow(10016) = 22.425802, target 22.447702; applying
    // e = m + (e - m) f sample by sample through the retargets since 8085
    // gives e(10071) = 22.641705.
    for (auto tail : {0.0f, 0.010592537f})
    {
        auto limiter = preparedLimiter (44100.0f, -20.0f, 0.0f, false);
        const auto trace = traceOf (limiter, runsOf ({{550, 0.0f}, {2000, 1.0f}, {7700, tail}}));
        SCOPED_TRACE (tail);
        EXPECT_NEAR (trace.target[10071], 22.447702f, 1.0e-3f);
        EXPECT_NEAR (trace.envelope[10071], 22.641705f, 2.0e-3f);
    }
}

TEST (VendrixLimiterFixtures, ALongBurstLowersItsHoldFloorByPeakMemoryThenItsFloorDecays)
{
    // Threshold -20 dB (T = 3.2000122); a full-scale burst from 550 to 9499,
    // then a tail at -30 dB (1.0119288: over the loud gate and over the quiet
    // level 0.4654, so both the envelope and the slow envelope release).
    //
    // The block average, 32 - (32 - T) 0.9959786^k after k block steps of the
    // burst, passes 0.36 of the slow envelope (about 11.1) at the 80th of its
    // 162 (sample 4949), so the floor rises to 0.36 P = 11.52, its knee to
    // 11.52 * 0.4556253 = 5.2488031. The slow envelope attacks towards P until the held peak
    // drops at 550 + 101 * 89 = 9539: slow(9538) = P - (P - (T + 55 ulp))
    // a^8989 = 31.961611. Above 0.953065 of the peak memory (P) it gets the
    // hold floor P * 0.97857206 = 31.314302, the hold level U0 from 9539.
    // Each 89-sample hold period takes the next hold floor, U(j+1) =
    // U(j) * 0.97857206 while the slow envelope stays above 0.953065 P
    // (U12 = 24.146629 from 10607, U25 = 18.220615 from 11764, through U28),
    // then * 0.91700404 (above 0.919945 P), * 0.84089642, ..., down to the
    // knee. The slow envelope releases towards each: S(j+1) = U(j) +
    // (S(j) - U(j)) b^89, and inside a period slow(t) = U(j) + (S(j) - U(j))
    // b^(t - start + 1). Every retarget (each 56 samples from 9567, the
    // tail being louder than e / 64 keeps the release level unsettled) sets
    // the target to slow(t - 55) * 1.0009765625, and the envelope follows it
    // sample by sample, e = m + (e - m) f:
    //   t      slow(t - 55)  target     envelope
    //   10687  31.634473     31.665367  31.728227
    //   11807  30.807496     30.837580  30.947490
    //   14000  27.627970     27.669809  27.858301
    //   16000  24.561879     24.655779  24.762934
    // (The tolerance covers the rounding of thousands of float steps.)
    auto limiter = preparedLimiter (44100.0f, -20.0f, 0.0f, false);
    const auto trace = traceOf (limiter, runsOf ({{550, 0.0f}, {8950, 1.0f}, {32100, 0.031622777f}}));
    const auto& e = trace.envelope;

    // The floor rises at the 80th block step of the burst, not one earlier.
    EXPECT_NEAR (trace.floorLevel[4948], limiter.threshold, 1.0e-5f);
    EXPECT_NEAR (trace.floorLevel[4949], 11.52f, 1.0e-5f);

    EXPECT_NEAR (trace.target[10687], 31.665367f, 0.01f);
    expectSamples (e, "envelope", {{10687, 31.728227f, 0.01f}, {11807, 30.947490f, 0.01f}});
    EXPECT_NEAR (trace.target[14000], 27.669809f, 0.01f);
    expectSamples (e, "envelope", {{14000, 27.858301f, 0.01f}, {16000, 24.762934f, 0.01f}});

    // Later the slow envelope (towards 5.2488) falls under the raised floor,
    // which then sets the release level and decays each block step towards
    // M = max (thresholdKnee 3.05, hold level 5.2488031) by 0.996826171875;
    // its knee stays put for 400 block steps after the decay begins. Over 100
    // block steps (5500 samples) the envelope's distance from M * 1.0009765625
    // shrinks to 0.996826171875^100 = 0.72768.
    const auto m = 5.2488031f * 1.0009765625f;
    EXPECT_NEAR ((e[41500] - m) / (e[36000] - m), 0.72768f, 2.0e-3f);
}

TEST (VendrixLimiterFixtures, AStepIsMetByALinearAttackThatEndsOnTheDelayedStep)
{
    // Threshold -20 dB: T = 3.2000122. A quiet DC level (0.05, under the
    // threshold) from the reset, stepping to full scale at 1100. The quiet
    // level leaves raised by C / e: the envelope has fallen to e(1099) =
    // m1 + (e(54) - m1) f^1045 = 3.2034115 (e(54) = T + (32 - T) f^55, m1 =
    // T * 1.0009765625), so out = 0.05 C / 3.2034115 = 0.4980043. At 1100
    // e = 3.2034086; the step retargets at 1101 with the attack step
    // (P - 3.2034086) * A = 0.5142250, and while the quiet level is still
    // coming out of the delay, out(1100 + k) = 0.05 C / (3.2034086 +
    // 0.514225 k): 0.0933615 at k = 27, 0.0515090 at 54. At 1155 the step
    // arrives with e = P: out = C / P.
    auto limiter = preparedLimiter (44100.0f, -20.0f, 0.0f, false);
    const auto trace = traceOf (limiter, runsOf ({{1100, 0.05f}, {400, 1.0f}}));
    const auto& out = trace.output;

    expectSamples (out, "output", {{1099, 0.4980043f, 1.0e-5f}, {1100, 0.4980048f, 1.0e-5f}, {1127, 0.0933615f, 1.0e-5f}, {1154, 0.0515090f, 1.0e-5f}, {1155, 0.99707055f, 1.0e-6f}, {1499, 0.99707055f, 1.0e-6f}});
}

// A ceiling raised while the limiter works: with inter-sample detection the
// output's scale glides up to it, no faster than the detector's headroom
// covers (0.14 dB across the twelve samples a point between two samples is
// interpolated from), so no point between samples passes the headroom on the
// way; without it the scale follows at once. A level at the threshold leaves
// at the ceiling, before and after.
TEST (VendrixLimiter, ARaisedCeilingGlidesWithIspDetectionAndFollowsAtOnceWithout)
{
    constexpr int raiseAt = 512 * 94, total = 512 * 188;

    for (const auto isp : {true, false})
    {
        SCOPED_TRACE (isp ? "inter-sample detection" : "sample peaks");
        auto limiter = preparedLimiter (48000.0f, -6.0f, -12.0f, isp);
        const auto lowCeiling = limiter.ceiling / VendrixLimiter::fullScale;
        StereoSignal s;
        s.left.assign ((size_t) total, std::pow (10.0f, -6.0f / 20.0f));
        s.right = s.left;
        Meters meters;

        for (int start = 0; start < total; start += 512)
        {
            if (start == raiseAt)
                limiter.setCeiling (0.0f);

            const float* in[2] = {s.left.data() + start, s.right.data() + start};
            float* out[2] = {s.left.data() + start, s.right.data() + start};
            limiter.process (in, out, meters.peaks, &meters.reduction, &meters.hold, std::min (512, total - start));
        }

        const auto highCeiling = limiter.ceiling / VendrixLimiter::fullScale;
        const auto db = [&] (int n)
        { return 20.0 * std::log10 (std::abs ((double) s.left[(size_t) n])); };
        const auto raised = raiseAt + limiter.getLatencySamples();

        // (Inter-sample detection keeps its 0.26 dB of headroom below each.)
        ASSERT_GT (highCeiling, lowCeiling * 3.0f);
        EXPECT_NEAR (db (raised - 1), 20.0 * std::log10 (lowCeiling), 0.3) << "settled at the old ceiling";
        EXPECT_NEAR (db (total - 1), 20.0 * std::log10 (highCeiling), 0.3) << "at the new one in the end";
        EXPECT_NEAR (db (total - 1) - db (raised - 1), 20.0 * std::log10 (highCeiling / lowCeiling), 0.01);

        auto steepest = 0.0;
        auto firstAtTheTop = total;

        for (int n = raised; n < total; ++n)
        {
            steepest = std::max (steepest, db (n) - db (n - 12));

            if (firstAtTheTop == total && db (n) > db (total - 1) - 0.1)
                firstAtTheTop = n;
        }

        if (isp)
        {
            // At 0.14 dB across twelve samples the whole way.
            const auto glide = 20.0 * std::log10 (highCeiling / lowCeiling) / 0.14 * 12.0;
            EXPECT_LE (steepest, 0.14 + 0.005) << "dB across twelve samples";
            EXPECT_GT (firstAtTheTop - raised, 0.9 * glide) << "samples to the new ceiling";
            EXPECT_LT (firstAtTheTop - raised, 1.1 * glide) << "samples to the new ceiling";
        }
        else
        {
            EXPECT_GT (steepest, 6.0) << "dB across twelve samples";
            EXPECT_LT (firstAtTheTop - raised, 64) << "samples to the new ceiling";
        }
    }
}
