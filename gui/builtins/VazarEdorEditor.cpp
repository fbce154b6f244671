/*
 * Runs a preset bar over a folder of XML files, above a row of knobs for the processor's
 * parameters. Choosing an item, or stepping to one, fires the box's change handler, which finds
 * the file by the shown name and loads it. The load and save buttons go through file choosers
 * instead, and rebuild the list if the file lies under the folder. The processor's change messages
 * lead to showPresetLabel, which sets the box's text without notification, so that showing a label
 * does not itself load a file.
 */
#include "gui/builtins/VazarEdorEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "platform/UiServices.h"

VazarEdorEditor::VazarEdorEditor (VazarEdorProcessor& p)
    : EffectEditor (p, {})
    , processor (p)
{
    group.setVisible (false);

    presetsFolder = p.getUserSettings().getPresetsFolder().getChildFile ("Plugin Presets").getChildFile ("VazarEDOR Presets");
    presetBox.setTextWhenNoChoicesAvailable ("Presets folder is empty");
    presetBox.setTextWhenNothingSelected ("Click to choose a preset");
    // Filled before the label is shown, since setText can select only an item that already exists.
    refreshPresetList ({});
    showPresetLabel();
    addAndMakeVisible (presetBox);

    previousButton.onClick = [this]
    { stepPreset (-1); };
    nextButton.onClick = [this]
    { stepPreset (1); };
    loadButton.onClick = [this]
    { browseAndLoadPreset(); };
    saveButton.onClick = [this]
    { browseAndSavePreset(); };

    for (auto* button : {&previousButton, &nextButton, &loadButton, &saveButton})
        addAndMakeVisible (button);

    // Named as hosts see them.
    addTableKnobs();
    attachControls();

    p.addChangeListener (this);
    setSize (width, height);
}

VazarEdorEditor::~VazarEdorEditor()
{
    // The processor may outlive the editor, so it must not keep a pointer to this listener.
    processor.removeChangeListener (this);
    detachControls();
}

void VazarEdorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showPresetLabel();
}

void VazarEdorEditor::showPresetLabel()
{
    // An item of the same text becomes the selected one; otherwise the box
    // shows the label with nothing selected.
    presetBox.setText (processor.getPresetLabel(), juce::dontSendNotification);
}

int VazarEdorEditor::refreshPresetList (const juce::String& name)
{
    presetBox.onChange = nullptr;
    presetBox.clear (juce::sendNotificationAsync);

    // Takes only files directly in the folder, not those in subfolders.
    auto files = presetsFolder.findChildFiles (juce::File::findFiles, false, "*.xml");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    auto found = -1;

    for (int i = 0; i < files.size(); ++i)
    {
        const auto text = files[i].getFileNameWithoutExtension();
        // IDs start at 1 because ComboBox keeps 0 for no selection; the third file has ID 3.
        presetBox.addItem (text, i + 1);

        if (text == name)
            found = i + 1;
    }

    presetBox.onChange = [this]
    { loadSelectedPreset(); };
    return found;
}

void VazarEdorEditor::loadSelectedPreset()
{
    const auto text = presetBox.getText();

    // A name that would lead out of the folder is no preset of it.
    if (text.isEmpty() || text.containsAnyOf ("/\\"))
        return;

    const auto file = presetsFolder.getChildFile (text + ".xml");

    // A file that has gone since the list was filled is passed over without a message.
    if (file.existsAsFile())
        processor.loadPresetFile (file);
}

void VazarEdorEditor::stepPreset (int step)
{
    const auto count = presetBox.getNumItems();
    auto index = presetBox.getSelectedItemIndex() + step;

    // With five items, stepping back from index 0 gives -1 + 5 = 4, the last one; stepping on from
    // index 4 gives 5, which becomes 0.
    if (index < 0)
        index += count;

    if (index >= count)
        index = 0;

    // With an empty box the index is still outside the list here, and ID 0 selects nothing. The
    // synchronous notification runs the change handler, and with it the loading, before this
    // method returns.
    presetBox.setSelectedId (index >= 0 && index < count ? presetBox.getItemId (index) : 0, juce::sendNotificationSync);
}

void VazarEdorEditor::browseAndLoadPreset()
{
    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Locate preset XML file", presetsFolder, "*.xml");

    if (file == juce::File())
        return;

    processor.loadPresetFile (file);

    // isAChildOf also accepts files in subfolders, which the list leaves out, so the ID can be -1
    // and is tested before use.
    if (file.isAChildOf (presetsFolder))
    {
        const auto id = refreshPresetList (file.getFileNameWithoutExtension());
        if (id >= 0)
            presetBox.setSelectedId (id, juce::dontSendNotification);
    }
}

void VazarEdorEditor::browseAndSavePreset()
{
    const auto file = EditorResources::uiOf (*this).chooseFileToSave ("Choose name and location for preset XML file", presetsFolder, "*.xml");

    if (file == juce::File())
        return;

    // On failure the method ends here, so the label and the list stay as they were.
    if (! processor.savePresetFile (file))
    {
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Preset not saved", "Could not write " + file.getFullPathName());
        return;
    }

    // The label lost its "*"; nothing else tells the box.
    showPresetLabel();

    if (file.isAChildOf (presetsFolder))
    {
        const auto id = refreshPresetList (file.getFileNameWithoutExtension());
        if (id >= 0)
            presetBox.setSelectedId (id, juce::dontSendNotification);
    }
}

void VazarEdorEditor::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto barHeight = juce::jmax (0, juce::jmin (44, getHeight() - 20));
    auto bar = area.removeFromTop (barHeight).reduced (10);

    auto take = [] (juce::Rectangle<int>& from, int width, bool fromRight)
    {
        width = juce::jmax (0, juce::jmin (width, from.getWidth()));
        return fromRight ? from.removeFromRight (width) : from.removeFromLeft (width);
    };

    // The order of the calls sets the layout, as each one cuts a piece from what is left of the
    // bar. At 548 by 144 the bar is 508 wide; buttons and gaps use 218, and the box gets the
    // remaining 290.
    saveButton.setBounds (take (bar, 60, true));
    take (bar, 10, true);
    loadButton.setBounds (take (bar, 60, true));
    take (bar, 20, true);
    nextButton.setBounds (take (bar, 30, true));
    take (bar, 4, true);
    previousButton.setBounds (take (bar, 30, false));
    take (bar, 4, false);
    presetBox.setBounds (bar);

    auto row = juce::Rectangle<int> (10, 10 + barHeight, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20 - barHeight));

    using P = VazarEdorParameters;

    // At the default width eight knobs of 66 fill the row's 528 exactly. In a narrower window the
    // last knobs shrink, down to zero width, instead of running past the edge.
    for (auto* id : {P::numStagesId, P::frequencyId, P::feedbackId, P::resonanceId, P::lfoRateId, P::depthId, P::lfoShapeId, P::mixId})
        knobFor (id).setBounds (take (row, 66, false));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VazarEdorProcessor> (juce::AudioProcessor&);
