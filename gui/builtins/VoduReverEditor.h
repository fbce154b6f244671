#pragma once

#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "gui/builtins/EffectEditor.h"
#include "gui/toolkit/BarGraphs.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/PopupCurveEditor.h"

// Vodu Rever's editor: the division, depth and smoothing controls, the gain
// curve as a plot that opens the curve editor when clicked, and a bar that
// shows where the cycle stands after each block.
class VoduReverEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 360, height = 140;

    explicit VoduReverEditor (VoduReverProcessor& processor);
    ~VoduReverEditor() override;

    void resized() override;

    // Opens the popup curve editor for the gain curve, pointing at the plot.
    void openCurveEditor();
    PopupCurveEditor* getCurveEditor() const noexcept { return curveEditor.getComponent(); }

    juce::ComboBox divisionBox;
    juce::Label lengthLabel{{}, "Length"};
    juce::ToggleButton smoothButton{"Smooth"};
    FunctionTablePlotButton curveButton;
    BarGraph phaseBar;

private:
    VoduReverProcessor& processor;
    juce::Component::SafePointer<PopupCurveEditor> curveEditor;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoduReverEditor)
};
