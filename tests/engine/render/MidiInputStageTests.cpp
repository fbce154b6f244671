#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

juce::MidiBuffer makeMidi (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;

    for (const auto& [position, message] : events)
        midi.addEvent (message, position);

    return midi;
}

juce::MidiMessage cc (int controller, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, controller, value); }

// The settings the stage reads at every block, restored afterwards.
struct ScopedStageSettings
{
    ScopedStageSettings (int volumeCc, int expressionCc, bool programChanges, bool functionsToEmbedded)
    {
        settings->setMidiVolumeCC (volumeCc);
        settings->setMidiExpressionCC (expressionCc);
        settings->setMidiProgramChangeEnable (programChanges);
        settings->setMidiFunctionsToEmbedded (functionsToEmbedded);
    }

    ~ScopedStageSettings()
    {
        settings->setMidiVolumeCC (-1);
        settings->setMidiExpressionCC (-1);
        settings->setMidiProgramChangeEnable (false);
        settings->setMidiFunctionsToEmbedded (false);
    }

    juce::SharedResourcePointer<UserSettings> settings;
};

// What the stage announced on the processor's two broadcasters, in order.
struct EventLog final : EventListener
{
    explicit EventLog (PlexaProcessor& p) : processor (p)
    {
        processor.getBroadcasters().events.addListener (this);
        processor.getBroadcasters().controllers.addListener (this);
    }

    ~EventLog() override
    {
        processor.getBroadcasters().events.removeListener (this);
        processor.getBroadcasters().controllers.removeListener (this);
    }

    void eventReceived (EventBroadcaster* source, int id) override
    {
        (source == &processor.getBroadcasters().events ? notes : controllers).push_back (id);
    }

    // Delivers what the audio side queued so far.
    void collect()
    {
        processor.getBroadcasters().audioThreadEvents.deliverPending();
        pumpMessages();
    }

    PlexaProcessor& processor;
    std::vector<int> notes, controllers;
};

// A prepared processor whose patch has a recording probe as a second
// instrument layer.
struct ProcessorWithProbe
{
    ProcessorWithProbe() { prepare (processor, rate, block); }

    PlexaProcessor processor { PlexaProcessor::Mode::plugin };
    MidiRecordingProbe& probe { addMidiRecordingLayer (processor) };
};
} // namespace

