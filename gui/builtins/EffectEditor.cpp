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

void EffectEditor::addKnob (LabeledKnob& labeledKnob, const char* parameterId)
{
    addAndMakeVisible (labeledKnob);
    knobBindings.push_back ({*labeledKnob.knob, parameterId});
}

void EffectEditor::addTableKnobs (const EffectParameterTable& table, std::initializer_list<const char*> names)
{
    auto name = names.begin();

    for (auto& row : table)
    {
        if (row.kind != EffectParameterInfo::Kind::decimal)
            continue;

        jassert (names.size() == 0 || name != names.end());
        const auto* text = names.size() == 0 ? (row.name != nullptr ? row.name : row.id) : *name++;
        auto* knob = ownedKnobs.add (new BasicKnob (row.unit));
        auto* labeled = tableKnobs.add (new LabeledKnob (text, knob, 0));
        tableKnobIds.add (row.id);
        addKnob (*labeled, row.id);
    }

    jassert (name == names.end() || names.size() == 0);
}

LabeledKnob& EffectEditor::knobFor (const char* parameterId) const
{
    const auto index = tableKnobIds.indexOf (parameterId);
    jassert (index >= 0);
    return *tableKnobs[juce::jmax (0, index)];
}

void EffectEditor::attachControls (juce::AudioProcessorValueTreeState& tree, std::initializer_list<ParameterControls::Binding> bindings)
{
    parameterControls.detach();

    for (auto& binding : knobBindings)
        parameterControls.add (tree, binding);

    for (auto& binding : bindings)
        parameterControls.add (tree, binding);
}

int EffectEditor::getGroupTitleRight() const
{
    // The framework's group outline: a 15-pixel bold title with 4 pixels
    // either side, after a 5-pixel corner.
    const juce::Font font (15.0f, juce::Font::bold);
    return group.getX() + 5 + 4 + juce::roundToInt (std::ceil (font.getStringWidthFloat (group.getText()))) + 8;
}
