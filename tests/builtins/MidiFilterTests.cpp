// MIDI Filter through the MIDI-effect harness: what comes out, on which
// sample, for the note record, the channel filter and conversion, the key
// range, transposition, the four pedal modes and the message switches; then
// its state, older states and hostile values.
#include "MidiEffectHarness.h"

#include "builtins/midi/MidiFilter.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Msg = juce::MidiMessage;

// Held notes end at a block's first sample, so the expected times rest on this size: a pedal
// lifted at 100, in the block from 64 to 127, gives note-offs at 128.
constexpr int blockSize = 64;

struct Timed
{
    juce::int64 time;
    Msg message;
};

// One row of the table. The input is queued in full before anything runs, so a setting that has to
// change halfway goes into change, not into the input.
struct FilterCase
{
    const char* what;
    std::function<void (MidiFilter&)> setup;
    std::vector<Timed> input;
    std::vector<Timed> expected;
    // Applied between the samples before changeAt and those from it on.
    juce::int64 changeAt = 0;
    // In the first row the offset is 5 until sample 70, so key 60 goes out as 65. The offset then
    // becomes 7 and the channel 9, yet the note-off at 100 is still 65 on channel 2. Key 71 lies
    // above tposeHikey, so it keeps its number and only moves to channel 9.
    std::function<void (MidiFilter&)> change = {};
};

// One line for each event, in order, so a mismatch shows both lists as readable text. Time, note,
// velocity and channel all take part in the comparison.
std::string describe (const std::vector<MidiEffectHarness::Event>& events)
{
    std::string text;

    for (auto& e : events)
        text += std::to_string (e.time) + ": " + e.message.getDescription().toStdString() + "\n";

    return text;
}

std::vector<MidiEffectHarness::Event> play (const FilterCase& c, MidiEffectHarness& harness)
{
    auto& filter = harness.as<MidiFilter>();

    // Rows without a setup hold an empty std::function, and calling one would throw.
    if (c.setup)
        c.setup (filter);

    for (auto& e : c.input)
        harness.addInput (e.time, e.message);

    if (c.change)
    {
        harness.run (c.changeAt);
        c.change (filter);
    }

    // Tops the run up to 512 samples: after a change at 70 that leaves 442. The latest input is at
    // 300, so there is room for the note-offs that wait for a later block.
    harness.run (blockSize * 8 - harness.getTime());
    return harness.getOutput();
}

// Notes as they are sent (a note-off made by the filter is 0x80, velocity 0).
Msg off (int channel, int note)
{
    return Msg::noteOff (channel, note, (juce::uint8) 0);
}

Msg on (int channel, int note)
{
    return Msg::noteOn (channel, note, (juce::uint8) 100);
}

Msg cc (int channel, int number, int value)
{
    return Msg::controllerEvent (channel, number, value);
}

