#include "gui/builtins/RurUvivEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RurUvivEditor::RurUvivEditor (RurUvivProcessor& p)
    : EffectEditor (p, "RurUviv")
    , processor (p)
{
    addKnob (preDelayLabeledKnob, RurUvivParameters::preDelayId);
    addKnob (crossoverLabeledKnob, RurUvivParameters::crossoverHzId);
    addKnob (lowReleaseLabeledKnob, RurUvivParameters::lowReleaseId);
    addKnob (midReleaseLabeledKnob, RurUvivParameters::midReleaseId);
    addKnob (dampingLabeledKnob, RurUvivParameters::dampingHzId);
    addKnob (eqRange1LabeledKnob, RurUvivParameters::eqRange1HzId);
    addKnob (eqLevel1LabeledKnob, RurUvivParameters::eqLevel1Id);
    addKnob (eqRange2LabeledKnob, RurUvivParameters::eqRange2HzId);
    addKnob (eqLevel2LabeledKnob, RurUvivParameters::eqLevel2Id);
    addKnob (mixLabeledKnob, RurUvivParameters::dryWetMixId);

    attachControls (p.getParameterTree());
    setSize (width, height);
}

RurUvivEditor::~RurUvivEditor()
{
    detachControls();
}

void RurUvivEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    auto area = group.getBounds().reduced (10);
    area.removeFromTop (juce::jmin (20, area.getHeight()));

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
            const auto last = ++index == (int) knobs.size();
            knob->setBounds (last ? row : row.removeFromLeft (juce::jmin (columnWidth, row.getWidth())));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
        }
    };

    place (top, {&preDelayLabeledKnob, &crossoverLabeledKnob, &lowReleaseLabeledKnob, &midReleaseLabeledKnob, &dampingLabeledKnob});
    place (bottom, {&eqRange1LabeledKnob, &eqLevel1LabeledKnob, &eqRange2LabeledKnob, &eqLevel2LabeledKnob, &mixLabeledKnob});
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RurUvivProcessor> (juce::AudioProcessor&);
