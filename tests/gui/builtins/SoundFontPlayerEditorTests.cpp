// The SoundFont Player's editor: opened from the catalogue, its layout, the
// file chooser behind its button (and the system's SoundFont folders offered
// beside the player's own), and file drops through the window's peer,
// checked on the player; the label following the player.
#include "gui/builtins/SoundFontPlayerEditor.h"

#include "EditorTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
struct SoundFontPlayerEditorFixture : ::testing::Test
{
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    juce::File sounds = folders.getDataFolder().getChildFile ("Sounds");
    std::unique_ptr<SoundFontPlayer> player;
    std::unique_ptr<SoundFontPlayerEditor> editor;

    void SetUp() override
    {
        ASSERT_TRUE (writeTestWav (sounds.getChildFile ("tone.wav")));

        for (auto name : {"first.sfz", "second.SFZ"})
            ASSERT_TRUE (sounds.getChildFile (name).replaceWithText ("<region> sample=tone.wav\n"));

        player = std::make_unique<SoundFontPlayer> (SoundFontPlayer::getDescription());
        giveEditor (*player);
        ASSERT_TRUE (player->hasEditor());
        editor.reset (dynamic_cast<SoundFontPlayerEditor*> (player->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();

        if (player != nullptr)
            player->waitForLoad();

        player.reset();
    }

    bool labelShows (const juce::String& text)
    {
        return runMessageLoopUntil ([this, text]
                                    { return editor->nameLabel.getText() == text; },
                                    2000);
    }

    // A file drag over the middle of the editor and its drop, the way the
    // window system delivers them.
    bool dragAndDrop (const juce::StringArray& files)
    {
        auto* peer = editor->getPeer();
        jassert (peer != nullptr);
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = editor->getLocalBounds().getCentre();
        const auto accepted = peer->handleDragMove (info);

        // A refused drag ends by leaving the window.
        if (accepted)
            peer->handleDragDrop (info);
        else
            peer->handleDragExit (info);

        return accepted;
    }
};
} // namespace

TEST_F (SoundFontPlayerEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ (editor->getWidth(), 460);
    EXPECT_EQ (editor->getHeight(), 64);
    EXPECT_EQ (editor->openButton.getButtonText(), "Open SF2/SFZ...");
    EXPECT_EQ (editor->nameLabel.getText(), "<No SoundFont loaded>");

    struct SizeCase
    {
        int width, height;
        juce::Rectangle<int> button, label;
    };

    const SizeCase cases[] = {
        {460, 64, {20, 20, 110, 24}, {140, 20, 300, 24}},
        {100, 50, {20, 20, 60, 10}, {80, 20, 0, 10}},
        {30, 30, {20, 20, 0, 0}, {20, 20, 0, 0}},
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->openButton.getBounds(), c.button) << c.width << " x " << c.height;
        EXPECT_EQ (editor->nameLabel.getBounds(), c.label) << c.width << " x " << c.height;
    }

    editor->setSize (460, 64);
    EXPECT_EQ (pixelAt (*editor, 5, 5).getARGB(), 0xff141414u);
}

