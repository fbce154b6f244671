// The Audio File Player's editor: opened from the catalogue, its layout, the
// library menu, the file chooser, the error button, the loop toggle and the
// mode menu driven by mouse and keys and checked on the player; a restored
// state and a newly opened file checked on the controls.
#include "gui/builtins/AudioFilePlayerEditor.h"

#include "EditorTestSupport.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/UserSettings.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using Bounds = juce::Rectangle<int>;

struct AudioFilePlayerEditorFixture : ::testing::Test
{
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    juce::File libraries = juce::SharedResourcePointer<UserSettings>()->getLibrariesFolder();
    std::unique_ptr<AudioFilePlayer> player;
    std::unique_ptr<AudioFilePlayerEditor> editor;

    void SetUp() override
    {
        // Made in an order other than the names' so the menu's sorting shows.
        for (auto name : {"Strings", "Drums", "Keys"})
            ASSERT_TRUE (writeTestWav (libraries.getChildFile (name).getChildFile ("Audio Files/loop.wav")));

        player = std::make_unique<AudioFilePlayer> (AudioFilePlayer::getDescription());
        player->prepareToPlay (8000.0, 200);
        giveEditor (*player);
    }

    void TearDown() override
    {
        editor.reset();
        player.reset();
    }

    void open()
    {
        ASSERT_TRUE (player->hasEditor());
        editor.reset (dynamic_cast<AudioFilePlayerEditor*> (player->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void stepMenu (juce::ComboBox& menu, int steps) { ::stepMenu (*editor, menu, steps); }

    juce::MemoryBlock stateWith (const juce::String& library, const juce::String& path, bool looping, bool sync)
    {
        juce::XmlElement xml ("AudioFilePlayer");
        xml.setAttribute ("libraryName", library);
        xml.setAttribute ("filePath", path);
        xml.setAttribute ("looping", looping ? "1" : "0");
        xml.setAttribute ("syncToTransport", sync ? "1" : "0");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }
};
} // namespace

TEST_F (AudioFilePlayerEditorFixture, ChildrenSitWhereTheLayoutPutsThem)
{
    open();
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 120);

    // The libraries in path order after "[no library]".
    ASSERT_EQ (editor->libraryMenu.getNumItems(), 4);
    EXPECT_EQ (editor->libraryMenu.getItemText (0), "[no library]");
    EXPECT_EQ (editor->libraryMenu.getItemText (1), "Drums");
    EXPECT_EQ (editor->libraryMenu.getItemText (2), "Keys");
    EXPECT_EQ (editor->libraryMenu.getItemText (3), "Strings");
    EXPECT_EQ (editor->libraryMenu.getItemId (3), 4);
    EXPECT_EQ (editor->modeMenu.getItemText (0), "Sync to Transport");
    EXPECT_EQ (editor->modeMenu.getItemText (1), "MIDI start/stop");
    EXPECT_EQ (editor->loopButton.getButtonText(), "Loop playback");
    EXPECT_EQ (editor->fileButton.getButtonText(), "Click to load audio file...");
    EXPECT_TRUE (editor->fileButton.isVisible());
    EXPECT_FALSE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->errorButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xffff0000u);

    struct SizeCase
    {
        int width, height;
        Bounds menu, buttons, toggle, mode;
    };

    const SizeCase cases[] = {
        {640, 120, {20, 20, 246, 24}, {276, 20, 344, 24}, {20, 54, 150, 24}, {170, 54, 170, 24}},
        // Too narrow for the buttons and the mode menu; too low for the second row.
        {300, 70, {20, 20, 246, 24}, {276, 20, 4, 24}, {20, 50, 150, 0}, {170, 50, 110, 0}},
        {30, 30, {20, 20, 0, 0}, {20, 20, 0, 0}, {20, 20, 0, 0}, {20, 20, 0, 0}},
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->libraryMenu.getBounds(), c.menu) << c.width << " x " << c.height;
        EXPECT_EQ (editor->fileButton.getBounds(), c.buttons) << c.width << " x " << c.height;
        EXPECT_EQ (editor->errorButton.getBounds(), c.buttons) << c.width << " x " << c.height;
        EXPECT_EQ (editor->loopButton.getBounds(), c.toggle) << c.width << " x " << c.height;
        EXPECT_EQ (editor->modeMenu.getBounds(), c.mode) << c.width << " x " << c.height;
    }

    editor->setSize (640, 120);
    EXPECT_EQ (pixelAt (*editor, 5, 5).getARGB(), 0xff141414u);
}

