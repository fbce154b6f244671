/*
 * Fills two menus from the processor's filter settings, registers them with their parameter ids
 * next to the table knobs, and lays everything out inside one group.
 */
#include "gui/builtins/ZavoroDuzEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

ZavoroDuzEditor::ZavoroDuzEditor (ZavoroDuzProcessor& p)
    : EffectEditor (p, "ZavoroDuz")
    , processor (p)
{
    auto& record = p.getEffectParameters();

    // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected".
    typeMenu.addItemList (ZavoroDuzParameters::getTypeNames(), 1);
    sectionsMenu.addItemList ({"12 dB", "24 dB", "36 dB", "48 dB"}, 1);

    // The record's values serve as zero-based item indices, so 2 in filterStages selects "36 dB".
    // The asynchronous notice arrives through the message loop, after the constructor has
    // finished.
    typeMenu.setSelectedItemIndex ((int) record.filterType.load(), juce::sendNotificationAsync);
    sectionsMenu.setSelectedItemIndex (record.filterStages.load(), juce::sendNotificationAsync);

    for (auto* menu : {&typeMenu, &sectionsMenu})
    {
        menu->setEditableText (false);
        addAndMakeVisible (*menu);
    }

    addTableKnobs ({{typeMenu, ZavoroDuzParameters::filterTypeId}, {sectionsMenu, ZavoroDuzParameters::filterStagesId}});
    attachControls();
    setSize (width, height);
}

ZavoroDuzEditor::~ZavoroDuzEditor()
{
    detachControls();
}

void ZavoroDuzEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    // The menus sit on the group's top edge, after its title.
    const auto left = getGroupTitleRight() + 4;
    // The strip ends 8 short of the group's right edge; a long title can shrink it to nothing, and
    // the jmin calls then give the menus what is left.
    auto strip = juce::Rectangle<int> (left, 18, juce::jmax (0, group.getRight() - 8 - left), 18);
    sectionsMenu.setBounds (strip.removeFromRight (juce::jmin (70, strip.getWidth())));
    strip.removeFromRight (juce::jmin (6, strip.getWidth()));
    typeMenu.setBounds (strip.removeFromLeft (juce::jmin (120, strip.getWidth())));

    auto area = group.getBounds();
    area.removeFromTop (10);
    // At 320 x 180 this leaves 240 x 110, room for three knobs of 80.
    area = area.reduced (20, 10);
    for (auto* knob : getTableKnobs())
        knob->setBounds (area.removeFromLeft (80));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ZavoroDuzProcessor> (juce::AudioProcessor&);
