// Notes that always end: each row plays one way a note has been left
// sounding by a MIDI effect (a key held across a bypass, a pedal held across
// a restart, a key struck twice, a panic while a note waits in a delay) and
// checks the same four things: every note the effect sent is ended once
// per note-on, on its channel; no note-off the effect sends ends nothing;
// every pedal it sent or passed on down comes up on its channel; and nothing
// comes out of it after a panic but the ends of what sounded.
#include "BuiltinTestSupport.h"
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace
{
using Msg = juce::MidiMessage;

constexpr double rate = 44100.0;
constexpr int blockSize = 64;

Msg on (int channel, int note)
{
    return Msg::noteOn (channel, note, (juce::uint8) 100);
}

Msg off (int channel, int note)
{
    return Msg::noteOff (channel, note);
}

Msg cc (int channel, int number, int value)
{
    return Msg::controllerEvent (channel, number, value);
}

using BuiltinTestSupport::setParameter;

struct Row
{
    const char* name;
    const char* effect;

    // Plays the case; returns the time from which nothing but note-offs may
    // come out (a panic's), or -1.
    std::function<juce::int64 (MidiEffectHarness&)> play;

    std::function<void (juce::AudioPluginInstance&)> configure = {};
};

void PrintTo (const Row& row, std::ostream* os)
{
    *os << row.name;
}

// A key goes down while the effect is bypassed and comes up after it is
// switched on again: the effect never saw the note-on, so the note-off
// passes on as it came.
juce::int64 keyHeldAcrossBypass (MidiEffectHarness& h)
{
    h.run (blockSize);
    h.addInput (h.getTime() + 100, on (1, 60));
    h.run (blockSize * 4, true);
    h.run (blockSize * 4);
    h.addInput (h.getTime() + 10, off (1, 60));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// The same, ended by All Notes Off instead of its key.
juce::int64 keyHeldAcrossBypassThenAllNotesOff (MidiEffectHarness& h)
{
    h.run (blockSize);
    h.addInput (h.getTime() + 100, on (1, 60));
    h.run (blockSize * 4, true);
    h.run (blockSize * 4);
    const auto panic = h.getTime() + 10;
    h.addInput (panic, Msg::allNotesOff (1));
    h.run ((juce::int64) rate * 2);
    return panic;
}

// A key struck twice before its release, released twice.
juce::int64 sameKeyStruckTwice (MidiEffectHarness& h)
{
    h.addInput (10, on (1, 60));
    h.addInput (2000, on (1, 60));
    h.addInput (4000, off (1, 60));
    h.addInput (6000, off (1, 60));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// The pedal holds a released key while the device restarts (a rate
// change), then goes up.
juce::int64 pedalHeldAcrossRestart (MidiEffectHarness& h)
{
    h.addInput (0, cc (1, 64, 127));
    h.addInput (100, on (1, 64));
    h.addInput (3000, off (1, 64));
    h.run (6000);
    h.restart (48000.0, blockSize);
    h.addInput (h.getTime() + 10, cc (1, 64, 0));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// A note-on waiting in the effect's delay when a panic comes.
std::function<juce::int64 (MidiEffectHarness&)> panicWhileANoteWaits (Msg panic)
{
    return [panic] (MidiEffectHarness& h)
    {
        h.addInput (0, on (1, 60));
        h.addInput (10, panic);
        h.addInput (30000, off (1, 60));
        h.run ((juce::int64) rate * 2);
        return (juce::int64) 10;
    };
}

// The host resets the effect while a note-on waits in its delay.
juce::int64 resetWhileANoteWaits (MidiEffectHarness& h)
{
    h.addInput (0, on (1, 60));
    h.run (blockSize);
    h.getPlugin().reset();
    const auto from = h.getTime();
    h.addInput (30000, off (1, 60));
    h.run ((juce::int64) rate * 2);
    return from;
}

// A phrase of one note, a quarter long, at 480 ticks a quarter; with a key
// held, at 120 bpm, its note-off comes at sample 22,050, inside the sixth
// block of 4,096.
void onePhraseNote (juce::AudioPluginInstance& p)
{
    static TemporaryFolder folder ("note-ending-phrase");
    static const auto file = MidiFileFixtures::writeFile (folder / "One.mid", {MidiFileFixtures::notes ({{0, 60, 480}})}, 480);
    dynamic_cast<VeroRid&> (p).openFile (file.getFullPathName());
    setParameter (p, "passNotes", 1.0f);
}

// In Poly Tpose a second key copies the sounding note at once; when the
// file's note-off for it comes earlier in the same block, the copy still
// ends after its note-on.
juce::int64 keyCopiedAfterItsNoteEndedInTheBlock (MidiEffectHarness& h)
{
    h.restart (rate, 4096);
    h.addInput (0, on (1, 60));
    h.addInput (23050, on (1, 62));
    h.addInput (40000, off (1, 62));
    h.addInput (45000, off (1, 60));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// A key holds the phrase (a bar long, played as written) when the loop mode
// becomes Loop, which follows the host, with the host stopped: the phrase
// ends with the key.
juce::int64 loopModeChangedWhileAKeyHoldsThePhrase (MidiEffectHarness& h)
{
    setParameter (h.getPlugin(), "keyTranspose", (float) VeroRidParameters::playOnly);
    h.addInput (0, on (1, 60));
    h.run (30000);
    setParameter (h.getPlugin(), "loopMode", (float) VeroRidParameters::loop);
    h.run (30000);
    h.addInput (h.getTime(), off (1, 60));
    const auto from = h.getTime() + blockSize;
    h.run ((juce::int64) rate * 5);
    return from;
}

// The emulated pedal goes down; the filter stops emulating it while it is
// released (the release passes on) and emulates it again: the pedal is up,
// and a key played then ends with its release.
juce::int64 pedalReleasedOutsideEmulation (MidiEffectHarness& h)
{
    auto& filter = h.as<MidiFilter>();
    h.addInput (0, cc (1, 64, 127));
    h.run (blockSize * 2);
    filter.sustainMode = MidiFilter::passSustain;
    h.addInput (h.getTime(), cc (1, 64, 0));
    h.run (blockSize * 2);
    filter.sustainMode = MidiFilter::emulateSustain;
    h.addInput (h.getTime() + 10, on (1, 60));
    h.addInput (h.getTime() + 100, off (1, 60));
    h.run ((juce::int64) rate);
    return -1;
}

// A pedal goes down while the effect is bypassed (it passes on untouched) and
// comes up after it is switched on again: the release passes on too, whatever
// the effect does with pedals of its own.
juce::int64 pedalHeldAcrossBypass (MidiEffectHarness& h)
{
    h.run (blockSize);
    h.addInput (h.getTime() + 20, cc (1, 64, 127));
    h.addInput (h.getTime() + 30, on (1, 60));
    h.addInput (h.getTime() + 40, off (1, 60));
    h.run (blockSize * 4, true);
    h.run (blockSize * 4);
    h.addInput (h.getTime() + 10, cc (1, 64, 0));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// A pedal passed on (down) while a setting changes; then it comes up.
std::function<juce::int64 (MidiEffectHarness&)> pedalHeldWhile (std::function<void (juce::AudioPluginInstance&)> change, int controller = 64)
{
    return [change, controller] (MidiEffectHarness& h)
    {
        h.addInput (10, cc (1, controller, 127));
        h.addInput (20, on (1, 60));
        h.addInput (30, off (1, 60));
        h.run (blockSize * 4);
        change (h.getPlugin());
        h.run (blockSize * 4);
        h.addInput (h.getTime() + 10, cc (1, controller, 0));
        h.run ((juce::int64) rate * 2);
        return (juce::int64) -1;
    };
}

void filterChannel2 (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).midiChannel = 2; }
void convertTo5 (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).convChannel = 5; }
void emulatePedal (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).sustainMode = MidiFilter::emulateSustain; }
void gateOnTheSustainPedal (juce::AudioPluginInstance& p) { dynamic_cast<RudidurIva&> (p).ccNum = 64; }

// The gate's controller elsewhere, so the sustain pedal passes on.
void gateOnController1 (juce::AudioPluginInstance& p) { dynamic_cast<RudidurIva&> (p).ccNum = 1; }

// The gate holds its enter note (enter mode 1, the pedal down) when a state
// is loaded (the defaults: nothing the effect plays differs); the pedal then
// comes up.
juce::int64 stateLoadedWhileTheGateHoldsANote (MidiEffectHarness& h)
{
    h.addInput (10, cc (1, 64, 127));
    h.run (blockSize * 4);
    MidiEffectHarness fresh ("RudidurIva");
    juce::MemoryBlock state;
    fresh.getPlugin().getStateInformation (state);
    h.getPlugin().setStateInformation (state.getData(), (int) state.getSize());
    h.run (blockSize * 4);
    h.addInput (h.getTime() + 10, cc (1, 64, 0));
    h.run ((juce::int64) rate * 2);
    return -1;
}

// A note sent on channel 1, a setting changes, then a panic on channel 1
// (no release follows: the panic must end it).
std::function<juce::int64 (MidiEffectHarness&)> panicOnChannel1After (std::function<void (juce::AudioPluginInstance&)> change, Msg panic)
{
    return [change, panic] (MidiEffectHarness& h)
    {
        h.addInput (10, on (1, 60));
        h.run (blockSize * 4);
        change (h.getPlugin());
        h.run (blockSize * 4);
        const auto at = h.getTime() + 10;
        h.addInput (at, panic);
        h.run ((juce::int64) rate);
        return at;
    };
}

// An MPE keyboard's notes pass on their own channels; channel 10 is its
// master channel, whose controllers go to the pool.
void mpeKeyboardWithMaster10 (juce::AudioPluginInstance& p)
{
    auto& spreader = dynamic_cast<VodeZaz&> (p);
    spreader.setMode (VodeZaz::mpeKeyboard);
    spreader.mpeMasterChannel = 10;
}

// A note passed on channel 10, then a panic there.
juce::int64 panicOnTheMasterChannel (MidiEffectHarness& h)
{
    h.addInput (10, on (10, 60));
    h.run (blockSize * 4);
    const auto at = h.getTime() + 10;
    h.addInput (at, Msg::allNotesOff (10));
    h.run ((juce::int64) rate);
    return at;
}

void transposeBy7 (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).transposeOffset = 7; }
void keysAbove70 (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).lokey = 70; }

void emulatedPedal (juce::AudioPluginInstance& p)
{
    dynamic_cast<MidiFilter&> (p).sustainMode = MidiFilter::emulateSustain;
}

// A fixed delay of 25 ms.
void fixedDelay (juce::AudioPluginInstance& p)
{
    setParameter (p, "msMin", 25.0f);
    setParameter (p, "msMax", 25.0f);
}

// Triggered notes of the played key after a start delay.
void delayedTriggers (juce::AudioPluginInstance& p)
{
    setParameter (p, "startDelay", 0.05f);
    setParameter (p, "gateTime", 0.2f);
}

// clang-format off
const Row rows[] = {
    { "KeyHeldAcrossBypass MIDI Filter", "MIDI Filter", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypass VuravuDed", "VuravuDed", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypass VodeZaz", "VodeZaz", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypass RudidurIva", "RudidurIva", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypass Doraruro Player", "Doraruro Player", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypass VERORid", "VERORid", keyHeldAcrossBypass },
    { "KeyHeldAcrossBypassThenAllNotesOff VERORid", "VERORid", keyHeldAcrossBypassThenAllNotesOff },
    { "KeyHeldAcrossBypassThenAllNotesOff VodeZaz", "VodeZaz", keyHeldAcrossBypassThenAllNotesOff },
    { "KeyHeldAcrossBypassThenAllNotesOff Doraruro Player", "Doraruro Player", keyHeldAcrossBypassThenAllNotesOff },
    { "KeyHeldAcrossBypassThenAllNotesOff MIDI Filter", "MIDI Filter", keyHeldAcrossBypassThenAllNotesOff },
    { "PedalHeldAcrossRestart MIDI Filter", "MIDI Filter", pedalHeldAcrossRestart, emulatedPedal },
    { "PedalHeldAcrossRestart VodeZaz", "VodeZaz", pedalHeldAcrossRestart },
    { "PedalReleasedOutsideEmulation MIDI Filter", "MIDI Filter", pedalReleasedOutsideEmulation, emulatedPedal },
    { "SameKeyStruckTwice MIDI Filter", "MIDI Filter", sameKeyStruckTwice },
    { "SameKeyStruckTwice MIDI Filter with its pedal", "MIDI Filter", sameKeyStruckTwice, emulatedPedal },
    { "SameKeyStruckTwice VuravuDed", "VuravuDed", sameKeyStruckTwice, fixedDelay },
    { "SameKeyStruckTwice VodeZaz", "VodeZaz", sameKeyStruckTwice },
    { "SameKeyStruckTwice RudidurIva", "RudidurIva", sameKeyStruckTwice },
    { "AllNotesOffWhileANoteWaits VuravuDed", "VuravuDed", panicWhileANoteWaits (Msg::allNotesOff (1)), fixedDelay },
    { "AllSoundOffWhileANoteWaits VuravuDed", "VuravuDed", panicWhileANoteWaits (Msg::allSoundOff (1)), fixedDelay },
    { "ResetWhileANoteWaits VuravuDed", "VuravuDed", resetWhileANoteWaits, fixedDelay },
    { "KeyCopiedAfterItsNoteEndedInTheBlock VERORid", "VERORid", keyCopiedAfterItsNoteEndedInTheBlock, onePhraseNote },
    { "LoopModeChangedWhileAKeyHoldsThePhrase VERORid", "VERORid", loopModeChangedWhileAKeyHoldsThePhrase, onePhraseNote },
    { "AllNotesOffWhileANoteWaits RudidurIva", "RudidurIva", panicWhileANoteWaits (Msg::allNotesOff (1)),
      [] (juce::AudioPluginInstance& p) { dynamic_cast<RudidurIva&> (p).triggerMode = 2; delayedTriggers (p); } },
    { "PedalHeldAcrossBypass MIDI Filter", "MIDI Filter", pedalHeldAcrossBypass },
    { "PedalHeldAcrossBypass MIDI Filter with its pedal", "MIDI Filter", pedalHeldAcrossBypass, emulatedPedal },
    { "PedalHeldAcrossBypass VodeZaz", "VodeZaz", pedalHeldAcrossBypass },
    { "PedalHeldAcrossBypass RudidurIva", "RudidurIva", pedalHeldAcrossBypass },
    { "PedalHeldAcrossBypass Doraruro Player", "Doraruro Player", pedalHeldAcrossBypass },
    { "PedalHeldAcrossBypass VuravuDed", "VuravuDed", pedalHeldAcrossBypass },
    { "PedalHeldAcrossBypass VERORid", "VERORid", pedalHeldAcrossBypass },
    { "PedalHeldWhileTheChannelFilterChanges MIDI Filter", "MIDI Filter", pedalHeldWhile (filterChannel2) },
    { "PedalHeldWhileTheConversionChannelChanges MIDI Filter", "MIDI Filter", pedalHeldWhile (convertTo5) },
    { "SostenutoHeldWhileTheConversionChannelChanges MIDI Filter", "MIDI Filter", pedalHeldWhile (convertTo5, 66) },
    { "PedalHeldWhileEmulationStarts MIDI Filter", "MIDI Filter", pedalHeldWhile (emulatePedal) },
    { "PedalHeldWhileItBecomesTheGate RudidurIva", "RudidurIva", pedalHeldWhile (gateOnTheSustainPedal), gateOnController1 },
    { "StateLoadedWhileTheGateHoldsANote RudidurIva", "RudidurIva", stateLoadedWhileTheGateHoldsANote },
    { "AllNotesOffAfterTheChannelFilterChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (filterChannel2, Msg::allNotesOff (1)) },
    { "AllSoundOffAfterTheChannelFilterChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (filterChannel2, Msg::allSoundOff (1)) },
    { "AllNotesOffAfterTheConversionChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (convertTo5, Msg::allNotesOff (1)) },
    { "AllSoundOffAfterTheConversionChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (convertTo5, Msg::allSoundOff (1)) },
    { "AllNotesOffAfterTheConversionChangedFrom3 MIDI Filter", "MIDI Filter", panicOnChannel1After (convertTo5, Msg::allNotesOff (1)),
      [] (juce::AudioPluginInstance& p) { dynamic_cast<MidiFilter&> (p).convChannel = 3; } },
    { "AllSoundOffAfterTheEmulationStarted MIDI Filter", "MIDI Filter", panicOnChannel1After (emulatePedal, Msg::allSoundOff (1)) },
    { "AllNotesOffAfterTheTransposeChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (transposeBy7, Msg::allNotesOff (1)) },
    { "AllSoundOffAfterTheKeyRangeChanged MIDI Filter", "MIDI Filter", panicOnChannel1After (keysAbove70, Msg::allSoundOff (1)) },
    { "AllNotesOffOnTheMasterChannel VodeZaz", "VodeZaz", panicOnTheMasterChannel, mpeKeyboardWithMaster10 },
};
// clang-format on

// The row's effect, made, set up and prepared.
template <typename RowType>
std::unique_ptr<MidiEffectHarness> harnessFor (const RowType& row)
{
    auto harness = std::make_unique<MidiEffectHarness> (row.effect);

    if (row.configure)
        row.configure (harness->getPlugin());

    harness->prepare (rate, blockSize);
    return harness;
}

class NoteEnding : public testing::TestWithParam<Row>
{
};

TEST_P (NoteEnding, EveryNoteEndsOnceAndNothingFollowsAPanic)
{
    const auto& row = GetParam();
    auto owned = harnessFor (row);
    auto& harness = *owned;
    const auto quietFrom = row.play (harness);
    const auto& output = harness.getOutput();

    EXPECT_EQ (MidiEffectHarness::countHangingNotes (output), 0)
        << MidiEffectHarness::describeHangingNotes (output) << MidiEffectHarness::describe (output);
    EXPECT_EQ (MidiEffectHarness::countStrayNoteOffs (output, harness.getOutputBypassed()), 0)
        << MidiEffectHarness::describe (output);
    EXPECT_EQ (MidiEffectHarness::countHangingPedals (output), 0)
        << MidiEffectHarness::describeHangingPedals (output) << MidiEffectHarness::describe (output);

    if (quietFrom >= 0)
        for (auto& e : output)
            EXPECT_FALSE (e.time >= quietFrom && e.message.isNoteOn()) << "a note-on after the panic at " << quietFrom << "\n"
                                                                       << MidiEffectHarness::describe (output);
}

INSTANTIATE_TEST_SUITE_P (Rows, NoteEnding, testing::ValuesIn (rows), BuiltinTestSupport::caseName<Row>);

//==============================================================================
// Ends at their time: a key of another channel is held from the start to the
// end of each row, so the rule that ends what nothing holds once the input
// is empty cannot help. A release ends what its press caused when it comes,
// whatever the settings, the mode or the effect's own controls did in
// between; and nothing ends early where no path was cut: a key or pedal
// still held keeps its note sounding through changes that keep its way.
struct TimedRow
{
    const char* name;
    const char* effect;
    std::function<void (juce::AudioPluginInstance&)> configure;
    // Plays the row's keys and changes up to a moment where the note of key
    // 60 on channel 1 must still sound (keptUntil) or must have ended
    // (endedBy); returns that moment.
    std::function<juce::int64 (MidiEffectHarness&)> play;
    bool stillSounds;
};

void PrintTo (const TimedRow& row, std::ostream* os)
{
    *os << row.name;
}

MidiFilter& filterOf (MidiEffectHarness& h) { return h.as<MidiFilter>(); }

// Pedal down on the given channels, key 60 struck and released under it,
// the change, then the releases of the channels listed last.
std::function<juce::int64 (MidiEffectHarness&)> heldByThePedal (std::vector<int> pressChannels,
                                                                std::function<void (MidiEffectHarness&)> change,
                                                                std::vector<int> releaseChannels)
{
    return [=] (MidiEffectHarness& h)
    {
        auto t = h.getTime() + 5;

        for (auto c : pressChannels)
            h.addInput (t, cc (c, 64, 127));

        h.addInput (t + 10, on (1, 60));
        h.addInput (t + 20, off (1, 60));
        h.run (blockSize * 3);
        change (h);
        h.run (blockSize * 2);
        t = h.getTime() + 5;

        for (auto c : releaseChannels)
            h.addInput (t, cc (c, 64, 0));

        h.run (blockSize * 3);
        return h.getTime();
    };
}

// Key 60 held on channel 1 while the change comes; still held at the moment.
std::function<juce::int64 (MidiEffectHarness&)> keyHeldThrough (std::function<void (MidiEffectHarness&)> change)
{
    return [=] (MidiEffectHarness& h)
    {
        h.addInput (h.getTime() + 5, on (1, 60));
        h.run ((juce::int64) rate / 10);
        change (h);
        h.run ((juce::int64) rate / 10);
        return h.getTime();
    };
}

void noChange (MidiEffectHarness&) {}

// The pedal holds key 60; in the block of its release the editor's pedal
// button is set up too (it is up already), before the next block.
juce::int64 pedalReleasedThenTheButtonSetUp (MidiEffectHarness& h)
{
    const auto t = h.getTime();
    h.addInput (t + 5, cc (1, 64, 127));
    h.addInput (t + 10, on (1, 60));
    h.addInput (t + 20, off (1, 60));
    h.run (blockSize * 3);
    h.addInput (h.getTime() + 5, cc (1, 64, 0));
    h.run (blockSize);
    h.as<VodeZaz>().setSustainPedalDown (false);
    h.run (blockSize * 3);
    return h.getTime();
}

// clang-format off
const TimedRow timedRows[] = {
    { "EmulatedPedalReleasedAfterTheModeBecameLatch MIDI Filter", "MIDI Filter", emulatedPedal,
      heldByThePedal ({ 1 }, [] (MidiEffectHarness& h) { filterOf (h).sustainMode = MidiFilter::emulateSustainLatched; }, { 1 }), false },
    { "EmulatedPedalReleasedFromAChannelNoLongerLetThrough MIDI Filter", "MIDI Filter", emulatedPedal,
      heldByThePedal ({ 1 }, [] (MidiEffectHarness& h) { filterOf (h).midiChannel = 2; }, { 1 }), false },
    { "EmulatedPedalOfTwoChannelsStaysDownWhileOneHoldsIt MIDI Filter", "MIDI Filter", emulatedPedal,
      heldByThePedal ({ 1, 2 }, noChange, { 2 }), true },
    { "EmulatedPedalOfTwoChannelsComesUpWithTheLast MIDI Filter", "MIDI Filter", emulatedPedal,
      heldByThePedal ({ 1, 2 }, [] (MidiEffectHarness& h) { h.addInput (h.getTime(), cc (1, 64, 0)); }, { 2 }), false },
    { "PedalReleasedThenTheButtonSetUp VodeZaz", "VodeZaz", {}, pedalReleasedThenTheButtonSetUp, false },
    { "KeyHeldWhileTheTranspositionChanges MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).transposeOffset = 5; }), true },
    { "KeyHeldWhileTheConversionChanges MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).convChannel = 4; }), true },
    { "KeyHeldWhileTheKeyRangeLeavesIt MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).lokey = 70; }), true },
    { "KeyHeldWhileTheChannelFilterLeavesIt MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).midiChannel = 3; }), true },
    { "KeyHeldWhileNotesAreSuppressed MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).suppressAllNoteEvents = true; }), true },
    { "KeyHeldWhileThePedalModeChanges MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h) { filterOf (h).sustainMode = MidiFilter::emulateSustainLatched; }), true },
    { "KeyHeldWhileItsStateIsLoadedAgain MIDI Filter", "MIDI Filter", {}, keyHeldThrough ([] (MidiEffectHarness& h)
        {
            juce::MemoryBlock state;
            h.getPlugin().getStateInformation (state);
            h.getPlugin().setStateInformation (state.getData(), (int) state.getSize());
        }), true },
    { "KeyHeldWhileTheDelayChanges VuravuDed", "VuravuDed", fixedDelay, keyHeldThrough ([] (MidiEffectHarness& h) { setParameter (h.getPlugin(), "msMax", 100.0f); }), true },
    { "KeyHeldWhileTheKnobMovesInChordMode VodeZaz", "VodeZaz", [] (juce::AudioPluginInstance& p) { dynamic_cast<VodeZaz&> (p).setMode (VodeZaz::knob); },
      keyHeldThrough ([] (MidiEffectHarness& h) { setParameter (h.getPlugin(), "channel", 1.0f); }), true },
    { "KeyPassedWhileTheExitNoteChanges RudidurIva", "RudidurIva", [] (juce::AudioPluginInstance& p) { dynamic_cast<RudidurIva&> (p).triggerMode = 1; },
      keyHeldThrough ([] (MidiEffectHarness& h) { h.as<RudidurIva>().exitNoteNum = 50; }), true },
};
// clang-format on

class NoteEndingInTime : public testing::TestWithParam<TimedRow>
{
};

TEST_P (NoteEndingInTime, AReleaseEndsWhatItsPressCausedAndNothingEndsEarly)
{
    const auto& row = GetParam();
    auto owned = harnessFor (row);
    auto& harness = *owned;

    // The witness: a key held on channel 16 throughout, and what it sounds.
    harness.addInput (0, on (16, 100));
    harness.run ((juce::int64) rate / 10);
    std::set<std::pair<int, int>> witness;

    for (auto& e : harness.getOutput())
        if (e.message.isNoteOn())
            witness.insert ({e.message.getChannel(), e.message.getNoteNumber()});

    const auto moment = row.play (harness);
    std::vector<MidiEffectHarness::Event> upToTheMoment;

    for (auto& e : harness.getOutput())
        if (e.time < moment)
            upToTheMoment.push_back (e);

    // Key 60's notes are those that are not the witness's.
    auto countOthers = [&witness] (const std::vector<MidiEffectHarness::Event>& events)
    {
        std::map<std::pair<int, int>, int> open;

        for (auto& e : events)
        {
            const auto key = std::make_pair (e.message.getChannel(), e.message.getNoteNumber());

            if (e.message.isNoteOn())
                ++open[key];
            else if (e.message.isNoteOff() && open[key] > 0)
                --open[key];
        }

        int others = 0;

        for (auto& entry : open)
            if (witness.count (entry.first) == 0)
                others += entry.second;

        return others;
    };

    EXPECT_EQ (countOthers (upToTheMoment), row.stillSounds ? 1 : 0)
        << (row.stillSounds ? "key 60's note is not sounding alone" : "key 60's note was not ended by its release") << "\n"
        << MidiEffectHarness::describe (harness.getOutput());

    // Then every key and pedal up: nothing sounds.
    harness.addInput (harness.getTime(), off (1, 60));
    harness.addInput (harness.getTime(), off (16, 100));

    for (int c = 1; c <= 16; ++c)
        harness.addInput (harness.getTime(), cc (c, 64, 0));

    harness.run ((juce::int64) rate);
    EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0) << MidiEffectHarness::describe (harness.getOutput());
    EXPECT_EQ (MidiEffectHarness::countStrayNoteOffs (harness.getOutput(), harness.getOutputBypassed()), 0) << MidiEffectHarness::describe (harness.getOutput());
}

INSTANTIATE_TEST_SUITE_P (Rows, NoteEndingInTime, testing::ValuesIn (timedRows), BuiltinTestSupport::caseName<TimedRow>);

// A pedal the effect passed on and the player still holds is not lifted by a
// bypass: it comes up when the player lets go, before or after the effect
// is back.
TEST (NoteEnding, APedalStillHeldIsNotLiftedByABypass)
{
    for (const auto releasedWhileBypassed : {false, true})
    {
        MidiEffectHarness harness ("MIDI Filter");
        harness.prepare (rate, blockSize);
        harness.addInput (10, cc (1, 64, 127));
        harness.run (blockSize * 2);
        harness.run (blockSize * 2, true);

        if (releasedWhileBypassed)
        {
            harness.addInput (harness.getTime() + 5, cc (1, 64, 0));
            harness.run (blockSize, true);
        }

        harness.run (blockSize * 2);
        const auto release = harness.getTime() + 5;

        if (! releasedWhileBypassed)
            harness.addInput (release, cc (1, 64, 0));

        harness.run (blockSize * 2);

        std::vector<MidiEffectHarness::Event> pedal;

        for (auto& e : harness.getOutput())
            if (e.message.isController())
                pedal.push_back (e);

        MidiEffectHarness::expectEvents (pedal, {{10, cc (1, 64, 127)}, {releasedWhileBypassed ? (juce::int64) blockSize * 4 + 5 : release, cc (1, 64, 0)}}, releasedWhileBypassed ? "released while bypassed" : "released after");
    }
}
} // namespace

//==============================================================================
// Pedals of merged channels: through an effect that sends the pedals of two
// input channels out on one channel (the MIDI Filter's conversion, to
// another channel or to one of the two; VodeZaz's pool, which takes every
// channel's), a pedal held on both comes up exactly at the second release,
// on every channel it went down on, and not before. A witness key is held
// throughout, so the rule for an empty input cannot lift it instead.
namespace
{
struct MergedRow
{
    const char* effect;
    // Where the two channels go, for the failure message.
    const char* target;
    std::function<void (juce::AudioPluginInstance&)> configure;
    int controller;
};

void convertTo (juce::AudioPluginInstance& p, int channel) { dynamic_cast<MidiFilter&> (p).convChannel = channel; }

void poolFrom (juce::AudioPluginInstance& p, int first)
{
    auto& spreader = dynamic_cast<VodeZaz&> (p);
    spreader.setMode (VodeZaz::chord);
    spreader.setFirstMidiChannel (first);
    spreader.setPoolSize (3);
}

std::vector<MergedRow> mergedRows()
{
    std::vector<MergedRow> rows;

    for (const auto controller : {64, 66, 67})
    {
        rows.push_back ({"MIDI Filter", "converted to channel 5", [] (juce::AudioPluginInstance& p)
                         { convertTo (p, 5); },
                         controller});
        rows.push_back ({"MIDI Filter", "converted to channel 1", [] (juce::AudioPluginInstance& p)
                         { convertTo (p, 1); },
                         controller});
        rows.push_back ({"VodeZaz", "pooled on channels 1 to 3", [] (juce::AudioPluginInstance& p)
                         { poolFrom (p, 1); },
                         controller});
        rows.push_back ({"VodeZaz", "pooled on channels 5 to 7", [] (juce::AudioPluginInstance& p)
                         { poolFrom (p, 5); },
                         controller});
    }

    return rows;
}
} // namespace

TEST (PedalsOfMergedChannels, APedalHeldOnTwoInputChannelsComesUpExactlyAtTheSecondRelease)
{
    for (const auto& row : mergedRows())
    {
        SCOPED_TRACE (std::string (row.effect) + ", " + row.target + ", controller " + std::to_string (row.controller));
        MidiEffectHarness harness (row.effect);
        row.configure (harness.getPlugin());
        harness.prepare (rate, blockSize);

        // The witness, then the pedal on channels 1 and 2, a key struck and
        // released under it, and the two releases (channel 1 first) in the
        // middles of blocks with more playing after them.
        harness.addInput (3, on (16, 100));
        harness.addInput (blockSize + 5, cc (1, row.controller, 127));
        harness.addInput (blockSize + 9, cc (2, row.controller, 100));
        harness.addInput (2 * blockSize + 1, on (2, 60));
        harness.addInput (2 * blockSize + 7, off (2, 60));
        const juce::int64 firstRelease = 4 * blockSize + 20, secondRelease = 6 * blockSize + 30;
        harness.addInput (firstRelease, cc (1, row.controller, 0));
        harness.addInput (firstRelease + 3, on (3, 70));
        harness.addInput (secondRelease, cc (2, row.controller, 0));
        harness.addInput (secondRelease + 3, off (3, 70));
        harness.run (10 * blockSize);
        const auto& output = harness.getOutput();

        // VodeZaz's own sustain holds the notes instead of going out: the
        // key's note sounds on past the first release and ends at the start
        // of the block after the second.
        if (row.controller == 64 && std::string (row.effect) == "VodeZaz")
        {
            juce::int64 ended = -1;

            for (auto& e : output)
            {
                EXPECT_FALSE (e.message.isControllerOfType (64)) << MidiEffectHarness::describe (output);

                if (e.message.isNoteOff() && e.message.getNoteNumber() == 60 && ended < 0)
                    ended = e.time;
            }

            EXPECT_EQ (ended, (secondRelease / blockSize + 1) * blockSize) << MidiEffectHarness::describe (output);
            continue;
        }

        // The pedal as it went out: on every channel it went down on, up at
        // the second release and not before.
        std::map<int, juce::int64> wentDown, cameUp;

        for (auto& e : output)
        {
            if (! e.message.isControllerOfType (row.controller))
                continue;

            const auto channel = e.message.getChannel();

            if (e.message.getControllerValue() >= 64)
                wentDown.emplace (channel, e.time);
            else if (wentDown.count (channel) != 0 && cameUp.count (channel) == 0)
                cameUp[channel] = e.time;
        }

        ASSERT_FALSE (wentDown.empty()) << MidiEffectHarness::describe (output);

        for (auto& down : wentDown)
        {
            ASSERT_EQ (cameUp.count (down.first), 1u) << "the pedal never came up on channel " << down.first << "\n"
                                                      << MidiEffectHarness::describe (output);
            EXPECT_EQ (cameUp[down.first], secondRelease) << "channel " << down.first << "\n"
                                                          << MidiEffectHarness::describe (output);
        }
    }
}
