/*
 * Builds ten knobs through the base class, binds them and lays them out in two rows of five. In
 * the constructor setSize comes last, because it calls resized, which indexes all ten knobs.
 */
#include "gui/builtins/RurUvivEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RurUvivEditor::RurUvivEditor (RurUvivProcessor& p)
    : EffectEditor (p, "RurUviv")
    , processor (p)
{
    addTableKnobs();
    attachControls();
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

    // At 600 by 300 the area is 540 by 220 here: columns of (540 - 40) / 5 = 100 and rows of (220
    // - 20) / 2 = 100, with 20 left between the rows.
    const auto columnWidth = juce::jmax (0, (area.getWidth() - 40) / 5);
    const auto rowHeight = juce::jmax (0, (area.getHeight() - 20) / 2);
    auto rows = area;
    auto top = rows.removeFromTop (juce::jmin (rowHeight, rows.getHeight()));
    auto bottom = area.removeFromBottom (juce::jmin (rowHeight, area.getHeight()));

    // The first five knobs above, the other five below.
    auto place = [this, columnWidth] (juce::Rectangle<int> row, int first)
    {
        for (int i = first; i < first + 5; ++i)
        {
            // The last knob takes the rest of its row, including pixels lost in the division.
            getTableKnobs()[i]->setBounds (i == first + 4 ? row : row.removeFromLeft (juce::jmin (columnWidth, row.getWidth())));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
        }
    };

    place (top, 0);
    place (bottom, 5);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RurUvivProcessor> (juce::AudioProcessor&);
