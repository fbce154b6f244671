// RudidurIva through the MIDI-effect harness: the gating controller's edge
// actions, passed and triggered notes with their exact sample offsets across
// blocks, note-value times at the host tempo, the flush on reset and bypass;
// then its state.
#include "MidiEffectHarness.h"

#include "builtins/midi/RudidurIva.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Msg = juce::MidiMessage;

// Event times in these tests count samples from the start of the run, not of a block. An event
// expected at 4510 lies in the block that starts at 70 * 64 = 4480, at offset 30, so a wrong
// offset inside a later block shows up as a wrong time.
constexpr int blockSize = 64;

// Puts each event on its own text line, so that two lists compare as strings and a failure prints
// both in readable form. Time, order and message all count; an empty list gives an empty string.
std::string describe (const std::vector<MidiEffectHarness::Event>& events)
{
    std::string text;

    for (auto& e : events)
        text += std::to_string (e.time) + ": " + e.message.getDescription().toStdString() + "\n";

    return text;
}

// Takes the value in the parameter's own units, such as seconds for gateTime, and maps it to 0..1,
// because setValueNotifyingHost expects the normalised form. The id must name a parameter in the
// effect's tree, as the pointer is used directly.
void set (RudidurIva& effect, const char* id, float value)
{
    auto* parameter = effect.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// One row of the table. An empty setup keeps the defaults, and expected is the complete output, so
// an event too many fails just like a missing one.
struct RudidurCase
{
    const char* what;
    std::function<void (RudidurIva&)> setup;
    std::vector<MidiEffectHarness::Event> input;
    std::vector<MidiEffectHarness::Event> expected;
};

// The cast picks JUCE's 0..127 velocity overload. A plain int would be ambiguous between that one
// and the float overload, which takes 0..1.
Msg on (int channel, int note, int velocity = 100)
{
    return Msg::noteOn (channel, note, (juce::uint8) velocity);
}

Msg off (int channel, int note)
{
    return Msg::noteOff (channel, note, (juce::uint8) 0);
}

Msg cc (int channel, int number, int value)
{
    return Msg::controllerEvent (channel, number, value);
}

// clang-format off
const RudidurCase rudidurCases[] = {
    { "defaults: the pedal window plays 60, then ends it and plays 67 for 100 ms; notes pass",
      {},
      { { 10, cc (2, 64, 127) }, { 20, cc (1, 64, 100) }, { 30, on (3, 50, 90) }, { 40, off (3, 50) }, { 100, cc (1, 64, 0) }, { 101, cc (1, 1, 7) } },
      { { 10, on (1, 60) }, { 30, on (3, 50, 90) }, { 40, off (3, 50) }, { 100, off (1, 60) }, { 100, on (1, 67) }, { 101, cc (1, 1, 7) },
        { 4510, off (1, 67) } } },
    { "the gating controller passes when asked; an empty window counts as outside",
      [] (RudidurIva& r) { r.ccPassThru = true; r.ccMin = 100; r.ccMax = 90; r.exitMode = 1; },
      { { 0, cc (1, 64, 95) }, { 5, cc (1, 64, 127) } },
      { { 0, cc (1, 64, 95) }, { 5, cc (1, 64, 127) } } },
    { "note-on triggers: start delay 0 and gate 0 give on and off on one sample",
      [] (RudidurIva& r) { r.triggerMode = 2; set (r, "gateTime", 0.0f); },
      { { 70, on (4, 61, 80) }, { 90, off (4, 61) } },
      { { 70, on (4, 61, 80) }, { 70, off (4, 61) } } },
    { "note-value start delay 0.7 is a quarter note, 500 ms at 120 bpm, in a later block",
      [] (RudidurIva& r) { r.triggerMode = 2; r.startDelayBpmMode = true; set (r, "startDelay", 0.7f); },
      { { 10, on (1, 72, 64) }, { 20, off (1, 72) } },
      { { 22060, on (1, 72, 64) }, { 26470, off (1, 72) } } },
    // A gate of 0.01 is just under 10 ms as a float: 440.99 samples.
    // Velocity 0 makes the trigger a note-off of a note never started: nothing.
    { "note-off triggers with its own velocity when asked (0 through the identity curve)",
      [] (RudidurIva& r) { r.triggerMode = 3; r.velocityFromNoteOn = false; set (r, "gateTime", 0.01f); },
      { { 3, on (1, 40, 120) }, { 500, off (1, 40) } },
      {} },
    { "note-off triggers with the remembered note-on velocity",
      [] (RudidurIva& r) { r.triggerMode = 3; set (r, "gateTime", 0.01f); set (r, "startDelay", 0.002f); },
      { { 3, on (1, 40, 120) }, { 500, off (1, 40) } },
      { { 588, on (1, 40, 120) }, { 1029, off (1, 40) } } },
    { "probability 0 passes no note-on, and so no note-off",
      [] (RudidurIva& r) { set (r, "triggerPercent", 0.0f); },
      { { 0, on (1, 60) }, { 9, off (1, 60) } },
      {} },
    { "gating: in range only; no gating controller means always in range",
      [] (RudidurIva& r) { r.ccGatingMode = 2; r.ccNum = -1; },
      { { 0, on (1, 60) }, { 9, off (1, 60) }, { 10, cc (1, 64, 127) } },
      { { 10, cc (1, 64, 127) } } },
    { "ignore mode drops every note",
      [] (RudidurIva& r) { r.triggerMode = 0; r.enterMode = 0; },
      { { 0, on (1, 60) }, { 9, off (1, 60) }, { 10, cc (1, 64, 127) } },
      {} },
};
// clang-format on

class RudidurIvaCases : public testing::TestWithParam<RudidurCase>
{
};

TEST_P (RudidurIvaCases, SendsExactlyTheseEvents)
{
    MidiEffectHarness harness ("RudidurIva");
    // At 120 bpm a quarter note lasts 500 ms, which is 22050 samples at 44100 Hz. The note-value
    // case relies on this: its note-on at 10 comes out at 22060, and the 100 ms gate ends it 4410
    // samples later, at 26470.
    harness.setTempo (120.0);
    harness.prepare (44100.0, blockSize);
    auto& effect = harness.as<RudidurIva>();
    // A fixed seed makes the random draws behind triggerPercent the same in each run.
    effect.seedRandom (3);

    // A row with {} for its setup holds an empty std::function, and calling that would throw.
    if (GetParam().setup)
        GetParam().setup (effect);

    for (auto& e : GetParam().input)
        harness.addInput (e.time, e.message);

    // 30000 samples reach past the latest expected event, at 26470. A new row with longer delays
    // needs a longer run, or its last events are never collected.
    EXPECT_EQ (describe (harness.run (30000)), describe (GetParam().expected)) << GetParam().what;
}

// Names the cases by index, since GoogleTest accepts only letters, digits and underscores in a
// parameter name and the descriptions contain spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (RudidurIva, RudidurIvaCases, testing::ValuesIn (rudidurCases), [] (const testing::TestParamInfo<RudidurCase>& info)
                          { return "Case" + std::to_string (info.index); });