// clang-format off
const FilterCase filterCases[] = {
    { "a transposed note-off follows its note-on's record",
      [] (MidiFilter& f) { f.transposeOffset = 5; f.tposeLokey = 50; f.tposeHikey = 70; },
      { { 10, on (2, 60) }, { 100, off (2, 60) }, { 110, on (2, 71) }, { 120, off (2, 71) } },
      { { 10, on (2, 65) }, { 100, off (2, 65) }, { 110, on (9, 71) }, { 120, off (9, 71) } },
      70, [] (MidiFilter& f) { f.transposeOffset = 7; f.convChannel = 9; } },
    { "conversion from channel 1 to 3; other channels dropped",
      [] (MidiFilter& f) { f.convChannel = 3; f.midiChannel = 1; },
      { { 0, on (1, 60) }, { 5, on (3, 62) }, { 7, cc (1, 7, 90) }, { 9, cc (2, 7, 90) }, { 20, off (1, 60) }, { 21, off (3, 62) } },
      { { 0, on (3, 60) }, { 7, cc (3, 7, 90) }, { 20, off (3, 60) } } },
    { "a key the range dropped sends no note-off; a passed key's note-off follows its record",
      [] (MidiFilter& f) { f.lokey = 55; },
      { { 0, on (1, 70) }, { 1, on (1, 50) }, { 200, off (1, 70) }, { 201, off (1, 50) } },
      { { 0, on (1, 70) }, { 200, off (1, 70) } },
      100, [] (MidiFilter& f) { f.hikey = 65; f.lokey = 0; } },
    { "a note transposed past 127 or below 0 is dropped with its note-off; 127 and 0 pass",
      [] (MidiFilter& f) { f.transposeOffset = 12; },
      { { 0, on (1, 120) }, { 3, off (1, 120) }, { 10, on (1, 115) }, { 13, off (1, 115) },
        { 100, on (1, 5) }, { 103, off (1, 5) }, { 110, on (1, 12) }, { 113, off (1, 12) } },
      { { 10, on (1, 127) }, { 13, off (1, 127) }, { 110, on (1, 0) }, { 113, off (1, 0) } },
      50, [] (MidiFilter& f) { f.transposeOffset = -12; } },
    { "emulated pedal: held notes end at sample 0 of the next block, held keys sound on",
      [] (MidiFilter& f) { f.sustainMode = MidiFilter::emulateSustain; },
      { { 0, cc (1, 64, 127) }, { 10, on (1, 60) }, { 20, off (1, 60) }, { 30, on (1, 62) },
        { 100, cc (1, 64, 0) }, { 300, off (1, 62) } },
      { { 10, on (1, 60) }, { 30, on (1, 62) }, { 128, off (1, 60) }, { 300, off (1, 62) } } },
    { "emulated pedal: a key struck again ends the held note first",
      [] (MidiFilter& f) { f.sustainMode = MidiFilter::emulateSustain; },
      { { 0, cc (1, 64, 100) }, { 10, on (1, 60) }, { 20, off (1, 60) }, { 30, on (1, 60) }, { 40, off (1, 60) },
        { 70, cc (1, 64, 10) } },
      { { 10, on (1, 60) }, { 30, off (1, 60) }, { 30, on (1, 60) }, { 128, off (1, 60) } } },
    { "latch: presses toggle, releases do nothing",
      [] (MidiFilter& f) { f.sustainMode = MidiFilter::emulateSustainLatched; },
      { { 0, cc (1, 64, 127) }, { 5, cc (1, 64, 0) }, { 10, on (1, 60) }, { 20, off (1, 60) },
        { 70, cc (1, 64, 0) }, { 140, cc (1, 64, 127) } },
      { { 10, on (1, 60) }, { 192, off (1, 60) } } },
    { "pedal passes in mode 0 and is dropped in mode 1, but for the release of a press that passed",
      [] (MidiFilter& f) { f.filteredCC[0] = 64; },
      { { 0, cc (1, 64, 127) }, { 10, on (1, 60) }, { 20, off (1, 60) }, { 100, cc (1, 64, 0) }, { 110, cc (1, 64, 127) }, { 120, cc (1, 64, 0) } },
      { { 0, cc (1, 64, 127) }, { 10, on (1, 60) }, { 20, off (1, 60) }, { 100, cc (1, 64, 0) } },
      100, [] (MidiFilter& f) { f.sustainMode = MidiFilter::suppressSustain; } },
    { "a pedal's release goes where its press went, though the conversion changed and another channel holds its own",
      [] (MidiFilter& f) { f.convChannel = 5; },
      { { 0, cc (1, 64, 127) }, { 110, cc (2, 64, 127) }, { 120, cc (1, 64, 0) }, { 130, cc (2, 64, 0) } },
      { { 0, cc (5, 64, 127) }, { 110, cc (2, 64, 127) }, { 120, cc (5, 64, 0) }, { 130, cc (2, 64, 0) } },
      100, [] (MidiFilter& f) { f.convChannel = 0; } },
    { "repeated note-ons pass as they are",
      {},
      { { 0, on (1, 60) }, { 5, on (1, 60) }, { 9, off (1, 60) } },
      { { 0, on (1, 60) }, { 5, on (1, 60) }, { 9, off (1, 60) } } },
    { "repeated note-ons end the sounding note first when asked",
      [] (MidiFilter& f) { f.suppressMultipleNoteOns = true; f.transposeOffset = 1; },
      { { 0, on (1, 60) }, { 100, on (1, 60) }, { 109, off (1, 60) } },
      { { 0, on (1, 61) }, { 100, off (1, 61) }, { 100, on (1, 62) }, { 109, off (1, 62) } },
      50, [] (MidiFilter& f) { f.transposeOffset = 2; f.sustainMode = MidiFilter::suppressSustain; } },
    { "pass only an empty list: every controller but the pedal is dropped",
      [] (MidiFilter& f) { f.passFilteredCCs = true; },
      { { 0, cc (1, 1, 5) }, { 1, cc (1, 64, 127) }, { 2, cc (1, 7, 1) } },
      { { 1, cc (1, 64, 127) } } },
    { "block only the listed controllers",
      [] (MidiFilter& f) { f.filteredCC[3] = 7; f.filteredCC[5] = 11; },
      { { 0, cc (1, 7, 5) }, { 1, cc (1, 10, 3) }, { 2, cc (1, 11, 1) }, { 3, cc (1, 0, 0) } },
      { { 1, cc (1, 10, 3) }, { 3, cc (1, 0, 0) } } },
    { "pass only the listed controllers",
      [] (MidiFilter& f) { f.filteredCC[2] = 7; f.passFilteredCCs = true; },
      { { 0, cc (1, 7, 5) }, { 1, cc (1, 10, 3) } },
      { { 0, cc (1, 7, 5) } } },
    { "bend and aftertouch suppressed, program change passes, system dropped",
      [] (MidiFilter& f) { f.suppressPitchBend = true; f.suppressAfterTouch = true; },
      { { 0, Msg::pitchWheel (1, 100) }, { 1, Msg::aftertouchChange (1, 60, 9) }, { 2, Msg::channelPressureChange (1, 9) },
        { 3, Msg::programChange (1, 4) }, { 4, Msg::midiClock() } },
      { { 3, Msg::programChange (1, 4) } } },
    { "system messages pass when allowed; bend and aftertouch by default",
      [] (MidiFilter& f) { f.suppressSystemMessages = false; f.convChannel = 16; },
      { { 0, Msg::pitchWheel (1, 100) }, { 2, Msg::channelPressureChange (1, 9) }, { 4, Msg::midiClock() } },
      { { 0, Msg::pitchWheel (16, 100) }, { 2, Msg::channelPressureChange (16, 9) }, { 4, Msg::midiClock() } } },
    { "all note events suppressed",
      [] (MidiFilter& f) { f.suppressAllNoteEvents = true; },
      { { 0, on (1, 60) }, { 4, off (1, 60) }, { 5, cc (1, 1, 1) } },
      { { 5, cc (1, 1, 1) } } },
};
// clang-format on

