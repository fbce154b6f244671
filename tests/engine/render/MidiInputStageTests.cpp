/*
 * Drives MidiInputStage with blocks of MIDI and compares what leaves the buffer, what it asks of
 * its host and what it announces with expected lists. The first tests run the stage alone, joined
 * by Stage to a FakeHost that records its calls and to the queue that carries keyboard echoes.
 * Later tests reach the stage through a PlexaProcessor, with real settings, layers and transport
 * in the fake's place, and a closing test reduces seeded random blocks to one digest. Requests,
 * GUI messages and screen keys wait for a later call of process, so the order of the blocks
 * matters.
 */
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "common/ByteDigest.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "engine/render/MidiInputStage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// juce::MidiBuffer sorts by sample position and keeps events of equal position in the order they
// were added, so a test may put several messages at 0 and rely on their order.
juce::MidiBuffer makeMidi (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;

    for (const auto& [position, message] : events)
        midi.addEvent (message, position);

    return midi;
}

// The controller comes first and the channel last, unlike in the juce factory. cc (4, 99, 5) gives
// the bytes b4 04 63.
juce::MidiMessage cc (int controller, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, controller, value); }
// The cast picks the juce overload that takes a velocity of 0 to 127; a plain int would fit the
// float and the uint8 overload equally well and not compile. Velocity 0 makes a note-on that MIDI
// reads as a release.
juce::MidiMessage noteOn (int note, int velocity = 100, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }

// The engine around the stage, as far as the stage sees it: the settings of
// the MIDI functions it is given, and what it asked of the layers and told
// the message thread.
struct FakeHost final : MidiInputStage::Host
{
    FunctionSettings getFunctionSettings() const noexcept override { return settings; }
    void resetLayerGraphs (bool clearOutputLines) noexcept override { graphResets.push_back (clearOutputLines); }
    void releaseLayerNotes() noexcept override { ++noteReleases; }
    void setMasterLevel (float normalised) noexcept override { masterLevels.push_back (normalised); }
    void announceNote (int note) noexcept override { notes.push_back (note); }
    // Goes into the same list as the notes, so a test sees notes and program changes in the order
    // they were announced.
    void announceProgramChange() noexcept override { notes.push_back (EngineEvents::programChange); }
    void announceController (int controllerEvent) noexcept override { controllers.push_back (controllerEvent); }
    // The message is described as the one event of a buffer at sample 0, so every entry starts
    // with "0:" whenever the key was played.
    void queueKeyForTrigger (const juce::MidiMessage& message) override { triggerKeys.add (describeMidi (makeMidi ({{0, message}}))[0]); }
    int getMiddleCOctave() const override { return middleCOctave; }

    // Handed out afresh by getFunctionSettings, so a test can change them between two blocks, as
    // the random run does.
    FunctionSettings settings;
    int middleCOctave = 3;

    std::vector<bool> graphResets; // clearOutputLines of each reset
    int noteReleases = 0;
    std::vector<float> masterLevels;
    std::vector<int> notes, controllers;
    juce::StringArray triggerKeys;
};

// A stage on its own, with its host and the audio-thread events that carry
// its keyboard echoes.
struct Stage
{
    // The stage edits the buffer in place, so the same buffer is input and result. Taking it by
    // value leaves the caller's buffer as it was, which lets a const test case be passed in.
    juce::StringArray run (juce::MidiBuffer midi)
    {
        stage.process (midi, block);
        return describeMidi (midi);
    }

    juce::String runJoined (juce::MidiBuffer midi) { return run (std::move (midi)).joinIntoString (", "); }

    // Members are built in the order they are declared. The stage is given the host and the events
    // at construction, so both must stay above it.
    FakeHost host;
    AudioThreadEvents events;
    MidiInputStage stage{host, events};
};

// MIDI numbers its controllers 0 to 127, so -1 matches none and leaves that function off. With
// applyFunctions false the numbers stay set, but the stage passes the messages on instead of
// acting on them.
FakeHost::FunctionSettings functions (int volumeCc, int expressionCc, bool programChanges, bool applyFunctions = true)
{
    FakeHost::FunctionSettings settings;
    settings.applyFunctions = applyFunctions;
    settings.volumeCc = volumeCc;
    settings.expressionCc = expressionCc;
    settings.programChanges = programChanges;
    return settings;
}
} // namespace

