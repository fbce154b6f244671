#pragma once

#include "builtins/effects/vorava/VoraVAProcessor.h"
#include "gui/builtins/EffectEditor.h"

#include <array>

// VoraVA's editor: the four bands stacked from the top (low shelf, peak 1,
// peak 2, high shelf), each a group with frequency, Q and gain knobs.
class VoraVAEditor : public EffectEditor
{
public:
    static constexpr int width = 248, height = 510;
    static constexpr int numBands = VoraVAProcessor::numBands;

    explicit VoraVAEditor (VoraVAProcessor& processor);
    ~VoraVAEditor() override;

    void resized() override;

    struct BandControls
    {
        BasicKnob frequencyKnob{"Hz"};
        LabeledKnob frequencyLabeledKnob{"Freq", &frequencyKnob, 0};
        BasicKnob qKnob;
        LabeledKnob qLabeledKnob{"Q", &qKnob, 0};
        DecibelKnob gainKnob{-100.0f};
        LabeledKnob gainLabeledKnob{"Gain", &gainKnob, 0};
    };

    // The groups after the first (which is the frame's own).
    std::array<juce::GroupComponent, numBands - 1> moreGroups;
    std::array<BandControls, numBands> bands;

    juce::GroupComponent& getBandGroup (int band) noexcept { return band == 0 ? group : moreGroups[(size_t) band - 1]; }

private:
    VoraVAProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoraVAEditor)
};