class MidiFilterCases : public testing::TestWithParam<FilterCase>
{
};

// Compares the complete output, so an extra event fails a case just as a missing or late one does.
// The harness is new for each row, so no held note or pedal carries over.
TEST_P (MidiFilterCases, SendsExactlyTheseEvents)
{
    MidiEffectHarness harness ("MIDI Filter");
    harness.prepare (44100.0, blockSize);
    const auto output = play (GetParam(), harness);

    std::vector<MidiEffectHarness::Event> expected;

    for (auto& e : GetParam().expected)
        expected.push_back ({e.time, e.message});

    EXPECT_EQ (describe (output), describe (expected)) << GetParam().what;
}

// Test names may hold only letters, digits and underscores, which rules out the text in what. The
// index is used instead, so a row inserted in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P (MidiFilter, MidiFilterCases, testing::ValuesIn (filterCases), [] (const testing::TestParamInfo<FilterCase>& info)
                          { return "Case" + std::to_string (info.index); });

// The listener gets the key as it came in, before transposition, and for note-offs as well as
// note-ons. Sending no notes at all does not stop this: the output is empty while 61, 61 and 0 are
// announced. Key 62 on channel 1 is missing because midiChannel is 2.
TEST (MidiFilter, AnnouncesEveryIncomingKeyThatPassesTheChannelFilter)
{
    struct Listener : EventListener
    {
        void eventReceived (EventBroadcaster*, int id) override { ids.add (id); }
        juce::Array<int> ids;
    } listener;

    MidiEffectHarness harness ("MIDI Filter");
    harness.prepare (44100.0, blockSize);
    auto& filter = harness.as<MidiFilter>();
    filter.noteEvents.addListener (&listener);
    filter.suppressAllNoteEvents = true;
    filter.midiChannel = 2;
    filter.transposeOffset = 3;

    harness.addInput (0, on (2, 61));
    harness.addInput (1, on (1, 62));
    harness.addInput (2, off (2, 61));
    harness.addInput (3, on (2, 0));
    EXPECT_TRUE (harness.run (blockSize).empty());

    // Nothing may reach the listener during run. The audio side only records the key;
    // deliverPending and the message loop then bring it to the listener.
    EXPECT_TRUE (listener.ids.isEmpty()) << "nothing posted from the audio side itself";
    filter.getAudioThreadEvents().deliverPending();
    pumpMessages();
    EXPECT_EQ (listener.ids, juce::Array<int> ({61, 61, 0}));
    filter.noteEvents.removeListener (&listener);
}

