/*
 * Drives the transport without a device, checking how notes, pedals and host positions start,
 * stop, move and rewind its clock, and how settings are clamped, saved and restored. Most tests
 * use a fresh transport over a stub processor: they set the sample rate and modes first, feed
 * messages to the trigger logic, advance the clock by a number of samples, then read back play
 * state and position. The host-following tests render a block through a whole processor instead,
 * with a fake play head attached. Expected positions are counted in samples at 48000 Hz, so they
 * depend on the tempo and metre in force when the clock advances.
 */
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
// At the default 120 bpm a quarter note lasts half a second, 24000 samples here. The sample counts
// written out in the scenarios rest on this rate, so changing it means recomputing them.
constexpr double rate = 48000.0;

juce::MidiMessage on (int note, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }
// Controller 64 is the sustain pedal. The scenarios send 127 for down and 0 for up, the two ends
// of its range.
juce::MidiMessage pedal (int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, 64, value); }

// One step of a trigger scenario, run as the audio thread runs it: a message
// for the trigger logic, a block of n samples (the clock advance after it),
// or a jump of the stopped clock to a position. Then the expected play state
// and position (-1: any).
struct Step
{
    enum Kind
    {
        message,
        block,
        seek
    };

    Kind kind;
    juce::MidiMessage midi;
    // The block's length for a block step, but the absolute target position for a seek; a message
    // step leaves it at 0.
    int samples = 0;
    bool playing = false;
    // Compared after the step has run. The default of -1 can't be mistaken for an expected rewind,
    // which is 0.
    juce::int64 position = -1;
};

// A message advances no samples, so the position expected after it is either where the clock
// already stood or 0 if the note rewound it.
Step send (const juce::MidiMessage& m, bool playing, juce::int64 position = -1) { return {Step::message, m, 0, playing, position}; }
Step run (int samples, bool playing, juce::int64 position = -1) { return {Step::block, {}, samples, playing, position}; }
// Expects a stopped clock at the new position, so a seek belongs before the note that starts the
// clock.
Step seek (int samples) { return {Step::seek, {}, samples, false, samples}; }

// Samples, seconds and quarter notes are separate fields of the position, and setting one leaves
// the others stale, so all three are written together. The sample rate has to be set beforehand,
// because ppqPerSample depends on it: at 120 bpm, 120000 samples become 2.5 seconds and 5 quarter
// notes.
void seekTo (Transport& transport, juce::int64 samples)
{
    auto& position = transport.playHead.position;
    position.setTimeInSamples (samples);
    position.setTimeInSeconds ((double) samples / rate);
    position.setPpqPosition ((double) samples * transport.playHead.ppqPerSample);
}

struct TriggerCase
{
    const char* name;
    int mode;
    int lokey, hikey;
    std::vector<Step> steps;
};

// A host play head the test moves.
struct FakeHostPlayHead : juce::AudioPlayHead
{
    // Hands out a copy of the field below, so whatever a test writes there before rendering is
    // what the processor sees when it asks.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};
// A transport of its own, as a plug-in instance's: it drives a processor
// that renders nothing, and no engine is built for the clock.
struct LoneTransport
{
    struct NoMappings final : Transport::Host
    {
        // Returns false and leaves the message as it is, so notes and pedals reach the trigger
        // logic unchanged.
        bool applyMidiControllerMappings (const juce::String&, juce::MidiMessage&) override { return false; }
    };

    StubProcessor processor;
    NoMappings host;
    EngineBroadcasters broadcasters;
    juce::SharedResourcePointer<UserSettings> settings;
    // Has to stay the last member: it is constructed from references to those above, which must
    // exist before it and outlive it. Members are destroyed in reverse order, so the transport
    // goes first.
    Transport transport{processor, host, broadcasters.audioThreadEvents, true, *settings};
};
} // namespace

