#pragma once

#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "gui/builtins/EffectEditor.h"

// VazarEDOR's editor: a preset bar (the preset box listing the presets
// folder's XML files, "<" and ">" to step through them, "Load..." and
// "Save..." with file choosers) above a row of eight knobs. The box shows the
// processor's preset label, "*" first while the preset is modified. The
// frame's group box is not shown: the preset bar stands in its place.
//
// Message thread only; the choosers are modal.
class VazarEdorEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 548, height = 144;

    explicit VazarEdorEditor (VazarEdorProcessor& processor);
    ~VazarEdorEditor() override;

    void resized() override;

    // Refills the box from the presets folder (names without extension,
    // sorted by path ignoring case); the item ID whose text is name, or -1.
    int refreshPresetList (const juce::String& name);

    // The box's change handler: loads the file of the shown name.
    void loadSelectedPreset();

    // "<" (-1) and ">" (+1): the neighbouring item, wrapping around.
    void stepPreset (int step);

    void browseAndLoadPreset();
    void browseAndSavePreset();

    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }

    juce::ComboBox presetBox;
    juce::TextButton previousButton{"<"}, nextButton{">"}, loadButton{"Load..."}, saveButton{"Save..."};

private:
    VazarEdorProcessor& processor;
    juce::File presetsFolder;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showPresetLabel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VazarEdorEditor)
};