TEST (MidiFilter, PedalButtonAndPedalMessagesShareOneStateAndTellTheEditor)
{
    MidiEffectHarness harness ("MIDI Filter");
    harness.prepare (44100.0, blockSize);
    auto& filter = harness.as<MidiFilter>();
    ChangeMessageCounter changes (filter);
    filter.sustainMode = MidiFilter::emulateSustain;

    // The return value says whether the pedal moved, so a second press while it is down gives
    // false.
    EXPECT_TRUE (filter.setSustainPedalDown (true));
    EXPECT_FALSE (filter.setSustainPedalDown (true));

    harness.addInput (0, on (1, 60));
    harness.addInput (1, off (1, 60));
    EXPECT_EQ (harness.run (blockSize).size(), 1u) << "the button's pedal holds the note";

    // The pedal message releases what the button pressed.
    harness.addInput (blockSize, cc (1, 64, 0));
    harness.run (blockSize);
    EXPECT_FALSE (filter.isSustainPedalDown());
    filter.getAudioThreadEvents().deliverPending();
    pumpMessages();
    EXPECT_EQ (changes.count, 1);

    const auto next = harness.run (blockSize);
    ASSERT_EQ (next.size(), 1u);
    // Two blocks of 64 have run, so the third starts at 128 and the note-off is on its first
    // sample.
    EXPECT_EQ (next[0].time, 2 * blockSize);
    EXPECT_TRUE (next[0].message.isNoteOff());

    // And the button releases what a message pressed.
    harness.addInput (harness.getTime(), cc (1, 64, 127));
    // Time stands still while input is queued, so these offsets place the press at 192, the
    // note-on at 193 and the note-off at 194.
    harness.addInput (harness.getTime() + 1, on (1, 61));
    harness.addInput (harness.getTime() + 2, off (1, 61));
    harness.run (blockSize);
    EXPECT_TRUE (filter.isSustainPedalDown());
    EXPECT_TRUE (filter.setSustainPedalDown (false));
    const auto released = harness.run (blockSize);
    ASSERT_EQ (released.size(), 1u);
    EXPECT_EQ (released[0].message.getNoteNumber(), 61);
}