// The bar modes count from the offset into the bar at which the last key or pedal was released. In
// the one-bar case that is 120000 - 96000 = 24000; a further 72000 samples bring the count to
// exactly 96000 and the clock still runs at 192000, and the next advance, of a single sample,
// stops and rewinds it. With two bars, a release at 200000 is 8000 into its bar, and 8000 + 184000
// makes the 192000 samples of two bars.
TEST (Transport, TriggerModesStartAndStopTheClockFromPlayedNotes)
{
    // 120 bpm 4/4 at 48000 Hz: a bar is 96000 samples.
    const TriggerCase cases[] = {
        {"manual start/stop ignores notes", 0, 0, 127, {send (on (60), false, 0), run (480, false, 0), send (off (60), false, 0)}},

        {"quick stop: starts where it stands, stops and rewinds after the block in which nothing is held",
         1,
         0,
         127,
         {seek (4800), send (on (60), true, 4800), run (480, true, 5280), send (on (62), true, 5280), send (off (62), true), run (480, true, 5760), send (off (60), true, 5760), run (480, false, 0)}},

        {"quick stop: a held pedal keeps it running until released",
         1,
         0,
         127,
         {send (on (60), true, 0), send (pedal (127), true), send (off (60), true), run (480, true, 480), run (480, true, 960), send (pedal (0), true, 960), run (480, false, 0)}},

        {"quick stop: notes outside the key range never start it but count as held",
         1,
         48,
         72,
         {send (on (30), false, 0), send (on (90), false, 0), send (on (60), true, 0), run (480, true, 480), send (off (60), true), run (480, true, 960), send (off (30), true), run (480, true, 1440), send (off (90), true), run (480, false, 0)}},

        {"restart: every note in range starts from 0, also over held keys",
         2,
         0,
         127,
         {seek (4800), send (on (60), true, 0), run (960, true, 960), send (on (64), true, 0), run (480, true, 480), send (off (60), true), send (off (64), true), run (480, true, 960)}},

        {"manual stop: rewinds and starts once, ignores notes while held, keeps running after release",
         3,
         0,
         127,
         {seek (4800), send (on (60), true, 0), run (480, true, 480), send (on (62), true, 480), send (off (60), true), send (off (62), true), run (480, true, 960), send (on (65), true, 960)}},

        {"latch: each note in range toggles between rewound-and-running and stopped",
         4,
         0,
         127,
         {seek (4800), send (on (60), true, 0), run (480, true, 480), send (off (60), true, 480), send (on (60), false, 480), run (480, false, 480), send (off (60), false), send (on (67), true, 0), send (on (69), false, 0)}},

        {"one bar: a key released 24000 samples past a bar line stops the clock at the next bar line",
         5,
         0,
         127,
         {send (on (60), true, 0), run (120000, true, 120000), send (off (60), true), run (72000, true, 192000), run (1, false, 0)}},

        {"two bars: a pedal on another channel holds it; the count starts at the pedal's release",
         6,
         0,
         127,
         {send (on (60, 2), true, 0), send (pedal (127, 3), true), send (off (60, 2), true), run (200000, true, 200000), send (pedal (0, 3), true), run (184000, true, 384000), run (1, false, 0)}},

        {"four bars: a note while running keeps the position",
         7,
         0,
         127,
         {send (on (60), true, 0), run (1000, true, 1000), send (on (62), true, 1000), send (off (60), true), send (off (62), true), run (383000, true, 384000), run (1, false, 0)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each case, so keys or pedals left held at the end of one scenario cannot
        // keep the clock of the next one running.
        LoneTransport lone;
        auto& transport = lone.transport;
        // The rate comes before the steps because seeking and the bar lengths are computed from
        // it.
        transport.playHead.setSampleRate (rate);
        transport.setTriggerMode (c.mode);
        transport.setKeyRange (c.lokey, c.hikey);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];

            if (step.kind == Step::message)
                transport.handleMidiForTrigger (step.midi);
            else if (step.kind == Step::block)
                transport.advanceClock (step.samples);
            else
                seekTo (transport, step.samples);

            // Checked after every step and not just at the end, since the moment of stopping
            // matters: in quick stop the last note-off leaves the clock running, and the advance
            // after it stops and rewinds.
            EXPECT_EQ (transport.isPlaying(), step.playing) << "step " << i;

            if (step.position >= 0)
                EXPECT_EQ (transport.playHead.getTimeInSamples(), step.position) << "step " << i;
        }
    }
}

