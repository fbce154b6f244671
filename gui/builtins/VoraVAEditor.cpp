#include "gui/builtins/VoraVAEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

VoraVAEditor::VoraVAEditor (VoraVAProcessor& p)
    : EffectEditor (p, "Low Shelf")
    , processor (p)
{
    const char* const titles[] = {"Low Shelf", "Peak 1", "Peak 2", "High Shelf"};

    for (int band = 0; band < numBands; ++band)
    {
        auto& bandGroup = getBandGroup (band);
        bandGroup.setText (titles[band]);
        addAndMakeVisible (bandGroup);

        auto& controls = bands[(size_t) band];
        LabeledKnob* labeled[] = {&controls.frequencyLabeledKnob, &controls.qLabeledKnob, &controls.gainLabeledKnob};

        for (int k = 0; k < 3; ++k)
            addKnob (*labeled[k], VoraVAParameters::id (band * 3 + k));
    }

    attachControls (p.getParameterTree());
    setSize (width, height);
}

VoraVAEditor::~VoraVAEditor()
{
    detachControls();
}

void VoraVAEditor::resized()
{
    auto area = getLocalBounds().reduced (20);

    for (int band = 0; band < numBands; ++band)
    {
        auto& bandGroup = getBandGroup (band);
        bandGroup.setBounds (area.removeFromTop (110));
        area.removeFromTop (10);

        auto inside = bandGroup.getBounds().reduced (10);
        inside.removeFromTop (8);

        auto& controls = bands[(size_t) band];
        controls.frequencyLabeledKnob.setBounds (inside.removeFromLeft (60));
        inside.removeFromLeft (4);
        controls.qLabeledKnob.setBounds (inside.removeFromLeft (60));
        inside.removeFromLeft (4);
        controls.gainLabeledKnob.setBounds (inside.removeFromLeft (60));
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<VoraVAProcessor> (juce::AudioProcessor&);
