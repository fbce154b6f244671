/*
 * Shows the two gains and keeps them equal while linked. Turning a knob runs its handler, which
 * calls follow; follow writes the other parameter, whose knob may then run its own handler, and
 * the comparison in follow ends the exchange there. The handlers are set after attachControls, so
 * values set while attaching do not trigger follow.
 */
#include "gui/builtins/StereoGainEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

// The parameter indices rely on the processor listing the left gain first and the right gain
// second.
StereoGainEditor::StereoGainEditor (StereoGainProcessor& p)
    : EffectEditor (p, "Stereo Gain")
    , processor (p)
    , leftGainParameter (p.getParameters()[0])
    , rightGainParameter (p.getParameters()[1])
{
    using P = StereoGainParameters;

    addAndMakeVisible (linkButton);
    std::vector<ParameterControls::Binding> switches{{linkButton, P::linkLRId}};

    if (P::hasMonoSwitch())
    {
        addAndMakeVisible (monoButton);
        switches.push_back ({monoButton, P::monoOutId});
    }

    addTableKnobs (switches);
    attachControls();

    auto& left = knobFor (P::leftGainId);
    auto& right = knobFor (P::rightGainId);

    // This takes the place of the handler LabeledKnob uses for its value text, so the text has to
    // be requested here.
    left.knob->onValueChange = [this, &left]
    {
        left.showValueText();
        follow (*leftGainParameter, *rightGainParameter);
    };

    right.knob->onValueChange = [this, &right]
    {
        right.showValueText();
        follow (*rightGainParameter, *leftGainParameter);
    };

    // The button's attachment has stored the new state when this runs.
    linkButton.onClick = [this]
    { follow (*leftGainParameter, *rightGainParameter); };

    setSize (width, height);
}

StereoGainEditor::~StereoGainEditor()
{
    detachControls();
}

void StereoGainEditor::follow (juce::AudioProcessorParameter& from, juce::AudioProcessorParameter& to)
{
    // Parameter values are normalised to 0 to 1, so equal values mean equal gains only while both
    // parameters share one range.
    if (processor.getEffectParameters().linkLR.load() && to.getValue() != from.getValue())
        to.setValueNotifyingHost (from.getValue());
}

void StereoGainEditor::resized()
{
    group.setBounds (getLocalBounds().reduced (20));

    // At 380 by 170 the knobs take 100 each of 320, and the 120 between them shrinks to 100 by 64
    // for the two switches.
    auto area = group.getBounds().reduced (10);
    area.removeFromTop (6);

    knobFor (StereoGainParameters::leftGainId).setBounds (area.removeFromLeft (100));
    knobFor (StereoGainParameters::rightGainId).setBounds (area.removeFromRight (100));

    area = area.reduced (10, 20);
    linkButton.setBounds (area.removeFromTop (24).withSizeKeepingCentre (90, 24));
    monoButton.setBounds (area.removeFromTop (24).withSizeKeepingCentre (90, 24));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<StereoGainProcessor> (juce::AudioProcessor&);
