/*
 * Lets the user hand one SoundFont file to the player, by drop or through a file chooser, and
 * shows the name the player reports. Both ways end in player.openFile; after construction the
 * label follows the player's change message, not the picking of a file. The button starts at
 * chooseFile, which goes straight to the chooser or first to a folder menu, whose answer
 * folderMenuChosen turns back into a folder.
 */
#include "gui/builtins/SoundFontPlayerEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "platform/MenuModel.h"
#include "platform/PlatformFolders.h"
#include "platform/UiServices.h"

namespace
{
// System folder i has the menu ID 2 + i, so a new fixed item needs an ID below the first folder's.
constexpr int browseFolderItem = 1, firstSystemFolderItem = 2;
} // namespace

SoundFontPlayerEditor::SoundFontPlayerEditor (SoundFontPlayer& p)
    : juce::AudioProcessorEditor (p)
    , player (p)
{
    setLookAndFeel (theme->lookAndFeel.get());

    openButton.onClick = [this]
    { chooseFile(); };
    addAndMakeVisible (openButton);

    // Shown once here, since a change message reports only later changes.
    showName();
    addAndMakeVisible (nameLabel);

    player.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

SoundFontPlayerEditor::~SoundFontPlayerEditor()
{
    player.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void SoundFontPlayerEditor::showName()
{
    const auto& name = player.getDisplayName();
    nameLabel.setText (name.isEmpty() ? juce::String ("<No SoundFont loaded>") : name, juce::dontSendNotification);
}

void SoundFontPlayerEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showName();
}

bool SoundFontPlayerEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Case matters: the player reads only these two spellings as SF2, and
    // a mixed spelling such as ".Sf2" is refused rather than misread.
    if (files.size() != 1)
        return false;

    for (auto ending : {".sf2", ".SF2", ".sfz", ".SFZ"})
        if (files[0].endsWith (ending))
            return true;

    return false;
}

void SoundFontPlayerEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        player.openFile (files[0]);
}

void SoundFontPlayerEditor::chooseFile()
{
    // Where the system's packages put SoundFonts, the chooser may open there
    // instead of in the player's own folder: a menu names both.
    const auto systemFolders = PlatformFolders::getSystemSoundFontFolders();

    // Without system folders there is nothing to choose between, so the menu is skipped.
    if (systemFolders.isEmpty())
    {
        chooseFileIn (juce::File (player.getBrowseFolder()));
        return;
    }

    const auto browseFolder = player.getBrowseFolder();
    MenuModel menu;
    menu.addItem (browseFolderItem, browseFolder.isEmpty() ? juce::String ("Browse...") : browseFolder + "...");
    menu.addSeparator();

    for (int i = 0; i < systemFolders.size(); ++i)
        menu.addItem (firstSystemFolderItem + i, "System SoundFonts: " + systemFolders[i].getFullPathName() + "...");

    // Passes the same array the menu was built from, so that an ID leads to the folder its text
    // named.
    folderMenuChosen (EditorResources::uiOf (*this).showMenu (menu), systemFolders);
}

void SoundFontPlayerEditor::folderMenuChosen (int itemId, const juce::Array<juce::File>& systemFolders)
{
    // With three system folders, ID 4 is index 2. An ID that matches no item, such as 0, gives
    // index -2 and opens nothing.
    if (itemId == browseFolderItem)
        chooseFileIn (juce::File (player.getBrowseFolder()));
    else if (juce::isPositiveAndBelow (itemId - firstSystemFolderItem, systemFolders.size()))
        chooseFileIn (systemFolders[itemId - firstSystemFolderItem]);
}

void SoundFontPlayerEditor::chooseFileIn (const juce::File& folder)
{
    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Select a SF2 or SFZ file", folder, "*.sf2;*.sfz");

    // An empty File stands for no choice, and the player is then left as it is.
    if (file != juce::File())
        player.openFile (file.getFullPathName());
}

void SoundFontPlayerEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void SoundFontPlayerEditor::resized()
{
    // At 460 by 64 the row is 420 by 24: 110 for the button, a gap of 10 and 300 for the label.
    auto row = getLocalBounds().reduced (20).removeFromTop (24);
    openButton.setBounds (row.removeFromLeft (110));
    row.removeFromLeft (10);
    nameLabel.setBounds (row);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<SoundFontPlayer> (juce::AudioProcessor&);
