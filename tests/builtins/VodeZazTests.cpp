// VodeZaz through the MIDI-effect harness: which channel every note goes to
// and on which sample, in each mode; stealing and least-recently-used
// choice; knob and controller-126 selection; the MPE rules; the pedal; All
// Notes Off after a reset; then its state, older states and hostile values.
#include "MidiEffectHarness.h"

#include "builtins/midi/VodeZaz.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Msg = juce::MidiMessage;

// Also the spacing of block starts in the expected lists: an event the effect produces at the next
// block, such as the end of a pedalled note, is listed at 64.
constexpr int blockSize = 64;

// Inputs and expected outputs are timed from the end of a first, empty block
// that takes up the All Notes Off a setter's reset brings.
constexpr juce::int64 start = blockSize;

// A message with its sample. In the table the time counts from the end of the first block; the
// reset test uses the harness's absolute time instead.
struct Timed
{
    juce::int64 time;
    Msg message;
};

// One scenario: optional settings, what is played in, what must come out, and optionally a change
// halfway. Cases without a change leave off the last two members and get their defaults.
struct SpreadCase
{
    // Printed when the case fails, since the test's own name carries only an index.
    const char* what;
    std::function<void (VodeZaz&)> setup;
    std::vector<Timed> input;
    std::vector<Timed> expected;
    // Applied between the samples before changeAt and those from it on.
    juce::int64 changeAt = 0;
    // An empty function counts as false, and play() then skips the split and runs the case in one
    // go.
    std::function<void (VodeZaz&)> change = {};
};

// Turns events into one line each, so a failed comparison shows two readable lists. The
// description includes channel and velocity, so these are compared as well, and so is the order of
// events on the same sample.
std::string describe (const std::vector<MidiEffectHarness::Event>& events)
{
    std::string text;

    for (auto& e : events)
        text += std::to_string (e.time) + ": " + e.message.getDescription().toStdString() + "\n";

    return text;
}

// Converts to harness events and uses the overload above, so that expected and actual lists are
// formatted by the same code and differ only if the events do.
std::string describe (const std::vector<Timed>& events)
{
    std::vector<MidiEffectHarness::Event> list;

    for (auto& e : events)
        list.push_back ({e.time, e.message});

    return describe (list);
}

Msg on (int channel, int note, int velocity = 100)
{
    return Msg::noteOn (channel, note, (juce::uint8) velocity);
}

Msg off (int channel, int note)
{
    // The release velocity is stated because it is part of the compared text.
    return Msg::noteOff (channel, note, (juce::uint8) 0);
}

Msg cc (int channel, int number, int value)
{
    return Msg::controllerEvent (channel, number, value);
}

// The value is already normalised: 0 is the bottom of the knob and 1 the top, with no conversion
// to channels here.
void setKnob (VodeZaz& v, float value)
{
    v.valueTreeState.getParameter (VodeZaz::channelParameterId)->setValueNotifyingHost (value);
}

// What came out after the first block, timed from its end.
std::vector<Timed> play (const SpreadCase& c, MidiEffectHarness& harness)
{
    auto& spreader = harness.as<VodeZaz>();

    // Settings come before the first block, so that the messages their reset causes leave in that
    // block and are dropped by the filter at the end.
    if (c.setup)
        c.setup (spreader);

    harness.run (start);

    // All input is queued in advance, including what lies beyond a later change; the harness
    // reaches each message when its time comes.
    for (auto& e : c.input)
        harness.addInput (start + e.time, e.message);

    if (c.change)
    {
        // With changeAt at 64 the harness now stands at 128, on a block boundary. Held notes that
        // move with the knob are therefore expected at 64, the first sample after the change.
        harness.run (c.changeAt);
        c.change (spreader);
    }

    // Each case covers eight blocks after the first, with or without a change: from 64 this runs
    // 512 samples, and after a change at 64 it runs the remaining 448.
    harness.run (start + blockSize * 8 - harness.getTime());

    std::vector<Timed> output;

    // The output holds everything since the harness was created, so the first block is cut off
    // here and the remaining times are shifted back to the table's zero.
    for (auto& e : harness.getOutput())
        if (e.time >= start)
            output.push_back ({e.time - start, e.message});

    return output;
}

