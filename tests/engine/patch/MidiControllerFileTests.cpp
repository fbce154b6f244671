// MIDI controller files: how a file reads, and what a mapped controller or
// note does to the standalone processor's parameters and MIDI.
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/PatchLimits.h"
#include "engine/patch/MidiControllerMapping.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::optional<juce::String> none;

struct MappingCase
{
    const char* file;
    const char* deviceName;
    int convChannel;
    int controller;
    std::optional<juce::String> ccTarget;
    float ccScale;
    int note;
    std::optional<juce::String> noteTarget;
    float noteValue;
};

juce::String withTarget (const std::optional<juce::String>& target)
{
    return target.has_value() ? "\"" + *target + "\"" : juce::String ("<none>");
}

// A processor of the standalone program, made after the controller files
// were written into a fresh data folder.
struct ControllerFileRig
{
    explicit ControllerFileRig (std::initializer_list<std::pair<const char*, const char*>> files,
                                PlexaProcessor::Mode mode = PlexaProcessor::Mode::standalone)
    {
        for (const auto& [name, text] : files)
            folder().getChildFile (name).replaceWithText (text);

        processor = std::make_unique<PlexaProcessor> (mode);
    }

    juce::File folder() const
    {
        auto f = folders.getDataFolder().getChildFile ("MIDI Controller Files");
        f.createDirectory();
        return f;
    }

    // Sends the message from the source as a MIDI input does; true when the
    // mappings consumed it. out is the message as it goes on.
    bool send (const juce::String& source, const juce::MidiMessage& message, juce::MidiMessage* out = nullptr)
    {
        auto copy = message;
        const auto consumed = processor->getControllerFiles().applyMidiControllerMappings (source, copy);

        if (out != nullptr)
            *out = copy;

        return consumed;
    }

    InstrumentProcessor& inst1() { return *processor->getLayers().getInstrumentLayers()[0]; }

    ScopedTestFolders folders;
    std::unique_ptr<PlexaProcessor> processor;
};
} // namespace

TEST (MidiControllerFiles, LinesReadAsTheirStatementsSay)
{
    const MappingCase cases[] = {
        {"# Keys\nKeystation 49\nconvChannel 2\ncc 1 inst/1/mixLevel\n", "Keystation 49", 2, 1, juce::String ("inst/1/mixLevel"), 1.0f, 0, none, 0.0f},
        {"cc 1 inst/1/mixLevel 0.5\nno 61 inst/1/mute 0\n", "", 0, 1, juce::String ("inst/1/mixLevel"), 0.5f, 61, juce::String ("inst/1/mute"), 0.0f},
        {"no 36\n", "", 0, 0, none, 0.0f, 36, juce::String(), 1.0f},
        {"no 60 inst/1/mute\n", "", 0, 0, none, 0.0f, 60, juce::String ("inst/1/mute"), 1.0f},
        // A "#" after a blank starts no comment: that line names the device.
        {" # Pads\ncc 7 suppress\n", "# Pads", 0, 7, juce::String ("suppress"), 1.0f, 0, none, 0.0f},
        // Too short for its statement: a device line (only the first counts).
        {"cc 7\nSecond Device\n", "cc 7", 0, 7, none, 0.0f, 0, none, 0.0f},
        {"  Padded Name  \t\n", "Padded Name", 0, 0, none, 0.0f, 0, none, 0.0f},
        // A quoted target is one word and keeps its quotes.
        {"cc 10\t\"aux/1/my level\"  2\n", "", 0, 10, juce::String ("\"aux/1/my level\""), 2.0f, 0, none, 0.0f},
        // The later statement for a controller replaces the earlier one; a
        // scale that is no number reads as 0.
        {"cc 11 a\ncc 11 b abc\n", "", 0, 11, juce::String ("b"), 0.0f, 0, none, 0.0f},
        // Scales and note values stay within +-2^24, where whole numbers are
        // still told apart; inside it they stay as written.
        {"cc 12 x 1e30\nno 5 y -1e30\n", "", 0, 12, juce::String ("x"), 16777216.0f, 5, juce::String ("y"), -16777216.0f},
        {"cc 13 x -127\nno 6 y 4321.5\n", "", 0, 13, juce::String ("x"), -127.0f, 6, juce::String ("y"), 4321.5f},
        // Numbers outside 0..127 map nothing, however large.
        {"cc 128 x\ncc -1 x\ncc 99999999999 x\nno 300 x\n", "", 0, 127, none, 0.0f, 127, none, 0.0f},
        {"convChannel\n", "", 1, 0, none, 0.0f, 0, none, 0.0f},
        {"convChannel 0\n", "", 1, 0, none, 0.0f, 0, none, 0.0f},
        {"convChannel -4\n", "", 1, 0, none, 0.0f, 0, none, 0.0f},
        {"convChannel 99999999999\n", "", 16, 0, none, 0.0f, 0, none, 0.0f},
        {"convChannel 9\r\n", "", 9, 0, none, 0.0f, 0, none, 0.0f},
        // Words are case-sensitive: "CC" is a device line.
        {"CC 1 x\n", "CC 1 x", 0, 1, none, 0.0f, 0, none, 0.0f},
    };

    for (const auto& c : cases)
    {
        const auto mapping = MidiControllerMapping::parse (c.file);
        SCOPED_TRACE (c.file);

        EXPECT_EQ (mapping.deviceName, juce::String (c.deviceName));
        EXPECT_EQ (mapping.convChannel, c.convChannel);
        EXPECT_EQ (withTarget (mapping.ccTargets[(size_t) c.controller]), withTarget (c.ccTarget));
        EXPECT_EQ (withTarget (mapping.noteTargets[(size_t) c.note]), withTarget (c.noteTarget));

        if (c.ccTarget)
            EXPECT_FLOAT_EQ (mapping.ccScale[(size_t) c.controller], c.ccScale);
        if (c.noteTarget)
            EXPECT_FLOAT_EQ (mapping.noteValues[(size_t) c.note], c.noteValue);
    }

    const auto outOfRange = MidiControllerMapping::parse ("cc 128 x\ncc -1 x\ncc 99999999999 x\nno 300 x\n");
    for (const auto& target : outOfRange.ccTargets)
        EXPECT_FALSE (target.has_value());
}

