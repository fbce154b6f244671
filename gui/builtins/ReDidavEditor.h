#pragma once

#include "builtins/midi/ReDidav.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/BarGraphs.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/PopupCurveEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// RE Didav's editor: the output channel and controller (menus), the cycle
// length, the song-position sync, the depth, the phase and the curve, which
// opens the popup curve editor. It redraws on the processor's change
// notices (every processed block, and a restored state).
class ReDidavEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 360, height = 140;

    explicit ReDidavEditor (ReDidav& processor);
    ~ReDidavEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The menus and what their choices do (item ids as the menus number
    // them; 0 is a dismissed menu).
    void showChannelMenu();
    void showControllerMenu();
    void channelMenuChosen (int itemId);
    void controllerMenuChosen (int itemId);

    void openCurveEditor();
    PopupCurveEditor* getCurveEditor() const noexcept { return curveEditor.getComponent(); }

    static constexpr int channelPressureItemId = 1128;

private:
    ThemeRef theme{*this};
    ReDidav& processor;

public:
    juce::GroupComponent group{{}, "RE Didav: MIDI LFO"};
    juce::TextButton channelButton, controllerButton;
    juce::ToggleButton syncButton{"Sync"};
    juce::ComboBox cycleBox;
    BasicKnob depthKnob{"%"};
    LabeledKnob depthLabeledKnob{"Amount", &depthKnob, 0};
    FunctionTablePlotButton curveButton;
    BarGraph phaseBar;
    ParameterControls parameterControls;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh();

    juce::Component::SafePointer<PopupCurveEditor> curveEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReDidavEditor)
};
