#pragma once

#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

// VazarEDOR's editor: a preset bar (the preset box listing the presets
// folder's XML files, "<" and ">" to step through them, "Load..." and
// "Save..." with file choosers) above a row of eight knobs. The box shows the
// processor's preset label, "*" first while the preset is modified.
//
// Message thread only; the choosers are modal.
class VazarEdorEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 548, height = 144;

    explicit VazarEdorEditor (VazarEdorProcessor& processor);
    ~VazarEdorEditor() override;

    void paint (juce::Graphics& g) override;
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

    ThemeRef theme { *this };
    juce::ComboBox presetBox;
    juce::TextButton previousButton{"<"}, nextButton{">"}, loadButton{"Load..."}, saveButton{"Save..."};

    BasicKnob stagesKnob;
    BasicKnob rateKnob{"Hz"};
    BasicKnob skewKnob;
    BasicKnob depthKnob{"%"};
    BasicKnob freqKnob{"Hz"};
    BasicKnob resKnob;
    BasicKnob fbackKnob{"%"};
    BasicKnob mixKnob{"%"};
    LabeledKnob stagesLabeledKnob{"Stages", &stagesKnob, 0};
    LabeledKnob rateLabeledKnob{"Rate", &rateKnob, 0};
    LabeledKnob skewLabeledKnob{"Skew", &skewKnob, 0};
    LabeledKnob depthLabeledKnob{"Depth", &depthKnob, 0};
    LabeledKnob freqLabeledKnob{"Freq", &freqKnob, 0};
    LabeledKnob resLabeledKnob{"Res", &resKnob, 0};
    LabeledKnob fbackLabeledKnob{"Fback", &fbackKnob, 0};
    LabeledKnob mixLabeledKnob{"Mix", &mixKnob, 0};
    // Emptied in the destructor, before the knobs go.
    ParameterControls parameterControls;

private:
    VazarEdorProcessor& processor;
    juce::File presetsFolder;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showPresetLabel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VazarEdorEditor)
};
