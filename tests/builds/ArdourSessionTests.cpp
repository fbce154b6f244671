// Plexa.lv2 and Plexa.vst3 inside Ardour itself: its headless session tool
// (ardour7-lua) on the dummy backend makes a session with a Plexa track at
// the period asked for, gives Plexa a patch through an Ardour preset, steps
// knob 1 by automation and exports; the tests read where each step sounds.
// These are the evidence of what Plexa does in Ardour (the suites' own LV2
// and VST 3 hosts place points where a host may, not where Ardour does).
// The suite skips, saying why, only where Ardour itself cannot start.
#include "ArdourSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace ArdourSession;

namespace
{
std::string nameOf (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::lv2 ? "Lv2" : "Vst3";
}

float peakOf (const juce::AudioBuffer<float>& audio, int from)
{
    auto peak = 0.0f;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        if (from < audio.getNumSamples())
            peak = std::max (peak, audio.getMagnitude (channel, from, audio.getNumSamples() - from));

    return peak;
}

class ArdourPresets : public testing::TestWithParam<Format>
{
};
} // namespace

// Ardour loads its preset of Plexa (the patch that links knob 1 to INST 1's
// level) while its engine runs, and the call returns within 2 s (a restart
// Plexa.vst3 asked for inside it once kept Ardour waiting for ever). The
// patch is Plexa's afterwards: with knob 1 still at 0 the held note is
// silent, with knob 1 stepped to 1 it sounds.
TEST_P (ArdourPresets, APresetLoadReturnsWithinTwoSecondsAndRestoresThePatch)
{
    Ardour ardour;

    if (! ardour.canStart())
        GTEST_SKIP() << ardour.whyNot();

    const auto result = ardour.exportKnobSteps (GetParam(), 256, {{4800, 1.0f}}, 24000);
    ASSERT_EQ (result.exports.size(), (size_t) 2) << result.log;
    EXPECT_GE (result.presetMicroseconds, 0) << result.log;
    EXPECT_LT (result.presetMicroseconds, 2000000) << result.log;
    EXPECT_EQ (peakOf (result.exports[0], 0), 0.0f);
    EXPECT_GT (peakOf (result.exports[1], 12000), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Ardour, ArdourPresets, testing::Values (Format::lv2, Format::vst3), nameOf);

namespace
{
struct Case
{
    Format format;
    int period;
};

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return std::string (info.param.format == Format::lv2 ? "Lv2" : "Vst3") + "AtPeriod" + std::to_string (info.param.period);
}

class ArdourKnobSteps : public testing::TestWithParam<Case>
{
};
} // namespace

// Each point steps knob 1 at an offset of its own within its cycle (the
// ones around the 32-sample joining length, the middle and the last), to a
// value other than the one before, and the test reads where each step
// sounds.
//
// Plexa.vst3 takes each point Ardour gives at its offset, so a step sounds
// from its sample at every period, but for a point Ardour 7.3 does not give:
// one on a cycle's last sample comes only as the value at the cycle's end (a
// point at offset n, which holds from the next cycle's first sample), as
// automation counts in ticks here and Ardour leaves out a point in the last
// tick before a cycle's end. (A point on a cycle's first sample is left out
// of the table: in a list of three points or more Ardour reads the value
// before a point at the point's own sample, so it comes only as the end
// value of the cycle it starts, and adding it changes where Ardour delivers
// the list's earlier points from run to run.)
//
// Ardour 7.3 never splits the cycle of an LV2 plug-in with a MIDI input and
// tells it no point's frame: it sends an automated property's value as a
// patch message on the last frame of the cycle after the point's. Plexa.lv2
// takes it there, so a step sounds from the last sample of the cycle after
// its own: late by one to two periods, never early.
//
// Each point is read against a reference track in the same session that
// has the earlier points and not this one (Ardour exports once a session).
// Where Ardour delivers the earlier points differs from run to run on a
// loaded machine, by whole periods; the two tracks share one run, so only
// where Plexa sounds the point itself is judged.
TEST_P (ArdourKnobSteps, EveryStepSoundsWhereArdourLetsItSound)
{
    const auto [format, period] = GetParam();
    Ardour ardour;

    if (! ardour.canStart())
        GTEST_SKIP() << ardour.whyNot();

    std::vector<int> offsets;

    for (const auto offset : {1, 17, 31, 32, 33, 50, period / 2, period - 1})
        if (std::find (offsets.begin(), offsets.end(), offset) == offsets.end())
            offsets.push_back (offset);

    // Points at least 2400 samples apart, each in a cycle of its own. The
    // automation of a MIDI track's plug-in counts in beats (1920 ticks a
    // beat, 120 bpm: 12.5 samples a tick), and Ardour moves a point to the
    // nearest tick: each lies on a whole number of ticks (a multiple of 25
    // samples), which reaches every offset of a cycle of 2^n samples.
    const float values[] = {1.0f, 0.25f, 0.75f, 0.0f, 0.5f};
    std::vector<Point> points;

    for (size_t i = 0; i < offsets.size(); ++i)
    {
        auto sample = ((points.empty() ? 0 : points.back().sample) + 2400 + 24) / 25 * 25;

        while (sample % period != offsets[i])
            sample += 25;

        points.push_back ({sample, values[i % std::size (values)]});
    }

    const auto result = ardour.exportKnobStepsBesideReference (format, period, points, points.back().sample + 2400);
    ASSERT_EQ (result.exports.size(), points.size()) << result.log;
    std::string landings;

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto offset = offsets[i];
        SCOPED_TRACE ("a point " + std::to_string (offset) + " samples into its cycle, at " + std::to_string (points[i].sample) + ", the knob as a " + result.knobKind);
        const auto difference = firstDifferenceBetweenChannels (result.exports[i]);
        ASSERT_GE (difference, 0) << "the point changed nothing";
        const auto landing = difference - points[i].sample;
        landings += " " + std::to_string (offset) + ":" + (landing >= 0 ? "+" : "") + std::to_string (landing);

        if (format == Format::vst3)
            EXPECT_EQ (landing, offset == period - 1 ? 1 : 0);
        else
            EXPECT_EQ (landing, 2 * period - 1 - offset);
    }

    // Offset in the cycle: where each point sounded against its sample.
    std::printf ("landings (offset:samples)%s\n", landings.c_str());
}

INSTANTIATE_TEST_SUITE_P (Ardour, ArdourKnobSteps, testing::Values (Case{Format::lv2, 64}, Case{Format::lv2, 256}, Case{Format::lv2, 1024}, Case{Format::vst3, 64}, Case{Format::vst3, 256}, Case{Format::vst3, 1024}), caseName);
