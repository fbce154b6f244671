// Plexa.lv2 and Plexa.vst3 inside Ardour itself: its headless session tool
// (ardour7-lua) on the dummy backend makes a session with a Plexa track,
// gives Plexa a patch through an Ardour preset and exports. The suite skips,
// saying why, only where Ardour itself cannot start.
#include "ArdourSession.h"

#include <gtest/gtest.h>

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