TEST_F (SoundFontPlayerEditorFixture, TheButtonsChooserHandsTheFileToThePlayer)
{
    MouseDriver mouse (*editor);

    // Cancelled: nothing changes.
    mouse.click (editor->openButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "open");
    EXPECT_EQ (ui.shown[0].title, "Select a SF2 or SFZ file");
    EXPECT_EQ (ui.shown[0].text, folders.getDataFolder().getFullPathName());
    EXPECT_EQ (ui.shown[0].patterns, "*.sf2;*.sfz");
    EXPECT_EQ (player->getSoundFontPath(), "");
    pumpMessages();
    EXPECT_EQ (editor->nameLabel.getText(), "<No SoundFont loaded>");

    // Chosen: the player loads it and the label shows its name.
    ui.fileAnswers.push_back (sounds.getChildFile ("first.sfz"));
    mouse.click (editor->openButton.getBounds().getCentre());
    EXPECT_EQ (player->getSoundFontPath(), "Sounds/first.sfz");
    EXPECT_TRUE (labelShows ("first.sfz"));
    ASSERT_TRUE (player->waitForLoad (10000));

    // An editor opened later shows the name at once.
    editor.reset (dynamic_cast<SoundFontPlayerEditor*> (player->createEditor()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->nameLabel.getText(), "first.sfz");
}

TEST_F (SoundFontPlayerEditorFixture, OnlyOneSf2OrSfzFileWithAnExactEndingIsTakenByDrop)
{
    MouseDriver mouse (*editor); // puts the editor in a window of its own

    struct DropCase
    {
        juce::StringArray files;
        bool accepted;
    };

    const auto path = [this] (const char* name)
    { return sounds.getChildFile (name).getFullPathName(); };

    const DropCase refused[] = {
        {{path ("first.sfz"), path ("second.SFZ")}, false},
        {{path ("piano.Sf2")}, false},
        {{path ("tone.wav")}, false},
    };

    for (const auto& c : refused)
    {
        EXPECT_FALSE (dragAndDrop (c.files)) << c.files.joinIntoString (" ");
        pumpMessages();
        EXPECT_EQ (player->getSoundFontPath(), "") << c.files.joinIntoString (" ");
    }

    for (auto name : {"second.SFZ", "first.sfz"})
    {
        EXPECT_TRUE (dragAndDrop ({path (name)})) << name;
        const auto expected = juce::String ("Sounds/") + name;
        EXPECT_TRUE (runMessageLoopUntil ([this, expected]
                                          { return player->getSoundFontPath() == expected; },
                                          2000))
            << name;
        EXPECT_TRUE (labelShows (name));
        ASSERT_TRUE (player->waitForLoad (10000));
    }

    // The chooser now opens in the dropped file's folder.
    mouse.click (editor->openButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].text, sounds.getFullPathName());
}

TEST_F (SoundFontPlayerEditorFixture, TheSystemsSoundFontFoldersAreOfferedBesideThePlayersOwn)
{
    // A system's SoundFont folder (the test's own, standing for Debian's)
    // holding an SFZ of a sine on A4.
    const auto system = folders.getSystemSoundFontFolder();
    ASSERT_TRUE (writeSineWav (system.getChildFile ("sine.wav"), 440.0));
    ASSERT_TRUE (system.getChildFile ("Sine.sfz").replaceWithText ("<region> sample=sine.wav pitch_keycenter=69\n"));
    MouseDriver mouse (*editor);
    const auto button = editor->openButton.getBounds().getCentre();

    // The button offers the player's folder and the system's.
    mouse.click (button);
    ASSERT_EQ (ui.shown.size(), 1u) << "dismissed, the menu opens no chooser";
    EXPECT_EQ (ui.shown[0].kind, "menu");
    EXPECT_EQ (ui.shown[0].text, folders.getDataFolder().getFullPathName() + "... [1]\n---\nSystem SoundFonts: " + system.getFullPathName() + "... [2]\n");

    struct Case
    {
        int item;
        juce::File opensIn;
    };

    for (const auto& c : {Case{1, folders.getDataFolder()}, Case{2, system}})
    {
        ui.shown.clear();
        ui.menuAnswers.push_back (c.item);
        mouse.click (button);
        ASSERT_EQ (ui.shown.size(), 2u) << c.item;
        EXPECT_EQ (ui.shown[1].kind, "open");
        EXPECT_EQ (ui.shown[1].text, c.opensIn.getFullPathName());
        EXPECT_EQ (ui.shown[1].patterns, "*.sf2;*.sfz");
    }

    // A system SoundFont picked there plays, remembered by its whole path.
    ui.menuAnswers.push_back (2);
    ui.fileAnswers.push_back (system.getChildFile ("Sine.sfz"));
    mouse.click (button);
    EXPECT_EQ (player->getSoundFontPath(), system.getChildFile ("Sine.sfz").getFullPathName());
    EXPECT_TRUE (labelShows ("Sine.sfz"));
    ASSERT_TRUE (player->waitForLoad (10000));

    player->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    player->processBlock (buffer, midi);
    const auto* heard = buffer.getReadPointer (0, 2048);
    EXPECT_NEAR (TestAudio::measureFrequency (heard, 4096, 44100.0), 440.0, 0.5);
    EXPECT_GT (TestAudio::rms (heard, 4096), 0.05);

    // Where the system has none of them, the button opens the chooser at once.
    ui.shown.clear();
    ASSERT_TRUE (system.deleteRecursively());
    mouse.click (button);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "open");
}