// clang-format off
const SpreadCase spreadCases[] = {
    { "Mono/EP: one note per channel, the oldest stolen, a freed channel taken",
      {},
      { { 0, on (1, 60) }, { 1, on (1, 62) }, { 2, on (1, 64) }, { 3, on (1, 65) }, { 4, on (1, 67, 90) },
        { 10, off (1, 62) }, { 11, on (1, 69) } },
      { { 0, on (1, 60) }, { 1, on (2, 62) }, { 2, on (3, 64) }, { 3, on (4, 65) }, { 4, off (1, 60) }, { 4, on (1, 67, 90) },
        { 10, off (2, 62) }, { 11, on (2, 69) } } },
    { "Mono/EP with two voices: the least recently used channel among equals",
      [] (VodeZaz& v) { v.setVoicesPerChannel (2); },
      { { 0, on (1, 60) }, { 1, on (1, 62) }, { 2, on (1, 64) }, { 3, on (1, 65) }, { 4, off (1, 60) },
        { 5, on (1, 67) }, { 6, on (1, 69) }, { 7, on (1, 71) } },
      { { 0, on (1, 60) }, { 1, on (2, 62) }, { 2, on (3, 64) }, { 3, on (4, 65) }, { 4, off (1, 60) },
        { 5, on (1, 67) }, { 6, on (2, 69) }, { 7, on (3, 71) } } },
    { "Chord: one channel per chord, moving on when all keys are up",
      [] (VodeZaz& v) { v.setMode (VodeZaz::chord); v.setPoolSize (3); },
      { { 0, on (1, 60) }, { 0, on (1, 64) }, { 10, off (1, 60) }, { 11, off (1, 64) }, { 20, on (1, 62) }, { 30, off (1, 62) },
        { 40, on (1, 65) }, { 50, off (1, 65) }, { 60, on (1, 67) }, { 63, off (1, 67) } },
      { { 0, on (1, 60) }, { 0, on (1, 64) }, { 10, off (1, 60) }, { 11, off (1, 64) }, { 20, on (2, 62) }, { 30, off (2, 62) },
        { 40, on (3, 65) }, { 50, off (3, 65) }, { 60, on (1, 67) }, { 63, off (1, 67) } } },
    { "Chord: a note the pedal held while the chord moved on still ends",
      [] (VodeZaz& v) { v.setMode (VodeZaz::chord); v.setPoolSize (2); },
      { { 0, cc (1, 64, 127) }, { 1, on (1, 60) }, { 2, off (1, 60) }, { 3, on (1, 62) }, { 4, off (1, 62) }, { 5, cc (1, 64, 0) } },
      { { 1, on (1, 60) }, { 3, on (2, 62) }, { 64, off (1, 60) }, { 64, off (2, 62) } } },
    // Struck again under the pedal, a note goes to the current channel,
    // which moved on when the keys were up; the release ends both.
    { "Mono/EP: the pedal never leaves and its notes end at the next block",
      {},
      { { 0, cc (1, 64, 127) }, { 1, on (1, 60) }, { 2, off (1, 60) }, { 3, on (1, 60) }, { 9, off (1, 60) }, { 20, cc (1, 64, 0) } },
      { { 1, on (1, 60) }, { 3, on (2, 60) }, { 64, off (1, 60) }, { 64, off (2, 60) } } },
    { "Knob: a held note keeps its channel, its note-off reaches it",
      [] (VodeZaz& v) { v.setMode (VodeZaz::knob); },
      { { 0, on (1, 60) }, { 70, on (1, 62) }, { 80, off (1, 60) }, { 90, off (1, 62) } },
      { { 0, on (1, 60) }, { 70, on (4, 62) }, { 80, off (1, 60) }, { 90, off (4, 62) } },
      blockSize, [] (VodeZaz& v) { setKnob (v, 1.0f); } },
    { "Knob/RT: held notes move with the knob",
      [] (VodeZaz& v) { v.setMode (VodeZaz::knobMoving); },
      { { 0, on (1, 60) }, { 1, on (1, 64) }, { 80, off (1, 60) }, { 90, off (1, 64) } },
      { { 0, on (1, 60) }, { 1, on (1, 64) }, { 64, off (1, 60) }, { 64, on (3, 60) }, { 64, off (1, 64) }, { 64, on (3, 64) },
        { 80, off (3, 60) }, { 90, off (3, 64) } },
      blockSize, [] (VodeZaz& v) { setKnob (v, 0.5f); } },
    { "cc126: value 64 selects the third channel and is not sent",
      [] (VodeZaz& v) { v.setMode (VodeZaz::cc126); },
      { { 0, cc (1, 126, 64) }, { 1, on (1, 60) }, { 2, off (1, 60) }, { 3, cc (2, 126, 0) }, { 4, on (1, 61) }, { 5, off (1, 61) } },
      { { 1, on (3, 60) }, { 2, off (3, 60) }, { 4, on (1, 61) }, { 5, off (1, 61) } } },
    { "cc126/RT: the sounding notes move on the controller's sample",
      [] (VodeZaz& v) { v.setMode (VodeZaz::cc126Moving); },
      { { 0, on (1, 60, 127) }, { 7, cc (1, 126, 127) }, { 9, off (1, 60) } },
      { { 0, on (1, 60, 127) }, { 7, off (1, 60) }, { 7, on (4, 60, 127) }, { 9, off (4, 60) } } },
    { "controllers, bend and aftertouch are copied over the pool; program changes pass",
      [] (VodeZaz& v) { v.setFirstMidiChannel (2); },
      { { 0, cc (5, 1, 33) }, { 1, Msg::channelPressureChange (1, 7) }, { 2, Msg::programChange (9, 3) } },
      { { 0, cc (2, 1, 33) }, { 0, cc (3, 1, 33) }, { 0, cc (4, 1, 33) }, { 0, cc (5, 1, 33) },
        { 1, Msg::channelPressureChange (2, 7) }, { 1, Msg::channelPressureChange (3, 7) }, { 1, Msg::channelPressureChange (4, 7) },
        { 1, Msg::channelPressureChange (5, 7) }, { 2, Msg::programChange (9, 3) } } },
    { "MPE Kbd: the master's bend goes to the members, the rest passes, the pedal stays",
      [] (VodeZaz& v) { v.setMode (VodeZaz::mpeKeyboard); v.setPoolSize (16); },
      { { 0, Msg::pitchWheel (1, 9000) }, { 1, Msg::pitchWheel (7, 100) }, { 2, on (3, 60) }, { 3, cc (1, 64, 127) }, { 4, off (3, 60) } },
      { { 0, Msg::pitchWheel (2, 9000) }, { 0, Msg::pitchWheel (3, 9000) }, { 0, Msg::pitchWheel (4, 9000) }, { 0, Msg::pitchWheel (5, 9000) },
        { 0, Msg::pitchWheel (6, 9000) }, { 0, Msg::pitchWheel (7, 9000) }, { 0, Msg::pitchWheel (8, 9000) }, { 0, Msg::pitchWheel (9, 9000) },
        { 0, Msg::pitchWheel (10, 9000) }, { 0, Msg::pitchWheel (11, 9000) }, { 0, Msg::pitchWheel (12, 9000) }, { 0, Msg::pitchWheel (13, 9000) },
        { 0, Msg::pitchWheel (14, 9000) }, { 0, Msg::pitchWheel (15, 9000) }, { 0, Msg::pitchWheel (16, 9000) },
        { 1, Msg::pitchWheel (7, 100) }, { 2, on (3, 60) }, { 4, off (3, 60) } } },
    { "MPE Synth: members only, one note each",
      [] (VodeZaz& v) { v.setMode (VodeZaz::mpeSynth); v.setPoolSize (2); },
      { { 0, on (1, 60) }, { 1, on (1, 62) }, { 2, on (1, 64) }, { 3, off (1, 62) } },
      { { 0, on (2, 60) }, { 1, on (3, 62) }, { 2, off (2, 60) }, { 2, on (2, 64) }, { 3, off (3, 62) } } },
};
// clang-format on