TEST (MidiInputStage, EachKindOfInputIsPassedConsumedOrRemappedAndAnnounced)
{
    struct Case
    {
        const char* name;
        int transpose;
        int volumeCc, expressionCc;
        bool programChanges, functionsToEmbedded;
        juce::MidiBuffer input;
        juce::StringArray output;
        std::vector<int> noteEvents, controllerEvents;
    };

    const auto bend = juce::MidiMessage::pitchWheel (1, 9000);

    const Case cases[] = {
        { "a note-on leaves at its key and is announced transposed", 12, -1, -1, false, false,
          makeMidi ({ { 5, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }), { "5:90 3c 64" }, { 72 }, {} },
        { "the announced note is limited to 0..127", 12, -1, -1, false, false,
          makeMidi ({ { 0, juce::MidiMessage::noteOn (2, 120, (juce::uint8) 1) } }), { "0:91 78 01" }, { 127 }, {} },
        { "a note-off leaves at its key, not announced", -2, -1, -1, false, false,
          makeMidi ({ { 9, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 64) } }), { "9:80 3c 40" }, {}, {} },
        { "poly pressure keeps its note", 12, -1, -1, false, false,
          makeMidi ({ { 0, juce::MidiMessage::aftertouchChange (1, 60, 64) } }), { "0:a0 3c 40" }, {}, {} },
        { "pitch bend, then controller 10 unchanged", 0, -1, -1, false, false,
          makeMidi ({ { 1, bend }, { 2, cc (10, 20) } }), { "1:e0 28 46", "2:b0 0a 14" }, {}, { (10 << 8) | 20 } },
        { "a display controller goes out under its target number", 0, -1, -1, false, false,
          makeMidi ({ { 3, cc (4, 99, 5) } }), { "3:b4 04 63" }, {}, { (4 << 8) | 99 } },
        { "all notes off is taken out", 0, -1, -1, false, false,
          makeMidi ({ { 0, cc (123, 0) } }), {}, {}, {} },
        { "channel pressure is passed and announced with the top bit", 0, -1, -1, false, false,
          makeMidi ({ { 7, juce::MidiMessage::channelPressureChange (1, 33) } }), { "7:d0 21" }, {}, { 33 | 0x8000 } },
        { "the volume controller is consumed", 0, 7, -1, false, false,
          makeMidi ({ { 0, cc (7, 102) } }), {}, {}, { (7 << 8) | 102 } },
        { "the expression controller is consumed", 0, -1, 11, false, false,
          makeMidi ({ { 0, cc (11, 0) } }), {}, {}, { 11 << 8 } },
        { "bank select and a program change load a patch", 0, -1, -1, true, false,
          makeMidi ({ { 0, cc (0, 2) }, { 1, cc (32, 5) }, { 2, juce::MidiMessage::programChange (1, 10) } }),
          {}, { PlexaProcessor::eventProgramChange }, { 2, (32 << 8) | 5 } },
        { "program changes pass while the setting is off", 0, -1, -1, false, false,
          makeMidi ({ { 0, juce::MidiMessage::programChange (1, 10) } }), { "0:c0 0a" }, {}, {} },
        { "with the functions handed to embedded instances the outer processor passes them on", 0, 7, 11, true, true,
          makeMidi ({ { 0, cc (7, 90) }, { 0, cc (11, 80) }, { 0, cc (0, 2) }, { 1, juce::MidiMessage::programChange (1, 10) }, { 2, cc (1, 3) } }),
          { "0:b0 07 5a", "0:b0 0b 50", "0:b0 00 02", "1:c0 0a", "2:b0 01 03" }, {}, { (7 << 8) | 90, (11 << 8) | 80, 2, (1 << 8) | 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedStageSettings settings (c.volumeCc, c.expressionCc, c.programChanges, c.functionsToEmbedded);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        prepare (processor, rate, block);
        processor.getMidiInput().setGlobalTranspose (c.transpose);
        EventLog log (processor);

        auto midi = c.input;
        processor.getMidiInput().process (midi, block);
        log.collect();

        EXPECT_EQ (describeMidi (midi).joinIntoString (", "), c.output.joinIntoString (", "));
        EXPECT_EQ (log.notes, c.noteEvents);
        EXPECT_EQ (log.controllers, c.controllerEvents);
    }
}

TEST (MidiInputStage, MalformedBytesFromTheHostAreDropped)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    EventLog log (processor);

    const juce::uint8 badNote[] = { 0x90, 0xc8, 100 };
    const juce::uint8 badController[] = { 0xb0, 0x01, 0x90 };
    juce::MidiBuffer midi;
    midi.addEvent (badNote, 3, 0);
    midi.addEvent (badController, 3, 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 2);

    processor.getMidiInput().process (midi, block);
    log.collect();

    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), "2:90 3c 5a");
    EXPECT_EQ (log.notes, std::vector<int> { 60 });
    EXPECT_TRUE (log.controllers.empty());
}

TEST (MidiInputStage, AllNotesOffDropsItsBlockAndTheNextSendsItOnEveryChannelAfterResettingTheGraphs)
{
    ProcessorWithProbe patch;
    auto& processor = patch.processor;
    auto& probeRef = patch.probe;

    processor.getMidiInput().getState().guiMidi.push (cc (1, 50));

    auto midi = makeMidi ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, { 10, cc (123, 0) }, { 20, cc (2, 5) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), "0:b0 01 32, 0:90 3c 64, 20:b0 02 05");

    const auto resetsBefore = probeRef.resets.load();
    processor.getMidiInput().getState().guiMidi.push (cc (1, 60));
    midi = makeMidi ({ { 0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) } });
    processor.getMidiInput().process (midi, block);

    juce::StringArray expected;
    for (int channel = 0; channel < 16; ++channel)
        expected.add ("0:" + juce::String::toHexString (0xb0 + channel) + " 7b 00");

    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), expected.joinIntoString (", "));

    // The GUI queue kept its message for the block after.
    midi.clear();
    processor.getMidiInput().process (midi, block);
    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), "0:b0 01 3c");

    // Each graph is reset by the thread that renders it, before it renders
    // again.
    EXPECT_EQ (probeRef.resets.load(), resetsBefore);
    render (processor, block, block);
    EXPECT_GT (probeRef.resets.load(), resetsBefore);
}

