// VuravuDed through the MIDI-effect harness: the delays it draws (exact
// sample offsets from a seeded generator, the millisecond range, the
// note-value table's outcomes), the pitch stage's table, the flush on reset
// and bypass; then its state, the older form and its range texts.
#include "MidiEffectHarness.h"

#include "builtins/midi/VuravuDed.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Msg = juce::MidiMessage;

constexpr int blockSize = 64;
constexpr double rate = 44100.0;

// The values are given in the parameter's own units and normalised here, since
// setValueNotifyingHost takes 0 to 1. ASSERT_NE leaves only this function, so after an unknown id
// the calling test still runs on.
void set (VuravuDed& humaniser, const char* id, float value)
{
    auto* parameter = humaniser.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct Fixture
{
    explicit Fixture (std::uint32_t seed = 9)
    {
        harness.prepare (rate, blockSize);
        // Seeding comes after prepare, so the first note of a test takes the first draw of the
        // seed.
        humaniser.seedRandom (seed);
    }

    MidiEffectHarness harness{"VuravuDed"};
    // Must stay declared after harness: members are initialised in the order of their declaration,
    // and this reference is taken from the harness.
    VuravuDed& humaniser = harness.as<VuravuDed>();
};

// The delay of every note-on (output time minus input time), note by note,
// for short notes one after the other on keys 30..; their note-offs must keep
// the notes' lengths.
std::vector<juce::int64> noteOnDelays (Fixture& f, int numNotes, juce::int64 spacing = 30000)
{
    // Keys run from 30 to 89 and repeat after 60 notes. The spacing must exceed the longest delay
    // plus the 50 samples of a note, or the outputs of neighbouring notes would mix.
    for (int i = 0; i < numNotes; ++i)
    {
        f.harness.addInput (i * spacing, Msg::noteOn (1, 30 + i % 60, (juce::uint8) 100));
        f.harness.addInput (i * spacing + 50, Msg::noteOff (1, 30 + i % 60));
    }

    // The extra 20000 samples let the last note leave: at the default range its note-off is out at
    // most 6615 + 50 samples after its note-on came in.
    const auto output = f.harness.run (numNotes * spacing + 20000);
    std::vector<juce::int64> delays;
    std::map<int, juce::int64> onTime;

    for (auto& e : output)
    {
        if (e.message.isNoteOn())
        {
            onTime[e.message.getNoteNumber()] = e.time;
            // Before the push, the size of delays is the index of this note, so size * spacing is
            // its input time. This relies on the note-ons leaving in the order they came in. With
            // a spacing of 30000, a third note-on leaving at 61234 has a delay of 1234.
            delays.push_back (e.time - (juce::int64) delays.size() * spacing);
        }
        else if (e.message.isNoteOff())
        {
            // A note-off has to take over the delay of its own note-on; with a draw of its own the
            // length would differ from 50.
            EXPECT_EQ (e.time - onTime[e.message.getNoteNumber()], 50) << "the note keeps its length";
        }
    }

    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_EQ ((int) delays.size(), numNotes);
    return delays;
}

TEST (VuravuDed, DefaultDelaysAreDrawnUniformlyUpTo150Milliseconds)
{
    Fixture f (21);
    const auto delays = noteOnDelays (f, 40);

    // The same generator and distribution give the same draws.
    std::mt19937 engine (21);
    // 150 ms at 44.1 samples per millisecond are 6615 samples, both ends included. One engine
    // serves all 40 notes, so the comparison holds only while the effect draws once for each
    // note-on, in order, and spends no draw on a note-off.
    std::uniform_int_distribution<int> distribution (0, 6615);

    for (auto d : delays)
        EXPECT_EQ (d, distribution (engine));
}

TEST (VuravuDed, OtherMessagesPassAtOnceAheadOfDelayedNotes)
{
    Fixture f;
    set (f.humaniser, "msMin", 100.0f);
    set (f.humaniser, "msMax", 100.0f);
    f.harness.addInput (10, Msg::noteOn (3, 64, (juce::uint8) 77));
    f.harness.addInput (12, Msg::controllerEvent (3, 1, 90));
    f.harness.addInput (13, Msg::pitchWheel (3, 100));
    f.harness.addInput (20, Msg::noteOff (3, 64));

    const auto output = f.harness.run (10000);
    ASSERT_EQ (output.size(), 4u);
    // The controller and the pitch wheel came in after the note-on at 10 but leave at their own
    // times, 12 and 13, while the note-on waits until 4420 or 4421.
    EXPECT_EQ (output[0].time, 12);
    EXPECT_TRUE (output[0].message.isController());
    EXPECT_EQ (output[1].time, 13);
    EXPECT_TRUE (output[1].message.isPitchWheel());

    // 100 ms is 4410 samples; from the equal bounds the range is 4410..4411.
    const auto d = output[2].time - 10;
    EXPECT_TRUE (d == 4410 || d == 4411) << d;
    EXPECT_EQ (output[2].message.getDescription(), Msg::noteOn (3, 64, (juce::uint8) 77).getDescription());
    // The note-off came in at 20 and is moved by the same d as the note-on, which keeps the length
    // of 10 samples.
    EXPECT_EQ (output[3].time, 20 + d);
    EXPECT_EQ (output[3].message.getChannel(), 3);
}

TEST (VuravuDed, ZeroMillisecondsGivesDelaysOfZeroOrOneSample)
{
    Fixture f;
    set (f.humaniser, "msMax", 0.0f);
    std::set<juce::int64> seen;

    // Delays of at most one sample allow the short spacing of 200: each note has ended by sample
    // 51 of its slot.
    for (auto d : noteOnDelays (f, 60, 200))
        seen.insert (d);

    // Equal bounds are widened by one sample, so 0 ms draws from 0..1; with 60 notes both values
    // have to turn up.
    EXPECT_EQ (seen, (std::set<juce::int64>{0, 1}));
}

TEST (VuravuDed, NoteValueTableGivesSixEquallyLikelyOutcomes)
{
    // 1/16 at 120 bpm, -100..+100 %, all three kinds up to 1/16: 250,
    // 166.67, 125, 83.33 and 187.5 ms, or no delay.
    Fixture f;
    // Index 3 stands for 1/16, which lasts 125 ms at 120 bpm. From -100 to +100 % that spans 0 to
    // 250 ms, so no outcome lies above 11025 samples.
    set (f.humaniser, "rangeIndex", 3.0f);
    set (f.humaniser, "bpmMin", -100.0f);
    set (f.humaniser, "bpmMax", 100.0f);
    set (f.humaniser, "bpmBits", 7.0f);
    set (f.humaniser, "maxBeatDiv", 4.0f);

    std::map<juce::int64, int> counts;

    // The spacing of 12000 stays above the longest delay of 11025 plus the note's 50 samples, as
    // noteOnDelays needs.
    for (auto d : noteOnDelays (f, 600, 12000))
        ++counts[d];

    // Only the keys matter here; the zeros are never compared. Delays are rounded to the nearest
    // sample: 125 ms is 5512.5 and becomes 5513, 187.5 ms is 8268.75 and becomes 8269.
    const std::map<juce::int64, int> expectedDelays{{0, 0}, {3675, 0}, {5513, 0}, {7350, 0}, {8269, 0}, {11025, 0}};
    ASSERT_EQ (counts.size(), expectedDelays.size());

    for (auto& [delay, count] : counts)
    {
        EXPECT_EQ (expectedDelays.count (delay), 1u) << delay;
        // Six equal outcomes over 600 notes give 100 each, with a standard deviation of about 9,
        // so the limits of 60 and 140 lie more than four deviations away.
        EXPECT_GT (count, 60) << delay;
        EXPECT_LT (count, 140) << delay;
    }
}

TEST (VuravuDed, NoteValueRangeWithoutBitsIsUniformBetweenItsBounds)
{
    // 1/16 at 120 bpm, -50..+50 %: 62.5 to 187.5 ms.
    Fixture f;
    set (f.humaniser, "rangeIndex", 3.0f);
    set (f.humaniser, "bpmMin", -50.0f);
    set (f.humaniser, "bpmMax", 50.0f);

    const auto delays = noteOnDelays (f, 200, 12000);
    const auto [lowest, highest] = std::minmax_element (delays.begin(), delays.end());
    EXPECT_GE (*lowest, 2756);
    EXPECT_LE (*highest, 8269);
    // The first two checks hold the delays inside the range, these two show that it is used up to
    // both ends. Each 400-sample margin is about 7 % of the 5513-sample range, so 200 uniform
    // draws practically never miss one.
    EXPECT_LT (*lowest, 2756 + 400);
    EXPECT_GT (*highest, 8269 - 400);
}

//==============================================================================
// The pitch stage: which notes leave for which keys.

struct PitchCase
{
    const char* what;
    int minTrigger, maxTrigger, percent, mainNote; // mainNote -1: off
    int minOutput, maxOutput;
    std::vector<int> keys;
    // Called once for each note-on that leaves, with the key played and the note it became. In the
    // swallowed case a call is itself the failure.
    std::function<void (int key, int note)> check;
};

TEST (VuravuDed, PitchStageTable)
{
    // clang-format off
    const PitchCase cases[] = {
        { "100 % into 60..60", 0, 127, 100, -1, 60, 60, { 10, 50, 61, 90 },
          [] (int, int note) { EXPECT_EQ (note, 60); } },
        { "0 %, no main note: keys kept", 40, 80, 0, -1, 36, 96, { 40, 55, 80 },
          [] (int key, int note) { EXPECT_EQ (note, key); } },
        { "0 % with a main note: all become it", 40, 80, 0, 72, 36, 96, { 40, 55, 80 },
          [] (int, int note) { EXPECT_EQ (note, 72); } },
        { "outside the trigger range: swallowed", 40, 80, 100, -1, 36, 96, { 39, 81, 0, 127 },
          [] (int key, int note) { ADD_FAILURE() << key << " gave " << note; } },
        { "100 % over 36..96", 0, 127, 100, -1, 36, 96, { 1, 2, 3, 4, 5, 6, 7, 8 },
          [] (int, int note) { EXPECT_GE (note, 36); EXPECT_LE (note, 96); } },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture f;
        // Delays of at most one sample keep the notes in their input order, so outputs can be
        // matched to keys by index.
        set (f.humaniser, "msMax", 0.0f);
        set (f.humaniser, "pitchJitterEnable", 1.0f);
        set (f.humaniser, "minTriggerNote", (float) c.minTrigger);
        set (f.humaniser, "maxTriggerNote", (float) c.maxTrigger);
        set (f.humaniser, "pitchJitterPercent", (float) c.percent);
        set (f.humaniser, "mainNoteEnable", c.mainNote >= 0 ? 1.0f : 0.0f);
        // The -1 for "off" is no note number, so it is raised to 0; mainNoteEnable is what
        // switches the main note off.
        set (f.humaniser, "mainNote", (float) juce::jmax (0, c.mainNote));
        set (f.humaniser, "minOutputNote", (float) c.minOutput);
        set (f.humaniser, "maxOutputNote", (float) c.maxOutput);
        f.harness.run (blockSize);

        juce::int64 t = f.harness.getTime();

        for (auto key : c.keys)
        {
            f.harness.addInput (t, Msg::noteOn (1, key, (juce::uint8) 90));
            f.harness.addInput (t + 100, Msg::noteOff (1, key));
            t += 200;
        }

        // t is an absolute time while run takes a length, hence the subtraction.
        const auto output = f.harness.run (t + 1000 - f.harness.getTime());
        std::vector<int> onNotes, offNotes;

        for (auto& e : output)
            (e.message.isNoteOn() ? onNotes : offNotes).push_back (e.message.getNoteNumber());

        // Notes last 100 samples and start 200 apart, so they never overlap and both lists have
        // the same order. When every key is swallowed both must be empty, which also catches a
        // note-off sent without its note-on.
        EXPECT_EQ (onNotes, offNotes) << "each note-off follows its note-on's note";

        for (size_t i = 0; i < onNotes.size(); ++i)
            c.check (c.keys[i], onNotes[i]);
    }
}

TEST (VuravuDed, MainNoteAtHalfTheShareLeavesHalfAsTheMainNote)
{
    Fixture f;
    set (f.humaniser, "msMax", 0.0f);
    set (f.humaniser, "pitchJitterEnable", 1.0f);
    set (f.humaniser, "mainNoteEnable", 1.0f);
    set (f.humaniser, "pitchJitterPercent", 50.0f);

    int main = 0, total = 0;

    for (int i = 0; i < 1000; ++i)
    {
        f.harness.addInput (i * 10, Msg::noteOn (1, 20, (juce::uint8) 90));
        f.harness.addInput (i * 10 + 5, Msg::noteOff (1, 20));
    }

    for (auto& e : f.harness.run (11000))
        if (e.message.isNoteOn())
            main += e.message.getNoteNumber() == 60 ? 1 : 0, ++total;

    EXPECT_EQ (total, 1000);
    // The main note is left at its default, 60. Over 1000 even draws the standard deviation is
    // about 16, so 60 allows nearly four of them.
    EXPECT_NEAR (main, 500, 60);
}

TEST (VuravuDed, TwoKeysGivenOneNoteNeverEndItAheadOfItsNoteOn)
{
    // Both keys become 60; the second note-on draws a shorter delay than the
    // first, and the note-offs would take it.
    Fixture f;
    set (f.humaniser, "pitchJitterEnable", 1.0f);
    set (f.humaniser, "mainNoteEnable", 1.0f);
    set (f.humaniser, "pitchJitterPercent", 0.0f);

    for (int i = 0; i < 50; ++i)
    {
        // Rounds are 20000 samples apart, so with delays up to 6615 each has finished before the
        // next. Fifty rounds bring many pairs of draws, in both orders.
        const auto t = (juce::int64) i * 20000;
        f.harness.addInput (t, Msg::noteOn (1, 40, (juce::uint8) 90));
        f.harness.addInput (t + 10, Msg::noteOn (1, 41, (juce::uint8) 90));
        // Suppose key 40 draws 5000 and key 41 draws 100. The second note-on leaves at t + 110; if
        // both note-offs took the delay of 100, they would leave at t + 120 and t + 130, and the
        // first note-on at t + 5000 would sound for good.
        f.harness.addInput (t + 20, Msg::noteOff (1, 40));
        f.harness.addInput (t + 30, Msg::noteOff (1, 41));
    }

    f.harness.run (50 * 20000 + 10000);
    EXPECT_EQ (MidiEffectHarness::countHangingNotes (f.harness.getOutput()), 0) << MidiEffectHarness::describeHangingNotes (f.harness.getOutput());
}

TEST (VuravuDed, ResetAndBypassSendThePendingNoteOffsAndDropThePendingNoteOns)
{
    for (const bool bypass : {false, true})
    {
        SCOPED_TRACE (bypass ? "bypass" : "reset");
        Fixture f;
        set (f.humaniser, "msMin", 100.0f);
        set (f.humaniser, "msMax", 100.0f);

        // One note sounding with its note-off pending, one note-on pending.
        f.harness.addInput (0, Msg::noteOn (1, 60, (juce::uint8) 90));
        f.harness.addInput (200, Msg::noteOff (1, 60));
        // The note-on leaves at 4410 or 4411 and its note-off is due at 4610 or 4611, so stopping
        // at 4480, which is 70 whole blocks, leaves the note sounding.
        const auto before = f.harness.run (4480);
        ASSERT_EQ (before.size(), 1u);
        EXPECT_TRUE (before[0].message.isNoteOn());
        f.harness.addInput (4480, Msg::noteOn (1, 62, (juce::uint8) 90));
        // This block ends at 4544, still ahead of the note-off, and the note-on for 62 is not due
        // before 8890. Both are therefore pending when the flush comes.
        EXPECT_TRUE (f.harness.run (blockSize).empty());

        std::vector<MidiEffectHarness::Event> flushed;

        if (bypass)
        {
            f.harness.addInput (f.harness.getTime() + 3, Msg::controllerEvent (1, 7, 1));
            flushed = f.harness.run (blockSize, true);
            ASSERT_EQ (flushed.size(), 2u);
            EXPECT_TRUE (flushed[1].message.isController()) << "the bypassed block's own MIDI passes";
            // The controller is taken off so that the checks shared with the reset case see the
            // flushed note-off alone.
            flushed.pop_back();

            f.harness.addInput (f.harness.getTime() + 5, Msg::noteOn (1, 70, (juce::uint8) 1));
            const auto later = f.harness.run (blockSize, true);
            ASSERT_EQ (later.size(), 1u);
            EXPECT_EQ (later[0].message.getNoteNumber(), 70) << "unchanged and undelayed";
            // Key 70 went through in bypass and has to be released, or the final count of hanging
            // notes would include it.
            f.harness.addInput (f.harness.getTime(), Msg::noteOff (1, 70));
            f.harness.run (blockSize, true);
        }
        else
        {
            f.humaniser.reset();
            // reset is called between blocks and has no MIDI buffer to write to, so the note-off
            // leaves with the next block.
            flushed = f.harness.run (blockSize);
        }

        ASSERT_EQ (flushed.size(), 1u);
        // The flushed note-off leaves at the first sample of its block, not at the time it was
        // due.
        EXPECT_EQ (flushed[0].time % blockSize, 0);
        EXPECT_TRUE (flushed[0].message.isNoteOff());
        EXPECT_EQ (flushed[0].message.getNoteNumber(), 60);
        // Processing runs normally again and well past 8891, when the note-on for 62 would have
        // left had it stayed in the queue.
        EXPECT_TRUE (f.harness.run (20000).empty()) << "the pending note-on never leaves";
        EXPECT_EQ (MidiEffectHarness::countHangingNotes (f.harness.getOutput()), 0);
    }
}

//==============================================================================
// State

void load (VuravuDed& humaniser, const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock block;
    // setStateInformation takes JUCE's binary wrapping of the XML, not its plain text.
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    humaniser.setStateInformation (block.getData(), (int) block.getSize());
}

float valueOf (VuravuDed& humaniser, const char* id)
{
    auto* parameter = humaniser.valueTreeState.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

TEST (VuravuDedState, RoundTripsTheParameterTree)
{
    VuravuDed original (VuravuDed::getDescription());
    set (original, "rangeIndex", 4.0f);
    set (original, "bpmMin", -33.0f);
    set (original, "mainNote", 71.0f);

    juce::MemoryBlock state;
    original.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VuravuDed");
    // One child for each parameter, so this number changes whenever a parameter is added or
    // removed.
    EXPECT_EQ (xml->getNumChildElements(), 15);

    VuravuDed restored (VuravuDed::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (valueOf (restored, "rangeIndex"), 4.0f);
    EXPECT_NEAR (valueOf (restored, "bpmMin"), -33.0f, 1.0e-3f);
    EXPECT_EQ (valueOf (restored, "mainNote"), 71.0f);
    // The plain value kept beside the tree must follow a restore too, not just the parameter
    // itself.
    EXPECT_EQ (restored.parameters.mainNote.load(), 71);
    EXPECT_EQ (restored.minRangeText(), "min 1/8 -33%");
    // bpmMax was left alone, and its text shows the note value without a percentage.
    EXPECT_EQ (restored.maxRangeText(), "max 1/8");

    // Another root tag changes nothing.
    load (restored, "<Other><PARAM id=\"mainNote\" value=\"3\"/></Other>");
    EXPECT_EQ (valueOf (restored, "mainNote"), 71.0f);
    // Bytes that are not a wrapped XML state have to leave every value as it was.
    const char junk[] = "nothing";
    restored.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (valueOf (restored, "rangeIndex"), 4.0f);
}

TEST (VuravuDedState, OlderFormWithThePitchStageBesideTheTreeIsConverted)
{
    VuravuDed humaniser (VuravuDed::getDescription());
    // The parameter tree sits inside a root of the same name, with the pitch stage as a second
    // child. Its attributes move to parameters: a mainOutputNote of -1 becomes mainNoteEnable 0,
    // and a randomFraction of 0.25 becomes 25 percent.
    load (humaniser,
          "<VuravuDed><VuravuDed><PARAM id=\"msMax\" value=\"80\"/></VuravuDed>"
          "<RandomNoteRangeGenerator enabled=\"1\" minInputNote=\"36\" maxInputNote=\"48\" mainOutputNote=\"-1\" "
          "minOutputNote=\"60\" maxOutputNote=\"72\" randomFraction=\"0.25\"/></VuravuDed>");

    EXPECT_EQ (valueOf (humaniser, "pitchJitterEnable"), 1.0f);
    EXPECT_EQ (valueOf (humaniser, "minTriggerNote"), 36.0f);
    EXPECT_EQ (valueOf (humaniser, "maxTriggerNote"), 48.0f);
    EXPECT_EQ (valueOf (humaniser, "mainNoteEnable"), 0.0f);
    EXPECT_EQ (valueOf (humaniser, "minOutputNote"), 60.0f);
    EXPECT_EQ (valueOf (humaniser, "maxOutputNote"), 72.0f);
    EXPECT_EQ (valueOf (humaniser, "pitchJitterPercent"), 25.0f);
    EXPECT_NEAR (valueOf (humaniser, "msMax"), 80.0f, 1.0e-3f);
    // The state holds no msMin, so the lower bound reads as its default of 0.
    EXPECT_EQ (humaniser.minRangeText(), "min  0.0 ms");
    EXPECT_EQ (humaniser.maxRangeText(), "max  80.0 ms");
}
} // namespace