TEST (MidiInputStage, EachKindOfInputIsPassedConsumedOrRemappedAndAnnounced)
{
    struct Case
    {
        const char* name;
        int transpose;
        FakeHost::FunctionSettings settings;
        juce::MidiBuffer input;
        juce::StringArray output;
        // A controller is announced as its number shifted left by 8 bits with the value below:
        // controller 7 at 102 gives 7 * 256 + 102 = 1894. Channel pressure has no controller
        // number and is marked with 0x8000 instead, so a pressure of 33 gives 0x8021.
        std::vector<int> noteEvents, controllerEvents;
        std::vector<float> masterLevels;
        // Cases that leave this out expect full gain, which also checks that their input does not
        // touch the expression.
        float expressionGain = 1.0f;
    };

    // A bend is sent as two 7-bit halves, the low one first: 9000 = 70 * 128 + 40, which gives e0
    // 28 46.
    const auto bend = juce::MidiMessage::pitchWheel (1, 9000);
    const auto none = functions (-1, -1, false);

    // Transposition shows in the announced note but not in the output: key 60 with a transpose of
    // 12 leaves as 3c and is announced as 72, and key 120 would be 132 and is held at 127.
    // Expression maps 127 to 0 dB and falls by 40 dB over the range, so 64 gives (64 / 127 - 1) *
    // 40, about -19.8 dB or a gain of 0.102. Value 0 is a case of its own: it gives a gain of 0,
    // not the 0.01 of -40 dB.
    const Case cases[] = {
        {"a note-on leaves at its key and is announced transposed", 12, none, makeMidi ({{5, noteOn (60)}}), {"5:90 3c 64"}, {72}, {}},
        {"the announced note is limited to 0..127", 12, none, makeMidi ({{0, noteOn (120, 1, 2)}}), {"0:91 78 01"}, {127}, {}},
        {"a note-off leaves at its key, not announced", -2, none, makeMidi ({{9, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64)}}), {"9:80 3c 40"}, {}, {}},
        {"poly pressure keeps its note", 12, none, makeMidi ({{0, juce::MidiMessage::aftertouchChange (1, 60, 64)}}), {"0:a0 3c 40"}, {}, {}},
        {"pitch bend, then controller 10 unchanged", 0, none, makeMidi ({{1, bend}, {2, cc (10, 20)}}), {"1:e0 28 46", "2:b0 0a 14"}, {}, {(10 << 8) | 20}},
        {"a display controller goes out under its target number", 0, none, makeMidi ({{3, cc (4, 99, 5)}}), {"3:b4 04 63"}, {}, {(4 << 8) | 99}},
        {"all notes off is taken out", 0, none, makeMidi ({{0, cc (123, 0)}}), {}, {}, {}},
        {"channel pressure is passed and announced with the top bit", 0, none, makeMidi ({{7, juce::MidiMessage::channelPressureChange (1, 33)}}), {"7:d0 21"}, {}, {33 | 0x8000}},
        {"the volume controller sets the master level and is consumed", 0, functions (7, -1, false), makeMidi ({{0, cc (7, 102)}}), {}, {}, {(7 << 8) | 102}, {102.0f / 127.0f}},
        {"the expression controller sets the expression gain and is consumed", 0, functions (-1, 11, false), makeMidi ({{0, cc (11, 0)}}), {}, {}, {11 << 8}, {}, 0.0f},
        {"half expression is 20 dB down", 0, functions (-1, 11, false), makeMidi ({{0, cc (11, 127)}, {1, cc (11, 0)}, {2, cc (11, 127)}, {3, cc (11, 64)}}), {}, {}, {(11 << 8) | 127, 11 << 8, (11 << 8) | 127, (11 << 8) | 64}, {}, std::pow (10.0f, ((64.0f / 127.0f - 1.0f) * 40.0f) / 20.0f)},
        {"bank select and a program change load a patch", 0, functions (-1, -1, true), makeMidi ({{0, cc (0, 2)}, {1, cc (32, 5)}, {2, juce::MidiMessage::programChange (1, 10)}}), {}, {EngineEvents::programChange}, {2, (32 << 8) | 5}},
        {"program changes pass while the setting is off", 0, none, makeMidi ({{0, juce::MidiMessage::programChange (1, 10)}}), {"0:c0 0a"}, {}, {}},
        {"where the functions are another processor's they are passed on", 0, functions (7, 11, true, false), makeMidi ({{0, cc (7, 90)}, {0, cc (11, 80)}, {0, cc (0, 2)}, {1, juce::MidiMessage::programChange (1, 10)}, {2, cc (1, 3)}}), {"0:b0 07 5a", "0:b0 0b 50", "0:b0 00 02", "1:c0 0a", "2:b0 01 03"}, {}, {(7 << 8) | 90, (11 << 8) | 80, 2, (1 << 8) | 3}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new stage for each case, since bank, expression gain and the time of the last program
        // change outlive a block and would leak into the next case.
        Stage s;
        s.host.settings = c.settings;
        s.stage.setGlobalTranspose (c.transpose);

        EXPECT_EQ (s.runJoined (c.input), c.output.joinIntoString (", "));
        EXPECT_EQ (s.host.notes, c.noteEvents);
        EXPECT_EQ (s.host.controllers, c.controllerEvents);
        EXPECT_EQ (s.host.masterLevels, c.masterLevels);
        EXPECT_FLOAT_EQ (s.stage.getExpressionGainTarget(), c.expressionGain);
        // Holds for the all-notes-off case too: its graph reset belongs to the following block,
        // which is not run here.
        EXPECT_TRUE (s.host.graphResets.empty());
    }
}

