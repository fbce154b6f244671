// When VERORid's notes come out, sample by sample, against the transport.
//
// The phrase file has 512 ticks per quarter note and the tempo is chosen so
// that one tick lasts exactly 64 samples at the rate (87.890625 bpm at
// 48 kHz, 80.7495... at 44.1 kHz): positions and block lengths are then
// exact binary fractions of the loop, and every expected time below follows
// from the player's rules without rounding doubts. Every event comes at the
// sample nearest its tick, whatever the block size; where the host position
// puts a loop end inside a block, the wrapped events start one sample after
// the loop's note-offs (262145 with blocks of 250).
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// A note event reduced to what the tests compare. Velocity and channel are left out, so a
// comparison through this type says nothing about them.
struct ExpectedNote
{
    // In samples. The timing tables count from the start of the run, while the key test further
    // down subtracts the key's own sample first, so there a note before the key would get a
    // negative time.
    juce::int64 time;
    bool on;
    int note;

    // Exact equality without any tolerance: a note one sample early or late counts as a different
    // note. EXPECT_EQ on two vectors uses this for each pair of elements.
    bool operator== (const ExpectedNote& other) const { return time == other.time && on == other.on && note == other.note; }
};

// GoogleTest finds this operator through the type's namespace and uses it to print the elements of
// a failed vector comparison. Without it the failure would show raw bytes instead of notes and
// times.
std::ostream& operator<< (std::ostream& os, const ExpectedNote& n)
{
    return os << (n.on ? "on " : "off ") << n.note << " at " << n.time;
}

// Six notes of 500 ticks over two bars of 4/4 (C, D, E, F at the quarters of
// bar 1, G and A at beats 1 and 3 of bar 2) and a controller between them.
juce::File writePhrase (const juce::File& folder)
{
    // Each entry is start tick, note and length in ticks. At 64 samples a tick, the second note
    // starts at 512 * 64 = 32768 and ends at (512 + 500) * 64 = 64768, which are the times in the
    // tables below. The 12 ticks between neighbouring notes keep a note's end and the next note's
    // start on different samples.
    auto track = MidiFileFixtures::notes ({{0, 60, 500}, {512, 62, 500}, {1024, 64, 500}, {1536, 65, 500}, {2048, 67, 500}, {3072, 69, 500}});
    // Tick 768 lies inside the second note. The controller has no entry in the expected lists
    // because notesOf() keeps notes only.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 50), 768);
    return MidiFileFixtures::writeFile (folder.getChildFile ("Phrase.mid"), {MidiFileFixtures::conductor (4, 4), track}, 512);
}

// Takes the value in the parameter's own units, such as milliseconds or an enum value, and
// converts it, because setValueNotifyingHost() expects the normalised range 0 to 1. The id must
// belong to an existing parameter: getParameter() returns null for an unknown one, and the result
// is used directly.
void setParameter (VeroRid& player, const char* id, float value)
{
    auto* parameter = player.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// One row of the table: a rate, a block size, a scenario and the notes due. The same scenario
// appears once for each combination of rate and block size, so a change in the player's rules has
// to be carried into all of its rows.
struct TimingCase
{
    // Becomes part of the test's name through caseName(), so it may hold only letters, digits and
    // underscores.
    const char* name;
    int rate;
    int blockSize;
    // What is played and how the player is set (see play()).
    const char* setup;
    // Ordered by time, as notesOf() returns the notes. The list must be complete, since an
    // additional note in the output fails the comparison just as a missing one does.
    std::vector<ExpectedNote> expected;
};

// GoogleTest calls this to describe the parameter of a failing case. It leaves out the setup and
// the note list, which would swamp the message; the comparison prints the notes itself.
void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.rate << " Hz in blocks of " << c.blockSize;
}