TEST (RudidurIva, NoteValuesFollowTheTempo)
{
    RudidurIva effect (RudidurIva::getDescription());
    EXPECT_DOUBLE_EQ (effect.noteValueToMs (0.7f), 500.0);
    EXPECT_DOUBLE_EQ (effect.noteValueToMs (1.0f), 2000.0);
    // The bottom of the range is 1/96 of the 2000 ms at the top, about 20.83 ms. No tempo has been
    // set on this effect, and the results are those for 120 bpm.
    EXPECT_DOUBLE_EQ (effect.noteValueToMs (0.0f), 2000.0 * 4 / 384);
}

TEST (RudidurIva, ResetAndBypassSendThePendingNoteOffsOnly)
{
    for (const bool bypass : {false, true})
    {
        SCOPED_TRACE (bypass ? "bypass" : "reset");
        MidiEffectHarness harness ("RudidurIva");
        harness.prepare (44100.0, blockSize);
        auto& effect = harness.as<RudidurIva>();
        effect.triggerMode = 2;
        // 0.05 s is 2205 samples, far beyond the 64-sample block, so 72 has not started when the
        // flush comes.
        set (effect, "startDelay", 0.05f);
        set (effect, "gateTime", 0.5f);

        // 67 sounds with its note-off pending; 72's note-on is pending.
        harness.addInput (0, cc (1, 64, 127));
        // Leaving the window ends 60 and starts 67, which is why the flush below owes a note-off
        // for 67 alone.
        harness.addInput (1, cc (1, 64, 0));
        harness.addInput (2, on (1, 72));
        harness.run (blockSize);

        // The comma operator calls reset() first and then runs a block, whose output is the
        // result. Both ways the note-off comes at sample 64, the first one of the second block.
        const auto flushed = bypass ? harness.run (blockSize, true) : (effect.reset(), harness.run (blockSize));
        EXPECT_EQ (describe (flushed), describe ({{blockSize, off (1, 67)}}));

        if (bypass)
        {
            // Input times are absolute, so they are offset by the time already run.
            harness.addInput (harness.getTime() + 1, on (1, 30));
            harness.addInput (harness.getTime() + 2, off (1, 30));
            EXPECT_EQ (harness.run (blockSize, true).size(), 2u) << "later bypassed blocks pass their MIDI";
        }

        // 80000 samples outlast both the start delay and the 22050-sample gate, so a note-on that
        // survived the flush would appear here.
        EXPECT_TRUE (harness.run (80000).empty()) << "the pending note-on is gone";
        EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0);
    }
}