TEST (MidiInputStage, MalformedBytesFromTheHostAreDropped)
{
    Stage s;

    // Both messages have a data byte above 127 (0xc8 and 0x90). They are added as raw bytes
    // because the juce factories mask data bytes to 7 bits, so a MidiMessage made by them could
    // not carry the fault.
    const juce::uint8 badNote[] = {0x90, 0xc8, 100};
    const juce::uint8 badController[] = {0xb0, 0x01, 0x90};
    juce::MidiBuffer midi;
    midi.addEvent (badNote, 3, 0);
    midi.addEvent (badController, 3, 1);
    midi.addEvent (noteOn (60, 90), 2);

    EXPECT_EQ (s.runJoined (midi), "2:90 3c 5a");
    EXPECT_EQ (s.host.notes, std::vector<int>{60});
    EXPECT_TRUE (s.host.controllers.empty());
}

// The block after an All Notes Off drops its input, all but the releases
// of keys and pedals: a pedal let go of then would stay down for good.
TEST (MidiInputStage, AllNotesOffDropsItsBlockAndTheNextSendsItOnEveryChannelAfterResettingTheGraphs)
{
    Stage s;
    s.stage.getState().guiMidi.push (cc (1, 50));

    // The GUI message comes first although the note is also at sample 0. Controller 123 is taken
    // out, but the rest of its own block still passes, even the event after it at sample 20; the
    // drop starts with the next block.
    EXPECT_EQ (s.runJoined (makeMidi ({{0, noteOn (60)}, {10, cc (123, 0)}, {20, cc (2, 5)}})), "0:b0 01 32, 0:90 3c 64, 20:b0 02 05");
    EXPECT_TRUE (s.host.graphResets.empty());

    // Pushed before the block that is dropped, to show that the queue is not drained during it.
    s.stage.getState().guiMidi.push (cc (1, 60));
    juce::StringArray expected;

    // One message for each of the 16 channels, status bytes b0 to bf, with 7b being controller
    // 123. They precede the releases that are let through.
    for (int channel = 0; channel < 16; ++channel)
        expected.add ("0:" + juce::String::toHexString (0xb0 + channel) + " 7b 00");

    expected.add ("7:80 3c 00");
    expected.add ("8:90 3e 00");
    expected.add ("9:b2 40 00");
    expected.add ("9:b2 42 3f");

    // Dropped are the new key 64, the pedal going down and the second controller 123. Kept are the
    // note-off, the note-on with velocity 0, which is a release too, and both pedal controllers
    // with values below 64, which mean pedal up: 63 is the highest such value.
    EXPECT_EQ (s.runJoined (makeMidi ({{0, noteOn (64)},
                                       {5, cc (64, 127, 2)},
                                       {6, cc (123, 0)},
                                       {7, juce::MidiMessage::noteOff (1, 60)},
                                       {8, noteOn (62, 0)},
                                       {9, cc (64, 0, 3)},
                                       {9, cc (66, 63, 3)}})),
               expected.joinIntoString (", "));
    // One reset, asked for without clearing the output lines, unlike the reset that requestSilence
    // causes.
    EXPECT_EQ (s.host.graphResets, std::vector<bool>{false});
    EXPECT_TRUE (s.host.notes == std::vector<int>{60}) << "the dropped block announces nothing";

    // The GUI queue kept its message for the block after.
    EXPECT_EQ (s.runJoined ({}), "0:b0 01 3c");
    // The count is still one: the controller 123 inside the dropped block did not start another
    // round, or this block would have been dropped as well and begun with 16 more messages.
    EXPECT_EQ (s.host.graphResets.size(), 1u);
}

