// The built Vendrix64.so loaded the way Plexa loads any VST2 plug-in: through
// JUCE's VST2 hosting. Nothing here links the plug-in's code.
#include "LoadVendrix.h"
#include "LoudMaterial.h"
#include "common/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
using namespace JuceHostedVendrix;

// Returns how many samples later than position 3000 the output first rises above 0.25, half the
// 0.5 asked of the impulse. A first crossing at 3060 gives 60. If nothing crosses, the result is
// -1, which cannot match a positive latency.
int measuredDelay (juce::AudioPluginInstance& plugin, int blockSize)
{
    // The 3000 here and the one subtracted below must stay equal. With 8192 samples there are over
    // 5000 left after the impulse, so even the longest delay tested here (126) fits and the spike
    // has left the plug-in before the next measurement.
    auto impulse = makeImpulse (8192, 3000, 0.5f);
    process (plugin, impulse, blockSize);
    auto at = TestAudio::firstSampleAbove (impulse.left.data(), (int) impulse.left.size(), 0.25f);
    return at < 0 ? -1 : at - 3000;
}
} // namespace

TEST (VendrixPlugin, LoadsAsAStereoEffectWithItsIdentity)
{
    auto plugin = loadVendrix (48000.0, 512);
    // A failed ASSERT leaves the test at once, which matters because the code below dereferences
    // the pointer.
    ASSERT_NE (plugin, nullptr);

    auto description = plugin->getPluginDescription();
    EXPECT_EQ (plugin->getName(), "Vendrix");
    EXPECT_EQ (description.descriptiveName, "Vendrix 64bit");
    EXPECT_EQ (description.manufacturerName, "Corvantis");
    EXPECT_FALSE (description.isInstrument);
    // bigEndianInt puts the first character in the highest byte, so the id is 0x566E4478 whatever
    // the machine's byte order.
    EXPECT_EQ (description.uniqueId, (int) juce::ByteOrder::bigEndianInt ("VnDx"));
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_FALSE (plugin->acceptsMidi());

    // The bus counts are asserted before getBus is dereferenced, as JUCE returns null for a bus
    // that does not exist.
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getNumberOfChannels(), 2);
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getProgramName (0), "Default");
}