// Leaves one note held by the pedal alone and one whose key is still down, both sent with changed
// key and channel. Bypass has to end them as they were sent: key 60 went out as 62, key 70 from
// channel 2 as 72, and both note-offs carry channel 5.
TEST (MidiFilter, BypassEndsEveryNoteItSentAndTheHeldOnes)
{
    MidiEffectHarness harness ("MIDI Filter");
    harness.prepare (44100.0, blockSize);
    auto& filter = harness.as<MidiFilter>();
    filter.sustainMode = MidiFilter::emulateSustain;
    filter.transposeOffset = 2;
    filter.convChannel = 5;

    harness.addInput (0, cc (1, 64, 127));
    harness.addInput (1, on (1, 60));
    harness.addInput (2, off (1, 60));
    harness.addInput (3, on (2, 70));
    harness.run (blockSize);

    const auto bypassed = harness.run (blockSize, true);
    EXPECT_EQ (describe (bypassed), describe ({{blockSize, off (5, 62)}, {blockSize, off (5, 72)}}));
    EXPECT_TRUE (harness.run (blockSize, true).empty()) << "only once";
    // Looks at the whole output, from the first block on, so each note-on there must have met its
    // note-off.
    EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0);
}

//==============================================================================
// State

juce::MemoryBlock stateOf (MidiFilter& filter)
{
    juce::MemoryBlock block;
    filter.getStateInformation (block);
    return block;
}

// Feeds the filter as a saved state would: the text is parsed, packed into JUCE's binary form and
// handed to setStateInformation. A failed ASSERT leaves only this function, not the test that
// called it, and needs a void return type.
void load (MidiFilter& filter, const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    filter.setStateInformation (block.getData(), (int) block.getSize());
}

// Copies the atomic slots into plain ints, which can be compared and printed together. An empty
// slot reads as -1.
std::vector<int> controllerList (const MidiFilter& filter)
{
    std::vector<int> list;

    for (auto& slot : filter.filteredCC)
        list.push_back (slot.load());

    return list;
}

// The two filled controller slots, 1 and 5, have gaps around them, so the test also shows that
// positions are kept and that empty slots are saved as -1.
TEST (MidiFilterState, RoundTripsEverySavedSettingInItsOrder)
{
    MidiFilter original (MidiFilter::getDescription());
    original.lokey = 3;
    original.hikey = 100;
    original.midiChannel = 4;
    original.convChannel = 9;
    original.transposeOffset = -12;
    original.tposeLokey = 10;
    original.tposeHikey = 90;
    original.sustainMode = 3;
    original.suppressAllNoteEvents = true;
    original.suppressMultipleNoteOns = true;
    original.suppressPitchBend = true;
    original.suppressAfterTouch = false;
    original.passFilteredCCs = true;
    original.filteredCC[1] = 7;
    original.filteredCC[5] = 127;
    // Set to false here only to show further down that it does not travel with the state.
    original.suppressSystemMessages = false;

    auto state = stateOf (original);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MidiFilter");
    // Fixes the attribute names, their order and the form of each value, booleans being 1 or 0. A
    // renamed attribute could still survive a round trip, with writer and reader changed together,
    // but states saved earlier would lose the value, and this is the check that fails.
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<MidiFilter lokey=\"3\" hikey=\"100\" midiChannel=\"4\" convChannel=\"9\" transposeOffset=\"-12\" tposeLokey=\"10\" "
               "tposeHikey=\"90\" sustainMode=\"3\" suppressAllNoteEvents=\"1\" suppressMultipleNoteOns=\"1\" suppressPitchBend=\"1\" "
               "suppressAfterTouch=\"0\" passFilteredCCs=\"1\" filteredCC0=\"-1\" filteredCC1=\"7\" filteredCC2=\"-1\" "
               "filteredCC3=\"-1\" filteredCC4=\"-1\" filteredCC5=\"127\"/>");

    MidiFilter restored (MidiFilter::getDescription());
    ChangeMessageCounter changes (restored);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (stateOf (restored), state);
    EXPECT_TRUE (restored.suppressSystemMessages.load()) << "not saved";
    pumpMessages();
    EXPECT_EQ (changes.count, 1);
}