TEST (MidiInputStage, SilenceAndAllNotesOffRequestsReachTheLayersAtTheNextBlockOnly)
{
    struct Case
    {
        const char* name;
        std::function<void (MidiInputStage&)> request;
        std::vector<bool> graphResets;
        int noteReleases;
    };

    // The two requests differ in what the host sees: both release the notes once, but only silence
    // adds a graph reset, with true for clearing the output lines. In the mixed case silence wins,
    // and three requests still give one reset and one release.
    const Case cases[] = {
        {"all notes off releases the notes", [] (MidiInputStage& m)
         { m.requestAllNotesOff(); },
         {},
         1},
        {"silence also resets the graphs and clears the output lines", [] (MidiInputStage& m)
         { m.requestSilence(); },
         {true},
         1},
        {"requests between two blocks are acted on once", [] (MidiInputStage& m)
         {
             m.requestSilence();
             m.requestAllNotesOff();
             m.requestSilence();
         },
         {true},
         1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stage s;
        c.request (s.stage);
        EXPECT_TRUE (s.host.graphResets.empty()) << "nothing before the block";
        EXPECT_EQ (s.host.noteReleases, 0);

        s.run ({});
        EXPECT_EQ (s.host.graphResets, c.graphResets);
        EXPECT_EQ (s.host.noteReleases, c.noteReleases);

        // A second block with no new request must leave the records as they were, which shows that
        // the first block used the request up.
        s.run ({});
        EXPECT_EQ (s.host.graphResets, c.graphResets);
        EXPECT_EQ (s.host.noteReleases, c.noteReleases);
    }
}

TEST (MidiInputStage, ProgramChangesCloserThan500MsPassThrough)
{
    Stage s;
    s.host.settings = functions (-1, -1, true);

    // The bank bytes and the program change are all consumed, so the output is empty. The bank is
    // kept in the stage and read back here along with the program.
    EXPECT_EQ (s.runJoined (makeMidi ({{0, cc (0, 2)}, {0, cc (32, 5)}, {1, juce::MidiMessage::programChange (1, 10)}})), "");
    EXPECT_EQ (s.stage.getBankMsb(), 2);
    EXPECT_EQ (s.stage.getBankLsb(), 5);
    EXPECT_EQ (s.stage.getProgramNumber(), 10);

    // This comes well within 500 ms of the change before it, so the message stays in the buffer,
    // the program number stays 10 and nothing more is announced.
    EXPECT_EQ (s.runJoined (makeMidi ({{0, juce::MidiMessage::programChange (1, 11)}})), "0:c0 0b");
    EXPECT_EQ (s.stage.getProgramNumber(), 10);
    EXPECT_EQ (s.host.notes, std::vector<int>{EngineEvents::programChange});

    // A patch load counts like a program change.
    s.stage.setLastPatchLoadTime (juce::Time::currentTimeMillis() - 1000);
    // Asking is not a plain read: a yes also takes up the 500 ms slot. The load lies 1000 ms back,
    // so the first call allows a change, and the second, made right after, refuses.
    EXPECT_TRUE (s.stage.isProgramChangeAllowed());
    EXPECT_FALSE (s.stage.isProgramChangeAllowed());
}

TEST (MidiInputStage, TheGuiQueueHolds99MessagesAndDropsTheRest)
{
    Stage s;
    auto accepted = 0;

    for (int i = 0; i < 120; ++i)
        if (s.stage.getState().guiMidi.push (cc (1, i)))
            ++accepted;

    // Of 120 pushes the first 99 are taken, values 0 to 98, and the other 21 return false. The
    // check of the output below relies on the refused ones being the newest.
    EXPECT_EQ (accepted, 99);

    const auto out = s.run ({});
    ASSERT_EQ (out.size(), 99);

    // Oldest first, at the block's start, as they were (not remapped).
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ (out[i], "0:b0 01 " + juce::String::toHexString ((juce::uint8) i).paddedLeft ('0', 2)) << i;

    // Still 0 although 98 of the 99 messages carried a value above 0: what comes from the GUI
    // queue passes through without moving the controller values.
    EXPECT_EQ (s.stage.getState().controllerValues[0].load(), 0.0f);

    // Drained, it takes messages again.
    EXPECT_TRUE (s.stage.getState().guiMidi.push (cc (2, 1)));
}

TEST (MidiInputStage, InputNotesLightTheKeyboardOnTheMessageThreadAndReachTheLayersOnce)
{
    Stage s;
    s.stage.setGlobalTranspose (12);
    auto& keyboard = s.stage.getState().keyboardState;

    // The note arrives on channel 2 (status 91), yet the checks below look for it on channel 1 of
    // the keyboard and at key 60, not 72: the echo ignores both the input channel and the
    // transposition.
    EXPECT_EQ (s.runJoined (makeMidi ({{4, noteOn (60, 100, 2)}})), "4:91 3c 64");
    // Reading the flag clears it, so one block with input is reported once.
    EXPECT_TRUE (s.stage.takeMidiActivity());
    EXPECT_FALSE (s.stage.takeMidiActivity());

    // The key lights when the message thread takes the echo, not in the
    // block.
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
    s.events.deliverPending();
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));

    // The echo on the keyboard is not played again as a key of its own.
    EXPECT_EQ (s.runJoined ({}), "");
    // Only keys played on the keyboard itself are handed to the trigger logic; an echo of input
    // must not look like one.
    EXPECT_TRUE (s.host.triggerKeys.isEmpty());

    // A held pedal keeps the key lit after its release, until the pedal
    // goes up.
    s.run (makeMidi ({{0, cc (64, 127, 2)}, {1, juce::MidiMessage::noteOff (2, 60)}}));
    s.events.deliverPending();
    EXPECT_TRUE (s.stage.getState().sustainDown.load());
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));

    // No further note-off is sent: the pedal going up is enough to put out the key it had kept
    // lit.
    s.run (makeMidi ({{0, cc (64, 0, 2)}}));
    s.events.deliverPending();
    EXPECT_FALSE (s.stage.getState().sustainDown.load());
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
}

TEST (MidiInputStage, KeysPlayedOnScreenReachTheLayersOnceAndTheTriggerLogic)
{
    Stage s;
    s.stage.setGlobalTranspose (-5);

    // The on-screen keyboard calls the state on the message thread.
    s.stage.getState().keyboardState.noteOn (1, 67, 1.0f);
    // The trigger logic is told inside the noteOn call, before a block has run, while the layers
    // get the key only from the next block. Velocity 1.0 becomes 127, or 7f.
    EXPECT_EQ (s.host.triggerKeys.joinIntoString (", "), "0:90 43 7f");

    const auto out = s.run ({});
    ASSERT_EQ (out.size(), 1);
    // The sample position is cut off before the comparison, because it follows the clock time at
    // which the key was played and differs from run to run.
    EXPECT_EQ (out[0].fromFirstOccurrenceOf (":", false, false), "90 43 7f");
    EXPECT_EQ (s.runJoined ({}), "");

    s.stage.getState().keyboardState.noteOff (1, 67, 0.5f);
    EXPECT_EQ (s.host.triggerKeys[1], "0:80 43 40");
}

