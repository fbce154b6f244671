// The preset metadata dialog over a real database: the library list, the
// new-library prompt with its "User Library n" proposal, which save buttons
// a state allows, and what each way of closing leaves in the record.
#include "BrowserFixture.h"
#include "common/TestMessageLoop.h"
#include "engine/patch/KeyZoneSet.h"
#include "gui/presets/PresetMetadataDialog.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
class MetadataDialogTest : public BrowserFixture
{
protected:
    PresetMetadata metadata;
    KeyZoneSet keyZones{*settings};
    juce::File patchFile;

    void SetUp() override
    {
        ignoreHarmlessXErrors();
        // The database keeps the library text as written; the dialog trims.
        for (auto* library : {"User Library 1", "User Library 3", "Synths"})
            writePatch (juce::String (library) + "/Patches/" + library + ".plexa", {library, library});
        writePatch ("Synths/Patches/Spaced.plexa", {"Spaced", "  Synths  "});
        runRebuild (true);
        metadata.name = "My Patch";
        metadata.library = "Not Known";
        metadata.category = "Pads";
    }
};

} // namespace

TEST (NewFolderNameDialog, ProposesTheFirstFreeUserLibraryNumber)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        {{}, "User Library 1"},
        {{"User Library 1", "User Library 3"}, "User Library 2"},
        {{"User Library 1", "User Library 2"}, "User Library 3"},
        {{"user library 1", "User Library 1 "}, "User Library 1"},
    };
    for (const auto& [names, expected] : cases)
        EXPECT_EQ (NewFolderNameDialog::proposeName (names), expected) << names.joinIntoString ("|");
}

TEST_F (MetadataDialogTest, ListsLibrariesAndGatesTheSaveButtons)
{
    PresetMetadataDialog dialog (resources, db(), metadata, keyZones, patchFile);
    dialog.setBounds (0, 0, 700, 574);
    pumpMessages();

    EXPECT_EQ (dialog.libraryNames, juce::StringArray ({"Synths", "User Library 1", "User Library 3"}));
    EXPECT_EQ (dialog.libraryBox.getNumItems(), 4);
    EXPECT_EQ (dialog.libraryBox.getItemText (3), "New Library...");
    EXPECT_EQ (dialog.libraryBox.getSelectedItemIndex(), -1);
    for (auto* button : {&dialog.updateButton, &dialog.saveAsButton, &dialog.saveLayersButton})
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();

    // Every text fits at the dialog's size, and in the new-library prompt.
    {
        auto texts = findUnfittingTexts (dialog);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);
        NewFolderNameDialog prompt (dialog.libraryNames);
        texts = findUnfittingTexts (prompt);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);
    }

    // Layout at the dialog's size.
    EXPECT_EQ (dialog.commentEditor.getBounds(), juce::Rectangle<int> (20, 286, 660, 224));
    EXPECT_EQ (dialog.cancelButton.getX(), 206);
    EXPECT_EQ (dialog.updateButton.getX(), 298);
    EXPECT_EQ (dialog.saveAsButton.getX(), 390);
    EXPECT_EQ (dialog.saveLayersButton.getBounds(), juce::Rectangle<int> (500, 530, 160, 24));
    EXPECT_EQ (dialog.keyZonesButton.getY(), 224);

    // A library without a saved file: save as a new file, not update.
    dialog.libraryBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.updateButton.isEnabled());
    EXPECT_TRUE (dialog.saveAsButton.isEnabled());
    EXPECT_TRUE (dialog.saveLayersButton.isEnabled());

    // With an existing patch file Update is allowed too; a folder is no file.
    patchFile = libraries().getChildFile ("Synths");
    dialog.libraryBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.updateButton.isEnabled());
    patchFile = libraries().getChildFile ("Synths/Patches/Synths.plexa");
    dialog.libraryBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.updateButton.isEnabled());
}

