// The Audio File Player: its two modes measured by where in the file each
// block plays, the stop carried out in the block that decides it, library
// paths and its state.
#include "builtins/instruments/AudioFilePlayer.h"

#include "SamplerTestSupport.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 8000.0;
constexpr int block = 200;

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSeconds (seconds);
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }

    double seconds = 0.0;
    bool playing = false;
};

struct FilePlayerRig
{
    FilePlayerRig()
    {
        // Four seconds whose every frame holds its own position / 32000.
        SamplerTestSupport::writeWav (file, {SamplerTestSupport::ramp (32000, 1.0f / 32000.0f)}, {rate});
        player.setRateAndBufferSizeDetails (rate, block);
        player.prepareToPlay (rate, block);
    }

    // One block; returns the file position (in seconds) its first sample
    // came from, or -1 for a silent block.
    double render (const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer m (midi);
        player.processBlock (buffer, m);
        lastBlock = buffer;

        if (buffer.getMagnitude (0, block) == 0.0f)
            return -1.0;

        return buffer.getSample (0, 0) * 4.0;
    }

    void hostAt (double seconds, bool playing)
    {
        head.seconds = seconds;
        head.playing = playing;
    }

    ScopedTestFolders folders;
    juce::File file = folders.getDataFolder().getChildFile ("Audio Files/ramp.wav");
    AudioFilePlayer player{AudioFilePlayer::getDescription()};
    HostPlayHead head;
    juce::AudioBuffer<float> lastBlock;
};

juce::MidiBuffer event (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    return midi;
}
} // namespace

TEST (AudioFilePlayer, SyncModeFollowsTheHostsTimeAndPlayState)
{
    FilePlayerRig rig;
    ASSERT_TRUE (rig.player.openFile (rig.file.getFullPathName()));
    rig.player.setSyncToTransport (true);
    rig.player.setLooping (true);
    rig.player.setPlayHead (&rig.head);

    // Looping a 4-second file: host time 9.5 s plays from 1.5 s.
    rig.hostAt (9.5, true);
    EXPECT_NEAR (rig.render(), 1.5, 1.5e-4);
    EXPECT_TRUE (rig.player.isPlaying());

    // Playing on, the blocks follow each other.
    rig.hostAt (9.525, true);
    EXPECT_NEAR (rig.render(), 1.525, 1.5e-4);

    // The host jumps back 5 s: the next block re-seeks.
    rig.hostAt (4.55, true);
    EXPECT_NEAR (rig.render(), 0.55, 1.5e-4);

    // The host stops: that block is silent and the player stops in it, with
    // no message loop running; so are the blocks after it.
    rig.hostAt (4.575, false);
    EXPECT_EQ (rig.render(), -1.0);
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_EQ (rig.render(), -1.0);

    // It resumes at the host's position.
    rig.hostAt (2.0, true);
    EXPECT_NEAR (rig.render(), 2.0, 1.5e-4);
}

TEST (AudioFilePlayer, MidiModeStartsWithTheFirstNoteAndStopsAfterTheLastOne)
{
    FilePlayerRig rig;
    ASSERT_TRUE (rig.player.openFile (rig.file.getFullPathName()));
    rig.player.setPlayHead (&rig.head);
    ASSERT_FALSE (rig.player.isSyncToTransport());

    EXPECT_EQ (rig.render(), -1.0);
    EXPECT_NEAR (rig.render (event (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100))), 0.0, 1.0e-6);
    EXPECT_NEAR (rig.render(), 0.025, 1.5e-4);

    // A second note does not restart it; the pedal holds it past note-off.
    EXPECT_NEAR (rig.render (event (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100))), 0.05, 1.5e-4);
    rig.render (event (juce::MidiMessage::controllerEvent (1, 64, 127)));
    rig.render (event (juce::MidiMessage::noteOff (3, 60)));
    EXPECT_NEAR (rig.render (event (juce::MidiMessage::noteOff (1, 64))), 0.125, 1.5e-4);

    // The pedal goes up: silence, and it stops in that block, with no
    // message loop running.
    EXPECT_EQ (rig.render (event (juce::MidiMessage::controllerEvent (1, 64, 0))), -1.0);
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_EQ (rig.render(), -1.0);

    // The next note starts from the beginning again.
    EXPECT_NEAR (rig.render (event (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 1))), 0.0, 1.0e-6);
}

TEST (AudioFilePlayer, ProgramsStartAndStopItAndNameTheFile)
{
    FilePlayerRig rig;
    ASSERT_TRUE (rig.player.openFile (rig.file.getFullPathName()));

    EXPECT_EQ (rig.player.getNumPrograms(), 2);
    EXPECT_EQ (rig.player.getProgramName (0), "ramp.wav");
    rig.player.setCurrentProgram (1);
    EXPECT_NEAR (rig.render(), 0.0, 1.0e-6);
    EXPECT_NEAR (rig.render(), 0.025, 1.5e-4);
    rig.player.setCurrentProgram (0);
    EXPECT_EQ (rig.render(), -1.0);

    // Without looping it stops at the end of the file.
    rig.player.setCurrentProgram (1);
    while (rig.player.isPlaying())
        rig.render();
    EXPECT_NEAR (rig.player.getReadPosition(), 32000.0, block);
}