TEST (RudidurIva, NoteLearningPassesNotesUntilTheFirstNoteOffWhileEnding)
{
    MidiEffectHarness harness ("RudidurIva");
    harness.prepare (44100.0, blockSize);
    auto& effect = harness.as<RudidurIva>();
    // Mode 0 drops notes by itself, so a note that comes out can only be due to learning.
    effect.triggerMode = 0;
    effect.setNoteLearning (true);
    harness.addInput (0, on (1, 50));
    harness.addInput (1, cc (1, 7, 1));
    harness.run (blockSize);
    effect.setNoteLearning (false);
    harness.addInput (blockSize, on (1, 51));
    harness.addInput (blockSize + 1, off (1, 50));
    harness.addInput (blockSize + 2, off (1, 51));
    // Checked before the second run, so this is the first block alone: the note-on passed, and the
    // controller 7 message did not.
    EXPECT_EQ (describe (harness.getOutput()), describe ({{0, on (1, 50)}}));
    // The note-off of 50 is let through and completes the ending. 51 is dropped on both sides, its
    // note-on because learning is already ending and its note-off because mode 0 applies again.
    EXPECT_EQ (describe (harness.run (blockSize)), describe ({{blockSize + 1, off (1, 50)}}));
}

TEST (RudidurIvaState, RoundTripsAndReadsAbsentAttributesAsZero)
{
    RudidurIva original (RudidurIva::getDescription());
    original.presetName = "Mine";
    original.triggerMode = 3;
    original.ccNum = 11;
    original.exitGateTimeBpmMode = true;
    set (original, "startDelay", 0.25f);
    original.velCurve.setSegments ({{0.0f, 1.0f, 0.0f, 0.5f, 0.0f}});

    juce::MemoryBlock state;
    original.getStateInformation (state);

    RudidurIva restored (RudidurIva::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    // Comparing the saved bytes also covers the fields that have no check of their own below.
    EXPECT_EQ (again, state);
    EXPECT_TRUE (restored.stateReloaded.load());
    EXPECT_NEAR (restored.parameters.startDelay.load(), 0.25f, 1.0e-6f);
    // The identity curve would give 1 here, so 0.5 shows that the lookup table follows the
    // restored segments.
    EXPECT_NEAR (restored.velCurveTable.interpolateBounded (1.0f), 0.5f, 1.0e-3f);

    // The restored effect still holds mode 3 and controller 11, so the zeros below come from the
    // absent attributes and not from untouched values.
    auto bare = juce::parseXML ("<RudidurIva/>");
    restored.applyStateXml (bare.get());
    EXPECT_EQ (restored.presetName, "None");
    EXPECT_EQ (restored.triggerMode.load(), 0);
    EXPECT_EQ (restored.ccNum.load(), 0);
    EXPECT_EQ (restored.enterMode.load(), 0);
    EXPECT_NEAR (restored.parameters.startDelay.load(), 0.25f, 1.0e-6f) << "no Params child: parameters kept";

    // An element with another tag is ignored, so the mode stays 0 instead of becoming 2.
    auto other = juce::parseXML ("<Other triggerMode=\"2\"/>");
    restored.applyStateXml (other.get());
    EXPECT_EQ (restored.triggerMode.load(), 0);
}
} // namespace