TEST_F (MetadataDialogTest, NewLibraryPromptByGestures)
{
    metadata.library = "Synths";
    patchFile = libraries().getChildFile ("Synths/Patches/Synths.plexa");
    PresetMetadataDialog dialog (resources, db(), metadata, keyZones, patchFile);
    dialog.setBounds (0, 0, 700, 574);
    dialog.addToDesktop (0);
    dialog.setVisible (true);
    pumpMessages();
    ASSERT_EQ (dialog.libraryBox.getText(), "Synths");

    // Cancelled with Escape: the previous library is selected again.
    juce::String proposed;
    ModalScript escape ([&]
                        {
        auto* prompt = findDialogContent<NewFolderNameDialog>();
        if (prompt == nullptr || ! prompt->isShowing())
            return false;
        proposed = prompt->nameEditor.getText();
        EXPECT_EQ (prompt->nameEditor.getHighlightedText(), proposed);
        if (! clickInWindow (prompt->nameEditor))
            return false;
        pressKey (prompt->nameEditor, juce::KeyPress (juce::KeyPress::escapeKey));
        return true; });
    dialog.libraryBox.setSelectedItemIndex (3, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (proposed, "User Library 2");
    EXPECT_EQ (dialog.libraryBox.getText(), "Synths");
    EXPECT_EQ (dialog.libraryNames.size(), 3);

    // Blank and used names are refused in the prompt; a new one is taken.
    juce::StringArray labels;
    int stage = 0;
    ModalScript confirm ([&]
                         {
        auto* prompt = findDialogContent<NewFolderNameDialog>();
        if (prompt == nullptr || ! prompt->isShowing())
            return false;
        // Each stage's label is read once; a click that could not land is
        // tried again at the next turn.
        if (labels.size() < stage)
            labels.add (prompt->promptLabel.getText());
        switch (stage)
        {
            case 0: prompt->nameEditor.setText ("   "); if (! clickInWindow (prompt->confirmButton)) return false; break;
            case 1: prompt->nameEditor.setText ("User Library 3"); if (! clickInWindow (prompt->nameEditor)) return false; pressKey (prompt->nameEditor, juce::KeyPress (juce::KeyPress::returnKey)); break;
            case 2: prompt->nameEditor.setText ("  Fresh Sounds "); return clickInWindow (prompt->confirmButton);
            default: return true;
        }
        ++stage;
        return false; });
    dialog.libraryBox.setSelectedItemIndex (3, juce::sendNotificationSync);
    pumpMessages();

    EXPECT_EQ (labels, juce::StringArray ({"Please enter a non-blank name.", "That name is already used. Please enter another."}));
    EXPECT_EQ (metadata.library, "Fresh Sounds");
    EXPECT_EQ (dialog.libraryNames, juce::StringArray ({"Synths", "User Library 1", "User Library 3", "Fresh Sounds"}));
    EXPECT_EQ (dialog.libraryBox.getText(), "Fresh Sounds");
    EXPECT_EQ (dialog.libraryBox.getItemText (4), "New Library...");
    // The current file lies in another library, but it exists: Update stays.
    EXPECT_TRUE (dialog.updateButton.isEnabled());
    dialog.removeFromDesktop();
}

TEST_F (MetadataDialogTest, CancelChangesNothingAndSaveAsCopiesTheFields)
{
    const auto zoneFile = libraries().getChildFile ("Synths/Key Zones/Split.txt");
    zoneFile.getParentDirectory().createDirectory();
    zoneFile.replaceWithText ("36 47 ff0000 Bass\n48 59 00ff00 Keys\n");
    metadata.library = "Synths";
    const auto before = metadata;
    int zoneNotices = 0;

    // Type a new name, pick a key-zone file from its menu, then Cancel.
    ui.menuAnswers.push_back (1);
    bool zonesChosen = false;
    ModalScript cancel ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        if (dialog == nullptr || ! dialog->isShowing())
            return false;
        if (! zonesChosen)
        {
            dialog->nameEditor.setText ("Changed Name");
            dialog->lockMasterToggle.setToggleState (true, juce::sendNotificationSync);
            if (! clickInWindow (dialog->keyZonesButton))
                return false;
            zonesChosen = true;
            EXPECT_EQ (keyZones.getNumZones(), 2);
            EXPECT_EQ (dialog->keyZonesButton.getButtonText(), "Split");
        }
        return clickInWindow (dialog->cancelButton); });

    const auto cancelled = PresetMetadataDialog::show (resources, db(), metadata, keyZones, patchFile, juce::Colour (0xff061c17), nullptr, [&]
                                                       { ++zoneNotices; });
    EXPECT_EQ (cancelled, PresetMetadataDialog::cancelled);
    EXPECT_EQ (metadata.name, before.name);
    EXPECT_EQ (metadata.keyZonesFilePath, before.keyZonesFilePath);
    EXPECT_FALSE (metadata.masterFxLocked);
    EXPECT_EQ (keyZones.getNumZones(), 0);
    EXPECT_EQ (zoneNotices, 2);

    // The menu listed the library's zone file and the missing standard folder.
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_TRUE (ui.shown.back().text.contains ("Split")) << ui.shown.back().text;
    EXPECT_TRUE (ui.shown.back().text.contains ("Standard Library does not have a Key Zones folder")) << ui.shown.back().text;

    // Save As copies what was typed.
    ModalScript saveAs ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        if (dialog == nullptr || ! dialog->isShowing() || ! dialog->saveAsButton.isEnabled())
            return false;
        dialog->nameEditor.setText ("Saved Name");
        dialog->tagsEditor.setText ("warm, wide");
        return clickInWindow (dialog->saveAsButton); });
    EXPECT_EQ (PresetMetadataDialog::show (resources, db(), metadata, keyZones, patchFile, juce::Colour (0xff061c17), nullptr, nullptr), PresetMetadataDialog::saveAs);
    EXPECT_EQ (metadata.name, "Saved Name");
    EXPECT_EQ (metadata.tags, "warm, wide");
    EXPECT_EQ (metadata.library, "Synths");
    EXPECT_EQ (metadata.category, "Pads");
}

