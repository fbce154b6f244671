#include "gui/builtins/EffectEditor.h"

#include <cmath>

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

void EffectEditor::addKnob (LabeledKnob& labeledKnob, const char* parameterId)
{
    auto* effect = dynamic_cast<BuiltinEffectProcessor*> (getAudioProcessor());
    auto* parameter = effect != nullptr ? effect->getParameterTree().getParameter (parameterId) : nullptr;
    jassert (parameter != nullptr); // not a parameter of this effect
    addKnob (labeledKnob, parameter != nullptr ? (double) parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0);
}

int EffectEditor::getGroupTitleRight() const
{
    // The framework's group outline: a 15-pixel bold title with 4 pixels
    // either side, after a 5-pixel corner.
    const juce::Font font (15.0f, juce::Font::bold);
    return group.getX() + 5 + 4 + juce::roundToInt (std::ceil (font.getStringWidthFloat (group.getText()))) + 8;
}