// clang-format off
const TimingCase timingCases[] = {
    { "heldKeyLoopsTransposed", 44100, 1, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 1, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 1, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 44100, 1, "lag", { { 4436, true, 60 }, { 36436, false, 60 }, { 37204, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 1, "lead", { { 0, true, 60 }, { 27564, false, 60 }, { 28332, true, 62 }, { 60332, false, 62 }, { 61100, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 1, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 1, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 44100, 250, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 250, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262145, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 250, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 44100, 250, "lag", { { 4436, true, 60 }, { 36436, false, 60 }, { 37204, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 250, "lead", { { 0, true, 60 }, { 27564, false, 60 }, { 28332, true, 62 }, { 60332, false, 62 }, { 61100, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 250, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 250, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 44100, 512, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 512, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 512, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 44100, 512, "lag", { { 4436, true, 60 }, { 36436, false, 60 }, { 37204, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 512, "lead", { { 0, true, 60 }, { 27564, false, 60 }, { 28332, true, 62 }, { 60332, false, 62 }, { 61100, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 512, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 512, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 1, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 1, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 1, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 48000, 1, "lag", { { 4829, true, 60 }, { 36829, false, 60 }, { 37597, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 1, "lead", { { 0, true, 60 }, { 27171, false, 60 }, { 27939, true, 62 }, { 59939, false, 62 }, { 60707, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 1, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 1, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 250, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 250, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262145, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 250, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 48000, 250, "lag", { { 4829, true, 60 }, { 36829, false, 60 }, { 37597, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 250, "lead", { { 0, true, 60 }, { 27171, false, 60 }, { 27939, true, 62 }, { 59939, false, 62 }, { 60707, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 250, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 250, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 512, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 512, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 512, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 48000, 512, "lag", { { 4829, true, 60 }, { 36829, false, 60 }, { 37597, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 512, "lead", { { 0, true, 60 }, { 27171, false, 60 }, { 27939, true, 62 }, { 59939, false, 62 }, { 60707, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 512, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 512, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
};
// clang-format on

// The generated notes (the input is not passed on in these cases).
std::vector<ExpectedNote> notesOf (const std::vector<MidiEffectHarness::Event>& events)
{
    std::vector<ExpectedNote> notes;

    // Controllers and other messages are dropped here. A note-on with velocity 0 passes
    // isNoteOnOrOff() but not isNoteOn(), so it is recorded as an off, which is what it means in
    // MIDI.
    for (auto& e : events)
        if (e.message.isNoteOnOrOff())
            notes.push_back ({e.time, e.message.isNoteOn(), e.message.getNoteNumber()});

    // Sorting by time alone and stably keeps events of the same sample in the order they came out.
    // If an off and an on share a sample, swapping them is therefore still seen as a difference.
    std::stable_sort (notes.begin(), notes.end(), [] (auto& a, auto& b)
                      { return a.time < b.time; });
    return notes;
}

// GoogleTest builds a new fixture for each row, so no player, file or transport state carries over
// from one case to the next.
class VeroRidTiming : public testing::TestWithParam<TimingCase>
{
protected:
    TemporaryFolder folder;
};

// Opens the phrase, fixes the tempo, applies the row's scenario and compares the complete note
// output with the row's list. The scenarios run on past the last note due, so a note that came out
// afterwards would show up as an additional entry.
TEST_P (VeroRidTiming, NotesComeOutAtTheirSamples)
{
    const auto& c = GetParam();
    MidiEffectHarness harness ("VERORid");
    auto& player = harness.as<VeroRid>();
    player.openFile (writePhrase (folder.getFile()).getFullPathName());
    // ASSERT rather than EXPECT: without a loaded phrase the comparison at the end would only
    // report a long list of missing notes and hide the cause.
    ASSERT_EQ (player.getErrorMessage(), "");

    harness.prepare (c.rate, c.blockSize);
    // The rate cancels out: a quarter lasts 32768 samples at either rate, so both rates share the
    // same expected times. The lag and lead rows are the exception, because their offset is given
    // in milliseconds.
    harness.setTempo (c.rate * 60.0 / 32768.0);
    // Held as a juce::String so that the comparisons below compare text; with the plain const
    // char* they would compare addresses.
    const juce::String setup (c.setup);

    // Sets no parameter and so runs on the player's defaults. Key 62 raises the phrase by 2, so
    // its 60 comes out as 62. Eight quarters of 32768 samples make the loop 262144 long, and the
    // first note returns there. The release at 320000 cuts the note that began at 294912 and would
    // have lasted until 326912.
    if (setup == "loopPerKey")
    {
        harness.addInput (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
        harness.addInput (320000, juce::MidiMessage::noteOff (1, 62));
        harness.run (330000);
    }
    else if (setup == "hostLoop")
    {
        // No key is played here: the transport starts the phrase and the notes come out as written
        // in the file.
        setParameter (player, "loopMode", VeroRidParameters::loop);
        setParameter (player, "keyTranspose", VeroRidParameters::playOnly);
        harness.play();
        harness.run (320000);
        // 320000 is a multiple of 1, 250 and 512, so the stop falls on a block boundary at each
        // block size and the note-off is due at exactly 320000. The loop's end at 262144 is 512 *
        // 512, a boundary for blocks of 512 but not for blocks of 250, hence the different time in
        // those rows.
        harness.stop();
        // The stop takes effect only when further blocks are processed, so the closing note-off
        // needs this run.
        harness.run (10000);
    }
    else if (setup == "oneShot")
    {
        // Key 64 raises the phrase by 4. Its release at 64000 ends the note then sounding, which
        // would have lasted until 64768, but the phrase plays on: the next note still starts at
        // 65536. The run goes well past 262144 to show that nothing starts again.
        setParameter (player, "loopMode", VeroRidParameters::oneShot);
        setParameter (player, "keyTranspose", VeroRidParameters::keyTpose);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
        harness.addInput (64000, juce::MidiMessage::noteOff (1, 64));
        harness.run (330000);
    }
    else if (setup == "lag" || setup == "lead")
    {
        // At 44.1 kHz 100.6 ms are 4436.46 samples. As a lag they move the first note to 4436 and
        // the second to 37204. As a lead the phrase starts that far in: the first note sounds at
        // once and ends at 32000 - 4436.46 = 27563.54, rounded to 27564. At 48 kHz the offset is
        // 4828.8 samples, giving 4829 and 27171.
        setParameter (player, "msecOffset", setup == "lag" ? 100.6f : -100.6f);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        // Cuts the note sounding at that moment: the second one with the lag, the third one with
        // the lead.
        harness.addInput (64000, juce::MidiMessage::noteOff (1, 60));
        harness.run (70000);
    }
    else
    {
        // Both settings double a tick to 128 samples, so the first note lasts 500 * 128 = 64000
        // and the second starts at 65536. This branch takes whatever setup was not matched above,
        // and anything except halfSpeed runs as the half ratio, so a new scenario needs a branch
        // of its own.
        setParameter (player, setup == "halfSpeed" ? "speedMultiplier" : "ratioDenominator", setup == "halfSpeed" ? 50.0f : 2.0f);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        // The third note began at 131072 and would last until 195072; the release cuts it at
        // 192000.
        harness.addInput (192000, juce::MidiMessage::noteOff (1, 60));
        harness.run (200000);
    }

    EXPECT_EQ (notesOf (harness.getOutput()), c.expected);
}

// The scenario name repeats over rates and block sizes, and GoogleTest demands unique names, so
// both numbers are appended: lagDelaysTheStart_44100_250.
std::string caseName (const testing::TestParamInfo<TimingCase>& info)
{
    return std::string (info.param.name) + "_" + std::to_string (info.param.rate) + "_" + std::to_string (info.param.blockSize);
}

INSTANTIATE_TEST_SUITE_P (VeroRid, VeroRidTiming, testing::ValuesIn (timingCases), caseName);

// Tempos and resolutions where a tick is not a whole number of samples
// (45.9375 samples at 44.1 kHz, 120 bpm and 480 ticks; 309.28 at 48 kHz,
// 97 bpm and 96 ticks; 51.53 at 44.1 kHz, 133.7 bpm and 384 ticks), in
// blocks shorter than a tick, of odd length and of the usual sizes: every
// file event (notes and a dense run of controllers) comes out once, at the
// sample nearest its tick counted from the transport's start.
struct ExactTimingCase
{
    double rate;
    double bpm;
    int ticksPerQuarter;
};

void PrintTo (const ExactTimingCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.bpm << " bpm, " << c.ticksPerQuarter << " ticks per quarter";
}

class VeroRidExactTiming : public testing::TestWithParam<ExactTimingCase>
{
protected:
    TemporaryFolder folder;
};

// Computes from the file's own ticks which events are due at which sample, then plays the file at
// several block sizes and compares the two as sorted lists of text. The expected list is built
// once, since block size must not influence it.
TEST_P (VeroRidExactTiming, EveryFileEventComesOnceAtItsNearestSample)
{
    const auto& c = GetParam();
    const auto tpq = c.ticksPerQuarter;

    // Two bars of quarter notes, half a quarter long, and a controller every
    // seven ticks.
    auto track = MidiFileFixtures::notes ({});

    // Each quarter has its own note number, so an event can be matched to its place in the file.
    // With 480 ticks, note 61 starts at tick 480 and ends at 720.
    for (int q = 0; q < 8; ++q)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60 + q, (juce::uint8) 100), q * tpq);
        track.addEvent (juce::MidiMessage::noteOff (1, 60 + q), q * tpq + tpq / 2);
    }

    // Ticks 3, 10, 17 and so on. The value is taken from the tick and kept within 0 to 127;
    // neighbouring controllers therefore carry different values, and two that changed places would
    // be noticed.
    for (int tick = 3; tick < 8 * tpq; tick += 7)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, tick % 128), tick);

    // addEvent() does not link note-ons to their note-offs, so this is done once all events are
    // in.
    track.updateMatchedPairs();
    const auto file = MidiFileFixtures::writeFile (folder.getFile().getChildFile ("Exact.mid"), {MidiFileFixtures::conductor (4, 4), track}, tpq);

    // For 44.1 kHz, 120 bpm and 480 ticks this is 2646000 / 57600 = 45.9375. The 3840 ticks of the
    // phrase then last 176400 samples, and the comparison covers those before 176392.
    const auto samplesPerTick = c.rate * 60.0 / (c.bpm * tpq);
    // Up to just before the loop's end, where the wrap has rules of its own.
    const auto length = (juce::int64) (8 * tpq * samplesPerTick) - 8;

    std::vector<std::string> expected;

    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        // Rounds to the nearest sample, with halves going up. At 45.9375 samples a tick, the
        // controller at tick 3 is due at 137.8125, which becomes 138. Multiplying the absolute
        // tick, rather than adding up rounded steps, keeps errors from accumulating.
        const auto time = (juce::int64) std::floor (m.getTimeStamp() * samplesPerTick + 0.5);

        if (time < length && (m.isNoteOnOrOff() || m.isControllerOfType (1)))
            expected.push_back (std::to_string (time) + " " + m.getDescription().toStdString());
    }

    // The order is that of text, not of time, so "100 ..." comes before "99 ...". That does no
    // harm as long as both lists are sorted alike, which std::set_difference requires.
    std::sort (expected.begin(), expected.end());

    for (auto blockSize : {1, 37, 256, 512})
    {
        MidiEffectHarness harness ("VERORid");
        auto& player = harness.as<VeroRid>();
        player.openFile (file.getFullPathName());
        ASSERT_EQ (player.getErrorMessage(), "");
        // The phrase follows the transport from play() onwards, so a file tick can be converted
        // directly into a sample of the run, with no key and no transposition involved.
        setParameter (player, "loopMode", VeroRidParameters::loop);
        setParameter (player, "keyTranspose", VeroRidParameters::playOnly);

        harness.prepare (c.rate, blockSize);
        harness.setTempo (c.bpm);
        harness.play();

        std::vector<std::string> actual;

        for (auto& e : harness.run (length))
            if (e.message.isNoteOnOrOff() || e.message.isControllerOfType (1))
                actual.push_back (std::to_string (e.time) + " " + e.message.getDescription().toStdString());

        std::sort (actual.begin(), actual.end());
        std::vector<std::string> missing, extra;
        // Duplicates count here: an event that came out twice but was due once leaves one copy in
        // extra. An event that is merely late appears in both lists, in missing with the due time
        // and in extra with the actual one.
        std::set_difference (expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter (missing));
        std::set_difference (actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter (extra));
        // The two differences can have no entry in common, so they are equal only when both are
        // empty. Comparing them rather than the full lists keeps a failure message down to the
        // events that went wrong.
        EXPECT_EQ (extra, missing) << c.rate << " Hz, " << c.bpm << " bpm, " << tpq << " ticks per quarter, blocks of " << blockSize
                                   << ": what came out against what was due";
    }
}

const ExactTimingCase exactTimingCases[] = {{44100.0, 120.0, 480}, {48000.0, 97.0, 96}, {44100.0, 133.7, 384}};

INSTANTIATE_TEST_SUITE_P (VeroRid, VeroRidExactTiming, testing::ValuesIn (exactTimingCases));

// A phrase a key starts begins at the key's sample, not at the start of the
// key's block, and ends on the same grid: whatever the block size, the
// notes of a key at sample 12,345 are those of a key at sample 0, 12,345
// samples later (the loop's wraps, a lag, a lead's catch-up and a one-shot's
// end included), and none comes before the key. The phrase's loop starts
// at its second bar, after a bar whose last note must never sound.
TEST (VeroRidKeyTiming, APhraseStartsAtItsKeysSampleAndKeepsItsGrid)
{
    TemporaryFolder folder;
    // Note 59 covers ticks 2000 to 2040 and ends just before the note at 2048. It is the one that
    // must stay silent, so a start taken slightly too early would let it through.
    auto track = MidiFileFixtures::notes ({{0, 60, 500}, {2000, 59, 40}, {2048, 62, 500}, {2560, 64, 500}, {3072, 65, 500}, {3584, 67, 400}});
    const auto file = MidiFileFixtures::writeFile (folder.getFile().getChildFile ("Bars.mid"), {MidiFileFixtures::conductor (2, 4), track}, 512);
    // Inside a block for each block size below except 1: 12345 is 48 * 256 + 57 and also 3 * 4096
    // + 57, so a phrase started at the block's beginning would come 57 samples early.
    constexpr juce::int64 keyAt = 12345;

    struct Setup
    {
        const char* name;
        int loopMode;
        float msecOffset;
    };

    const Setup setups[] = {{"held key", VeroRidParameters::loopPerKey, 0.0f},
                            {"one-shot", VeroRidParameters::oneShot, 0.0f},
                            {"one-shot per key", VeroRidParameters::oneShotPerKey, 0.0f},
                            {"lag", VeroRidParameters::loopPerKey, 100.6f},
                            {"lead", VeroRidParameters::loopPerKey, -100.6f}};

    // Plays one key with a new harness and player and returns the notes timed from that key, so
    // runs with different key positions can be compared directly.
    auto play = [&file] (const Setup& setup, int blockSize, juce::int64 key)
    {
        MidiEffectHarness harness ("VERORid");
        auto& player = harness.as<VeroRid>();
        player.openFile (file.getFullPathName());
        // EXPECT, because ASSERT leaves with a plain return, which does not compile in a lambda
        // that returns a value.
        EXPECT_EQ (player.getErrorMessage(), "");
        setParameter (player, "fromBar", 0.5f);
        setParameter (player, "barCount", 0.0f);
        setParameter (player, "loopMode", (float) setup.loopMode);
        setParameter (player, "msecOffset", setup.msecOffset);
        harness.prepare (44100.0, blockSize);
        harness.setTempo (44100.0 * 60.0 / 32768.0);
        harness.addInput (key, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        // The key is held for about four and a half quarters of 32768 samples. The run continues
        // for 50000 samples after the release, so late notes are recorded too.
        harness.addInput (key + 150000, juce::MidiMessage::noteOff (1, 60));
        harness.run (key + 200000);

        std::vector<ExpectedNote> notes;

        for (auto& n : notesOf (harness.getOutput()))
            notes.push_back ({n.time - key, n.on, n.note});

        return notes;
    };

    for (const auto& setup : setups)
    {
        // The reference: blocks of one sample and a key at 0, where the key's sample and the
        // block's start are the same thing.
        const auto atZero = play (setup, 1, 0);
        // Two empty lists would compare equal, so the reference must contain notes for the
        // comparisons below to mean anything.
        ASSERT_FALSE (atZero.empty()) << setup.name;

        for (auto blockSize : {1, 7, 32, 256, 4096})
        {
            const auto later = play (setup, blockSize, keyAt);
            EXPECT_EQ (later, atZero) << setup.name << ", blocks of " << blockSize << " (times from the key)";

            for (auto& note : later)
            {
                // The equality above only says that both runs agree. These two checks name the
                // offending note, and the one for note 59 also fails if the reference run contains
                // it too.
                EXPECT_GE (note.time, 0) << setup.name << ", blocks of " << blockSize << ": " << note;
                EXPECT_NE (note.note, 59) << setup.name << ", blocks of " << blockSize << ": a note of the bar before the loop";
            }
        }
    }
}
} // namespace