// The fields are painted a shade darker than the dialog's background, and
// that shade is the dialog's own: a text field of any other window (and the
// process's default look) keeps its colour while the dialog is open and after.
TEST_F (MetadataDialogTest, TheFieldsShadeIsTheDialogsOwn)
{
    juce::TextEditor elsewhere;
    const auto elsewhereBefore = elsewhere.findColour (juce::TextEditor::backgroundColourId);
    const auto defaultBefore = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TextEditor::backgroundColourId);
    const juce::Colour shade (0xff041713);
    std::vector<juce::Colour> painted;
    juce::Colour elsewhereDuring;

    ModalScript script ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        if (dialog == nullptr || ! dialog->isShowing() || dialog->commentEditor.getHeight() < 20)
            return false;
        for (auto* field : { &dialog->nameEditor, &dialog->categoriesEditor, &dialog->tagsEditor, &dialog->authorsEditor, &dialog->commentEditor })
        {
            field->setText ({}, false);
            const auto snapshot = field->createComponentSnapshot (field->getLocalBounds(), false);
            painted.push_back (snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2));
        }
        elsewhereDuring = elsewhere.findColour (juce::TextEditor::backgroundColourId);
        return clickInWindow (dialog->cancelButton); });

    EXPECT_EQ (PresetMetadataDialog::show (resources, db(), metadata, keyZones, patchFile, juce::Colour (0xff061c17), nullptr, nullptr), PresetMetadataDialog::cancelled);
    ASSERT_EQ (painted.size(), 5u);
    for (const auto& colour : painted)
        EXPECT_EQ (colour, shade) << colour.toDisplayString (true).toStdString();
    EXPECT_EQ (elsewhereDuring, elsewhereBefore);
    EXPECT_EQ (elsewhere.findColour (juce::TextEditor::backgroundColourId), elsewhereBefore);
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::TextEditor::backgroundColourId), defaultBefore);
}

// The name a person types into the new-library prompt, without clicking into
// it first (the prompt's name field gets the keyboard once the window is on
// the screen, its proposal selected), is the library the patch is saved with.
TEST_F (MetadataDialogTest, TypedNewLibraryNameIsTheSavedLibrary)
{
    metadata.library = "Synths";
    int stage = 0;
    juce::String typedInto, libraryShown;
    ModalScript script ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        auto* prompt = findDialogContent<NewFolderNameDialog>();

        switch (stage)
        {
            case 0:
                if (dialog == nullptr || ! dialog->isShowing())
                    return false;
                dialog->libraryBox.setSelectedItemIndex (dialog->libraryNames.size(), juce::sendNotificationAsync);
                break;
            case 1:
                // The name field has the keyboard, as a person sees by its
                // caret, and what is typed goes there.
                if (prompt == nullptr || ! prompt->isShowing() || ! prompt->nameEditor.hasKeyboardFocus (false))
                    return false;
                typeText (*prompt, "Strings");
                typedInto = prompt->nameEditor.getText();
                break;
            case 2:
                if (prompt == nullptr || ! clickInWindow (prompt->confirmButton))
                    return false;
                break;
            case 3:
                if (prompt != nullptr || dialog == nullptr || dialog->libraryBox.getText() != "Strings")
                    return false;
                libraryShown = dialog->libraryBox.getText();
                return clickInWindow (dialog->saveAsButton);
            default:
                return true;
        }

        ++stage;
        return false; });

    EXPECT_EQ (PresetMetadataDialog::show (resources, db(), metadata, keyZones, patchFile, juce::Colour (0xff061c17), nullptr, nullptr), PresetMetadataDialog::saveAs);
    EXPECT_EQ (typedInto, "Strings");
    EXPECT_EQ (libraryShown, "Strings");
    EXPECT_EQ (metadata.library, "Strings");
}