class VodeZazCases : public testing::TestWithParam<SpreadCase>
{
};

// Events on one sample must come in the listed order. In the first case the fifth key, at sample
// 4, gives two lines: the note-off for 60 on channel 1, then the note-on for 67 on that same
// channel. The other way round, two notes would overlap on a channel meant for one.
TEST_P (VodeZazCases, SendsExactlyTheseEvents)
{
    MidiEffectHarness harness ("VodeZaz");
    harness.prepare (44100.0, blockSize);
    harness.as<VodeZaz>().seedRandom (1);
    EXPECT_EQ (describe (play (GetParam(), harness)), describe (GetParam().expected)) << GetParam().what;
}

// The descriptions contain spaces and punctuation, which GoogleTest does not accept in test names,
// so the index is used.
INSTANTIATE_TEST_SUITE_P (VodeZaz, VodeZazCases, testing::ValuesIn (spreadCases), [] (const testing::TestParamInfo<SpreadCase>& info)
                          { return "Case" + std::to_string (info.index); });

// The channel a single note lands on.
int channelOfNextNote (MidiEffectHarness& harness)
{
    // Plays a one-sample note and reads the channel of the first event that comes out, or 0 if
    // there is none, which is no MIDI channel. Any reset must have been flushed by an earlier
    // block, or its All Notes Off would be the first event. The release is in the same block, so
    // the next call starts with no key down.
    const auto t = harness.getTime();
    harness.addInput (t, on (1, 60));
    harness.addInput (t + 1, off (1, 60));
    const auto output = harness.run (blockSize);
    return output.empty() ? 0 : output.front().message.getChannel();
}