TEST (MidiInputStage, ExpressionControllerSilencesAndRestoresTheOutput)
{
    ScopedStageSettings settings (-1, 11, false, false);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    const auto lastBlockRms = [] (const juce::AudioBuffer<float>& out)
    { return TestAudio::rms (out.getReadPointer (0, out.getNumSamples() - block), block); };

    auto playing = render (processor, 9600, block, notesOn ({ 69 }));
    const auto level = lastBlockRms (playing);
    ASSERT_GT (level, 0.05f);

    // The gain ramps over 0.1 s (4800 samples), then stays.
    auto silenced = render (processor, 9600, block, makeMidi ({ { 0, cc (11, 0) } }));
    EXPECT_LT (lastBlockRms (silenced), 1.0e-6f);

    auto restored = render (processor, 9600, block, makeMidi ({ { 0, cc (11, 127) } }));
    EXPECT_NEAR (lastBlockRms (restored), level, level * 0.01f);
}

TEST (MidiInputStage, VolumeControllerSweepsTheMasterLayersLevel)
{
    ScopedStageSettings settings (7, -1, false, false);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    auto midi = makeMidi ({ { 0, cc (7, 102) } });
    processor.getMidiInput().process (midi, block);

    EXPECT_TRUE (midi.isEmpty());
    EXPECT_NEAR (processor.getLayers().getMasterLayer()->mixLevel.getDenormalisedValue(), (102.0f / 127.0f) * 50.0f - 40.0f, 1e-4f);
}