TEST (VendrixPlugin, ExposesFiveParametersWithTheirTexts)
{
    auto plugin = loadVendrix (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    // Asserted because the cases below index into these parameters.
    ASSERT_EQ (plugin->getParameters().size(), 5);

    struct Case
    {
        // The check at the end of the loop tells faders from switches by index <= output, so both
        // faders must keep lower indices than the switches.
        int index;
        const char* name;
        float defaultValue;
        const char* label;
        float value;
        const char* text;
    };

    // Fader texts follow value * 30 - 30, rounded to one decimal: 0.8345 gives -4.965, shown as
    // -5.0, and 0.999 gives -0.03, which must read 0.0 without a minus sign. A switch needs more
    // than 0.5 to be on, so exactly 0.5 reads OFF.
    const Case cases[] = {
        {thresh, "Thresh", 1.0f, "dB", 0.5f, "-15.0"},
        {thresh, "Thresh", 1.0f, "dB", 0.0f, "-30.0"},
        {thresh, "Thresh", 1.0f, "dB", 1.0f, "0.0"},
        {thresh, "Thresh", 1.0f, "dB", 0.999f, "0.0"},
        {thresh, "Thresh", 1.0f, "dB", 0.8345f, "-5.0"},
        {output, "Output", 1.0f, "dB", 0.25f, "-22.5"},
        {faderLink, "Fader Link", 0.0f, "", 0.7f, "ON"},
        {ispDetection, "ISP Detection", 0.0f, "", 0.5f, "OFF"},
        {largeGui, "Large GUI", 0.0f, "", 1.0f, "ON"},
    };

    for (auto& c : cases)
    {
        auto& p = parameter (*plugin, c.index);
        SCOPED_TRACE (c.name);
        EXPECT_EQ (p.getName (100), c.name);
        EXPECT_EQ (p.getLabel(), c.label);
        EXPECT_TRUE (p.isAutomatable());

        p.setValue (c.defaultValue);
        EXPECT_EQ (p.getValue(), c.defaultValue);

        p.setValue (c.value);
        EXPECT_EQ (p.getCurrentValueAsText(), c.text);
        // Switches report 0 or 1, faders the value they were given.
        EXPECT_EQ (p.getValue(), c.index <= output ? c.value : (c.value > 0.5f ? 1.0f : 0.0f));
    }
}

// Drives Thresh with the link on, first where Output has room to follow and then against its upper
// end, and last with the link off.
TEST (VendrixPlugin, FaderLinkMovesOutputWithThreshWithinRange)
{
    auto plugin = loadVendrix (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    struct OutputListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override
        {
            // Changes to other parameters are ignored, since the test sets Thresh itself while
            // listening.
            if (index == output)
                reported.push_back (value);
        }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> reported;
    } listener;

    parameter (*plugin, faderLink).setValue (1.0f);
    parameter (*plugin, output).setValue (0.9f);
    parameter (*plugin, thresh).setValue (0.5f); // moves Output by -0.5 too
    // Thresh has not been set before, so this relies on a new instance starting with it at 1.0:
    // 0.9 + (0.5 - 1.0) = 0.4. The tolerance allows for float rounding in that sum.
    EXPECT_NEAR (parameter (*plugin, output).getValue(), 0.4f, 1.0e-6f);

    // Output goes back to 0.9 before the listener is attached, leaving 0.1 of room for the coming
    // move of 0.3.
    parameter (*plugin, output).setValue (0.9f);
    parameter (*plugin, output).addListener (&listener);

    // 0.3 up takes Output to its end: Thresh moves by 0.3 all the same and
    // Output stops at 1. The host made neither change to Output, so it hears
    // of none.
    parameter (*plugin, thresh).setValue (0.8f);
    EXPECT_EQ (parameter (*plugin, thresh).getValue(), 0.8f);
    EXPECT_EQ (parameter (*plugin, output).getValue(), 1.0f);

    // Output is already at its end, so a further 0.2 on Thresh must leave it there and still be
    // taken in full.
    parameter (*plugin, thresh).setValue (1.0f);
    EXPECT_EQ (parameter (*plugin, thresh).getValue(), 1.0f);
    EXPECT_EQ (parameter (*plugin, output).getValue(), 1.0f);

    EXPECT_TRUE (listener.reported.empty());

    // Unlinked, Thresh moves alone.
    parameter (*plugin, faderLink).setValue (0.0f);
    // Had the link stayed on, this move of -0.8 would have brought Output down to about 0.2.
    parameter (*plugin, thresh).setValue (0.2f);
    EXPECT_NEAR (parameter (*plugin, output).getValue(), 1.0f, 1.0e-6f);
    EXPECT_EQ (parameter (*plugin, thresh).getCurrentValueAsText(), "-24.0");

    // The listener is declared after the plug-in and so is destroyed first; it has to be removed
    // while both still exist.
    parameter (*plugin, output).removeListener (&listener);
}

TEST (VendrixPlugin, RestoringSavedValuesGivesThemBackWhateverTheFaderLinkDid)
{
    // A VST2 plug-in without chunks is restored through JUCE the way such
    // hosts do it: each saved value set in index order, Thresh before Output
    // before Fader Link.
    struct Values
    {
        float thresh, output, faderLink, isp;
    };

    struct Case
    {
        const char* what;
        // Values of the instance that saves, and those the other instance holds just before it
        // restores them.
        Values saved, before;
        const char* threshText;
        const char* outputText;
    };

    const Case cases[] = {
        // Output at its end held the linked Thresh back: -6 dB came back as -15.
        {"linked, Output at its top before", {0.8f, 0.9f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f}, "-6.0", "-3.0"},
        {"linked, Output at its bottom before", {0.2f, 0.1f, 1.0f, 1.0f}, {0.9f, 0.0f, 1.0f, 0.0f}, "-24.0", "-27.0"},
        {"saved unlinked into a linked instance", {0.3f, 0.7f, 0.0f, 0.0f}, {1.0f, 0.5f, 1.0f, 1.0f}, "-21.0", "-9.0"},
        {"saved linked into an unlinked instance", {0.55f, 0.45f, 1.0f, 0.0f}, {0.1f, 0.9f, 0.0f, 0.0f}, "-13.5", "-16.5"},
    };

    struct ChangeCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        int changes = 0;
    };

    // Link off while the faders are set, so each takes its value as given.
    auto setValues = [] (juce::AudioPluginInstance& plugin, const Values& v)
    {
        parameter (plugin, faderLink).setValue (0.0f);
        parameter (plugin, thresh).setValue (v.thresh);
        parameter (plugin, output).setValue (v.output);
        parameter (plugin, ispDetection).setValue (v.isp);
        // The link goes last, once both faders stand at their values, so turning it on finds no
        // fader move left to follow.
        parameter (plugin, faderLink).setValue (v.faderLink);
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto saving = loadVendrix (48000.0, 512);
        // A second instance is used so that the values can only arrive through the saved state.
        auto restoring = loadVendrix (48000.0, 512);
        ASSERT_NE (saving, nullptr);
        ASSERT_NE (restoring, nullptr);

        setValues (*saving, c.saved);
        juce::MemoryBlock state;
        saving->getStateInformation (state);

        setValues (*restoring, c.before);
        // Attached after setValues, so that what is counted comes from the restore alone.
        ChangeCounter counter;

        for (auto* p : restoring->getParameters())
            p->addListener (&counter);

        restoring->setStateInformation (state.getData(), (int) state.getSize());

        // Compared exactly, not within a tolerance: a linked move left in the result would show as
        // a shifted fader. In the first case Thresh going from 0.5 to 0.8 pushes a linked Output
        // against 1.0, yet 0.8 and 0.9 must both come back.
        EXPECT_EQ (parameter (*restoring, thresh).getValue(), c.saved.thresh);
        EXPECT_EQ (parameter (*restoring, output).getValue(), c.saved.output);
        EXPECT_EQ (parameter (*restoring, faderLink).getValue(), c.saved.faderLink);
        EXPECT_EQ (parameter (*restoring, ispDetection).getValue(), c.saved.isp);
        EXPECT_EQ (parameter (*restoring, thresh).getCurrentValueAsText(), c.threshText);
        EXPECT_EQ (parameter (*restoring, output).getCurrentValueAsText(), c.outputText);
        // At 48 kHz the base latency is 60 samples, and ISP detection adds 6. The third case goes
        // from on to off, so its latency has to drop back from 66 to 60.
        EXPECT_EQ (restoring->getLatencySamples(), 60 + (c.saved.isp > 0.5f ? 6 : 0));
        EXPECT_EQ (counter.changes, 0); // no automation the host did not ask for

        for (auto* p : restoring->getParameters())
            p->removeListener (&counter);
    }
}

