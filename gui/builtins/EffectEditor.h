#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the built-in effects' editors share: the theme's background, a group
// box titled with the effect's name, the program's look and feel, and knobs that return to their
// parameter's default on a double-click. Each editor binds its controls to
// its effect's parameters by ID and unbinds them in its destructor, before
// the controls go. Message thread only.
class EffectEditor : public juce::AudioProcessorEditor
{
public:
    EffectEditor (juce::AudioProcessor& processor, const juce::String& title);
    ~EffectEditor() override;

    void paint (juce::Graphics& g) override;

    int getNumBoundControls() const noexcept { return parameterControls.size(); }

    // The knob addTableKnobs made for a decimal parameter of the table.
    LabeledKnob& knobFor (const char* parameterId) const;

protected:
    // Shows the knob with its name; attachControls binds it to the effect's
    // parameter of this ID, and the binding makes a double-click return it
    // to the parameter's default.
    void addKnob (LabeledKnob& labeledKnob, const char* parameterId);

    // A knob for each decimal parameter of the table, in its order, with the
    // parameter's unit, added as addKnob adds one. names: the editor's own
    // texts under them, one per knob in that order; none: the names hosts
    // see.
    void addTableKnobs (const EffectParameterTable& table, std::initializer_list<const char*> names = {});
    // Those knobs, in the table's order.
    const juce::OwnedArray<LabeledKnob>& getTableKnobs() const noexcept { return tableKnobs; }

    // Where the group's title ends, in this editor's coordinates (controls
    // placed on the group's top edge start after it).
    int getGroupTitleRight() const;

    // Binds the knobs added with their parameter IDs, then each further
    // control to the parameter of its ID, replacing earlier bindings; an ID
    // the effect lacks leaves its control unbound.
    void attachControls (juce::AudioProcessorValueTreeState& tree, std::initializer_list<ParameterControls::Binding> bindings = {});

    // The derived editor's destructor calls this before its controls go.
    void detachControls() { parameterControls.detach(); }

    ParameterControls parameterControls;

    ThemeRef theme { *this };
    juce::GroupComponent group;

private:
    std::vector<ParameterControls::Binding> knobBindings;
    juce::OwnedArray<BasicKnob> ownedKnobs;
    juce::OwnedArray<LabeledKnob> tableKnobs;
    juce::StringArray tableKnobIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectEditor)
};