TEST (MidiInputStage, ProgramChangesCloserThan500MsPassThrough)
{
    ScopedStageSettings settings (-1, -1, true, false);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    EventLog log (processor);

    auto midi = makeMidi ({ { 0, cc (0, 2) }, { 0, cc (32, 5) }, { 1, juce::MidiMessage::programChange (1, 10) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (processor.getMidiInput().getBankMsb(), 2);
    EXPECT_EQ (processor.getMidiInput().getBankLsb(), 5);
    EXPECT_EQ (processor.getMidiInput().getProgramNumber(), 10);

    midi = makeMidi ({ { 0, juce::MidiMessage::programChange (1, 11) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), "0:c0 0b");
    EXPECT_EQ (processor.getMidiInput().getProgramNumber(), 10);

    log.collect();
    EXPECT_EQ (log.notes, std::vector<int> { PlexaProcessor::eventProgramChange });

    // A patch load counts like a program change.
    processor.getMidiInput().setLastPatchLoadTime (juce::Time::currentTimeMillis() - 1000);
    EXPECT_TRUE (processor.getMidiInput().isProgramChangeAllowed());
    EXPECT_FALSE (processor.getMidiInput().isProgramChangeAllowed());
}

TEST (MidiInputStage, TheGuiQueueHolds99MessagesAndDropsTheRest)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    auto accepted = 0;

    for (int i = 0; i < 120; ++i)
        if (processor.getMidiInput().getState().guiMidi.push (cc (1, i)))
            ++accepted;

    EXPECT_EQ (accepted, 99);

    juce::MidiBuffer midi;
    processor.getMidiInput().process (midi, block);
    const auto out = describeMidi (midi);
    ASSERT_EQ (out.size(), 99);

    // Oldest first, at the block's start, as they were (not remapped).
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ (out[i], "0:b0 01 " + juce::String::toHexString ((juce::uint8) i).paddedLeft ('0', 2)) << i;

    EXPECT_EQ (processor.getMidiInput().getState().controllerValues[0].load(), 0.0f);

    // Drained, it takes messages again.
    EXPECT_TRUE (processor.getMidiInput().getState().guiMidi.push (cc (2, 1)));
}

TEST (MidiInputStage, InputNotesLightTheKeyboardAndReachTheLayersOnce)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    processor.getMidiInput().setGlobalTranspose (12);
    auto& keyboard = processor.getMidiInput().getState().keyboardState;

    auto midi = makeMidi ({ { 4, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_EQ (describeMidi (midi).joinIntoString (", "), "4:91 3c 64");
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));
    EXPECT_TRUE (processor.getMidiInput().takeMidiActivity());
    EXPECT_FALSE (processor.getMidiInput().takeMidiActivity());

    // The echo on the keyboard is not played again as a key of its own.
    midi.clear();
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_FALSE (processor.getTransport().isPlaying());

    // A held pedal keeps the key lit after its release, until the pedal
    // goes up.
    midi = makeMidi ({ { 0, cc (64, 127, 2) }, { 1, juce::MidiMessage::noteOff (2, 60) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (processor.getMidiInput().getState().sustainDown.load());
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));

    midi = makeMidi ({ { 0, cc (64, 0, 2) } });
    processor.getMidiInput().process (midi, block);
    EXPECT_FALSE (processor.getMidiInput().getState().sustainDown.load());
    EXPECT_FALSE (keyboard.isNoteOn (1, 60));
}

TEST (MidiInputStage, KeysPlayedOnScreenReachTheLayersAndTheTriggerLogic)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    processor.getMidiInput().setGlobalTranspose (-5);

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
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (midi.isEmpty());

    processor.getMidiInput().getState().keyboardState.noteOn (1, 67, 1.0f);
    processor.getMidiInput().process (midi, block);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (describeMidi (midi)[0].fromFirstOccurrenceOf (":", false, false), "90 43 7f");
}

TEST (MidiInputStage, PanicSendsAllNotesOffOnceItsDelayHasPassed)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    // Blocks run until the all-notes-off comes out; the first block that
    // carries them ends no sooner than 100 ms after the panic.
    const auto panicked = juce::Time::getMillisecondCounter();
    processor.getMidiInput().panic();

    juce::MidiBuffer midi;
    auto emptyBlocks = 0;
    auto arrived = panicked;

    for (;;)
    {
        processor.getMidiInput().process (midi, block);
        arrived = juce::Time::getMillisecondCounter();

        if (! midi.isEmpty() || arrived - panicked > 10000)
            break;

        ++emptyBlocks;
        juce::Thread::sleep (1); // the next block's poll
    }

    EXPECT_GT (emptyBlocks, 0);
    EXPECT_GE (arrived - panicked, 100u) << "not before 100 ms";
    EXPECT_EQ (midi.getNumEvents(), 16);

    midi.clear();
    processor.getMidiInput().process (midi, block);
    EXPECT_TRUE (midi.isEmpty()) << "once";
}

TEST (MidiInputStage, TranspositionAndRemapsReachTheLayersOfAPatch)
{
    ProcessorWithProbe patch;
    auto& processor = patch.processor;
    auto& probeRef = patch.probe;
    processor.getMidiInput().setGlobalTranspose (5);

    auto midi = makeMidi ({ { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
                            { 16, cc (67, 127) },
                            { 32, cc (74, 10) },
                            { 48, juce::MidiMessage::noteOff (1, 60) } });
    render (processor, block, block, midi);

    EXPECT_EQ (probeRef.getLastMidi().joinIntoString (", "), "0:90 41 5a, 16:b0 43 7f, 32:b0 4a 0a, 48:80 41 00");
    EXPECT_EQ (processor.getMidiInput().getState().controllerValues[3].load(), 1.0f);
    EXPECT_EQ (processor.getMidiInput().getState().controllerValues[0].load(), 0.0f);
}

TEST (MidiInputStage, NoteNamesFollowTheMiddleCOctaveSetting)
{
    juce::SharedResourcePointer<UserSettings> settings;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    EXPECT_EQ (processor.getMidiInput().getMidiNoteName (60), "C3");
    settings->setMiddleCOctave (4);
    EXPECT_EQ (processor.getMidiInput().getMidiNoteName (60), "C4");
    EXPECT_EQ (processor.getMidiInput().getMidiNoteName (61), "C#4");
    settings->setMiddleCOctave (3);
}
