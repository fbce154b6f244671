/*
 * Builds and binds the controls that the built-in effects' editors share. addTableKnobs turns the
 * parameter table into knobs and records a binding for each control; attachControls connects those
 * recorded bindings to the parameter tree, so it has to run second. The knob array and the array
 * of IDs grow in step, which lets knobFor turn an ID into a knob by its index.
 */
#include "gui/builtins/EffectEditor.h"

#include <algorithm>
#include <cmath>

#include "gui/toolkit/BasicLookAndFeel.h"

namespace
{
const EffectParameterInfo* findRow (const EffectParameterTable& table, const char* id)
{
    // StringRef makes this compare characters; id itself is only a pointer.
    const auto found = std::find_if (table.begin(), table.end(), [id] (const EffectParameterInfo& row)
                                     { return juce::StringRef (row.id) == juce::StringRef (id); });
    return found != table.end() ? &*found : nullptr;
}
} // namespace

EffectEditor::EffectEditor (BuiltinEffectProcessor& e, const juce::String& title)
    : juce::AudioProcessorEditor (e)
    , effect (e)
{
    setLookAndFeel (theme->lookAndFeel.get());
    group.setText (title);
    addAndMakeVisible (group);
}

EffectEditor::~EffectEditor()
{
    // The table's knobs go after this; a derived editor has unbound its
    // own controls already.
    parameterControls.detach();
    setLookAndFeel (nullptr);
}

void EffectEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void EffectEditor::addTableKnobs (const std::vector<ParameterControls::Binding>& otherControls, int knobInset)
{
    jassert (bindings.empty());
    const auto& shown = effect.getParameterTable();

    auto isShownOtherwise = [&otherControls] (const EffectParameterInfo& row)
    {
        return std::any_of (otherControls.begin(), otherControls.end(), [&row] (const ParameterControls::Binding& b)
                            { return juce::StringRef (b.id) == juce::StringRef (row.id); });
    };

    // With rows A, B and C and a menu bound to B, knobs are made for A and C, and the bindings end
    // up in the order A, C, B.
    for (auto& row : shown)
    {
        if (isShownOtherwise (row))
            continue;

        // ownedKnobs is declared before tableKnobs, so on destruction the labelled wrappers go
        // before the knobs they were given.
        auto* knob = ownedKnobs.add (makeKnob (row).release());
        auto* labeled = tableKnobs.add (new LabeledKnob (juce::translate (row.getLabel()), knob, knobInset));
        tableKnobIds.add (row.id);
        addAndMakeVisible (*labeled);
        bindings.push_back ({*knob, row.id});
    }

    for (auto& control : otherControls)
    {
        if (findRow (shown, control.id) == nullptr)
            namesOutsideTable.add (control.id);

        bindings.push_back (control);
    }
}

// The call in addTableKnobs is virtual, so when it is made from a derived constructor's body it
// reaches that class's override.
std::unique_ptr<BasicKnob> EffectEditor::makeKnob (const EffectParameterInfo& row)
{
    return std::make_unique<BasicKnob> (row.unit);
}

LabeledKnob& EffectEditor::knobFor (const char* parameterId) const
{
    const auto index = tableKnobIds.indexOf (parameterId);

    if (index < 0)
        namesOutsideTable.addIfNotAlreadyThere (parameterId);

    jassert (index >= 0);
    return *tableKnobs[juce::jmax (0, index)];
}

void EffectEditor::placeKnobsInRow (juce::Rectangle<int> area, int knobWidth, int gap) const
{
    for (int i = 0; i < tableKnobs.size(); ++i)
    {
        // With an area 300 wide, knobWidth 80 and gap 10, three knobs get widths of 80, 80 and
        // 120.
        tableKnobs[i]->setBounds (i < tableKnobs.size() - 1 ? area.removeFromLeft (juce::jmax (0, knobWidth)) : area);
        area.removeFromLeft (gap);
    }
}

juce::StringArray EffectEditor::getBoundIds() const
{
    juce::StringArray ids;

    for (auto& binding : bindings)
        ids.add (binding.id);

    return ids;
}

void EffectEditor::attachControls()
{
    // Detaching first keeps a second call from binding the same controls twice.
    parameterControls.detach();

    for (auto& binding : bindings)
        parameterControls.add (effect.getParameterTree(), binding);
}

int EffectEditor::getGroupTitleRight() const
{
    // The framework's group outline: a 15-pixel bold title with 4 pixels
    // either side, after a 5-pixel corner.
    const juce::Font font (15.0f, juce::Font::bold);
    // For a group at x 20 and a title 50.2 pixels wide this gives 20 + 5 + 4 + 51 + 8 = 88.
    return group.getX() + 5 + 4 + juce::roundToInt (std::ceil (font.getStringWidthFloat (group.getText()))) + 8;
}
