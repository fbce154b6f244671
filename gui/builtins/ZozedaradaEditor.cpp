/*
 * Builds two filter groups and a mix group, and keeps the controls' enabled state in step with the
 * bypass switch. The constructor adds the menus and table knobs first, then sets up the switch,
 * whose handler walks those knobs, and only then attaches the controls and sets the size.
 * resized() finds the knobs by parameter id.
 */
#include "gui/builtins/ZozedaradaEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ZozedaradaEditor::ZozedaradaEditor (ZozedaradaProcessor& p)
    : EffectEditor (p, "High Pass")
    , processor (p)
{
    // highPassGroup is a reference to the base class's group, titled through the base constructor,
    // so only the other two groups are added here.
    addAndMakeVisible (lowPassGroup);
    addAndMakeVisible (mixGroup);

    for (auto* menu : {&highPassMenu, &lowPassMenu})
    {
        // "disable" sits at index 0, so the index counts steps of 12 dB: index 3 is 36 dB/oct.
        menu->addItemList ({"disable", "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"}, 1);
        menu->setEditableText (false);
        addAndMakeVisible (*menu);
    }

    addTableKnobs ({{highPassMenu, ZozedaradaParameters::highPassStagesId}, {lowPassMenu, ZozedaradaParameters::lowPassStagesId}});

    // A new editor shows the switch as the processor has it.
    bypassButton.setToggleState (p.isBypassed(), juce::dontSendNotification);
    // Passes the switch's state to the processor and greys out both menus and every table knob,
    // the mix knob included. The switch itself stays enabled, so bypass can be turned off again.
    bypassButton.onClick = [this]
    {
        const auto on = bypassButton.getToggleState();
        processor.setBypassed (on);

        for (auto* control : std::initializer_list<juce::Component*>{&highPassMenu, &lowPassMenu})
            control->setEnabled (! on);

        for (auto* knob : getTableKnobs())
            knob->knob->setEnabled (! on);
    };
    addAndMakeVisible (bypassButton);
    // Run by hand because setToggleState was told not to notify; without it an editor opened on a
    // bypassed processor would show enabled controls.
    bypassButton.onClick();

    attachControls();
    setSize (width, height);
}

ZozedaradaEditor::~ZozedaradaEditor()
{
    detachControls();
}

void ZozedaradaEditor::layOutFilterGroup (juce::Rectangle<int> bounds, LabeledKnob& knob, juce::ComboBox& menu)
{
    bounds.removeFromTop (20);
    bounds = bounds.reduced (10);
    knob.setBounds (bounds.removeFromLeft (80));
    bounds.removeFromLeft (10);
    // Within the 240 x 140 group 130 pixels are left beside the knob; the menu takes 120 of them,
    // 24 high, and sits 10 above the middle.
    menu.setBounds (bounds.removeFromLeft (120).withSizeKeepingCentre (120, 24).translated (0, -10));
}

void ZozedaradaEditor::resized()
{
    auto area = getLocalBounds().reduced (20);

    highPassGroup.setBounds (area.removeFromLeft (240));
    area.removeFromLeft (10);
    lowPassGroup.setBounds (area.removeFromLeft (240));
    area.removeFromLeft (10);
    // The mix group gets the remainder: 668 - 40 - 2 x 240 - 2 x 10 = 128.
    mixGroup.setBounds (area);

    layOutFilterGroup (highPassGroup.getBounds(), knobFor (ZozedaradaParameters::highPassFreqId), highPassMenu);
    layOutFilterGroup (lowPassGroup.getBounds(), knobFor (ZozedaradaParameters::lowPassFreqId), lowPassMenu);

    auto mix = mixGroup.getBounds();
    mix.removeFromTop (20);
    bypassButton.setBounds (mix.removeFromTop (20).withSizeKeepingCentre (80, 20));
    knobFor (ZozedaradaParameters::dryWetMixId).setBounds (mix.reduced (14, 10));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ZozedaradaProcessor> (juce::AudioProcessor&);
