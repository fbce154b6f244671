// The panels inside the main editor: the footer's MIDI and transport pages
// behind the icon strip's buttons, the settings page with its hidden option
// and its patch loading, and what a patch load tells the MIDI display.
#include "common/TestMessageLoop.h"
#include "engine/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets its own processor in plugin mode and a real editor, which it drives with
// simulated mouse clicks at component centres. Tests then check the visible components and the
// processor's state.
class PanelsInEditorTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    // Declared after ui because it is built from it. Members are destroyed in reverse order, so
    // the install ends before ui goes.
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    juce::TemporaryFile patchFolder;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    void SetUp() override
    {
        // The settings object is shared, so these values are set before the processor and editor
        // exist, and both start from the same state in each test.
        settings->setAutoOpenBrowser (true);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        // TemporaryFile only picks an unused path, so the folder has to be made here. TearDown
        // deletes it recursively because it may hold saved patches.
        patchFolder.getFile().createDirectory();
        processor = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::plugin);
        PlexaEditor::install();
        editor.reset (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
        mouse = std::make_unique<MouseDriver> (*editor);
        pumpMessages();
    }

    void TearDown() override
    {
        // The order matters: the mouse driver refers to the editor, and JUCE expects the processor
        // to be told through editorBeingDeleted() before its editor is destroyed. The processor
        // must outlive the editor.
        mouse.reset();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        patchFolder.getFile().deleteRecursively();
    }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The driver works on the editor, so the component's centre is converted to editor
        // coordinates first.
        mouse->click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre()), mods);
    }
};
} // namespace

TEST_F (PanelsInEditorTest, FooterButtonsShowTheMidiDisplayAndTheTransport)
{
    auto& strip = editor->getIconStrip();
    auto& footer = editor->getFooter();
    ASSERT_TRUE (editor->hasTransportPanel()) << "a plug-in's editor has its transport panel";
    EXPECT_FALSE (footer.isVisible());

    click (strip.midiFooterButton);
    EXPECT_TRUE (footer.isVisible());
    EXPECT_TRUE (footer.getMidiDisplay().isVisible());
    EXPECT_FALSE (footer.getTransportPanel()->isVisible());
    // The display keeps 8 pixels free on either side: a footer 1000 wide gives it x = 8 and width
    // 984.
    EXPECT_EQ (footer.getMidiDisplay().getBounds(), juce::Rectangle<int> (8, 0, footer.getWidth() - 16, 82));

    click (strip.footerButton);
    EXPECT_TRUE (footer.isVisible());
    EXPECT_FALSE (footer.getMidiDisplay().isVisible());
    EXPECT_TRUE (footer.getTransportPanel()->isVisible());
    EXPECT_TRUE (strip.footerButton.getToggleState());
    EXPECT_FALSE (strip.midiFooterButton.getToggleState());

    // A second click on the button of the page already showing closes the footer, so the next step
    // must click again to reopen it.
    click (strip.footerButton);
    EXPECT_FALSE (footer.isVisible());
    EXPECT_FALSE (strip.footerButton.getToggleState());

    // The transport's trigger menu in the footer changes the mode that
    // stopped the clock at once.
    click (strip.footerButton);
    auto& transportPanel = *footer.getTransportPanel();
    EXPECT_EQ (transportPanel.triggerBox.getText(), "MIDI / Quick Stop");
    // The synchronous notification runs the change handler before returning, so the mode can be
    // checked without pumping messages.
    transportPanel.triggerBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor->getTransport().getTriggerMode(), Transport::midiLatch);
}

TEST_F (PanelsInEditorTest, CtrlAltShowsTheHiddenOptionAndAPatchLoadsFromThePage)
{
    auto& page = editor->getBody().getSettingsPage();

    // These modifiers replace click()'s default, so the left button has to be included again.
    click (editor->getIconStrip().settingsButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
    ASSERT_EQ (editor->getCurrentPage(), PlexaEditor::settingsPage);
    EXPECT_TRUE (editor->getBody().getSettingsViewport().isVisible());
    EXPECT_TRUE (page.nativeTitleBarsToggle.isVisible());

    click (editor->getHeader().closeButton);
    click (editor->getIconStrip().settingsButton);
    EXPECT_FALSE (page.nativeTitleBarsToggle.isVisible());

    // A patch saved with a transpose loads through "Load Patch file...":
    // the layers are shown and the MIDI display takes the transpose.
    const auto patch = patchFolder.getFile().getChildFile ("Transposed.plexa");
    // Save with 5, then go back to 0 in both the processor and the display, so the +5 checked
    // below can only come from loading the file.
    processor->getMidiInput().setGlobalTranspose (5);
    ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (patch));
    processor->getMidiInput().setGlobalTranspose (0);
    editor->getFooter().getMidiDisplay().refreshTranspose();

    // The answer is queued before the click so that it is ready when the file chooser asks.
    ui.fileAnswers.push_back (patch);
    page.loadPatchButton.triggerClick();
    // triggerClick() posts a message instead of clicking at once, so nothing loads until the
    // messages are pumped.
    pumpMessages (300);
    EXPECT_EQ (ui.shown.back().title, "Choose a Plexa patch file");
    EXPECT_EQ (editor->getCurrentPage(), PlexaEditor::scrollingPage);
    EXPECT_EQ (processor->getGlobalTranspose(), 5);
    EXPECT_EQ (editor->getFooter().getMidiDisplay().transposeBox.getButtonText(), "+5");
}
