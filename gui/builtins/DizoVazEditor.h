#pragma once

#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "gui/builtins/DistortionCurvePopup.h"
#include "gui/builtins/EffectEditor.h"

// DizoVaz's editor: the pre- and post-filter groups (a filter's stages,
// frequency and Q are enabled only while its type is not OFF), drive, gain
// and mix, and the curve graph with the buttons and morph slider beneath it;
// the graph and the buttons open the curve popups.
class DizoVazEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 790, height = 140;

    explicit DizoVazEditor (DizoVazProcessor& processor);
    ~DizoVazEditor() override;

    void resized() override;

    // Highlights the curve in the graph and opens its popup (index 0 or 1).
    void openCurve (int index, const juce::String& title);
    PopupDistortionCurveEditor* getOpenPopup() const noexcept { return popup.getComponent(); }

    juce::GroupComponent& preGroup = group;
    juce::ComboBox preTypeBox, preStagesBox;
    juce::Label preTypeLabel{{}, "Type"}, preStagesLabel{{}, "Stages"};
    juce::Slider morphSlider;
    juce::TextButton curve0Button{"Crv0"}, curve1Button{"Crv1"};
    DistortionGraph graph;
    juce::GroupComponent postGroup;
    juce::ComboBox postTypeBox, postStagesBox;
    juce::Label postTypeLabel{{}, "Type"}, postStagesLabel{{}, "Stages"};

private:
    DizoVazProcessor& processor;
    juce::Component::SafePointer<PopupDistortionCurveEditor> popup;

    void updateEnablement();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DizoVazEditor)
};
