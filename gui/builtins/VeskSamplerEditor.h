#pragma once

#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FreshComboBox.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/PopupCurveEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The window content of the Vesk Sampler: the sound chosen by library, bank
// and sound (and one sample of it, or all), and a control for every
// parameter, bound to the processor's parameter tree. It follows the
// processor's change messages (a loaded set, a restored state, the filter
// type, voice mode, LFO waveform and sync mode) and greys out or swaps the
// controls those make meaningless. Message thread only.
class VeskSamplerEditor : public juce::AudioProcessorEditor, private juce::ChangeListener, private juce::Timer
{
public:
    explicit VeskSamplerEditor (VeskSamplerProcessor& processor);
    ~VeskSamplerEditor() override;

    static constexpr int defaultWidth = 826;
    static constexpr int defaultHeight = 416;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The phase knob's top value reads "Random" while the LFO runs free of
    // the song position and "Free" while it follows it.
    class PhaseKnob : public BasicKnob
    {
    public:
        PhaseKnob();
        juce::String getTextFromValue (double value) override;
        juce::String topText{"Random"};
    };

    struct Knob
    {
        juce::String parameterId;
        std::unique_ptr<BasicKnob> knob;
        std::unique_ptr<LabeledKnob> labeled;
    };

    // The knob bound to a parameter (the free "Rate" for "lfoRate", the
    // synced one for "lfoSyncRate").
    Knob& knob (const juce::String& parameterId);

    // The custom LFO curve's popup while it is open.
    PopupCurveEditor* getCurveEditor() const noexcept { return curveEditor.getComponent(); }

    // The processor's folder, as the sound list shows it.
    const juce::String& getSoundFolder() const noexcept { return soundFolder; }

private:
    ThemeRef theme{*this};
    VeskSamplerProcessor& processor;

public:
    juce::GroupComponent masterGroup, ampEnvelopeGroup, filterGroup, filterEnvelopeGroup, pitchBendGroup, lfoGroup, modWheelGroup;
    std::vector<Knob> knobs;
    SyncedLfoRateKnob* syncedRateKnob = nullptr;
    PhaseKnob* phaseKnob = nullptr;

    // Read again from disk whenever one of them pops up, so a sample set
    // added while the program runs is there to choose.
    FreshComboBox libraryMenu, bankMenu, soundMenu;
    juce::TextButton errorButton;
    juce::TextButton previousSoundButton{"-"}, nextSoundButton{"+"};
    juce::ComboBox sampleMenu;
    juce::TextButton previousSampleButton{"-"}, nextSampleButton{"+"};

    juce::ComboBox voiceModeMenu, pitchModeMenu, directionMenu, filterTypeMenu, filterSlopeMenu, lfoSyncModeMenu, lfoWaveformMenu, lfoVariationMenu;
    juce::Slider sampleStartSlider, sampleStartVarSlider;
    juce::Label sampleStartLabel, sampleStartVarLabel;

    IconButton reloadButton, lockButton, songSyncButton;
    juce::ToggleButton oneShotButton{"1shot"};
    juce::Label lfoCurveLabel{{}, "LFO Curve"};
    FunctionTablePlotButton lfoPlot;
    OutlinedText lfoWaveformText{{}};
    juce::Label syncLabel{{}, "sync"};

private:
    juce::String soundFolder;
    bool loadPending = false;
    bool hasSampleNames = false;
    // The processor's count of sets taken when the sample list was filled.
    int sampleListSet = -1;
    // The sound to select when the timer fires, and when it may be selected
    // (in milliseconds of juce::Time::getMillisecondCounterHiRes).
    int pendingSoundIndex = -1;
    double pendingSoundDue = 0.0;
    juce::Component::SafePointer<PopupCurveEditor> curveEditor;
    // Emptied in the destructor, before the controls go.
    ParameterControls parameterControls;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void fillLibrarySelector();
    void fillBankSelector();
    void fillSoundSelector();
    // Reads the three lists again, keeping what they show where it is still
    // there.
    void refreshSoundLists();
    void loadSelectedSound();
    void fillSampleSelector();
    void updateControlStates();
    void showLoadError();
    void openCurveEditor();
    int choiceOf (const juce::String& parameterId) const;

    // Moves a menu's selection by one, wrapping around; with nothing
    // selected, the first item.
    static void stepSelection (juce::ComboBox& menu, int delta);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSamplerEditor)
};
