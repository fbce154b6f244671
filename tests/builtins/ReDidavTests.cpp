// RE Didav through the MIDI-effect harness: values sent only when they
// change, the depth and its 100 ms ramp, cycle lengths in note values at the
// host's tempo and metre, song-position sync, channel pressure, release on
// bypass, its parameters' texts and its state.
#include "MidiEffectHarness.h"

#include "builtins/midi/ReDidav.h"

#include <gtest/gtest.h>

namespace
{
using Msg = juce::MidiMessage;

void setCurve (ReDidav& lfo, std::vector<CurveSegment> segments)
{
    lfo.lfoCurve.setSegments (std::move (segments));
    lfo.lfoCurve.fillTable (lfo.curveTable);
}

void setParameter (ReDidav& lfo, const char* id, float value)
{
    auto* parameter = lfo.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int valueOf (const Msg& m)
{
    return m.isController() ? m.getControllerValue() : m.getChannelPressureValue();
}

const std::vector<CurveSegment> constantOne = {{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}};
const std::vector<CurveSegment> risingLine = {{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}};
} // namespace

TEST (ReDidav, AConstantCurveSendsItsValueOnceAndDepthScalesIt)
{
    struct Case
    {
        float depthPercent;
        int expected;
    };

    for (auto c : {Case{100.0f, 127}, Case{0.0f, 0}, Case{50.0f, 64}})
    {
        MidiEffectHarness harness ("RE Didav");
        auto& lfo = harness.as<ReDidav>();
        setCurve (lfo, constantOne);
        setParameter (lfo, "depth", c.depthPercent); // before preparing: at once
        harness.prepare (48000.0, 256);

        auto events = harness.run (48000);
        ASSERT_EQ (events.size(), 1u) << c.depthPercent;
        EXPECT_EQ (events[0].time, 0);
        EXPECT_TRUE (events[0].message.isControllerOfType (20));
        EXPECT_EQ (events[0].message.getChannel(), 1);
        EXPECT_EQ (valueOf (events[0].message), c.expected);
    }
}

TEST (ReDidav, ADepthChangeRampsLinearlyOverOneTenthOfASecond)
{
    MidiEffectHarness harness ("RE Didav");
    auto& lfo = harness.as<ReDidav>();
    setCurve (lfo, constantOne);
    harness.prepare (48000.0, 256);
    harness.run (512);

    setParameter (lfo, "depth", 0.0f);
    const auto start = harness.getTime();
    auto events = harness.run (9600);

    // A straight line from 1 to 0 over 4800 samples, 0 on the last one:
    // each 7-bit step where that line puts it, and nothing after the ramp.
    std::vector<std::pair<juce::int64, int>> expected;
    int last = 127;

    for (int k = 0; k < 4800; ++k)
    {
        const auto depth = k == 4799 ? 0.0 : 1.0 - (k + 1) / 4800.0;
        const auto value = (int) (depth * 127.0 + 0.5);

        if (value != last)
            expected.push_back ({start + k, value});

        last = value;
    }

    ASSERT_EQ (events.size(), expected.size());
    EXPECT_EQ (expected.size(), 127u);

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (valueOf (events[i].message), expected[i].second) << i;
        EXPECT_NEAR ((double) events[i].time, (double) expected[i].first, 1.0) << i;
    }

    // Back up from exactly 0: the first step comes where the rising line
    // crosses half a step.
    setParameter (lfo, "depth", 100.0f);
    const auto again = harness.getTime();
    events = harness.run (9600);
    ASSERT_EQ (events.size(), 127u);
    EXPECT_EQ (valueOf (events.front().message), 1);
    EXPECT_NEAR ((double) (events.front().time - again), 18.0, 1.0);
    EXPECT_EQ (valueOf (events.back().message), 127);
}

TEST (ReDidav, CycleLengthsFollowTheDivisionTempoAndMetre)
{
    struct Case
    {
        int division;
        double bpm;
        int numerator, denominator;
        juce::int64 cycleSamples; // at 48 kHz
    };

    const Case cases[] = {
        {3, 120.0, 4, 4, 96000},  // 1 bar of 4/4
        {1, 120.0, 4, 4, 384000}, // 4 bars
        {4, 120.0, 3, 4, 36000},  // half a bar of 3/4
        {5, 120.0, 4, 4, 24000},  // 1 beat
        {7, 90.0, 4, 4, 8000},    // a quarter beat
        {6, 120.0, 6, 8, 6000},   // half a beat of eighths
    };

    for (auto& c : cases)
    {
        MidiEffectHarness harness ("RE Didav");
        auto& lfo = harness.as<ReDidav>();
        setCurve (lfo, risingLine);
        setParameter (lfo, "beatDiv", (float) c.division);
        harness.prepare (48000.0, 512);
        harness.setTempo (c.bpm);
        harness.setTimeSignature (c.numerator, c.denominator);

        // The rising line is back at 0 where each cycle ends (the cyclic
        // lookup falls to it over the table's last step).
        std::vector<juce::int64> wraps;

        for (auto& e : harness.run (c.cycleSamples * 3 + 10))
            if (valueOf (e.message) == 0 && e.time > 0)
                wraps.push_back (e.time);

        ASSERT_EQ (wraps.size(), 3u) << "division " << c.division;
        EXPECT_NEAR ((double) (wraps[2] - wraps[1]), (double) c.cycleSamples, 1.0) << "division " << c.division;
        EXPECT_NEAR ((double) wraps[0], (double) c.cycleSamples, 1.0) << "division " << c.division;
    }
}

