#include "gui/builtins/ZeVoveEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ZeVoveEditor::ZeVoveEditor (ZeVoveProcessor& p)
    : EffectEditor (p, "ZeVove")
    , processor (p)
{
    const char* const ids[] = {ZeVoveParameters::dampingId, ZeVoveParameters::densityId, ZeVoveParameters::bandwidthId, ZeVoveParameters::decayId, ZeVoveParameters::predelayId, ZeVoveParameters::roomSizeId, ZeVoveParameters::dryWetMixId, ZeVoveParameters::earlyLateMixId};

    for (int i = 0; i < 8; ++i)
        addKnob (*knobs[i], ids[i]);

    attachControls (p.getParameterTree());
    setSize (width, height);
}

ZeVoveEditor::~ZeVoveEditor()
{
    detachControls();
}

void ZeVoveEditor::resized()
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

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ZeVoveProcessor> (juce::AudioProcessor&);