TEST (MidiControllerFiles, AControllerAndANoteOfTheNamedDeviceSetTheirPaths)
{
    ControllerFileRig rig ({{"keys.txt", "# my keyboard\nKeystation 49\nconvChannel 2\ncc 1 inst/1/mixLevel 0.5\nno 60 inst/1/mute\nno 61 inst/1/mute 0\n"}});
    auto& inst = rig.inst1();
    const auto levelBefore = inst.mixLevel.getValue();

    // Another source is not this device: nothing is mapped, nothing moved.
    juce::MidiMessage out;
    EXPECT_FALSE (rig.send ("Oxygen 25", juce::MidiMessage::controllerEvent (1, 1, 127), &out));
    EXPECT_EQ (out.getChannel(), 1);
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), levelBefore);

    // The modulation wheel at 127 from the device's input thread sets the
    // level to 127 / 127 * 0.5 through the transport's MIDI input.
    std::thread device ([&]
                        { rig.processor->getTransport().injectMidiMessage ("Keystation 49 MIDI 1", juce::MidiMessage::controllerEvent (1, 1, 127)); });
    device.join();
    rig.processor->getParameterPaths().applyQueuedPathWrites();
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), 0.5f);

    EXPECT_TRUE (rig.send ("Keystation 49", juce::MidiMessage::controllerEvent (5, 1, 0)));
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), 0.0f);

    // Note 60 mutes the layer (its velocity plays no part); note 61 sets it
    // playing again. A note-off is not mapped: it goes on, on channel 2.
    EXPECT_TRUE (rig.send ("Keystation 49", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 3)));
    EXPECT_EQ (inst.muteState.load(), LayerProcessor::muteStateMuted);

    EXPECT_FALSE (rig.send ("Keystation 49", juce::MidiMessage::noteOff (1, 60), &out));
    EXPECT_TRUE (out.isNoteOff());
    EXPECT_EQ (out.getChannel(), 2);
    EXPECT_EQ (inst.muteState.load(), LayerProcessor::muteStateMuted);

    EXPECT_TRUE (rig.send ("Keystation 49", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100)));
    EXPECT_EQ (inst.muteState.load(), LayerProcessor::muteStatePlaying);

    // A note-on with velocity 0 is a note-off and passes.
    EXPECT_FALSE (rig.send ("Keystation 49", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)));
    EXPECT_EQ (inst.muteState.load(), LayerProcessor::muteStatePlaying);
}