// Modes without a bar count have length 0; the last four last one, two, four and eight bars.
TEST (Transport, TriggerLengthIsTheModesBarsAtTheCurrentTempo)
{
    LoneTransport lone;
    auto& transport = lone.transport;
    transport.playHead.setSampleRate (rate);

    // Indexed by trigger mode, so it needs one entry for each value below numTriggerModes, in the
    // same order.
    const int expected[] = {0, 0, 0, 0, 0, 96000, 192000, 384000, 768000};

    for (int mode = 0; mode < Transport::numTriggerModes; ++mode)
    {
        transport.setTriggerMode (mode);
        EXPECT_EQ (transport.getTriggerLength(), expected[mode]) << "mode " << mode;
    }

    // 3/4 at 90 bpm: a bar is two seconds.
    transport.setTempo (90.0);
    transport.setTimeSigNumerator (3);
    // The loop left the transport in its last mode, eight bars. Three beats of 60 / 90 seconds are
    // 2 seconds or 96000 samples a bar, and the length follows the new tempo and metre without the
    // mode being set again.
    EXPECT_EQ (transport.getTriggerLength(), 8 * 96000);
}

TEST (Transport, AnOffsetBeyondTheTriggerLengthStopsTheClockInsteadOfWrapping)
{
    // At 121 bpm a bar is 95206.6 samples: the trigger length is truncated
    // to 95206, while a note-off a hair before the bar line counts as
    // 95207 samples into the bar.
    LoneTransport lone;
    auto& transport = lone.transport;
    transport.playHead.setSampleRate (rate);
    transport.setTempo (121.0);
    transport.setTriggerMode (Transport::triggerOneBar);
    ASSERT_EQ (transport.getTriggerLength(), 95206);

    transport.handleMidiForTrigger (on (60));
    ASSERT_TRUE (transport.isPlaying());

    const auto barSeconds = 4.0 * 60.0 / 121.0;
    // Written directly to put the clock a billionth of a second before the bar line, a spot
    // whole-sample advances would not land on. The seconds and the sample count differ here by a
    // fraction of a sample.
    transport.playHead.position.setTimeInSamples (95206);
    transport.playHead.position.setTimeInSeconds (barSeconds - 1.0e-9);
    transport.handleMidiForTrigger (off (60));
    // Establishes the situation under test: if the offset did not exceed the length, the stop
    // checked below would prove nothing about this edge.
    ASSERT_GT (transport.getTriggerOffset(), transport.getTriggerLength());

    transport.advanceClock (64);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (transport.playHead.getTimeInSamples(), 0);
}

// Two bars are 192000 samples. The clock goes to 191000 and then 2000 further, to 193000, which
// has to come out as 1000 and not as 0, so the part of the block beyond the loop's end is kept.
TEST (Transport, ALoopWrapsIntoTheFirstBarAtTheSameOffset)
{
    LoneTransport lone;
    auto& transport = lone.transport;
    transport.playHead.setSampleRate (rate);
    // In this mode notes and trigger lengths play no part, so the loop alone decides where the
    // position goes.
    transport.setTriggerMode (Transport::manualStartStop);
    transport.setLoopBarCount (2);
    transport.setPlaying (true);
    EXPECT_TRUE (transport.playHead.position.getIsLooping());

    transport.advanceClock (191000);
    EXPECT_EQ (transport.playHead.getTimeInSamples(), 191000);

    transport.advanceClock (2000); // 1000 samples past the end of bar 2
    EXPECT_EQ (transport.playHead.getTimeInSamples(), 1000);
    EXPECT_NEAR (transport.playHead.getTimeInSeconds(), 1000.0 / rate, 1e-9);
    // Seconds, quarter notes and bar count must wrap along with the samples. At 120 bpm two
    // quarter notes pass per second, hence the factor 2.
    EXPECT_NEAR (transport.playHead.getPpqPosition(), 2.0 * 1000.0 / rate, 1e-9);
    EXPECT_EQ (transport.playHead.position.getBarCount().orFallback (-1), 0);

    // A bar count of 0 means no loop, and the position's looping flag has to follow it.
    transport.setLoopBarCount (0);
    EXPECT_FALSE (transport.playHead.position.getIsLooping());
}

