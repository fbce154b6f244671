/*
 * Keeps a window's controls and an AudioFilePlayer in step in both directions. The controls'
 * callbacks write straight into the player, while the player's change messages lead to refresh,
 * which copies its state back without notification so that the copy does not trigger those
 * callbacks. The constructor fills both menus before the first refresh, because refresh selects by
 * position or text among the items already there.
 */
#include "gui/builtins/AudioFilePlayerEditor.h"

#include "core/UserSettings.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "platform/UiServices.h"

#include <algorithm>

AudioFilePlayerEditor::AudioFilePlayerEditor (AudioFilePlayer& p)
    : juce::AudioProcessorEditor (p)
    , player (p)
{
    setLookAndFeel (theme->lookAndFeel.get());

    libraryMenu.addItem ("[no library]", 1);
    auto libraries = player.getUserSettings().getLibrariesFolder().findChildFiles (juce::File::findDirectories, false);
    // The folder search promises no order, so the paths are sorted to keep the menu the same each
    // time.
    std::sort (libraries.begin(), libraries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    // Id 1 belongs to "[no library]" and 0 means no selection to a ComboBox, so the first folder
    // gets id 2 and sits at index 1.
    for (int i = 0; i < libraries.size(); ++i)
        libraryMenu.addItem (libraries[i].getFileName(), i + 2);

    libraryMenu.onChange = [this]
    {
        // Index 0 is "[no library]" and -1 is no selection: both store an empty name.
        const auto index = libraryMenu.getSelectedItemIndex();
        player.setLibraryName (index <= 0 ? juce::String() : libraryMenu.getItemText (index));
    };

    fileButton.onClick = [this]
    { chooseFile(); };

    errorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    errorButton.onClick = [this]
    { showError(); };

    loopButton.onClick = [this]
    { player.setLooping (loopButton.getToggleState()); };

    modeMenu.addItem ("Sync to Transport", 1);
    modeMenu.addItem ("MIDI start/stop", 2);
    modeMenu.onChange = [this]
    { player.setSyncToTransport (modeMenu.getSelectedItemIndex() == 0); };

    for (auto* child : std::initializer_list<juce::Component*>{&libraryMenu, &fileButton, &errorButton, &loopButton, &modeMenu})
        addAndMakeVisible (child);

    player.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    refresh (false);
}

AudioFilePlayerEditor::~AudioFilePlayerEditor()
{
    // Unregistered first, so that no change message reaches a half-destroyed editor. The look and
    // feel comes from the theme member, so it is let go before that member is destroyed.
    player.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void AudioFilePlayerEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh (true);
}

// With fromChange false, the library is selected and the file buttons are filled unconditionally.
// With true, the file buttons are touched only if the player raised one of its two flags, but
// looping and mode are copied either way.
void AudioFilePlayerEditor::refresh (bool fromChange)
{
    auto update = true;

    if (fromChange)
    {
        // Read and cleared in one step, so a change raised just afterwards is kept for the next
        // message.
        update = player.fileChanged.exchange (false);
    }
    else
    {
        libraryMenu.setSelectedItemIndex (0, juce::dontSendNotification);

        const auto& library = player.getLibraryName();

        // A stored name that matches no folder leaves the menu on "[no library]" without altering
        // the player's own setting. The search starts at 1 to skip that entry.
        if (library.isNotEmpty())
            for (int i = 1; i < libraryMenu.getNumItems(); ++i)
                if (libraryMenu.getItemText (i) == library)
                    libraryMenu.setSelectedItemIndex (i, juce::dontSendNotification);
    }

    if (! update)
        update = player.stateChanged.exchange (false);

    if (update)
    {
        // The two buttons share the same bounds, so exactly one of them may be visible.
        const auto failed = player.getLastError().isNotEmpty();
        errorButton.setButtonText (player.getFileName());
        errorButton.setVisible (failed);
        fileButton.setVisible (! failed);

        if (! failed)
            fileButton.setButtonText (player.getFileName().isEmpty() ? juce::String ("Click to load audio file...") : player.getFileName());
    }

    loopButton.setToggleState (player.isLooping(), juce::dontSendNotification);
    // Without notification: a notice still pending when a state is restored
    // would write the mode shown before it back into the player.
    modeMenu.setSelectedItemIndex (player.isSyncToTransport() ? 0 : 1, juce::dontSendNotification);
}

void AudioFilePlayerEditor::chooseFile()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto patterns = formats.getWildcardForAllFormats();

    if (patterns.isEmpty())
        patterns = "*";

    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Select an audio file...", juce::File (player.getBrowseFolder()), patterns);

    // A file that cannot be read as audio changes nothing and shows nothing.
    if (file != juce::File())
        player.openFile (file.getFullPathName());
}

void AudioFilePlayerEditor::showError()
{
    // The alert takes the error text before the player is told to clear the file.
    EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Audio file error", player.getLastError());
    player.clearFile();
}

void AudioFilePlayerEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void AudioFilePlayerEditor::resized()
{
    // At the default 640 by 120 this leaves 600 by 80: the library menu takes 246, the gap 10 and
    // the file button the remaining 344. The second row starts at y = 20 + 24 + 10 = 54.
    auto area = getLocalBounds().reduced (20);

    auto row = area.removeFromTop (24);
    libraryMenu.setBounds (row.removeFromLeft (246));
    row.removeFromLeft (10);
    fileButton.setBounds (row);
    errorButton.setBounds (row);

    area.removeFromTop (10);
    row = area.removeFromTop (24);
    loopButton.setBounds (row.removeFromLeft (150));
    modeMenu.setBounds (row.removeFromLeft (170));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<AudioFilePlayer> (juce::AudioProcessor&);
