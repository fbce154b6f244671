// The SoundFont Player: the reader chosen by extension, loading in the
// background, paths relative to the data folder, and its state.
#include "SoundFontTestSupport.h"

#include "builtins/instruments/soundfont/SoundFontPlayer.h"

#include "common/StalledPipe.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "platform/ScriptedUiServices.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

using namespace SoundFontTestSupport;

namespace
{
// Members are destroyed in reverse order, so the player goes while the ui, the settings and the
// folders still exist. A new member the player depends on belongs above it.
struct PlayerRig
{
    // The player reads the rig's settings, as a root hands its own down.
    PlayerRig()
    {
        player->setServices (*settings, ui);
        prepare (*player);
    }

    // Static so that players a test makes for itself get the same rate and block size that play()
    // feeds them. The details are set first because prepareToPlay does not itself update what
    // getSampleRate() and getBlockSize() report.
    static void prepare (SoundFontPlayer& p)
    {
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
    }

    juce::File data (const juce::String& path) const { return folders.getDataFolder().getChildFile (path); }

    // Renders seconds in blocks of 256 with a note-on of note at the start.
    static juce::AudioBuffer<float> play (SoundFontPlayer& p, int note, double seconds)
    {
        // Half a second gives 24000 samples, which takes 94 blocks. The last one starts at 23808,
        // is still rendered as a full 256, and only its first 192 samples are copied out.
        const auto total = (int) (seconds * 48000.0);
        juce::AudioBuffer<float> out (2, total);

        for (int start = 0; start < total; start += 256)
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;

            // A negative note renders without a note-on. No note-off is sent either, so the key
            // stays held to the end of the buffer.
            if (start == 0 && note >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);

            p.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, juce::jmin (256, total - start));
        }

        return out;
    }

    // Holds the path as its single attribute, the same form the player saves, so a test can
    // compare a saved state with this one byte for byte.
    juce::MemoryBlock stateWithPath (const juce::String& path) const
    {
        juce::XmlElement xml ("SoundFontPlayer");
        xml.setAttribute ("sfPath", path);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        return state;
    }

    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    ScriptedUiServices ui;
    std::unique_ptr<SoundFontPlayer> player = std::make_unique<SoundFontPlayer> (SoundFontPlayer::getDescription());
};
} // namespace

TEST (SoundFontPlayer, PlaysTheFirstPresetOfAnSF2AtItsPitch)
{
    PlayerRig rig;
    // 441 Hz at 44100 Hz makes one cycle exactly 100 frames, and root key 60 means that key 60
    // plays it back unshifted.
    auto layout = sineSf2 (441.0, 44100, 60);
    // A second preset that sorts after the first (bank 1) and would play an
    // octave higher.
    layout.headers.push_back (layout.headers[0]);
    // With its root an octave down, key 60 would sound this sample at 882 Hz, so the frequency
    // check below fails if the wrong preset is chosen.
    layout.headers[1].rootKey = 48;
    layout.instruments.push_back ({"Octave", {Zone{{gen (54, 1), gen (53, 1)}}}});
    // Inserted at the front, so the file lists bank 1 before bank 0. Taking the first record as
    // stored would pick "Later", and only sorting by bank makes "Sine" subsound 0.
    layout.presets.insert (layout.presets.begin(), {"Later", 0, 1, {Zone{{gen (41, 1)}}}});
    const auto file = writeSf2 (rig.data ("Sounds/sine.sf2"), layout);

    rig.player->openFile (file.getFullPathName());
    // openFile returns before the sound is ready, so the result is read only after this wait, here
    // and in the other tests that call openFile.
    ASSERT_TRUE (rig.player->waitForLoad (10000));

    auto sound = rig.player->getSound();
    ASSERT_NE (sound, nullptr);
    EXPECT_NE (dynamic_cast<sfont::SF2Sound*> (sound.get()), nullptr);
    EXPECT_EQ (sound->subsoundName (0), "0: Sine");
    EXPECT_EQ (rig.player->getDisplayName(), "sine.sf2");

    auto out = PlayerRig::play (*rig.player, 60, 0.5);
    // The first 2400 samples (50 ms) are skipped to leave out the attack. The 19200 measured after
    // them end at 21600, inside the 24000 rendered.
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 2400), 19200, 48000.0), 441.0, 0.5);
}