// The default beat division of 16 splits each beat into 16 parts, 60 ticks each in 4/4. At
// 5.328125 quarter notes, one full bar of 4 leaves 1.328125: bar 2, beat 2, and 0.328125 * 960 =
// 315 ticks into the beat, which is five whole parts and 15 ticks, so division 6, tick 15. In 6/8
// the position doubles to 4.390625 eighths: beat 5, then 187.5 of 480 ticks, six parts of 30 and
// 7.5 left, cut to 7.
TEST (Transport, BarBeatDivisionAndTickFollowTheTimeSignature)
{
    struct Case
    {
        int numerator, denominator;
        double ppq;
        // Bar, beat and division count from 1, the tick from 0.
        int bar, beat, division, tick, ticksPerBeat;
    };

    // Positions are binary fractions, so the expected values are exact.
    const Case cases[] = {
        {4, 4, 0.0, 1, 1, 1, 0, 960},
        {4, 4, 5.328125, 2, 2, 6, 15, 960},
        {6, 8, 2.1953125, 1, 5, 7, 7, 480}, // eighth-note beats
        {3, 4, 7.5, 3, 2, 9, 0, 960},
    };

    for (const auto& c : cases)
    {
        LoneTransport lone;
        auto& transport = lone.transport;
        transport.setTimeSigNumerator (c.numerator);
        transport.setTimeSigDenominator (c.denominator);
        transport.playHead.position.setPpqPosition (c.ppq);

        // Start values lie outside the valid results, so an output that is never written fails the
        // comparison.
        int bar = 0, beat = 0, division = 0, tick = -1;
        transport.playHead.getBarBeatDivisionTick (bar, beat, division, tick);
        EXPECT_EQ (transport.playHead.ticksPerBeat, c.ticksPerBeat);
        EXPECT_EQ (bar, c.bar) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ (beat, c.beat) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ (division, c.division) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ (tick, c.tick) << c.numerator << "/" << c.denominator << " at " << c.ppq;
    }
}

// 120000 samples are one 4/4 bar of 96000 and 24000 more. In 3/4 the same position is one bar of
// 72000 and 48000 more, so the result depends on the metre at the time of asking, not on the one
// the clock ran with.
TEST (Transport, SamplesSinceBarStartCountFromTheLastBarLine)
{
    LoneTransport lone;
    auto& transport = lone.transport;
    transport.playHead.setSampleRate (rate);
    seekTo (transport, 120000);
    EXPECT_EQ (transport.playHead.getSamplesSinceBarStart(), 24000);

    transport.setTimeSigNumerator (3); // bars of 72000 samples
    EXPECT_EQ (transport.playHead.getSamplesSinceBarStart(), 48000);
}

TEST (Transport, BpmDataRoundTripsWithItsAttributesInOrder)
{
    PlexaProcessor source (PlexaProcessor::Mode::plugin);
    auto& t = source.getTransport();
    // Values that differ from the defaults, so an attribute that is not written or not read back
    // shows up in the target.
    t.setTempo (97.5);
    t.setTimeSigNumerator (7);
    t.setTimeSigDenominator (8);
    t.setBeatDivision (8);
    t.setLoopBarCount (2);
    t.setTriggerMode (Transport::midiLatch);
    t.followHost.store (Transport::followHostAlways);
    t.setKeyRange (36, 84);

    auto xml = t.createXml ("bpmData");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "bpmData");

    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    // Pins both the names and their order, so renaming, adding or moving an attribute fails here.
    EXPECT_EQ (names.joinIntoString (","), "bpm,timeSigNumerator,timeSigDenominator,beatDivision,loopBarCount,triggerMode,followHost,lokey,hikey");

    PlexaProcessor target (PlexaProcessor::Mode::plugin);
    auto& r = target.getTransport();
    // The target is running and away from 0 before the restore, so the last two expectations show
    // that restoring stops and rewinds it.
    r.setPlaying (true);
    r.advanceClock (5000);
    r.restoreFromXml (*xml);

    EXPECT_EQ (r.getTempo(), 97.5);
    // The restored tempo also becomes the reference tempo, which is -1 in a transport that has
    // restored nothing.
    EXPECT_EQ (r.referenceBpm, 97.5);
    EXPECT_EQ (r.playHead.getTimeSignature().numerator, 7);
    EXPECT_EQ (r.playHead.getTimeSignature().denominator, 8);
    EXPECT_EQ (r.playHead.beatDivision, 8);
    EXPECT_EQ (r.playHead.loopBarCount, 2);
    EXPECT_EQ (r.getTriggerMode(), Transport::midiLatch);
    EXPECT_EQ (r.followHost.load(), Transport::followHostAlways);
    EXPECT_EQ (r.lokey.load(), 36);
    EXPECT_EQ (r.hikey.load(), 84);
    EXPECT_FALSE (r.isPlaying());
    EXPECT_EQ (r.playHead.getTimeInSamples(), 0);
}

