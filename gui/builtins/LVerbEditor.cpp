#include "gui/builtins/LVerbEditor.h"

LVerbEditor::LVerbEditor (LVerbProcessor& p)
    : EffectEditor (p, "ZeVove")
    , processor (p)
{
    const double defaults[] = {0.5, 0.75, 1.0, 0.75, 0.0, 0.8, 0.5, 0.5};

    for (int i = 0; i < 8; ++i)
        addKnob (*knobs[i], defaults[i]);

    attachControls (p.getParameterTree(),
                    {{dampingKnob, LVerbParameters::dampingId},
                     {densityKnob, LVerbParameters::densityId},
                     {bandwidthKnob, LVerbParameters::bandwidthId},
                     {decayKnob, LVerbParameters::decayId},
                     {predelayKnob, LVerbParameters::predelayId},
                     {roomSizeKnob, LVerbParameters::roomSizeId},
                     {mixKnob, LVerbParameters::dryWetMixId},
                     {earlyLateKnob, LVerbParameters::earlyLateMixId}});
    setSize (width, height);
}

LVerbEditor::~LVerbEditor()
{
    detachControls();
}

void LVerbEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    const auto knobWidth = juce::jmax (0, (area.getWidth() - 70) / 8);

    for (int i = 0; i < 7; ++i)
    {
        knobs[i]->setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    knobs[7]->setBounds (area);
}
