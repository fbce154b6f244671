/*
 * Shows the equaliser's bands as stacked groups of three knobs. The base class keeps the knobs in
 * the order of the parameter table, and getBandKnob finds one at band * 3 + knob, so the layout
 * depends on that order.
 */
#include "gui/builtins/VoraVAEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

VoraVAEditor::VoraVAEditor (VoraVAProcessor& p)
    : EffectEditor (p, "Low Shelf")
    , processor (p)
{
    // The loop reads one title for each band, so numBands must not exceed four.
    const char* const titles[] = {"Low Shelf", "Peak 1", "Peak 2", "High Shelf"};

    for (int band = 0; band < numBands; ++band)
    {
        auto& bandGroup = getBandGroup (band);
        bandGroup.setText (titles[band]);
        addAndMakeVisible (bandGroup);
    }

    addTableKnobs();
    attachControls();
    setSize (width, height);
}

VoraVAEditor::~VoraVAEditor()
{
    detachControls();
}

// Picks out table rows 2, 5, 8 and 11, the gains, by comparing the text of the ids; other rows get
// the base class's knob.
std::unique_ptr<BasicKnob> VoraVAEditor::makeKnob (const EffectParameterInfo& row)
{
    // The table holds each band's frequency, Q and gain in turn; a gain
    // typed as "-INF" is the floor of its range.
    for (int band = 0; band < numBands; ++band)
        if (juce::StringRef (row.id) == juce::StringRef (VoraVAParameters::id (band * 3 + 2)))
            return std::make_unique<DecibelKnob> (-100.0f);

    return EffectEditor::makeKnob (row);
}

void VoraVAEditor::resized()
{
    auto area = getLocalBounds().reduced (20);

    for (int band = 0; band < numBands; ++band)
    {
        // Four groups of 110 and three gaps of 10 fill the 470 that the margins leave of the
        // height; the last gap finds nothing to remove. Across, three knobs of 60 and two gaps of
        // 4 fill the inner 188.
        auto& bandGroup = getBandGroup (band);
        bandGroup.setBounds (area.removeFromTop (110));
        area.removeFromTop (10);

        auto inside = bandGroup.getBounds().reduced (10);
        inside.removeFromTop (8);

        for (int knob = 0; knob < 3; ++knob)
        {
            getBandKnob (band, knob).setBounds (inside.removeFromLeft (60));
            inside.removeFromLeft (4);
        }
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VoraVAProcessor> (juce::AudioProcessor&);