TEST (VodeZaz, KnobPicksTheChannelOverThePool)
{
    MidiEffectHarness harness ("VodeZaz");
    harness.prepare (44100.0, blockSize);
    auto& spreader = harness.as<VodeZaz>();
    spreader.setMode (VodeZaz::knob);
    harness.run (blockSize);

    // The values agree with rounding over the four channels' steps 0 to 3: 0.17 * 3 = 0.51 gives
    // step 1, channel 2, and 0.5 * 3 = 1.5 gives step 2, channel 3. The last entry checks that the
    // knob also goes back down.
    const std::pair<float, int> cases[] = {{0.0f, 1}, {0.17f, 2}, {0.5f, 3}, {1.0f, 4}, {0.0f, 1}};

    for (auto [value, channel] : cases)
    {
        setKnob (spreader, value);
        EXPECT_EQ (channelOfNextNote (harness), channel) << value;
    }
}

TEST (VodeZaz, ChordAutoReturnGoesBackToTheFirstChannelWhenTheTransportStops)
{
    MidiEffectHarness harness ("VodeZaz");
    harness.prepare (44100.0, blockSize);
    harness.as<VodeZaz>().setMode (VodeZaz::chordAutoReturn);
    harness.play();
    harness.run (blockSize);

    // Each call presses and releases one key, which makes a complete chord, so the channel moves
    // on by one each time.
    EXPECT_EQ (channelOfNextNote (harness), 1);
    EXPECT_EQ (channelOfNextNote (harness), 2);
    EXPECT_EQ (channelOfNextNote (harness), 3);
    harness.stop();
    // An empty block in which the effect can notice that the transport has stopped.
    harness.run (blockSize);
    EXPECT_EQ (channelOfNextNote (harness), 1);
    // The return belongs to the moment of stopping. If it were repeated in each stopped block,
    // this note would land on channel 1 again.
    EXPECT_EQ (channelOfNextNote (harness), 2) << "stopped stays stopped";
}

TEST (VodeZaz, RandomChoicesComeFromItsOwnSeedableGenerator)
{
    // Builds a new effect for each seed and records the channels of 40 chords, so equal lists can
    // come only from equal random sequences, not from state left over.
    auto channels = [] (std::uint32_t seed)
    {
        MidiEffectHarness harness ("VodeZaz");
        harness.prepare (44100.0, blockSize);
        auto& spreader = harness.as<VodeZaz>();
        spreader.setMode (VodeZaz::chord);
        spreader.setPoolSize (8);
        spreader.randomMode = true;
        spreader.seedRandom (seed);
        harness.run (blockSize);

        std::vector<int> list;

        for (int i = 0; i < 40; ++i)
            list.push_back (channelOfNextNote (harness));

        return list;
    };

    const auto first = channels (3);
    EXPECT_EQ (channels (3), first);
    // With 40 draws from eight channels, two different sequences agreeing throughout by chance is
    // practically impossible.
    EXPECT_NE (channels (4), first);

    for (size_t i = 1; i < first.size(); ++i)
    {
        EXPECT_NE (first[i], first[i - 1]) << "a chord never repeats the channel it moves on from";
        EXPECT_GE (first[i], 1);
        EXPECT_LE (first[i], 8);
    }
}