TEST (MidiControllerFiles, ActionsDropOrRewriteMessages)
{
    ControllerFileRig rig ({{"a.txt", "ALL CONTROLLERS\ncc 7 suppress\ncc 8 midi/cc/11\ncc 9 midi/cc/200\ncc 10 midi/channelPressure\nno 37 midi/channelPressure\nno 36 midi/panic\ncc 12 \"inst/1/mixLevel\"\n"}});
    const auto levelBefore = rig.inst1().mixLevel.getValue();
    juce::MidiMessage out;

    EXPECT_TRUE (rig.send ("Any", juce::MidiMessage::controllerEvent (3, 7, 90)));

    EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::controllerEvent (3, 8, 90), &out));
    EXPECT_TRUE (out.isController());
    EXPECT_EQ (out.getControllerNumber(), 11);
    EXPECT_EQ (out.getControllerValue(), 90);
    EXPECT_EQ (out.getChannel(), 3);

    EXPECT_TRUE (rig.send ("Any", juce::MidiMessage::controllerEvent (3, 9, 90))) << "a controller outside 0..127 uses the message up";

    EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::controllerEvent (4, 10, 33), &out));
    EXPECT_TRUE (out.isChannelPressure());
    EXPECT_EQ (out.getChannelPressureValue(), 33);
    EXPECT_EQ (out.getChannel(), 4);

    EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::noteOn (5, 37, (juce::uint8) 77), &out));
    EXPECT_TRUE (out.isChannelPressure());
    EXPECT_EQ (out.getChannelPressureValue(), 77) << "a note gives its velocity";

    // A quoted target names nothing: the message is used up, nothing moves.
    EXPECT_TRUE (rig.send ("Any", juce::MidiMessage::controllerEvent (1, 12, 0)));
    EXPECT_FLOAT_EQ (rig.inst1().mixLevel.getValue(), levelBefore);

    // Unmapped controllers pass unchanged.
    EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::controllerEvent (1, 13, 5), &out));
    EXPECT_EQ (out.getControllerNumber(), 13);

    // Panic on note 36: the note-on is dropped, its note-off passes, and
    // within 100 ms the next block sends all-notes-off on every channel.
    ProcessorTestSupport::prepare (*rig.processor, 48000.0, 256);
    EXPECT_TRUE (rig.send ("Any", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100)));
    EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::noteOff (1, 36)));

    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (midi.isEmpty() && juce::Time::getMillisecondCounter() < deadline)
    {
        rig.processor->getMidiInput().process (midi, 256);

        if (midi.isEmpty())
            juce::Thread::sleep (1); // the next block's poll
    }

    int allNotesOff = 0;
    for (const auto event : midi)
        if (event.getMessage().isControllerOfType (123))
            ++allNotesOff;

    EXPECT_EQ (allNotesOff, 16);
}

TEST (MidiControllerFiles, TheFirstFileByNameThatMapsAControllerDecidesAndChannelsStayConverted)
{
    ControllerFileRig rig ({{"b.txt", "Pad\nconvChannel 4\ncc 20 midi/cc/21\ncc 30 midi/cc/31\n"},
                            {"a.txt", "Pad\nconvChannel 3\ncc 20 midi/cc/22\n"},
                            {"ignored.xml", "ALL CONTROLLERS\ncc 30 suppress\n"}});
    ASSERT_EQ (rig.processor->getControllerFiles().getMidiControllerMappings().size(), 2u);
    juce::MidiMessage out;

    EXPECT_FALSE (rig.send ("Pad Pro", juce::MidiMessage::controllerEvent (1, 20, 1), &out));
    EXPECT_EQ (out.getControllerNumber(), 22) << "a.txt is read first";
    EXPECT_EQ (out.getChannel(), 3);

    EXPECT_FALSE (rig.send ("Pad Pro", juce::MidiMessage::controllerEvent (1, 30, 1), &out));
    EXPECT_EQ (out.getControllerNumber(), 31);
    EXPECT_EQ (out.getChannel(), 4) << "every file that applies converts the channel";

    EXPECT_FALSE (rig.send ("pad pro", juce::MidiMessage::controllerEvent (1, 20, 1), &out)) << "device names compare case-sensitively";
    EXPECT_EQ (out.getControllerNumber(), 20);

    // System messages keep their bytes.
    EXPECT_FALSE (rig.send ("Pad", juce::MidiMessage::midiClock(), &out));
    EXPECT_TRUE (out.isMidiClock());
}

