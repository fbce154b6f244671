/*
 * Puts a bar above a row of parameter knobs. The constructor builds and binds the controls before
 * it registers for the processor's change notices, and each notice sets the bar to the current
 * meter value.
 */
#include "gui/builtins/RezuvadaEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

RezuvadaEditor::RezuvadaEditor (RezuvadaProcessor& p)
    : EffectEditor (p, "Rezuvada")
    , processor (p)
{
    meter.outlineColour = juce::Colour (0xffffffff);
    meter.backgroundColour = juce::Colour (0xff000000);
    meter.setValue (1.0f);
    addAndMakeVisible (meter);

    addTableKnobs();
    attachControls();
    p.addChangeListener (this);
    setSize (width, height);
}

RezuvadaEditor::~RezuvadaEditor()
{
    // Notices stop first, so none can arrive while the controls are being unbound.
    processor.removeChangeListener (this);
    detachControls();
}

void RezuvadaEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    meter.setValue (processor.getMeterValue());
}

void RezuvadaEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    group.setBounds (20, 20, juce::jmax (0, w - 40), juce::jmax (0, h - 40));

    // Each height is clamped to what is left, so a low window gives zero, not a negative height.
    // At 200 high, available is 140, the bar spans 50 to 58, rest is 112, and the knob row starts
    // at 70 and is 100 high.
    const auto available = juce::jmax (0, h - 60);
    const auto title = juce::jmin (available, 20);
    const auto barHeight = juce::jmin (available - title, 8);
    meter.setBounds (50, title + 30, juce::jmax (0, w - 100), barHeight);

    const auto rest = available - title - barHeight;
    const auto gap = juce::jmin (rest, 12);
    auto row = juce::Rectangle<int> (30, title + 30 + barHeight + gap, juce::jmax (0, w - 60), rest - gap);
    // Ratio, attack, release, threshold and gain.
    placeKnobsInRow (row, (w - 100) / 5, 10);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RezuvadaProcessor> (juce::AudioProcessor&);