TEST (MidiInputStage, PanicSendsAllNotesOffOnceItsDelayHasPassed)
{
    // Blocks run until the all-notes-off comes out; the first block that
    // carries them ends no sooner than 100 ms after the panic. A try whose
    // first block the machine held up beyond that shows nothing of the wait,
    // and is made again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        Stage s;
        // The counter is an unsigned 32-bit number, so the differences taken below stay right even
        // if it wraps around during the test.
        const auto panicked = juce::Time::getMillisecondCounter();
        s.stage.panic();

        juce::StringArray out;
        auto emptyBlocks = 0;
        auto firstBlock = panicked, arrived = panicked;

        for (;;)
        {
            const auto start = juce::Time::getMillisecondCounter();
            // Only the start of the first block is kept. It is taken before the stage runs, so it
            // tells how much of the delay had already gone by then.
            firstBlock = emptyBlocks == 0 ? start : firstBlock;
            out = s.run ({});
            arrived = juce::Time::getMillisecondCounter();

            // The 10 s limit ends the loop if nothing ever comes out. The output is then empty,
            // and the check for 16 messages fails instead of the test hanging.
            if (! out.isEmpty() || arrived - panicked > 10000)
                break;

            ++emptyBlocks;
            juce::Thread::sleep (1); // the next block's poll
        }

        // With the first block this late the messages may already be in it, so no empty block
        // would have been seen and the checks below would prove nothing. The next attempt starts
        // with a new stage.
        if (firstBlock - panicked >= 100)
            continue;

        EXPECT_GT (emptyBlocks, 0);
        EXPECT_GE (arrived - panicked, 100u) << "not before 100 ms";
        EXPECT_EQ (out.size(), 16);
        EXPECT_EQ (s.host.noteReleases, 1) << "the notes go at once";
        EXPECT_EQ (s.host.graphResets, std::vector<bool>{false});

        EXPECT_TRUE (s.run ({}).isEmpty()) << "once";
        return;
    }

    // Reached only when all five attempts were skipped, since an attempt that is judged returns
    // from the test.
    FAIL() << "the machine held up the first block of every try beyond the delay";
}

TEST (MidiInputStage, NoteNamesFollowTheMiddleCOctave)
{
    Stage s;

    // The octave is asked of the host for each name, so a change after the stage was built takes
    // effect at once: key 60 turns from C3 into C4.
    EXPECT_EQ (s.stage.getMidiNoteName (60), "C3");
    s.host.middleCOctave = 4;
    EXPECT_EQ (s.stage.getMidiNoteName (60), "C4");
    EXPECT_EQ (s.stage.getMidiNoteName (61), "C#4");
}

//==============================================================================
// The stage inside a processor: the settings it reads, the layers it reaches
// and the transport it hands keys to.

namespace
{
// The settings the processor hands the stage, restored afterwards.
struct ScopedStageSettings
{
    // The settings object is shared by everything in the process that holds a
    // SharedResourcePointer to it. Tests create this before their processor, so the values are in
    // place when it is prepared and are put back only after it is gone.
    ScopedStageSettings (int volumeCc, int expressionCc, bool programChanges, bool functionsToEmbedded)
    {
        settings->setMidiVolumeCC (volumeCc);
        settings->setMidiExpressionCC (expressionCc);
        settings->setMidiProgramChangeEnable (programChanges);
        settings->setMidiFunctionsToEmbedded (functionsToEmbedded);
    }

    ~ScopedStageSettings()
    {
        // These are fixed values that turn the functions off, not ones saved by the constructor.
        // Two of these objects must therefore not overlap, as the inner one would switch off the
        // settings of the outer.
        settings->setMidiVolumeCC (-1);
        settings->setMidiExpressionCC (-1);
        settings->setMidiProgramChangeEnable (false);
        settings->setMidiFunctionsToEmbedded (false);
    }

    juce::SharedResourcePointer<UserSettings> settings;
};

// A prepared processor whose patch has a recording probe as a second
// instrument layer.
struct ProcessorWithProbe
{
    // Members are built before this body runs, so the probe's layer is already part of the patch
    // when the processor is prepared.
    ProcessorWithProbe() { prepare (processor, rate, block); }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    // Must stay below the processor, which has to exist before a layer can be added to it. The
    // reference is for use while the processor and that layer live.
    MidiRecordingProbe& probe{addMidiRecordingLayer (processor)};
};
} // namespace

