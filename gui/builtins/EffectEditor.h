#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// What the built-in effects' editors share: the theme's background, a group
// box titled with the effect's name, the program's look and feel, and the
// controls of the effect's parameter table: a knob for each row no other
// control shows, each returning to its parameter's default on a
// double-click. An editor names its effect's parameters only through the
// table's IDs; its controls are bound to them together and unbound in its
// destructor, before the controls go. Message thread only.
class EffectEditor : public juce::AudioProcessorEditor
{
public:
    EffectEditor (BuiltinEffectProcessor& effect, const juce::String& title);
    ~EffectEditor() override;

    void paint (juce::Graphics& g) override;

    int getNumBoundControls() const noexcept { return parameterControls.size(); }

    // The knob addTableKnobs made for the row of this ID.
    LabeledKnob& knobFor (const char* parameterId) const;
    // Those knobs, in the table's order.
    const juce::OwnedArray<LabeledKnob>& getTableKnobs() const noexcept { return tableKnobs; }

    // How the editor keeps to its effect's table: the ID each of its
    // controls is bound by (the knobs first, in the table's order), and
    // what it named that the table does not give it: IDs of no row that it
    // bound another control by, and IDs it asked for a knob by that have
    // none.
    juce::StringArray getBoundIds() const;
    const juce::StringArray& getNamesOutsideTable() const noexcept { return namesOutsideTable; }

protected:
    // Shows the effect's parameter table: each of otherControls (menus,
    // switches, sliders) shows the row of its ID, and every other row gets a
    // knob, made by makeKnob and added here in the table's order, with the
    // row's label under it (through the framework's translation) and the
    // knob inset by knobInset above it (LabeledKnob). Call it once, after the
    // controls the knobs are to lie above.
    void addTableKnobs (const std::vector<ParameterControls::Binding>& otherControls = {}, int knobInset = 0);

    // The knob of a row: a BasicKnob with the row's unit. An editor whose
    // knob shows a row's value in a way of its own makes that one.
    virtual std::unique_ptr<BasicKnob> makeKnob (const EffectParameterInfo& row);

    // Places the table's knobs in a row from the left of area, each at most
    // knobWidth wide with gap pixels between them, the last taking the rest.
    void placeKnobsInRow (juce::Rectangle<int> area, int knobWidth, int gap) const;

    // Where the group's title ends, in this editor's coordinates (controls
    // placed on the group's top edge start after it).
    int getGroupTitleRight() const;

    // Binds the controls of addTableKnobs to the effect's parameters of
    // their IDs, replacing earlier bindings; the binding makes a
    // double-click return a knob to its parameter's default.
    void attachControls();

    // The derived editor's destructor calls this before its controls go.
    void detachControls() { parameterControls.detach(); }

    ParameterControls parameterControls;

    ThemeRef theme{*this};
    juce::GroupComponent group;

private:
    BuiltinEffectProcessor& effect;
    std::vector<ParameterControls::Binding> bindings;
    juce::OwnedArray<BasicKnob> ownedKnobs;
    juce::OwnedArray<LabeledKnob> tableKnobs;
    juce::StringArray tableKnobIds;
    mutable juce::StringArray namesOutsideTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectEditor)
};