TEST (SoundFontPlayer, OnlyTheExactSf2ExtensionsAreReadAsSf2)
{
    PlayerRig rig;
    const auto layout = sineSf2 (441.0, 44100, 60);

    struct Case
    {
        const char* name;
        bool sf2;
    };

    // Each case writes the same SF2 bytes, so only the name can decide the reader. All lower or
    // all upper case counts as SF2 and mixed case does not, yet every case must still yield a
    // sound object.
    for (auto c : {Case{"a.sf2", true}, Case{"b.SF2", true}, Case{"piano.Sf2", false}, Case{"set.sfz", false}})
    {
        const auto file = writeSf2 (rig.data (c.name), layout);
        rig.player->openFile (file.getFullPathName());
        ASSERT_TRUE (rig.player->waitForLoad (10000));
        auto sound = rig.player->getSound();
        ASSERT_NE (sound, nullptr) << c.name;
        EXPECT_EQ (dynamic_cast<sfont::SF2Sound*> (sound.get()) != nullptr, c.sf2) << c.name;
    }
}

TEST (SoundFontPlayer, PathsInsideTheDataFolderAreSavedRelativeToItAndFollowIt)
{
    PlayerRig rig;
    const auto file = writeSf2 (rig.data ("Libraries/Foo/Sounds/a.sf2"), sineSf2 (441.0, 44100, 60));
    rig.player->openFile (file.getFullPathName());
    ASSERT_TRUE (rig.player->waitForLoad (10000));
    EXPECT_EQ (rig.player->getSoundFontPath(), "Libraries/Foo/Sounds/a.sf2");
    EXPECT_EQ (rig.player->getBrowseFolder(), file.getParentDirectory().getFullPathName());

    juce::MemoryBlock state;
    rig.player->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), "<SoundFontPlayer sfPath=\"Libraries/Foo/Sounds/a.sf2\"/>");

    // The data folder moves: the restored state finds the file in the new
    // one.
    TemporaryFolder moved ("moved-data");
    // This is a copy, so the old file still exists. Only the comparison with the path in the new
    // folder shows that the restored player did not go back to the old one.
    ASSERT_TRUE (rig.folders.getDataFolder().copyDirectoryTo (moved.getFile()));
    rig.player->getUserSettings().setDataDirectoryPath (moved.getFile().getFullPathName());

    SoundFontPlayer restored (SoundFontPlayer::getDescription());
    restored.setServices (*rig.settings, rig.ui);
    PlayerRig::prepare (restored);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // There is no waitForLoad here. Unlike openFile, restoring a state is expected to have the
    // sound in place when setStateInformation returns.
    auto sound = restored.getSound();
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->getFile(), moved.getFile().getChildFile ("Libraries/Foo/Sounds/a.sf2"));
    EXPECT_GT (PlayerRig::play (restored, 60, 0.1).getMagnitude (0, 4800), 0.1f);
}

TEST (SoundFontPlayer, PathsOutsideTheDataFolderAreSavedWhole)
{
    PlayerRig rig;
    TemporaryFolder elsewhere ("sf-elsewhere");
    const auto file = writeSf2 (elsewhere / "x.sf2", sineSf2 (441.0, 44100, 60));
    rig.player->openFile (file.getFullPathName());
    ASSERT_TRUE (rig.player->waitForLoad (10000));
    EXPECT_EQ (rig.player->getSoundFontPath(), file.getFullPathName());
    EXPECT_EQ (rig.player->getBrowseFolder(), elsewhere.getFile().getFullPathName());

    // This player gets neither services nor a prepare call, so the test also requires that a state
    // alone is enough to load the file.
    SoundFontPlayer restored (SoundFontPlayer::getDescription());
    const auto state = rig.stateWithPath (file.getFullPathName());
    restored.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (restored.getSound(), nullptr);
    EXPECT_EQ (restored.getSound()->getFile(), file);
}

TEST (SoundFontPlayer, PathsThatNameNothingHereStayInTheStateUnloaded)
{
    PlayerRig rig;
    // Where a drive letter is an ordinary folder name, this puts a real file at the spot a plain
    // join with the data folder would reach. The null sound below must then come from refusing the
    // path, not from a missing file.
    writeSf2 (rig.data ("C:/Sounds/a.sf2"), sineSf2 (441.0, 44100, 60));
    writeSf2 (rig.folders.getRoot().getChildFile ("outside.sf2"), sineSf2 (441.0, 44100, 60));

    for (auto path : {"C:/Sounds/a.sf2", "\\Sounds\\a.sf2", "Missing/b.sf2", "../outside.sf2"})
    {
        SoundFontPlayer restored (SoundFontPlayer::getDescription());
        const auto state = rig.stateWithPath (path);
        restored.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (restored.getSound(), nullptr) << path;
        EXPECT_EQ (restored.getSoundFontPath(), path);

        juce::MemoryBlock saved;
        restored.getStateInformation (saved);
        // The saved bytes must equal the ones restored, so saving a session again on a machine
        // that lacks the file does not lose the path.
        EXPECT_EQ (saved, state) << path;
    }

    SoundFontPlayer windows (SoundFontPlayer::getDescription());
    const auto state = rig.stateWithPath ("C:/Sounds/a.sf2");
    windows.setStateInformation (state.getData(), (int) state.getSize());
    // A path of another system gives no folder to browse, whereas a player without any path, as
    // below, starts in the data folder.
    EXPECT_EQ (windows.getBrowseFolder(), "");

    SoundFontPlayer fresh (SoundFontPlayer::getDescription());
    EXPECT_EQ (fresh.getBrowseFolder(), rig.folders.getDataFolder().getFullPathName());
}

