// Notes that always end: each row plays one way a note has been left
// sounding by a MIDI effect (a key held across a bypass, a pedal held across
// a restart, a key struck twice, a panic while a note waits in a delay) and
// checks the same three things: every note the effect sent is ended once
// per note-on, on its channel; no note-off the effect sends ends nothing;
// and nothing comes out of it after a panic but the ends of what sounded.
#include "BuiltinTestSupport.h"
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"
#include "builtins/midi/VuravuDed.h"

#include <gtest/gtest.h>

#include <functional>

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
};
// clang-format on

class NoteEnding : public testing::TestWithParam<Row>
{
};

TEST_P (NoteEnding, EveryNoteEndsOnceAndNothingFollowsAPanic)
{
    const auto& row = GetParam();
    MidiEffectHarness harness (row.effect);

    if (row.configure)
        row.configure (harness.getPlugin());

    harness.prepare (rate, blockSize);
    const auto quietFrom = row.play (harness);
    const auto& output = harness.getOutput();

    EXPECT_EQ (MidiEffectHarness::countHangingNotes (output), 0)
        << MidiEffectHarness::describeHangingNotes (output) << MidiEffectHarness::describe (output);
    EXPECT_EQ (MidiEffectHarness::countStrayNoteOffs (output, harness.getOutputBypassed()), 0)
        << MidiEffectHarness::describe (output);

    if (quietFrom >= 0)
        for (auto& e : output)
            EXPECT_FALSE (e.time >= quietFrom && e.message.isNoteOn()) << "a note-on after the panic at " << quietFrom << "\n"
                                                                       << MidiEffectHarness::describe (output);
}

INSTANTIATE_TEST_SUITE_P (Rows, NoteEnding, testing::ValuesIn (rows), BuiltinTestSupport::caseName<Row>);
} // namespace