TEST (ReDidav, SyncLocksThePhaseToTheSongPositionWhilePlaying)
{
    struct Case
    {
        bool sync;
        bool playing;
        double ppq;
        int expectedFirst;
    };

    // One bar of 4/4 on the rising line: quarter 2 is half-way through it.
    const Case cases[] = {
        {true, true, 0.0, 0},
        {true, true, 2.0, 64},
        {true, true, 5.0, 32},
        {true, false, 2.0, 0},
        {false, true, 2.0, 0},
    };

    for (auto& c : cases)
    {
        MidiEffectHarness harness ("RE Didav");
        auto& lfo = harness.as<ReDidav>();
        setCurve (lfo, risingLine);
        lfo.syncToSongPos = c.sync;
        harness.prepare (48000.0, 256);
        harness.locate (c.ppq);

        if (c.playing)
            harness.play();

        auto events = harness.run (256);
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events[0].time, 0);
        EXPECT_EQ (valueOf (events[0].message), c.expectedFirst) << "sync " << c.sync << ", playing " << c.playing << ", ppq " << c.ppq;
    }
}

TEST (ReDidav, ChannelPressureBypassAndTheEditorsTargets)
{
    MidiEffectHarness harness ("RE Didav");
    auto& lfo = harness.as<ReDidav>();
    setCurve (lfo, constantOne);
    lfo.ccNumber = ReDidav::channelPressure;
    lfo.midiChannel = 9;
    harness.prepare (48000.0, 128);

    // Incoming MIDI passes beside what it sends.
    harness.addInput (5, Msg::noteOn (2, 60, (juce::uint8) 90));
    auto events = harness.run (128);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].message.getRawDataSize(), 2);
    EXPECT_TRUE (events[0].message.isChannelPressure());
    EXPECT_EQ (events[0].message.getChannel(), 9);
    EXPECT_EQ (valueOf (events[0].message), 127);
    EXPECT_TRUE (events[1].message.isNoteOn());

    // A new target sends nothing by itself.
    lfo.ccNumber = 7;
    lfo.midiChannel = 40; // kept within 1..16 when sent
    EXPECT_TRUE (harness.run (128).empty());

    // Bypass lets go once; again it has nothing to let go of.
    events = harness.run (128, true);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].time, harness.getTime() - 128);
    EXPECT_TRUE (events[0].message.isControllerOfType (7));
    EXPECT_EQ (events[0].message.getChannel(), 16);
    EXPECT_EQ (valueOf (events[0].message), 0);
    EXPECT_TRUE (harness.run (128, true).empty());

    // Back on, the value is sent again.
    events = harness.run (128);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (valueOf (events[0].message), 127);

    // Bypassed while at 0: nothing to let go of.
    setParameter (lfo, "depth", 0.0f);
    harness.run (48000);
    EXPECT_TRUE (harness.run (128, true).empty());
}

TEST (ReDidav, ParameterTextsAndState)
{
    MidiEffectHarness harness ("RE Didav");
    auto& lfo = harness.as<ReDidav>();

    auto* depth = lfo.valueTreeState.getParameter ("depth");
    auto* beatDiv = lfo.valueTreeState.getParameter ("beatDiv");
    EXPECT_EQ (depth->getName (100), "Depth");
    EXPECT_EQ (depth->getLabel(), "%");
    EXPECT_EQ (depth->getText (depth->convertTo0to1 (37.5f), 100), "37.5");
    EXPECT_EQ (depth->getText (1.0f, 100), "100");
    EXPECT_EQ (depth->getText (1.0f, 2), "10");
    EXPECT_NEAR (depth->convertFrom0to1 (depth->getValueForText ("42.5 %")), 42.5f, 1.0e-4f);
    EXPECT_EQ (beatDiv->getName (100), "Beat Div");
    EXPECT_EQ (beatDiv->getText (beatDiv->convertTo0to1 (5.0f), 100), "5");
    EXPECT_EQ (beatDiv->getDefaultValue(), beatDiv->convertTo0to1 (3.0f));

    setCurve (lfo, {{0.0f, 0.3f, 0.1f, 0.9f, 1.0f}, {0.3f, 1.0f, 0.9f, 0.0f, 0.0f}});
    setParameter (lfo, "beatDiv", 6.0f);
    setParameter (lfo, "depth", 37.5f);
    lfo.midiChannel = 12;
    lfo.ccNumber = ReDidav::channelPressure;
    lfo.syncToSongPos = false;

    juce::MemoryBlock state;
    lfo.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CCRider"));
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Curve");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "CCRider");
    EXPECT_EQ (xml->getStringAttribute ("ccNumber"), "128");
    EXPECT_EQ (xml->getStringAttribute ("syncToSongPos"), "0");

    MidiEffectHarness restoredHarness ("RE Didav");
    auto& restored = restoredHarness.as<ReDidav>();
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.midiChannel.load(), 12);
    EXPECT_EQ (restored.ccNumber.load(), 128);
    EXPECT_FALSE (restored.syncToSongPos.load());
    EXPECT_EQ (restored.parameters.beatDiv.load(), 6);
    EXPECT_FLOAT_EQ (restored.parameters.depth.load(), 0.375f);

    for (int i = 0; i < ReDidav::tableSize; i += 31)
        EXPECT_FLOAT_EQ (restored.curveTable.get (i), lfo.curveTable.get (i)) << i;

    // Another root changes nothing; a state without the three attributes
    // gives channel 1, controller 1 and sync on, and keeps the curve.
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Other"), other);
    restored.setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_EQ (restored.midiChannel.load(), 12);

    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("CCRider"), bare);
    restored.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_EQ (restored.midiChannel.load(), 1);
    EXPECT_EQ (restored.ccNumber.load(), 1);
    EXPECT_TRUE (restored.syncToSongPos.load());
    EXPECT_FLOAT_EQ (restored.curveTable.get (0), lfo.curveTable.get (0));
}
