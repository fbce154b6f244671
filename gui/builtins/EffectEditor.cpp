#include "gui/builtins/EffectEditor.h"

#include "gui/toolkit/BasicLookAndFeel.h"

EffectEditor::EffectEditor (juce::AudioProcessor& processor, const juce::String& title)
    : juce::AudioProcessorEditor (processor)
{
    setLookAndFeel (theme->lookAndFeel.get());
    group.setText (title);
    addAndMakeVisible (group);
}

EffectEditor::~EffectEditor()
{
    setLookAndFeel (nullptr);
}

void EffectEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void EffectEditor::addKnob (LabeledKnob& labeledKnob, double defaultValue)
{
    labeledKnob.knob->setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys());
    addAndMakeVisible (labeledKnob);
}