TEST_F (AudioFilePlayerEditorFixture, GesturesSetTheLibraryFileLoopAndMode)
{
    open();
    MouseDriver mouse (*editor);

    // A click on the file button opens the chooser; the chosen file opens.
    const auto file = libraries.getChildFile ("Keys/Audio Files/loop.wav");
    ui.fileAnswers.push_back (file);
    const auto firstFolder = player->getBrowseFolder();
    mouse.click (editor->fileButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "open");
    EXPECT_EQ (ui.shown[0].title, "Select an audio file...");
    EXPECT_EQ (ui.shown[0].text, firstFolder);
    EXPECT_TRUE (ui.shown[0].patterns.contains ("*.wav")) << ui.shown[0].patterns;
    EXPECT_TRUE (player->hasFile());
    EXPECT_EQ (player->getLibraryName(), "Keys");
    EXPECT_EQ (player->getRelativePath(), "loop.wav");
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->fileButton.getButtonText() == "loop.wav"; },
                                      2000));

    // Cancelling the chooser changes nothing; it opened in the file's folder.
    mouse.click (editor->fileButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 2u);
    EXPECT_EQ (ui.shown[1].text, file.getParentDirectory().getFullPathName());
    EXPECT_EQ (player->getRelativePath(), "loop.wav");

    // The loop toggle, on and off.
    mouse.click (editor->loopButton.getBounds().getCentre());
    EXPECT_TRUE (player->isLooping());
    mouse.click (editor->loopButton.getBounds().getCentre());
    EXPECT_FALSE (player->isLooping());

    // A new instance starts in MIDI mode; up picks "Sync to Transport".
    EXPECT_EQ (editor->modeMenu.getSelectedItemIndex(), 1);
    stepMenu (editor->modeMenu, -1);
    EXPECT_TRUE (player->isSyncToTransport());
    stepMenu (editor->modeMenu, 1);
    EXPECT_FALSE (player->isSyncToTransport());

    // The menu keeps what it showed when the editor opened ("[no library]").
    // Another library clears the path; "[no library]" gives the empty name.
    stepMenu (editor->libraryMenu, 3);
    EXPECT_EQ (editor->libraryMenu.getText(), "Strings");
    EXPECT_EQ (player->getLibraryName(), "Strings");
    EXPECT_EQ (player->getRelativePath(), "");
    EXPECT_TRUE (player->hasFile()); // still playing what it had
    stepMenu (editor->libraryMenu, -3);
    EXPECT_EQ (player->getLibraryName(), "");
}

TEST_F (AudioFilePlayerEditorFixture, ControlsFollowARestoredStateAndANewFile)
{
    open();

    // A state from a library: the file, looping and sync mode show.
    const auto good = stateWith ("Drums", "loop.wav", true, true);
    player->setStateInformation (good.getData(), (int) good.getSize());
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->fileButton.getButtonText() == "loop.wav"; },
                                      2000));
    EXPECT_TRUE (editor->loopButton.getToggleState());
    EXPECT_EQ (editor->modeMenu.getSelectedItemIndex(), 0);

    // A newly opened file switches looping off.
    player->openFile (libraries.getChildFile ("Strings/Audio Files/loop.wav").getFullPathName());
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor->loopButton.getToggleState(); },
                                      2000));

    // An editor opened later selects the player's library.
    editor.reset();
    open();
    EXPECT_EQ (editor->libraryMenu.getText(), "Strings");
    EXPECT_EQ (editor->fileButton.getButtonText(), "loop.wav");
}

TEST_F (AudioFilePlayerEditorFixture, ALoadErrorShowsInRedUntilClicked)
{
    open();
    const auto bad = stateWith ("Keys", "missing.wav", false, false);
    player->setStateInformation (bad.getData(), (int) bad.getSize());
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->errorButton.isVisible(); },
                                      2000));
    EXPECT_FALSE (editor->fileButton.isVisible());
    EXPECT_EQ (editor->errorButton.getButtonText(), "missing.wav");
    EXPECT_EQ (editor->modeMenu.getSelectedItemIndex(), 1);

    // The click shows the error and clears it; the file button returns.
    MouseDriver mouse (*editor);
    mouse.click (editor->errorButton.getBounds().getCentre());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].kind, "warning");
    EXPECT_EQ (ui.shown[0].title, "Audio file error");
    EXPECT_TRUE (ui.shown[0].text.startsWith ("Unable to load ")) << ui.shown[0].text;
    EXPECT_TRUE (ui.shown[0].text.endsWith ("missing.wav")) << ui.shown[0].text;
    EXPECT_EQ (player->getLastError(), "");
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor->fileButton.isVisible(); },
                                      2000));
    EXPECT_FALSE (editor->errorButton.isVisible());
    EXPECT_EQ (editor->fileButton.getButtonText(), "Click to load audio file...");
}