TEST (MidiInputStage, ExpressionControllerSilencesAndRestoresTheOutput)
{
    ScopedStageSettings settings (-1, 11, false, false);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    // Measures only the last 256 samples of the first channel, so that a gain still ramping at the
    // start of the render does not count.
    const auto lastBlockRms = [] (const juce::AudioBuffer<float>& out)
    { return TestAudio::rms (out.getReadPointer (0, out.getNumSamples() - block), block); };

    auto playing = render (processor, 9600, block, notesOn ({69}));
    const auto level = lastBlockRms (playing);
    // Without an audible note to begin with, the silence below would prove nothing, so the test
    // stops here if there is none.
    ASSERT_GT (level, 0.05f);

    // The gain ramps over 0.1 s (4800 samples), then stays.
    auto silenced = render (processor, 9600, block, makeMidi ({{0, cc (11, 0)}}));
    // The limit tells a gain of 0 from a gain that merely is low: -40 dB of a level above 0.05
    // would still leave more than 0.0005. The 9600 samples are twice the ramp, so the last block
    // lies well past its end.
    EXPECT_LT (lastBlockRms (silenced), 1.0e-6f);

    auto restored = render (processor, 9600, block, makeMidi ({{0, cc (11, 127)}}));
    EXPECT_NEAR (lastBlockRms (restored), level, level * 0.01f);
}

TEST (MidiInputStage, TheProcessorHandsItsSettingsAndMasterLayerToTheStage)
{
    struct Case
    {
        const char* name;
        bool embedded, functionsToEmbedded;
        bool consumed;
    };

    // The four cases come down to one rule: the functions are applied where embedded and
    // functionsToEmbedded are equal, so exactly one of the outer processor and its embedded
    // instances acts on the controller.
    const Case cases[] = {
        {"the outer processor applies the functions", false, false, true},
        {"the outer processor passes them on to embedded instances", false, true, false},
        {"an embedded instance takes them when handed on", true, true, true},
        {"an embedded instance leaves them to the outer processor", true, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedStageSettings settings (7, -1, false, c.functionsToEmbedded);
        PlexaProcessor processor (c.embedded ? PlexaProcessor::Mode::embedded : PlexaProcessor::Mode::plugin);
        prepare (processor, rate, block);
        // Read before the controller is sent, because a processor that passes it on must leave
        // this level as it was.
        const auto before = processor.getLayers().getMasterLayer()->mixLevel.getDenormalisedValue();

        auto midi = makeMidi ({{0, cc (7, 102)}});
        processor.getMidiInput().process (midi, block);

        EXPECT_EQ (midi.isEmpty(), c.consumed);
        // The normalised level of 0 to 1 spans -40 to 10: value 102 gives 102 / 127 * 50 - 40,
        // about 0.16.
        EXPECT_NEAR (processor.getLayers().getMasterLayer()->mixLevel.getDenormalisedValue(),
                     c.consumed ? (102.0f / 127.0f) * 50.0f - 40.0f : before,
                     1e-4f);
    }
}

TEST (MidiInputStage, TranspositionAndRemapsReachTheLayersOfAPatch)
{
    ProcessorWithProbe patch;
    auto& processor = patch.processor;
    processor.getMidiInput().setGlobalTranspose (5);

    // Collects the event ids sent to listeners. Declared after the patch, it is destroyed first
    // and so removes itself while the broadcaster still exists.
    struct PlayedNotes final : EventListener
    {
        explicit PlayedNotes (EventBroadcaster& b)
            : broadcaster (b)
        {
            broadcaster.addListener (this);
        }
        ~PlayedNotes() override { broadcaster.removeListener (this); }
        void eventReceived (EventBroadcaster*, int id) override { ids.push_back (id); }
        EventBroadcaster& broadcaster;
        std::vector<int> ids;
    } played (processor.getBroadcasters().events);

    auto midi = makeMidi ({{0, noteOn (60, 90)},
                           {16, cc (67, 127)},
                           {32, cc (74, 10)},
                           {48, juce::MidiMessage::noteOff (1, 60)}});
    render (processor, block, block, midi);

    // The probe records what its layer was given: key 60 arrives as 65 (41) for both the note-on
    // and the release, so the pair still matches. Since the stage leaves keys as they are, the
    // transposition of 5 is applied after it. Controllers 67 and 74 arrive under their own
    // numbers.
    EXPECT_EQ (patch.probe.getLastMidi().joinIntoString (", "), "0:90 41 5a, 16:b0 43 7f, 32:b0 4a 0a, 48:80 41 00");
    EXPECT_EQ (processor.getMidiInput().getState().controllerValues[3].load(), 1.0f);
    EXPECT_EQ (processor.getMidiInput().getState().controllerValues[0].load(), 0.0f);

    // The announced note is the one the layers play.
    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
    EXPECT_EQ (played.ids, std::vector<int>{65});
}

TEST (MidiInputStage, AllNotesOffResetsEveryLayerGraphBeforeItRendersAgain)
{
    ProcessorWithProbe patch;
    auto& processor = patch.processor;

    auto midi = makeMidi ({{0, cc (123, 0)}});
    processor.getMidiInput().process (midi, block);
    // Taken after the block that carries controller 123, so that resets made earlier, while
    // preparing for instance, are not counted.
    const auto resetsBefore = patch.probe.resets.load();

    midi.clear();
    processor.getMidiInput().process (midi, block);
    // The buffer was empty, so these 16 events are the all-notes-off messages, and the stage has
    // now asked for the reset. The counter below must not move until a render.
    EXPECT_EQ (midi.getNumEvents(), 16);

    // Each graph is reset by the thread that renders it, before it renders
    // again.
    EXPECT_EQ (patch.probe.resets.load(), resetsBefore);
    render (processor, block, block);
    EXPECT_GT (patch.probe.resets.load(), resetsBefore);
}

TEST (MidiInputStage, KeysPlayedOnScreenStartTheTransportFromTheAudioThread)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    // The on-screen keyboard calls the state on the message thread.
    processor.getMidiInput().getState().keyboardState.noteOn (1, 64, 0.5f);
    EXPECT_FALSE (processor.getTransport().isPlaying()) << "the trigger logic runs on the audio thread";

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.getTransport().isPlaying());

    // The stage itself, run once more by hand, hands the key to the layers
    // exactly once: the block above took it.
    midi.clear();
    // Empty output shows that the key went out with the earlier block and does not stay in the
    // queue to sound twice.
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (midi.isEmpty());

    processor.getMidiInput().getState().keyboardState.noteOn (1, 67, 1.0f);
    processor.getMidiInput().process (midi, block);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (describeMidi (midi)[0].fromFirstOccurrenceOf (":", false, false), "90 43 7f");
}

