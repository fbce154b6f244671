/*
 * Lays out a reverb's eight knobs in one row and binds them to its parameters; the destructor
 * unbinds them before they go.
 */
#include "gui/builtins/LVerbEditor.h"

LVerbEditor::LVerbEditor (LVerbProcessor& p)
    : EffectEditor (p, "ZeVove")
    , processor (p)
{
    // Paired with knobs by index, so the order here must match that of the knobs array.
    const char* const ids[] = {LVerbParameters::dampingId, LVerbParameters::densityId, LVerbParameters::bandwidthId, LVerbParameters::decayId, LVerbParameters::predelayId, LVerbParameters::roomSizeId, LVerbParameters::dryWetMixId, LVerbParameters::earlyLateMixId};

    for (int i = 0; i < 8; ++i)
        addKnob (*knobs[i], ids[i]);

    attachControls (p.getParameterTree());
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

    // Seven gaps of 10 make the 70. An area 875 wide gives 805 / 8 = 100 per knob, and the last
    // knob takes the remaining 105.
    const auto knobWidth = juce::jmax (0, (area.getWidth() - 70) / 8);

    for (int i = 0; i < 7; ++i)
    {
        knobs[i]->setBounds (area.removeFromLeft (juce::jmin (knobWidth, area.getWidth())));
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    knobs[7]->setBounds (area);
}