TEST (VendrixPlugin, ReportedLatencyEqualsTheMeasuredDelay)
{
    for (auto rate : {44100.0, 48000.0, 96000.0})
    {
        auto plugin = loadVendrix (rate, 512);
        ASSERT_NE (plugin, nullptr);
        SCOPED_TRACE (rate);

        // 1.25 ms in samples, rounded to the nearest whole number by adding just under a half
        // before the cast cuts off the fraction: 55.125 gives 55 at 44.1 kHz, and the other rates
        // give 60 and 120.
        const auto lookAhead = (int) (rate * 0.00125 + 0.49999999);
        EXPECT_EQ (plugin->getLatencySamples(), lookAhead);
        EXPECT_EQ (measuredDelay (*plugin, 512), plugin->getLatencySamples());

        // Switching ISP detection tells the host the new latency at once
        // (through its I/O-changed callback, not a new prepareToPlay).
        parameter (*plugin, ispDetection).setValue (1.0f);
        EXPECT_EQ (plugin->getLatencySamples(), lookAhead + 6);
        EXPECT_EQ (measuredDelay (*plugin, 512), plugin->getLatencySamples());

        parameter (*plugin, ispDetection).setValue (0.0f);
        // Switching back must take the 6 samples out of both the reported figure and the real
        // delay, on the same instance and without preparing it again.
        EXPECT_EQ (plugin->getLatencySamples(), lookAhead);
        EXPECT_EQ (measuredDelay (*plugin, 512), plugin->getLatencySamples());
    }
}

TEST (VendrixPlugin, OutputStaysUnderTheCeilingForLoudMaterial)
{
    struct Case
    {
        double rate;
        int blockSize;
        float threshValue, outputValue;
        bool isp;
    };

    // Block sizes above the prepared 512 are what some hosts send anyway.
    const Case cases[] = {
        {44100.0, 64, 0.6f, 1.0f, false},
        {48000.0, 512, 0.3f, 0.9f, true},
        {96000.0, 4096, 0.0f, 0.8f, true},
        {48000.0, 250, 1.0f, 0.95f, false},
    };

    for (auto& c : cases)
    {
        // Prepared for 512 whatever the case's block size, so the 4096 case sends blocks eight
        // times as long.
        auto plugin = loadVendrix (c.rate, 512);
        ASSERT_NE (plugin, nullptr);
        parameter (*plugin, thresh).setValue (c.threshValue);
        // Set after Thresh, because a linked Thresh would move Output away from the value the
        // ceiling is worked out from.
        parameter (*plugin, output).setValue (c.outputValue);
        parameter (*plugin, ispDetection).setValue (c.isp ? 1.0f : 0.0f);

        // Rounds to whole tenths of a dB first: 0.95 gives -15 tenths, so -1.5 dB.
        const auto ceilingDb = std::round (c.outputValue * 300.0f - 300.0f) * 0.1f;
        // An Output of 0.9 is -3 dB, a ceiling of about 0.708. The factor leaves one part in a
        // million for float rounding.
        const auto ceiling = std::pow (10.0f, ceilingDb / 20.0f) * 1.000001f;

        // The materials run through one instance in turn, so each later one meets whatever state
        // the one before it left.
        for (auto material : {LoudMaterial::sines, LoudMaterial::noiseBursts, LoudMaterial::squareWaves, LoudMaterial::hotPeaks})
        {
            auto s = makeLoudMaterial (material, c.rate, (int) c.rate, 5);
            process (*plugin, s, c.blockSize);

            SCOPED_TRACE (testing::Message() << nameOf (material) << " at " << c.rate << " Hz in blocks of " << c.blockSize);
            // The upper bound takes the peak of all of s, while the lower bound below reads the
            // left channel alone.
            EXPECT_LE (peakOf (s), ceiling);
            // It limits rather than mutes: the loud material reaches near the ceiling.
            EXPECT_GT (peakOf (s.left), ceiling * 0.5f);
        }
    }
}