// Keys played on screen while no block comes (a busy machine, a host that
// pauses) all reach the layers with the next block, in the order played and
// however far apart (the framework's keyboard state kept only the 500 ms
// before the newest key). Beyond the 256 keys that wait, each is counted.
TEST (MidiInputStage, KeysPlayedOnScreenWhileNoBlockComesAllReachTheLayersInOrder)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    auto& keyboard = processor.getMidiInput().getState().keyboardState;

    keyboard.noteOn (1, 60, 0.5f);
    keyboard.noteOff (1, 60, 0.0f);

    // What is waited for is the clock passing 600 ms after those keys.
    const auto later = juce::Time::getMillisecondCounter() + 600;

    while (juce::Time::getMillisecondCounter() < later)
        juce::Thread::sleep (1);

    keyboard.noteOn (1, 62, 0.5f);

    juce::MidiBuffer midi;
    processor.getMidiInput().process (midi, block);
    juce::StringArray played;
    auto lastPosition = 0;

    for (const auto event : midi)
    {
        // Keys get sample positions from their times, and here they are far apart; the positions
        // must still never run backwards.
        EXPECT_GE (event.samplePosition, lastPosition);
        lastPosition = event.samplePosition;
        played.add (juce::String::toHexString (event.data, event.numBytes));
    }

    EXPECT_EQ (played.joinIntoString (", "), "90 3c 40, 80 3c 00, 90 3e 40");
    // Lets go of key 62 and runs a block to empty the queue, so that the count below starts from
    // nothing.
    keyboard.noteOff (1, 62, 0.0f);
    midi.clear();
    processor.getMidiInput().process (midi, block);

    // 300 keys while no block comes: the first 256 wait, the rest are
    // counted.
    for (int i = 0; i < 150; ++i)
    {
        keyboard.noteOn (1, i % 100, 1.0f);
        keyboard.noteOff (1, i % 100, 0.0f);
    }

    midi.clear();
    processor.getMidiInput().process (midi, block);
    // 150 presses and 150 releases make 300 entries; 256 of them wait and 300 - 256 = 44 are
    // counted as dropped. That the counter reads exactly 44 also shows that none of the earlier
    // keys was lost.
    EXPECT_EQ (midi.getNumEvents(), 256);
    EXPECT_EQ (processor.getMidiInput().getNumDroppedScreenKeys(), 44);
}

namespace
{
// Draws one message, weighted by how many of the 16 cases lead to its kind: three for sounding
// notes, two for note-offs, one for most others. The recorded digest depends on each draw, so a
// new case or an extra draw changes the whole run after it.
juce::MidiMessage randomStageInput (std::mt19937& random)
{
    // The remainder is used because the standard fixes the numbers std::mt19937 produces but not
    // what its distributions make of them.
    auto below = [&random] (int n)
    { return (int) (random() % (unsigned) n); };
    // Channel and note are drawn even for messages that use neither. Three channels and 40 keys
    // (40 to 79) are few enough that releases often meet a sounding note.
    const auto channel = 1 + below (3);
    const auto note = 40 + below (40);

    switch (below (16))
    {
        case 0:
        case 1:
        case 2:
            return juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + below (127)));
        case 3:
        case 4:
            return juce::MidiMessage::noteOff (channel, note, (juce::uint8) below (128));
        case 5:
            return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 0);
        case 6:
            // Half the draws press the pedal with 127, the others release it with 0 to 63, the
            // whole range that counts as up.
            return cc (64, below (2) == 0 ? 127 : below (64), channel);
        case 7:
            return juce::MidiMessage::pitchWheel (channel, below (16384));
        case 8:
            return cc (below (8) == 0 ? 123 : below (128), below (128), channel);
        case 9:
            return cc (below (2) == 0 ? 0 : 32, below (128), channel);
        case 10:
            // Controllers 7 to 11 cover every number that the random settings can give to volume
            // (7 to 9) and expression (9 to 11).
            return cc (7 + below (5), below (128), channel);
        case 11:
            return juce::MidiMessage::channelPressureChange (channel, below (128));
        case 12:
            return juce::MidiMessage::programChange (channel, below (128));
        case 13:
            return juce::MidiMessage::aftertouchChange (channel, note, below (128));
        case 14:
            return cc (below (2) == 0 ? 67 : 1 + below (4), below (128), channel);
        default:
            // Song position has no channel and no function here, so it stands for input the stage
            // has no special case for.
            return juce::MidiMessage::songPositionPointer (below (1000));
    }
}

