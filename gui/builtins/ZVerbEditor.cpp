/*
 * Binds ten knobs to the processor's parameter ids and lays them out in two rows. The constructor
 * registers the knobs, attaches them to the processor's parameter tree and sets the size last,
 * which runs resized(). The destructor undoes the attachment.
 */
#include "gui/builtins/ZVerbEditor.h"

ZVerbEditor::ZVerbEditor (ZVerbProcessor& p)
    : EffectEditor (p, "RurUviv")
    , processor (p)
{
    addKnob (preDelayLabeledKnob, ZVerbParameters::preDelayId);
    addKnob (crossoverLabeledKnob, ZVerbParameters::crossoverHzId);
    addKnob (lowReleaseLabeledKnob, ZVerbParameters::lowReleaseId);
    addKnob (midReleaseLabeledKnob, ZVerbParameters::midReleaseId);
    addKnob (dampingLabeledKnob, ZVerbParameters::dampingHzId);
    addKnob (eqRange1LabeledKnob, ZVerbParameters::eqRange1HzId);
    addKnob (eqLevel1LabeledKnob, ZVerbParameters::eqLevel1Id);
    addKnob (eqRange2LabeledKnob, ZVerbParameters::eqRange2HzId);
    addKnob (eqLevel2LabeledKnob, ZVerbParameters::eqLevel2Id);
    addKnob (mixLabeledKnob, ZVerbParameters::dryWetMixId);

    attachControls (p.getParameterTree());
    setSize (width, height);
}

ZVerbEditor::~ZVerbEditor()
{
    // Done here because the knobs are members of this class and are already gone when the base
    // destructor runs.
    detachControls();
}

void ZVerbEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

    // At 600 x 300 the area is now 540 x 220: a column is (540 - 40) / 5 = 100 wide, the 40 being
    // four gaps of 10, and a row is (220 - 20) / 2 = 100 high. The jmax keeps a tiny editor from
    // giving negative sizes.
    const auto columnWidth = juce::jmax (0, (area.getWidth() - 40) / 5);
    const auto rowHeight = juce::jmax (0, (area.getHeight() - 20) / 2);
    auto rows = area;
    auto top = rows.removeFromTop (juce::jmin (rowHeight, rows.getHeight()));
    auto bottom = area.removeFromBottom (juce::jmin (rowHeight, area.getHeight()));

    auto place = [columnWidth] (juce::Rectangle<int> row, std::initializer_list<LabeledKnob*> knobs)
    {
        int index = 0;

        for (auto* knob : knobs)
        {
            // The last knob takes the rest of the row, so pixels lost in the division leave no gap
            // at the right.
            const auto last = ++index == (int) knobs.size();
            knob->setBounds (last ? row : row.removeFromLeft (juce::jmin (columnWidth, row.getWidth())));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
        }
    };

    place (top, {&preDelayLabeledKnob, &crossoverLabeledKnob, &lowReleaseLabeledKnob, &midReleaseLabeledKnob, &dampingLabeledKnob});
    place (bottom, {&eqRange1LabeledKnob, &eqLevel1LabeledKnob, &eqRange2LabeledKnob, &eqLevel2LabeledKnob, &mixLabeledKnob});
}
