#pragma once

#include "builtins/effects/vorava/VoraVAProcessor.h"
#include "gui/builtins/EffectEditor.h"

#include <array>

// VoraVA's editor: the four bands stacked from the top (low shelf, peak 1,
// peak 2, high shelf), each a group with frequency, Q and gain knobs (the
// gains in decibels down to -INF).
class VoraVAEditor : public EffectEditor
{
public:
    static constexpr int width = 248, height = 510;
    static constexpr int numBands = VoraVAProcessor::numBands;

    explicit VoraVAEditor (VoraVAProcessor& processor);
    ~VoraVAEditor() override;

    void resized() override;

    // The groups after the first (which is the frame's own).
    std::array<juce::GroupComponent, numBands - 1> moreGroups;

    juce::GroupComponent& getBandGroup (int band) noexcept { return band == 0 ? group : moreGroups[(size_t) band - 1]; }

    // The knob of a band's frequency (0), Q (1) or gain (2).
    LabeledKnob& getBandKnob (int band, int knob) const { return *getTableKnobs()[band * 3 + knob]; }

protected:
    std::unique_ptr<BasicKnob> makeKnob (const EffectParameterInfo& row) override;

private:
    VoraVAProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoraVAEditor)
};
