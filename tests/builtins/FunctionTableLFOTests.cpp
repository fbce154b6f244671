/*
 * These tests pin down three layers: the functions that fill wave tables, the oscillator that
 * reads a table with a running phase, and the LFO that picks a table from a waveform and a
 * variation. Most LFO tests configure an instance, collect its output one step at a time and
 * compare the values with shapes worked out by hand. Phase is counted in cycles from 0 up to but
 * not including 1, so an increment of 1/n gives a cycle of n steps. Settings come before the first
 * step, because each step advances the phase and, for the random waveforms, may use up a draw.
 */
#include "common/TestAudio.h"

#include "builtins/instruments/FunctionTableLFO.h"
#include "core/FunctionTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Takes the LFO by reference, so a second call carries on from the phase and random state the
// first one left. The generator test depends on this when it joins two runs of 100 into one of
// 200.
std::vector<float> run (FunctionTableLFO& lfo, int steps)
{
    std::vector<float> values ((size_t) steps);
    for (auto& v : values)
        v = lfo.getNextValue();
    return values;
}

// Both helpers dereference the iterator they find, so the vector must not be empty.
float minOf (const std::vector<float>& v) { return *std::min_element (v.begin(), v.end()); }
float maxOf (const std::vector<float>& v) { return *std::max_element (v.begin(), v.end()); }
} // namespace