// Runs random blocks through a stage and returns the digest of what left it
// and what it asked of its host; counts the events that left it. (Keys played
// on screen are left out: their samples follow the milliseconds between
// them, and the framework's timers apply the keyboard's echoes.)
juce::uint64 runRandomStageBlocks (int numBlocks, unsigned seed, int& eventsOut)
{
    std::mt19937 random (seed);
    auto below = [&random] (int n)
    { return (int) (random() % (unsigned) n); };
    Stage s;
    ByteDigest digest;
    juce::MidiBuffer midi;
    eventsOut = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        // Each function is off a third of the time. Both ranges contain 9, so volume and
        // expression are at times set to the same controller, and the digest also covers which of
        // them then acts.
        if (below (50) == 0)
            s.host.settings = functions (below (3) == 0 ? -1 : 7 + below (3), below (3) == 0 ? -1 : 9 + below (3), below (2) == 0, below (4) != 0);

        if (below (40) == 0)
            s.stage.setGlobalTranspose (below (25) - 12);

        if (below (60) == 0)
            s.stage.requestAllNotesOff();

        if (below (150) == 0)
            s.stage.requestSilence();

        if (below (30) == 0)
            s.stage.getState().controllerTargets[(size_t) below (4)].store (below (128));

        if (below (20) == 0)
            s.stage.getState().guiMidi.push (randomStageInput (random));

        // Program changes are taken 500 ms after a load or the last one: a
        // load long ago allows the block's first, one just now refuses all.
        s.stage.setLastPatchLoadTime (below (2) == 0 ? 0 : juce::Time::currentTimeMillis() + 1000000);

        // Lengths run from 1 to 512, and event positions are drawn below the length, so every
        // event lies inside its block.
        const auto length = 1 + below (512);
        midi.clear();
        const auto numEvents = below (6);

        for (int i = 0; i < numEvents; ++i)
            midi.addEvent (randomStageInput (random), below (length));

        s.stage.process (midi, length);

        // The block number goes in first, so the same events shifted into a neighbouring block
        // give another digest.
        digest.add (b);

        for (const auto event : midi)
        {
            digest.add (event.samplePosition);
            digest.add (event.data, (size_t) event.numBytes);
            ++eventsOut;
        }

        auto& state = s.stage.getState();
        digest.add (state.sustainDown.load());
        digest.add (state.pitchBend.load());

        for (auto& value : state.controllerValues)
            digest.add (value.load());

        digest.add (s.stage.getBankMsb());
        digest.add (s.stage.getBankLsb());
        digest.add (s.stage.getProgramNumber());
        digest.add (s.stage.getExpressionGainTarget());
        digest.add (s.stage.takeMidiActivity());
        // A running total, unlike the lists below, which hold only what this block added.
        digest.add (s.host.noteReleases);

        // The elements of a std::vector<bool> are proxy objects, so the cast hands the digest a
        // real bool.
        for (const auto reset : s.host.graphResets)
            digest.add ((bool) reset);

        for (const auto level : s.host.masterLevels)
            digest.add (level);

        for (const auto note : s.host.notes)
            digest.add (note);

        for (const auto controller : s.host.controllers)
            digest.add (controller);

        // Emptied after they are counted, so that each block adds its own calls once.
        s.host.graphResets.clear();
        s.host.masterLevels.clear();
        s.host.notes.clear();
        s.host.controllers.clear();
    }

    return digest.value;
}
} // namespace

TEST (MidiInputStage, ManyRandomBlocksGiveTheRecordedBytes)
{
    // Recorded from the stage before its block was taken in named steps; it
    // holds while they do what the one long function did.
    int events = 0;
    const auto digest = runRandomStageBlocks (60000, 131u, events);

    // Blocks hold 0 to 5 events, 2.5 on average, so about 150000 go in. The limit catches a run
    // that drops most of its input, whose digest would say little.
    EXPECT_GT (events, 100000) << "the run exercises the stage";
    // The value belongs to this seed, this number of blocks, the order of the draws and the fields
    // that are added. A change to one of them needs a new recording, while a change to the stage
    // alone should leave it equal. A failure prints the digest it got and the event count.
    EXPECT_EQ (digest, 0xdc31ebf77f22ef03ull) << std::hex << digest << std::dec << ", " << events << " events";
}
