/*
 * Edits a filter's type, slope, frequency, Q and gain through two menus and three knobs. The
 * constructor shows the stored type and stage count, then hands all five controls to the
 * processor's parameter record; the destructor makes the record let go of them while they still
 * exist.
 */
#include "gui/builtins/FlexFilterEditor.h"

FlexFilterEditor::FlexFilterEditor (FlexFilterProcessor& p)
    : EffectEditor (p, "ZavoroDuz")
    , processor (p)
{
    auto& record = p.getEffectParameters();

    typeMenu.addItemList (FlexFilterParameters::getTypeNames(), 1);
    sectionsMenu.addItemList ({"12 dB", "24 dB", "36 dB", "48 dB"}, 1);

    typeMenu.setSelectedItemIndex ((int) record.filterType.load(), juce::sendNotificationAsync);
    // filterStages serves as a zero-based index here: 0 selects "12 dB" and 3 selects "48 dB".
    sectionsMenu.setSelectedItemIndex (record.filterStages.load(), juce::sendNotificationAsync);

    for (auto* menu : {&typeMenu, &sectionsMenu})
    {
        menu->setEditableText (false);
        addAndMakeVisible (*menu);
    }

    addKnob (frequencyLabeledKnob, 1000.0);
    addKnob (qLabeledKnob, 0.707);
    addKnob (gainLabeledKnob, 0.0);

    record.attachControls (typeMenu, sectionsMenu, frequencyKnob, qKnob, gainKnob);
    setSize (width, height);
}

FlexFilterEditor::~FlexFilterEditor()
{
    processor.getEffectParameters().detachControls();
}

void FlexFilterEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    // The menus sit on the group's top edge, beside its title.
    auto strip = juce::Rectangle<int> (group.getX() + 60, 18, group.getWidth() - 60, 18);
    // With the group at x 20 the strip starts at 80, so the second menu starts at 80 + 120 + 8 =
    // 208.
    typeMenu.setBounds (strip.removeFromLeft (120));
    strip.removeFromLeft (8);
    sectionsMenu.setBounds (strip.removeFromLeft (juce::jmin (80, strip.getWidth())));

    auto area = group.getBounds();
    area.removeFromTop (10);
    area = area.reduced (20, 10);
    frequencyLabeledKnob.setBounds (area.removeFromLeft (80));
    qLabeledKnob.setBounds (area.removeFromLeft (80));
    gainLabeledKnob.setBounds (area.removeFromLeft (80));
}
