#pragma once

#include "builtins/framework/SampleDelay.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The window content of Sample Delay: the left and the right delay, shown in
// samples or in milliseconds, a link switch and the unit choice. It edits
// the processor through its editor-side setters and redraws from the
// processor's change notices, so a change made elsewhere (a restored state,
// prepareToPlay, the linked partner of a knob) shows at once. Message thread
// only.
class SampleDelayEditor : public juce::AudioProcessorEditor, private juce::ChangeListener, private juce::Slider::Listener
{
public:
    explicit SampleDelayEditor (SampleDelay& processor);
    ~SampleDelayEditor() override;

    static constexpr int defaultWidth = 380;
    static constexpr int defaultHeight = 170;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The unit choice's items.
    static constexpr int samplesItemId = 1;
    static constexpr int millisecondsItemId = 2;

private:
    ThemeRef theme{*this};
    SampleDelay& delay;

public:
    juce::GroupComponent group{{}, "Sample Delay"};
    BasicKnob leftSamplesKnob{0.0f, 10000.0f, "samp", 0};
    LabeledKnob leftSamples{"L.Delay", &leftSamplesKnob, 10};
    BasicKnob rightSamplesKnob{0.0f, 10000.0f, "samp", 0};
    LabeledKnob rightSamples{"R.Delay", &rightSamplesKnob, 10};
    BasicKnob leftMillisecondsKnob{0.0f, 250.0f, "ms", 1};
    LabeledKnob leftMilliseconds{"L.Delay", &leftMillisecondsKnob, 10};
    BasicKnob rightMillisecondsKnob{0.0f, 250.0f, "ms", 1};
    LabeledKnob rightMilliseconds{"R.Delay", &rightMillisecondsKnob, 10};
    juce::ToggleButton linkButton{"Link L/R"};
    juce::ComboBox unitChoice;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void refresh();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDelayEditor)
};