TEST (VodeZaz, SettersKeepThePoolInsideSixteenChannels)
{
    VodeZaz spreader (VodeZaz::getDescription());
    spreader.setPoolSize (16);
    EXPECT_EQ (spreader.getFirstMidiChannel(), 1);

    spreader.setMode (VodeZaz::mpeSynth);
    // In this mode channel 1 is kept for the master, so the pool starts at 2 and has the 15
    // channels up to 16.
    EXPECT_EQ (spreader.getFirstMidiChannel(), 2);
    EXPECT_EQ (spreader.getPoolSize(), 15);

    spreader.setPoolSize (16);
    EXPECT_EQ (spreader.getPoolSize(), 15);

    spreader.setFirstMidiChannel (1);
    EXPECT_EQ (spreader.getFirstMidiChannel(), 2);

    spreader.setMode (VodeZaz::monoEP);
    spreader.setFirstMidiChannel (10);
    // Channels 10 to 16 are seven, so the pool shrinks to fit the first channel just set.
    EXPECT_EQ (spreader.getPoolSize(), 7);

    spreader.setPoolSize (12);
    // Now the first channel gives way, since twelve channels from 10 would reach 21. It goes back
    // to 1, not merely to 5, where twelve would just fit.
    EXPECT_EQ (spreader.getFirstMidiChannel(), 1);
}

TEST (VodeZaz, ResetStartsTheNextBlockWithAllNotesOffAndEndsWhatSounds)
{
    MidiEffectHarness harness ("VodeZaz");
    harness.prepare (44100.0, blockSize);
    auto& spreader = harness.as<VodeZaz>();
    harness.addInput (0, on (1, 60));
    harness.addInput (1, on (1, 62));
    harness.run (blockSize);

    spreader.reset();
    // On the very first sample of the block after the reset, so that the new note competes with
    // the reset's messages for the same time.
    harness.addInput (blockSize, on (1, 70));
    const auto output = harness.run (blockSize);

    // Every note it sent ends first, then All Notes Off on every channel.
    std::vector<Timed> expected{{blockSize, off (1, 60)}, {blockSize, off (2, 62)}};

    for (int channel = 1; channel <= 16; ++channel)
        expected.push_back ({blockSize, cc (channel, 123, 0)});

    // The new note has to come last: All Notes Off on its channel would otherwise silence it at
    // once.
    expected.push_back ({blockSize, on (1, 70)});
    EXPECT_EQ (describe (output), describe (expected)) << "the first chord after a reset goes to the first channel";

    harness.addInput (harness.getTime(), off (1, 60));
    // The reset has already ended this note, so passing the release on would send a second
    // note-off.
    EXPECT_EQ (describe (harness.run (blockSize)), "") << "an old key's release finds no record";
}

TEST (VodeZaz, BypassAndStateLoadLeaveNoNoteSounding)
{
    for (const bool bypass : {true, false})
    {
        MidiEffectHarness harness ("VodeZaz");
        harness.prepare (44100.0, blockSize);
        auto& spreader = harness.as<VodeZaz>();

        // Leaves two kinds of sounding note: 60, released but held by the pedal, and 62, whose key
        // stays down. No release for 62 and no pedal-up follow, so the effect itself has to end
        // both.
        harness.addInput (0, cc (1, 64, 127));
        harness.addInput (1, on (1, 60));
        harness.addInput (2, off (1, 60));
        harness.addInput (3, on (1, 62));
        harness.run (blockSize);

        if (bypass)
        {
            harness.run (blockSize, true);
            harness.run (blockSize, true);
        }
        else
        {
            juce::MemoryBlock state;
            spreader.getStateInformation (state);
            spreader.setStateInformation (state.getData(), (int) state.getSize());
            // Loading happens between blocks, so the note-offs can come out only with the next
            // processed one.
            harness.run (blockSize);
        }

        EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0)
            << (bypass ? "bypass" : "state load") << "\n"
            << MidiEffectHarness::describeHangingNotes (harness.getOutput());
    }
}