TEST (SoundFontPlayer, ANewFileReplacesALoadUnderWay)
{
    PlayerRig rig;

    // A few million frames, so the first load is still running when the
    // second file is picked.
    auto big = sineSf2 (441.0, 44100, 60);
    // The sample header still ends at frame 20000. The added frames only make the file about 12 MB
    // long and so slower to read.
    big.samples.resize (6000000, 100);
    const auto first = writeSf2 (rig.data ("big.sf2"), big);
    const auto second = writeSf2 (rig.data ("small.sf2"), sineSf2 (441.0, 44100, 72));

    rig.player->openFile (first.getFullPathName());

    // The audio thread goes on meanwhile.
    EXPECT_TRUE (TestAudio::allFinite (PlayerRig::play (*rig.player, 60, 0.01)));

    rig.player->openFile (second.getFullPathName());
    ASSERT_TRUE (rig.player->waitForLoad (10000));
    ASSERT_NE (rig.player->getSound(), nullptr);
    // The first load may finish late or be dropped, but its result must not take the place of the
    // file picked last.
    EXPECT_EQ (rig.player->getSound()->getFile(), second);
    EXPECT_EQ (rig.player->getDisplayName(), "small.sf2");

    // The new sound plays (its root is 72, so key 72 gives 441 Hz).
    auto out = PlayerRig::play (*rig.player, 72, 0.3);
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 2400), 9600, 48000.0), 441.0, 1.0);
}

TEST (SoundFontPlayer, SfzSetsPlayAndKeepTheirErrors)
{
    PlayerRig rig;
    juce::AudioBuffer<float> tone (1, 48000);

    // 480 Hz at 48000 Hz is a cycle of 100 samples, one second long in all.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 480.0 * i / 48000.0));

    const auto wav = rig.data ("Set/tone.wav");
    wav.getParentDirectory().createDirectory();
    {
        // The writer takes over the released stream. The enclosing braces destroy it before the
        // set is loaded, which completes the WAV header and closes the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (wav.createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    const auto sfz = rig.data ("Set/set.sfz");
    // The second line is wrong on purpose. The region before it must still play while the error is
    // kept with its line number.
    sfz.replaceWithText ("<region> sample=tone.wav pitch_keycenter=69\n<bad>\n");
    rig.player->openFile (sfz.getFullPathName());
    ASSERT_TRUE (rig.player->waitForLoad (10000));

    ASSERT_NE (rig.player->getSound(), nullptr);
    EXPECT_EQ (rig.player->getSound()->getErrors(), juce::StringArray ("Illegal tag (line 2)."));
    // Key 81 is twelve semitones above the key centre 69, so 480 Hz becomes 960 Hz. At double
    // speed the one-second tone lasts 0.5 seconds, longer than the 0.3 rendered.
    auto out = PlayerRig::play (*rig.player, 81, 0.3);
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 2400), 9600, 48000.0), 960.0, 2.0);
}

TEST (SoundFontPlayer, ALoadThatNeverAnswersHoldsNeitherTheNextFileNorThePlayersEnd)
{
    PlayerRig rig;
    const StalledPipe stalled (rig.data ("stalled.sfz"));
    ASSERT_TRUE (stalled.exists());
    const auto small = writeSf2 (rig.data ("small.sf2"), sineSf2 (441.0, 44100, 72));
    // Shortens the wait for a running load to stop to 100 ms for this test. It must stay in scope
    // until the player is reset below, which relies on it too.
    const Timeouts::ScopedValue shortStop (Timeouts::soundLoadStopMs, 100);

    rig.player->openFile (stalled.getFile().getFullPathName());
    EXPECT_TRUE (stalled.returnsInTime ([&]
                                        { rig.player->openFile (small.getFullPathName()); }))
        << "the next file waited for the stalled one";
    ASSERT_TRUE (rig.player->waitForLoad (10000));
    ASSERT_NE (rig.player->getSound(), nullptr);
    EXPECT_EQ (rig.player->getSound()->getFile(), small);

    // Starts a second stalled load so that the player is destroyed with one still pending. The
    // rig's player is null afterwards and must not be used.
    rig.player->openFile (stalled.getFile().getFullPathName());
    EXPECT_TRUE (stalled.returnsInTime ([&]
                                        { rig.player.reset(); }))
        << "the player's end waited for the stalled load";
}