TEST (FunctionTables, FillsGiveTheirShapes)
{
    FunctionTable square;
    // With a width of 0.25 the first 64 of 256 entries are high. Levels of 1 and -1 would average
    // -0.5, so everything moves up by 0.5: 0.25 * 1.5 - 0.75 * 0.5 = 0.
    fillSquare (square, 1.0f, 0.25f, 0.0f);
    ASSERT_EQ (square.getSize(), 256);
    // An offset of 0 becomes the one that makes the average 0.
    EXPECT_FLOAT_EQ (square.get (0), 1.5f);
    EXPECT_FLOAT_EQ (square.get (63), 1.5f);
    EXPECT_FLOAT_EQ (square.get (64), -0.5f);
    EXPECT_FLOAT_EQ (square.get (255), -0.5f);

    fillSquare (square, 1.0f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ (square.get (127), 1.0f);
    EXPECT_FLOAT_EQ (square.get (128), -1.0f);

    FunctionTable triangle;
    // An unsized table gets just the two extremes, 0.5 - 2 and 0.5 + 2. A table that already has a
    // size keeps it and gets the full shape, as the 256-entry one below shows.
    fillTriangle (triangle, 2.0f, 0.5f);
    ASSERT_EQ (triangle.getSize(), 2);
    EXPECT_FLOAT_EQ (triangle.get (0), -1.5f);
    EXPECT_FLOAT_EQ (triangle.get (1), 2.5f);
    // The cyclic lookup turns the two entries into a triangle.
    EXPECT_FLOAT_EQ (triangle.interpolateCyclic (0.25f), 0.5f);
    // Position 0.75 lies halfway between entry 1 and the wrap back to entry 0, so it gives (2.5 -
    // 1.5) / 2 = 0.5.
    EXPECT_FLOAT_EQ (triangle.interpolateCyclic (0.75f), 0.5f);

    FunctionTable bigTriangle (256);
    fillTriangle (bigTriangle, 1.0f, 0.0f);
    EXPECT_EQ (bigTriangle.getSize(), 256);
    EXPECT_FLOAT_EQ (bigTriangle.get (0), -1.0f);
    EXPECT_FLOAT_EQ (bigTriangle.get (64), 0.0f);
    EXPECT_FLOAT_EQ (bigTriangle.get (128), 1.0f);

    FunctionTable linear;
    fillLinear (linear, 2.0f);
    ASSERT_EQ (linear.getSize(), 256);
    EXPECT_FLOAT_EQ (linear.get (0), 0.0f);
    // The ramp includes its end value, so its step is 2/255. The sawtooth below steps by 2/256 and
    // stops one step short of 1, because the next entry is the wrapped first one.
    EXPECT_FLOAT_EQ (linear.get (255), 2.0f);

    FunctionTable saw;
    fillSawtooth (saw, 1.0f, 0.0f);
    ASSERT_EQ (saw.getSize(), 256);
    EXPECT_FLOAT_EQ (saw.get (0), -1.0f);
    EXPECT_FLOAT_EQ (saw.get (128), 0.0f);
    EXPECT_FLOAT_EQ (saw.get (255), 1.0f - 2.0f / 256.0f);

    FunctionTable sine (1024);
    fillSine (sine, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ (sine.get (0), 0.25f);
    EXPECT_FLOAT_EQ (sine.get (256), 0.75f);
    EXPECT_NEAR (sine.get (768), -0.25f, 1.0e-6f);
}

TEST (FunctionTables, SharedTablesAreFilledOnceForTheProcess)
{
    initSharedWaveTables();

    ASSERT_EQ (sharedSineTable.getSize(), 2048);
    ASSERT_EQ (sharedSqrtTable.getSize(), 512);
    EXPECT_FLOAT_EQ (sharedSineTable.get (512), 1.0f);
    EXPECT_FLOAT_EQ (sharedSineTable.get (1536), -1.0f);
    EXPECT_NEAR (sharedSineTable.get (100), std::sin (2.0 * juce::MathConstants<double>::pi * 100 / 2048), 1.0e-7);
    EXPECT_FLOAT_EQ (sharedSqrtTable.get (0), 0.0f);
    EXPECT_FLOAT_EQ (sharedSqrtTable.get (511), 1.0f);
    EXPECT_FLOAT_EQ (sharedSqrtTable.get (128), std::sqrt (128.0f / 511.0f));

    // A second call (here from several threads at once) changes nothing.
    auto marker = sharedSineTable.get (7);
    // 42 can't come from a sine, so it survives only if no later call refills the table.
    sharedSineTable.set (7, 42.0f);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([]
                              { initSharedWaveTables(); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (sharedSineTable.get (7), 42.0f);
    // The table is shared by the whole process, so the real value must go back for other tests.
    // The check above is an EXPECT, which lets this line run even when it fails.
    sharedSineTable.set (7, marker);
}

TEST (TableOscillator, InitSizesTheTableAndSetsTheIncrement)
{
    TableOscillator oscillator;
    // A phase other than 0 shows that init resets it.
    oscillator.phase = 0.7;

    EXPECT_DOUBLE_EQ (oscillator.init (48000.0, 480.0), 0.01);
    EXPECT_EQ (oscillator.getSize(), 256);
    EXPECT_EQ (oscillator.phase, 0.0);
    EXPECT_EQ (oscillator.sampleRate, 48000.0);

    // A 256-entry table keeps what it holds.
    fillSine (oscillator, 1.0f, 0.0f);
    oscillator.init (44100.0, 1.0);
    EXPECT_FLOAT_EQ (oscillator.get (64), 1.0f);
}

TEST (FunctionTableLFO, StartsAsABipolarSine)
{
    FunctionTableLFO lfo;

    EXPECT_EQ (lfo.getSize(), 256);
    EXPECT_EQ (lfo.waveform, FunctionTableLFO::sine);
    EXPECT_EQ (lfo.variation, FunctionTableLFO::bipolar);
    EXPECT_FALSE (lfo.oneShot);
    EXPECT_DOUBLE_EQ (lfo.phaseIncrement, 0.0001);
    EXPECT_DOUBLE_EQ (lfo.smoothing, 0.01);
    EXPECT_FLOAT_EQ (lfo.get (64), 1.0f);
}

TEST (FunctionTableLFO, WaveformsStartAndSpanWhereTheyShould)
{
    struct Case
    {
        FunctionTableLFO::Waveform waveform;
        FunctionTableLFO::Variation variation;
        float first, low, high;
    };

    using L = FunctionTableLFO;
    const Case cases[] = {
        {L::sine, L::bipolar, 0.0f, -1.0f, 1.0f},
        {L::sine, L::unipolar, 0.5f, 0.0f, 1.0f},
        {L::triangle, L::bipolar, -1.0f, -1.0f, 1.0f},
        {L::triangle, L::unipolar, 0.0f, 0.0f, 1.0f},
        {L::square, L::bipolar, 1.0f, -1.0f, 1.0f},
        {L::square, L::unipolar, 1.0f, 0.0f, 1.0f},
        {L::sawUp, L::bipolar, -1.0f, -1.0f, 1.0f},
        {L::sawUp, L::unipolar, 0.0f, 0.0f, 1.0f},
        {L::sawDown, L::bipolar, 1.0f, -1.0f, 1.0f},
        {L::sawDown, L::unipolar, 1.0f, 0.0f, 1.0f},
        // Without a curve the custom waveform is the saw.
        {L::custom, L::bipolar, -1.0f, -1.0f, 1.0f},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "waveform " << c.waveform << ", variation " << c.variation);

        // A fresh LFO for each case starts at phase 0, which makes the first value the start of
        // the waveform.
        FunctionTableLFO lfo;
        lfo.setWaveform (c.waveform, c.variation);
        lfo.phaseIncrement = 1.0 / 1000.0;

        auto values = run (lfo, 1000);
        EXPECT_NEAR (values[0], c.first, 1.0e-6f);
        // Steps of 1/1000 need not land exactly on a peak of the table, hence a wider tolerance
        // than for the first value.
        EXPECT_NEAR (minOf (values), c.low, 0.01f);
        EXPECT_NEAR (maxOf (values), c.high, 0.01f);
    }
}

TEST (FunctionTableLFO, CustomWaveformFollowsTheCurve)
{
    PiecewiseCurve curve (PiecewiseCurve::triangle);
    FunctionTableLFO lfo (&curve);

    lfo.setWaveform (FunctionTableLFO::custom, FunctionTableLFO::unipolar);
    EXPECT_FLOAT_EQ (lfo.get (0), 0.0f);
    EXPECT_NEAR (lfo.get (128), 1.0f, 0.01f);
    EXPECT_NEAR (lfo.get (255), 0.0f, 1.0e-5f);

    lfo.setWaveform (FunctionTableLFO::custom, FunctionTableLFO::bipolar);
    EXPECT_FLOAT_EQ (lfo.get (0), -1.0f);
    // Stretching 0..1 to -1..1 doubles any distance from the peak, so the tolerance doubles too.
    EXPECT_NEAR (lfo.get (128), 1.0f, 0.02f);
}

TEST (FunctionTableLFO, SettingTheSameWaveformKeepsTheTable)
{
    FunctionTableLFO lfo;
    // 5 lies outside the range of the waveform and so marks whether the table was refilled.
    lfo.set (10, 5.0f);

    lfo.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::bipolar);
    EXPECT_EQ (lfo.get (10), 5.0f);

    lfo.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::unipolar);
    EXPECT_NE (lfo.get (10), 5.0f);
    EXPECT_EQ (lfo.getSize(), 256);
}

TEST (FunctionTableLFO, RunsAtItsFrequency)
{
    FunctionTableLFO lfo;
    // The rate has to be set first, since setFrequency divides by it.
    lfo.sampleRate = 48000.0;
    auto smoothing = lfo.setFrequency (3.0);

    EXPECT_DOUBLE_EQ (lfo.phaseIncrement, 3.0 / 48000.0);
    auto x = 1.0 - std::cos (2.0 * 3.0 / 48000.0);
    EXPECT_DOUBLE_EQ (smoothing, std::sqrt (x * x + 2.0 * x) - x);
    EXPECT_DOUBLE_EQ (lfo.smoothing, smoothing);

    // Two seconds at 3 Hz give six full cycles to measure.
    auto values = run (lfo, 48000 * 2);
    EXPECT_NEAR (TestAudio::measureFrequency (values.data(), (int) values.size(), 48000.0), 3.0, 0.01);
}

TEST (FunctionTableLFO, OneShotStopsOnTheLastEntry)
{
    FunctionTableLFO lfo;
    lfo.setWaveform (FunctionTableLFO::sawUp, FunctionTableLFO::unipolar);
    lfo.oneShot = true;
    lfo.phaseIncrement = 1.0 / 100.0;

    auto values = run (lfo, 300);
    auto last = lfo.get (255);

    for (int i = 1; i < 99; ++i)
        EXPECT_GT (values[(size_t) i], values[(size_t) i - 1]) << i;

    // After 100 steps of 0.01 the cycle is complete. The exact comparison shows that the output
    // rests on the last entry and is not blended with the first, as a cyclic lookup would do.
    for (int i = 100; i < 300; ++i)
        EXPECT_EQ (values[(size_t) i], last) << i;

    EXPECT_LT (lfo.phase, 1.0);
}

TEST (FunctionTableLFO, SampleAndHoldChangesOnlyWhenTheRampWraps)
{
    for (auto variation : {FunctionTableLFO::bipolar, FunctionTableLFO::unipolar})
    {
        FunctionTableLFO lfo;
        lfo.setRandomSeed (11);
        lfo.setWaveform (FunctionTableLFO::sampleAndHold, variation);
        lfo.phaseIncrement = 1.0 / 50.0;

        auto values = run (lfo, 5000);
        auto low = variation == FunctionTableLFO::bipolar ? -1.0f : 0.0f;

        int changes = 0;
        for (size_t i = 1; i < values.size(); ++i)
        {
            EXPECT_GE (values[i], low);
            EXPECT_LE (values[i], 1.0f);

            if (values[i] != values[i - 1])
            {
                ++changes;
                EXPECT_EQ (i % 50, 0u) << "changed at step " << i;
            }
        }

        // 100 cycles; two equal draws in a row are possible but rare.
        EXPECT_GE (changes, 95);
        EXPECT_NEAR (minOf (values), low, 0.1f);
        EXPECT_NEAR (maxOf (values), 1.0f, 0.1f);
    }
}

TEST (FunctionTableLFO, RandomValuesComeFromItsOwnSeedableGenerator)
{
    auto sequence = [] (juce::int64 seed)
    {
        FunctionTableLFO lfo;
        lfo.setRandomSeed (seed);
        lfo.setWaveform (FunctionTableLFO::sampleAndHold, FunctionTableLFO::bipolar);
        lfo.phaseIncrement = 0.1;
        return run (lfo, 200);
    };

    auto a = sequence (1);
    EXPECT_EQ (sequence (1), a);
    EXPECT_NE (sequence (2), a);

    // Making another LFO does not disturb the sequence of one that runs.
    FunctionTableLFO lfo;
    // The settings must match those in the lambda for seed 1, or the joined halves could not equal
    // its 200 values.
    lfo.setRandomSeed (1);
    lfo.setWaveform (FunctionTableLFO::sampleAndHold, FunctionTableLFO::bipolar);
    lfo.phaseIncrement = 0.1;
    auto firstHalf = run (lfo, 100);
    FunctionTableLFO another;
    auto secondHalf = run (lfo, 100);
    firstHalf.insert (firstHalf.end(), secondHalf.begin(), secondHalf.end());
    EXPECT_EQ (firstHalf, a);
}

TEST (FunctionTableLFO, RandomWaveformIsTheSmoothedSampleAndHold)
{
    FunctionTableLFO held, smoothed;
    for (auto* lfo : {&held, &smoothed})
    {
        // Equal seeds and increments make both instances draw the same targets at the same steps,
        // so one can serve as the reference for the other.
        lfo->setRandomSeed (21);
        lfo->phaseIncrement = 1.0 / 64.0;
    }

    held.setWaveform (FunctionTableLFO::sampleAndHold, FunctionTableLFO::bipolar);
    smoothed.setWaveform (FunctionTableLFO::random, FunctionTableLFO::bipolar);
    smoothed.smoothing = 0.05;

    float expected = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        auto target = held.getNextValue();
        // Each step moves 5% of the way to the held target. Starting from 0 with a target of 0.8,
        // the output goes 0.04, then 0.95 * 0.04 + 0.04 = 0.078.
        expected = (float) ((1.0 - 0.05) * expected + target * 0.05);
        ASSERT_NEAR (smoothed.getNextValue(), expected, 1.0e-5) << i;
    }
}

TEST (FunctionTableLFO, HostileIncrementsKeepThePhaseInRange)
{
    // The values cover a jump of many cycles, a step backwards (0 - 0.3 has to wrap to 0.7), and
    // increments for which wrapping arithmetic alone yields NaN.
    for (auto increment : {1.0e12, -0.3, -1.0e12, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        FunctionTableLFO lfo;
        lfo.phaseIncrement = increment;

        for (int i = 0; i < 100; ++i)
        {
            auto v = lfo.getNextValue();
            ASSERT_TRUE (std::isfinite (v)) << increment;
            // Comparisons with NaN are false, so the two range checks also fail if the phase
            // itself becomes NaN.
            ASSERT_GE (lfo.phase, 0.0) << increment;
            ASSERT_LT (lfo.phase, 1.0) << increment;
        }
    }
}