TEST (MidiControllerFiles, OnlyTheStandaloneProcessorReadsTheFolder)
{
    for (auto mode : {PlexaProcessor::Mode::plugin, PlexaProcessor::Mode::embedded})
    {
        ControllerFileRig rig ({{"a.txt", "ALL CONTROLLERS\ncc 7 suppress\n"}}, mode);
        EXPECT_TRUE (rig.processor->getControllerFiles().getMidiControllerMappings().empty());
        EXPECT_FALSE (rig.send ("Any", juce::MidiMessage::controllerEvent (1, 7, 1)));
    }

    // No folder: no mappings; an empty file: a mapping for every source
    // that maps nothing.
    ScopedTestFolders folders;
    PlexaProcessor withoutFolder (PlexaProcessor::Mode::standalone);
    EXPECT_TRUE (withoutFolder.getControllerFiles().getMidiControllerMappings().empty());

    ControllerFileRig empty ({{"empty.txt", ""}});
    ASSERT_EQ (empty.processor->getControllerFiles().getMidiControllerMappings().size(), 1u);
    EXPECT_FALSE (empty.send ("Any", juce::MidiMessage::controllerEvent (1, 7, 1)));
}

TEST (MidiControllerFiles, AFileBeyondTheTextLimitMapsNothingAndIsLogged)
{
    TemporaryFolder folder;
    auto file = folder.write ("Huge.txt", "cc 1 inst/1/mixLevel\n" + juce::String::repeatedString ("# filler line\n", (int) (PatchLimits::maxTextFileBytes / 14) + 1));

    struct CapturingLogger final : juce::Logger
    {
        CapturingLogger() { juce::Logger::setCurrentLogger (this); }
        ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { messages.add (message); }
        juce::StringArray messages;
    } log;

    auto mapping = MidiControllerMapping::readFile (file);
    EXPECT_FALSE (mapping.ccTargets[1].has_value());
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains (file.getFullPathName())) << log.messages.joinIntoString ("\n");

    // Below the limit the same line maps.
    EXPECT_TRUE (MidiControllerMapping::readFile (folder.write ("Small.txt", "cc 1 inst/1/mixLevel\n")).ccTargets[1].has_value());
}

// The controller files need no processor: in a kit, a file written here maps
// a device's controllers to the kit's layer and knob and rewrites another,
// also for messages that come in through the kit's transport.
TEST (MidiControllerFiles, AKitsFilesDriveItsLayersAndKnobs)
{
    ScopedTestFolders folders;
    const auto folder = folders.getDataFolder().getChildFile ("MIDI Controller Files");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("keys.txt").replaceWithText ("Keystation 49\nconvChannel 2\ncc 1 inst/1/mixLevel 0.5\ncc 2 macro/3\ncc 8 midi/cc/11\n");

    EngineServicesKit kit;
    auto& inst = kit.addInstrumentLayer();
    kit.controllerFiles.loadMidiControllerFiles();
    ASSERT_EQ (kit.controllerFiles.getMidiControllerMappings().size(), 1u);

    auto send = [&kit] (const juce::String& source, juce::MidiMessage message)
    {
        const auto consumed = kit.controllerFiles.applyMidiControllerMappings (source, message);
        return std::make_pair (consumed, message);
    };

    const auto levelBefore = inst.mixLevel.getValue();
    EXPECT_FALSE (send ("Oxygen 25", juce::MidiMessage::controllerEvent (1, 1, 127)).first);
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), levelBefore);

    EXPECT_TRUE (send ("Keystation 49", juce::MidiMessage::controllerEvent (1, 1, 127)).first);
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), 0.5f);

    EXPECT_TRUE (send ("Keystation 49", juce::MidiMessage::controllerEvent (1, 2, 127)).first);
    EXPECT_NEAR (kit.knobHolder.getParameters()[2]->getValue(), 1.0f, 1.0e-6f) << "the third knob's host parameter";

    const auto [consumed, out] = send ("Keystation 49", juce::MidiMessage::controllerEvent (1, 8, 90));
    EXPECT_FALSE (consumed);
    EXPECT_EQ (out.getControllerNumber(), 11);
    EXPECT_EQ (out.getChannel(), 2) << "the file's channel";

    // From a device's thread through the transport: the write waits for the
    // message thread's queue.
    std::thread device ([&]
                        { kit.transport.injectMidiMessage ("Keystation 49 MIDI 1", juce::MidiMessage::controllerEvent (1, 1, 0)); });
    device.join();
    kit.paths.applyQueuedPathWrites();
    EXPECT_FLOAT_EQ (inst.mixLevel.getValue(), 0.0f);
}