TEST (AudioFilePlayer, FilesOfOtherRatesPlayAtTheirOwnSpeed)
{
    FilePlayerRig rig;
    const auto slow = rig.folders.getDataFolder().getChildFile ("Audio Files/slow.wav");
    SamplerTestSupport::writeWav (slow, {SamplerTestSupport::ramp (16000, 1.0f / 16000.0f)}, {rate / 2.0});
    ASSERT_TRUE (rig.player.openFile (slow.getFullPathName()));
    rig.player.setCurrentProgram (1);
    rig.render();
    EXPECT_NEAR (rig.lastBlock.getSample (0, 100), 50.0f / 16000.0f, 1.0e-6f);
    EXPECT_NEAR (rig.lastBlock.getSample (1, 101), 50.5f / 16000.0f, 1.0e-6f);
}

TEST (AudioFilePlayer, StateKeepsLibraryPathLoopingAndMode)
{
    FilePlayerRig rig;
    const auto inLibrary = rig.folders.getDataFolder().getChildFile ("Libraries/Lib/Audio Files/Loops/x.wav");
    SamplerTestSupport::writeWav (inLibrary, {SamplerTestSupport::constant (0.25f, 800)}, {rate});
    ASSERT_TRUE (rig.player.openFile (inLibrary.getFullPathName()));
    EXPECT_EQ (rig.player.getLibraryName(), "Lib");
    EXPECT_EQ (rig.player.getRelativePath(), "Loops/x.wav");
    rig.player.setLooping (true);

    juce::MemoryBlock state;
    rig.player.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("libraryName"), "Lib");
    EXPECT_EQ (xml->getStringAttribute ("filePath"), "Loops/x.wav");
    EXPECT_EQ (xml->getStringAttribute ("looping"), "1");
    EXPECT_EQ (xml->getStringAttribute ("syncToTransport"), "0");

    AudioFilePlayer restored (AudioFilePlayer::getDescription());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.hasFile());
    EXPECT_TRUE (restored.isLooping());
    EXPECT_FALSE (restored.isSyncToTransport());
    EXPECT_TRUE (restored.stateChanged.load());
    EXPECT_EQ (restored.getFileName(), "x.wav");

    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, state);

    // A path written from the data folder finds its library; a state without
    // a path changes nothing.
    const auto restoreFrom = [] (AudioFilePlayer& p, const juce::String& library, const juce::String& path, const char* looping = nullptr)
    {
        juce::XmlElement x ("AudioFilePlayer");
        x.setAttribute ("libraryName", library);
        x.setAttribute ("filePath", path);

        if (looping != nullptr)
            x.setAttribute ("looping", looping);

        juce::MemoryBlock s;
        juce::AudioProcessor::copyXmlToBinary (x, s);
        p.setStateInformation (s.getData(), (int) s.getSize());
    };

    AudioFilePlayer fromDataFolder (AudioFilePlayer::getDescription());
    restoreFrom (fromDataFolder, "", "Libraries\\Lib\\Audio Files\\Loops\\x.wav");
    EXPECT_TRUE (fromDataFolder.hasFile());
    EXPECT_EQ (fromDataFolder.getLibraryName(), "Lib");
    EXPECT_TRUE (fromDataFolder.isSyncToTransport());

    restoreFrom (fromDataFolder, "", "", "1");
    EXPECT_FALSE (fromDataFolder.isLooping());
    EXPECT_TRUE (fromDataFolder.isSyncToTransport());
}

TEST (AudioFilePlayer, BadAndMissingPathsAreReported)
{
    FilePlayerRig rig;

    struct Case
    {
        const char* path;
        juce::String error;
    };

    const auto missing = rig.folders.getDataFolder().getChildFile ("Audio Files/none.wav").getFullPathName();
    const Case cases[] = {
        {"C:/Music/a.wav", "Bad audio file path \"C:/Music/a.wav\""},
        {"none.wav", "Unable to load " + missing},
        {"/no/such/file.wav", ""}, // a missing absolute path is skipped silently
    };

    for (auto& c : cases)
    {
        AudioFilePlayer p (AudioFilePlayer::getDescription());
        juce::XmlElement x ("AudioFilePlayer");
        x.setAttribute ("filePath", c.path);
        juce::MemoryBlock s;
        juce::AudioProcessor::copyXmlToBinary (x, s);
        p.setStateInformation (s.getData(), (int) s.getSize());
        EXPECT_EQ (p.getLastError(), c.error) << c.path;
        EXPECT_FALSE (p.hasFile()) << c.path;
    }

    // A file that is no audio fails to open without a message.
    const auto text = rig.folders.getDataFolder().getChildFile ("Audio Files/text.wav");
    text.create();
    text.replaceWithText ("not audio");
    EXPECT_FALSE (rig.player.openFile (text.getFullPathName()));
    EXPECT_EQ (rig.player.getLastError(), "");

    rig.player.clearFile();
    EXPECT_TRUE (rig.player.fileChanged.load());
    EXPECT_EQ (rig.player.getFileName(), "");
}

TEST (AudioFilePlayer, ChoosingAnotherLibraryForgetsThePathButKeepsTheFilePlaying)
{
    FilePlayerRig rig;
    ASSERT_TRUE (rig.player.openFile (rig.file.getFullPathName()));
    EXPECT_EQ (rig.player.getLibraryName(), "");
    EXPECT_EQ (rig.player.getRelativePath(), "ramp.wav");
    EXPECT_EQ (rig.player.getBrowseFolder(), rig.file.getParentDirectory().getFullPathName());

    rig.player.setLibraryName ("");
    EXPECT_EQ (rig.player.getRelativePath(), "ramp.wav");

    rig.player.setLibraryName ("Lib");
    EXPECT_EQ (rig.player.getRelativePath(), "");
    EXPECT_EQ (rig.player.getLibraryName(), "Lib");
    EXPECT_TRUE (rig.player.hasFile());
    rig.player.setCurrentProgram (1);
    EXPECT_NEAR (rig.render(), 0.0, 1.5e-4);
}