TEST (Transport, RestoringClampsWhatWouldBreakTheClock)
{
    struct Case
    {
        const char* xml;
        // Tempo and reference are expected separately because they can part: with 90 bpm and a
        // denominator of 0 the clock falls back to 120 while the reference stays 90.
        double bpm, referenceBpm;
        int numerator, denominator, beatDivision, loopBars, lokey, hikey, triggerMode, followHost;
    };

    // The restoring transport runs trigger mode 4 and follows always before
    // each restore; a missing or invalid mode or follow value keeps those. A
    // denominator of 0 resets the record to 120 bpm 4/4; the patch's tempo
    // stays its reference.
    const Case cases[] = {
        {"<bpmData/>", 120.0, 120.0, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData bpm=\"0\"/>", Transport::minTempo, Transport::minTempo, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData bpm=\"-30\"/>", Transport::minTempo, Transport::minTempo, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData bpm=\"5000\"/>", Transport::maxTempo, Transport::maxTempo, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData timeSigNumerator=\"0\" beatDivision=\"0\"/>", 120.0, 120.0, 1, 4, 1, 0, 0, 127, 4, 2},
        {"<bpmData bpm=\"90\" timeSigNumerator=\"3\" timeSigDenominator=\"0\"/>", 120.0, 90.0, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData loopBarCount=\"-3\" lokey=\"-5\" hikey=\"300\"/>", 120.0, 120.0, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData triggerMode=\"12\" followHost=\"7\"/>", 120.0, 120.0, 4, 4, 16, 0, 0, 127, 4, 2},
        {"<bpmData triggerMode=\"0\" followHost=\"0\"/>", 120.0, 120.0, 4, 4, 16, 0, 0, 127, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        LoneTransport lone;
        auto& t = lone.transport;
        // Set to values a restore must visibly keep or replace: 12 and 7 are out of range and
        // leave them alone, while 0 and 0 are valid and have to overwrite them.
        t.setTriggerMode (Transport::midiLatch);
        t.followHost.store (Transport::followHostAlways);

        auto element = juce::parseXML (c.xml);
        ASSERT_NE (element, nullptr);
        t.restoreFromXml (*element);

        EXPECT_EQ (t.getTempo(), c.bpm);
        EXPECT_EQ (t.referenceBpm, c.referenceBpm);
        EXPECT_EQ (t.playHead.getTimeSignature().numerator, c.numerator);
        EXPECT_EQ (t.playHead.getTimeSignature().denominator, c.denominator);
        EXPECT_EQ (t.playHead.beatDivision, c.beatDivision);
        EXPECT_EQ (t.playHead.loopBarCount, c.loopBars);
        EXPECT_EQ (t.lokey.load(), c.lokey);
        EXPECT_EQ (t.hikey.load(), c.hikey);
        EXPECT_EQ (t.getTriggerMode(), c.triggerMode);
        EXPECT_EQ (t.followHost.load(), c.followHost);

        // Whatever was restored, the derived values stay usable.
        int bar, beat, division, tick;
        // An arbitrary position inside a bar, to run the bar and division arithmetic with the
        // restored metre; a numerator or division of 0 that got through would show here.
        t.playHead.position.setPpqPosition (13.7);
        t.playHead.getBarBeatDivisionTick (bar, beat, division, tick);
        EXPECT_GE (bar, 1);
        EXPECT_GE (division, 1);
        EXPECT_TRUE (std::isfinite (t.playHead.ppqPerSample));
        EXPECT_GT (t.playHead.ticksPerDivision, 0);
    }
}

TEST (Transport, SettersClampAndIgnoreValuesThatAreNoNumbers)
{
    LoneTransport lone;
    auto& t = lone.transport;
    t.playHead.setSampleRate (rate);

    t.setTempo (0.0);
    EXPECT_EQ (t.getTempo(), Transport::minTempo);
    t.setTempo (-12.0);
    EXPECT_EQ (t.getTempo(), Transport::minTempo);
    // A known tempo goes in first, so the two following calls can be seen to change nothing:
    // numbers that are too low are clamped, but NaN and infinity are ignored.
    t.setTempo (140.0);
    t.setTempo (std::numeric_limits<double>::quiet_NaN());
    t.setTempo (std::numeric_limits<double>::infinity());
    EXPECT_EQ (t.getTempo(), 140.0);

    t.setTimeSigNumerator (0);
    EXPECT_EQ (t.playHead.getTimeSignature().numerator, 1);
    t.setBeatDivision (0);
    EXPECT_EQ (t.playHead.beatDivision, 1);
    t.setBeatDivision (4);
    // A quarter-note beat has 960 ticks, and 960 / 4 = 240.
    EXPECT_EQ (t.playHead.ticksPerDivision, 240);

    t.setTriggerMode (Transport::midiRestart);
    // Modes out of range, above or below, are ignored and not clamped to the nearest one, so the
    // restart mode stays.
    t.setTriggerMode (9);
    t.setTriggerMode (-1);
    EXPECT_EQ (t.getTriggerMode(), Transport::midiRestart);

    // The slowest tempo with the longest bar and trigger still fits.
    t.setTempo (Transport::minTempo);
    t.setTimeSigNumerator (Transport::maxTimeSigValue);
    t.setTimeSigDenominator (1);
    t.setTriggerMode (Transport::triggerEightBars);
    // With a denominator of 1 a beat is four quarter notes long. Eight such bars at the slowest
    // tempo exceed what an int holds, so the length stops at the largest int and does not
    // overflow.
    EXPECT_EQ (t.getTriggerLength(), std::numeric_limits<int>::max());
}

TEST (Transport, ResettingToDefaultsKeepsTheLoopAndSetsQuickStop)
{
    LoneTransport lone;
    auto& t = lone.transport;
    t.setTempo (87.0);
    t.setTimeSigNumerator (5);
    t.setBeatDivision (8);
    t.setLoopBarCount (4);
    t.setTriggerMode (Transport::midiLatch);
    t.setKeyRange (40, 50);
    t.followHost.store (Transport::followHostNever);
    // Running and moved off 0, so that the stop and rewind done by the reset can be observed.
    t.setPlaying (true);
    t.advanceClock (1000);

    t.resetToDefaults();

    EXPECT_EQ (t.getTempo(), 120.0);
    EXPECT_EQ (t.playHead.getTimeSignature().numerator, 4);
    EXPECT_EQ (t.playHead.beatDivision, 16);
    EXPECT_EQ (t.playHead.loopBarCount, 4);
    EXPECT_EQ (t.getTriggerMode(), Transport::midiQuickStop);
    // Quick stop has no bar count, so its length is 0.
    EXPECT_EQ (t.getTriggerLength(), 0);
    EXPECT_EQ (t.lokey.load(), 0);
    EXPECT_EQ (t.hikey.load(), 127);
    EXPECT_EQ (t.followHost.load(), t.defaultFollowHost);
    // -1 stands for no reference tempo, the same value a newly built plug-in processor has.
    EXPECT_EQ (t.referenceBpm, -1.0);
    EXPECT_FALSE (t.isPlaying());
    EXPECT_EQ (t.playHead.getTimeInSamples(), 0);
}

TEST (Transport, DefaultHostFollowingAndTriggerModeDependOnTheBuildAndSettings)
{
    juce::SharedResourcePointer<UserSettings> settings;
    settings->setDefaultTransportTriggerMode (Transport::midiRestart);

    PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
    PlexaProcessor standalone (PlexaProcessor::Mode::standalone);

    // Changed after both processors exist: the plug-in still has the restart mode below, so the
    // default is read at construction and later changes leave existing transports alone.
    settings->setDefaultTransportTriggerMode (Transport::midiQuickStop);

    EXPECT_EQ (plugin.getTransport().defaultFollowHost, Transport::followHostWhenRunning);
    EXPECT_EQ (standalone.getTransport().defaultFollowHost, Transport::followHostNever);
    EXPECT_EQ (plugin.getTransport().getTriggerMode(), Transport::midiRestart);
    EXPECT_EQ (plugin.getTransport().referenceBpm, -1.0);

    // The processor follows a running host once constructed, in every mode.
    EXPECT_EQ (plugin.getTransport().followHost.load(), Transport::followHostWhenRunning);
    EXPECT_EQ (standalone.getTransport().followHost.load(), Transport::followHostWhenRunning);
}

// A position of 256 means the transport's own clock ran for the one rendered block, 48000 that it
// was taken from the host, and 0 that nothing moved it. The tempo tells separately whether the
// host was listened to: 97 if so, otherwise the default 120.
TEST (Transport, HostFollowingDecidesWhoDrivesTheClock)
{
    struct Case
    {
        int followHost;
        bool hostPlaying;
        bool sendNote;
        double tempo;
        bool playing;
        juce::int64 position;
    };

    // The host stands at 48000 samples, 97 bpm, 7/8; blocks of 256; trigger
    // mode 1 (a held note keeps the internal clock running).
    const Case cases[] = {
        {Transport::followHostNever, true, true, 120.0, true, 256}, // host MIDI drives the own clock
        {Transport::followHostNever, true, false, 120.0, false, 0},
        {Transport::followHostWhenRunning, true, true, 97.0, true, 48000}, // the host drives; its MIDI does not
        {Transport::followHostWhenRunning, false, true, 97.0, true, 256},  // host stopped: tempo only
        {Transport::followHostAlways, false, false, 97.0, false, 48000},   // position even while stopped
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("follow " + juce::String (c.followHost) + (c.hostPlaying ? ", host playing" : ", host stopped")
                      + (c.sendNote ? ", note" : ""));
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        prepare (processor, rate, 256);
        processor.getTransport().followHost.store (c.followHost);

        FakeHostPlayHead host;
        host.position.setBpm (97.0);
        host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{7, 8});
        host.position.setIsPlaying (c.hostPlaying);
        host.position.setTimeInSamples (48000);
        processor.setPlayHead (&host);

        render (processor, 256, 256, c.sendNote ? notesOn ({60}) : juce::MidiBuffer());

        EXPECT_EQ (processor.getTransport().getTempo(), c.tempo);
        EXPECT_EQ (processor.getTransport().isPlaying(), c.playing);
        EXPECT_EQ (processor.getTransport().playHead.getTimeInSamples(), c.position);

        // The play head is declared after the processor and so destroyed before it; detaching it
        // first keeps the processor from holding a pointer to a dead object.
        processor.setPlayHead (nullptr);
    }
}

// Each piece of host information is judged by itself: a tempo that is NaN and a numerator of 0 are
// passed over, while the position from the same host is still taken.
TEST (Transport, AHostWithoutUsableTempoOrMetreLeavesTheClocksOwn)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, 256);
    // Differs from the default of 120, so the check below tells a tempo that was kept from one
    // that was reset.
    processor.getTransport().setTempo (100.0);
    processor.getTransport().followHost.store (Transport::followHostAlways);

    FakeHostPlayHead host;
    host.position.setBpm (std::numeric_limits<double>::quiet_NaN());
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{0, 4});
    host.position.setIsPlaying (true);
    host.position.setTimeInSamples (4800);
    processor.setPlayHead (&host);

    render (processor, 256, 256);

    EXPECT_EQ (processor.getTransport().getTempo(), 100.0);
    EXPECT_EQ (processor.getTransport().playHead.getTimeSignature().numerator, 4);
    EXPECT_EQ (processor.getTransport().playHead.getTimeInSamples(), 4800);
    processor.setPlayHead (nullptr);
}
