#include "gui/builtins/ModDelayEditor.h"

namespace
{
// The parameter's default in its own units, for a knob's double-click.
double defaultOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = tree.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}
} // namespace

ModDelayEditor::ModDelayEditor (ModDelayProcessor& p)
    : EffectEditor (p, p.getName())
    , processor (p)
{
    auto& tree = p.getParameterTree();
    addKnob (rateLabeledKnob, defaultOf (tree, ModDelayParameters::rateId));
    addKnob (depthLabeledKnob, defaultOf (tree, ModDelayParameters::depthId));
    addKnob (feedbackLabeledKnob, defaultOf (tree, ModDelayParameters::feedbackId));
    addKnob (mixLabeledKnob, defaultOf (tree, ModDelayParameters::mixId));

    attachControls (p.getParameterTree(),
                    {{rateKnob, ModDelayParameters::rateId},
                     {depthKnob, ModDelayParameters::depthId},
                     {feedbackKnob, ModDelayParameters::feedbackId},
                     {mixKnob, ModDelayParameters::mixId}});
    setSize (width, height);
}

ModDelayEditor::~ModDelayEditor()
{
    detachControls();
}

void ModDelayEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (20);

    const auto knobWidth = (area.getWidth() - 30) / 4;
    rateLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    depthLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    feedbackLabeledKnob.setBounds (area.removeFromLeft (knobWidth));
    area.removeFromLeft (10);
    mixLabeledKnob.setBounds (area);
}