// One filter takes each state in turn, so what a load leaves alone shows as a value from before
// it. The order of the loads matters.
TEST (MidiFilterState, OlderFormsAreRead)
{
    MidiFilter filter (MidiFilter::getDescription());
    filter.lokey = 20;
    filter.convChannel = 4;
    filter.suppressPitchBend = true;
    filter.filteredCC[0] = 9;

    // Only the pedal mode, the two suppressions cleared, the rest kept.
    load (filter, "<MidiFilter latchMode=\"1\" lokey=\"50\"/>");
    EXPECT_EQ (filter.sustainMode.load(), MidiFilter::emulateSustainLatched);
    // The state says 50, but with latchMode present lokey is not read.
    EXPECT_EQ (filter.lokey.load(), 20);
    EXPECT_EQ (filter.convChannel.load(), 4);
    EXPECT_FALSE (filter.suppressPitchBend.load());
    EXPECT_EQ (controllerList (filter), std::vector<int> ({-1, -1, -1, -1, -1, -1}));

    load (filter, "<Whatever latchMode=\"0\"/>");
    EXPECT_EQ (filter.sustainMode.load(), MidiFilter::emulateSustain);

    load (filter, "<MidiFilter suppressModWheel=\"1\" filteredCC2=\"5\"/>");
    // suppressModWheel fills the first slot with controller 1, the modulation wheel, and the rest
    // of the list is left empty: filteredCC2 is not read beside it.
    EXPECT_EQ (controllerList (filter), std::vector<int> ({1, -1, -1, -1, -1, -1}));
    EXPECT_EQ (filter.lokey.load(), 0) << "missing attributes give defaults";

    load (filter, "<MidiFilter suppressCC0=\"10\" filteredCC0=\"11\" filteredCC1=\"12\"/>");
    // For the first slot suppressCC0 wins over filteredCC0, so 10 is kept and not 11, while
    // filteredCC1 is still read.
    EXPECT_EQ (controllerList (filter), std::vector<int> ({10, 12, -1, -1, -1, -1}));

    // Not XML: settings stay, the list is already empty.
    filter.hikey = 77;
    const char junk[] = "not a state";
    // The slots held 10 and 12 until here, and the check below expects them all at -1, so data
    // that cannot be read still clears the list.
    filter.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (filter.hikey.load(), 77);
    EXPECT_EQ (controllerList (filter), std::vector<int> ({-1, -1, -1, -1, -1, -1}));
}

// Limits are applied in two places: when a state is loaded, seen in the stored settings, and when
// events are processed, seen in the output after settings are written directly.
TEST (MidiFilterState, HostileValuesAreBroughtIntoRangeAndOutputStaysWellFormed)
{
    MidiEffectHarness harness ("MIDI Filter");
    auto& filter = harness.as<MidiFilter>();
    load (filter, "<MidiFilter lokey=\"-40\" hikey=\"900\" midiChannel=\"-3\" convChannel=\"99\" transposeOffset=\"2147483647\" "
                  "tposeLokey=\"-1\" tposeHikey=\"128\" sustainMode=\"12\" filteredCC0=\"300\" filteredCC1=\"-9\"/>");

    EXPECT_EQ (filter.lokey.load(), 0);
    EXPECT_EQ (filter.hikey.load(), 127);
    EXPECT_EQ (filter.midiChannel.load(), 0);
    EXPECT_EQ (filter.convChannel.load(), 16);
    EXPECT_EQ (filter.transposeOffset.load(), 127);
    EXPECT_EQ (filter.sustainMode.load(), MidiFilter::emulateSustainLatched);
    // A number too high goes to the top, 300 to 127, while one below zero empties the slot, -9 to
    // -1.
    EXPECT_EQ (controllerList (filter), std::vector<int> ({127, -1, -1, -1, -1, -1}));

    // Values the editor might write past its ranges are kept in range too.
    filter.convChannel = 40;
    filter.transposeOffset = -1000000;
    harness.prepare (44100.0, blockSize);
    // Key 127 is the one that can still pass: an offset held at -127 takes it to 0, and a lower
    // key would fall below 0 and be dropped.
    harness.addInput (0, on (1, 127));
    harness.addInput (1, cc (1, 1, 3));
    harness.addInput (2, off (1, 127));

    const auto output = harness.run (blockSize);
    EXPECT_EQ (describe (output), describe ({{0, on (16, 0)}, {1, cc (16, 1, 3)}, {2, off (16, 0)}}));
}
} // namespace