//==============================================================================
// State

void load (VodeZaz& spreader, const juce::String& xmlText)
{
    // ASSERT in this helper returns from the helper alone; the calling test is marked as failed
    // but continues.
    auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    spreader.setStateInformation (block.getData(), (int) block.getSize());
}

TEST (VodeZazState, RoundTripsInItsOrderAndReadsTheOlderModeName)
{
    VodeZaz original (VodeZaz::getDescription());
    original.setMode (VodeZaz::mpeSynth);
    original.setPoolSize (5);
    original.setVoicesPerChannel (3);
    original.mpeMasterChannel = 16;
    original.randomMode = true;

    juce::MemoryBlock state;
    original.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // Fixes the attribute names, their order and the mode's stored number. Since the mode is saved
    // as 7, renumbering the enum would change what saved states mean.
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<VodeZaz mode=\"7\" poolSize=\"5\" voicesPerChannel=\"3\" firstMidiChannel=\"2\" mpeMasterChannel=\"16\" randomMode=\"1\"/>");

    VodeZaz restored (VodeZaz::getDescription());
    ChangeMessageCounter changes (restored);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, state);
    // JUCE delivers change messages asynchronously, so the message queue must run before the
    // counter is read. Several changes may be merged into one message, hence at least 1.
    pumpMessages();
    EXPECT_GE (changes.count, 1);

    // The older form has another root tag and gives only the mode. Pool size and first channel
    // return to 4 and 1 instead of keeping the 5 and 2 loaded just before.
    load (restored, "<Old chordMode=\"1\"/>");
    EXPECT_EQ (restored.getMode(), VodeZaz::chord);
    EXPECT_EQ (restored.getPoolSize(), 4);
    EXPECT_EQ (restored.getFirstMidiChannel(), 1);

    const char junk[] = "no state here";
    // Data that is not a stored state is ignored, and the mode from the previous load remains.
    restored.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (restored.getMode(), VodeZaz::chord);
}

TEST (VodeZazState, StoredValuesPastTheLimitsStayOnRealChannels)
{
    // Values below, above and far beyond the ranges, then two pools that fit singly but not
    // together: sixteen channels from channel 16 would reach 31.
    const char* states[] = {
        "<VodeZaz mode=\"99\" poolSize=\"0\" voicesPerChannel=\"-5\" firstMidiChannel=\"40\"/>",
        "<VodeZaz mode=\"-3\" poolSize=\"200\" voicesPerChannel=\"100000\" firstMidiChannel=\"-7\" mpeMasterChannel=\"99\"/>",
        "<VodeZaz mode=\"0\" poolSize=\"16\" firstMidiChannel=\"16\"/>",
        "<VodeZaz mode=\"5\" poolSize=\"16\" firstMidiChannel=\"16\"/>",
    };

    for (auto* text : states)
    {
        MidiEffectHarness harness ("VodeZaz");
        auto& spreader = harness.as<VodeZaz>();
        load (spreader, text);
        harness.prepare (44100.0, blockSize);

        // Twenty keys, more than there are MIDI channels, all start within the first block, with
        // controller 126 moving through 0 to 114 between them. In a mode that follows this
        // controller, the channel changes while notes are held.
        for (int i = 0; i < 20; ++i)
        {
            harness.addInput (i * 3, on (1, 40 + i));
            harness.addInput (i * 3 + 1, cc (1, 126, i * 6));
        }

        // The releases fall in the second block, after all the channel changes, so each has to
        // find the channel its note ended up on.
        for (int i = 0; i < 20; ++i)
            harness.addInput (100 + i, off (1, 40 + i));

        harness.run (blockSize * 4);
        EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0) << text;
    }
}
} // namespace
