#pragma once

#include "builtins/effects/rezuvada/RezuvadaProcessor.h"
#include "gui/builtins/EffectEditor.h"
#include "gui/toolkit/BarGraphs.h"

// Rezuvada's editor: the gain-reduction bar (full while nothing is reduced,
// shrinking as the reduction grows) above the ratio, attack, release,
// threshold and make-up gain knobs.
class RezuvadaEditor : public EffectEditor, private juce::ChangeListener
{
public:
    static constexpr int width = 600, height = 200;

    explicit RezuvadaEditor (RezuvadaProcessor& processor);
    ~RezuvadaEditor() override;

    void resized() override;

    BarGraph meter{juce::Colour (0xff4682b4)};

private:
    RezuvadaProcessor& processor;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RezuvadaEditor)
};
