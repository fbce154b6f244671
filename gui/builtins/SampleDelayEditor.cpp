/*
 * Turns knob, switch and combo box actions into calls on the delay processor and shows the
 * processor's state in return. An edit goes out through sliderValueChanged or one of the two
 * lambdas; the answer comes back as a change notice, and refresh then sets the controls from the
 * processor. Because refresh sets values without notification, the answer does not start another
 * edit. Each side has one knob for samples and one for milliseconds in the same place, and one of
 * the two is visible at a time.
 */
#include "gui/builtins/SampleDelayEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"

SampleDelayEditor::SampleDelayEditor (SampleDelay& processor)
    : juce::AudioProcessorEditor (processor)
    , delay (processor)
{
    setLookAndFeel (theme->lookAndFeel.get());

    // Samples has to stay the first item: the handler below and refresh work by index, with 0 for
    // samples and 1 for milliseconds, not by these IDs.
    unitChoice.addItem ("Samples", samplesItemId);
    unitChoice.addItem ("Millisec", millisecondsItemId);

    for (auto* child : std::initializer_list<juce::Component*>{&group, &leftSamples, &rightSamples, &leftMilliseconds, &rightMilliseconds, &linkButton, &unitChoice})
        addAndMakeVisible (child);

    // Listeners rather than onValueChange, which each LabeledKnob keeps for
    // its own value text.
    for (auto* knob : {&leftSamplesKnob, &rightSamplesKnob, &leftMillisecondsKnob, &rightMillisecondsKnob})
        knob->addListener (this);

    linkButton.onClick = [this]
    { delay.setLinkedMode (linkButton.getToggleState()); };
    unitChoice.onChange = [this]
    { delay.setMillisecondsMode (unitChoice.getSelectedItemIndex() != 0); };

    // Sets the first state directly, once the items exist to be selected; later states arrive
    // through the change listener.
    refresh();
    delay.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

SampleDelayEditor::~SampleDelayEditor()
{
    delay.removeChangeListener (this);

    for (auto* knob : {&leftSamplesKnob, &rightSamplesKnob, &leftMillisecondsKnob, &rightMillisecondsKnob})
        knob->removeListener (this);

    // The theme is a member and goes before the base component does, so the component gives up its
    // look-and-feel first.
    setLookAndFeel (nullptr);
}

void SampleDelayEditor::refresh()
{
    const auto milliseconds = delay.isMillisecondsMode();

    // Without notification: showing the processor's mode must not set it
    // again (the outcome would be the same, one change notice later).
    unitChoice.setSelectedItemIndex (milliseconds ? 1 : 0, juce::dontSendNotification);
    linkButton.setToggleState (delay.isLinkedMode(), juce::dontSendNotification);

    leftSamplesKnob.setValue (delay.getLeftDelaySamples(), juce::dontSendNotification);
    rightSamplesKnob.setValue (delay.getRightDelaySamples(), juce::dontSendNotification);
    leftMillisecondsKnob.setValue (delay.getLeftDelayMilliseconds(), juce::dontSendNotification);
    rightMillisecondsKnob.setValue (delay.getRightDelayMilliseconds(), juce::dontSendNotification);

    leftSamples.setVisible (! milliseconds);
    rightSamples.setVisible (! milliseconds);
    leftMilliseconds.setVisible (milliseconds);
    rightMilliseconds.setVisible (milliseconds);
}

void SampleDelayEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void SampleDelayEditor::sliderValueChanged (juce::Slider* slider)
{
    const auto value = slider->getValue();
    const auto linked = delay.isLinkedMode();

    // The knob whose value changed shows its value text, and so does its
    // partner when linked (it moves once the change notice arrives).
    auto showValueTexts = [linked] (LabeledKnob& changed, LabeledKnob& partner)
    {
        changed.showValueText();

        if (linked)
            partner.showValueText();
    };

    if (slider == &leftSamplesKnob)
    {
        // The cast drops a fraction instead of rounding: 120.9 would become 120.
        delay.setLeftDelaySamples ((int) value);
        showValueTexts (leftSamples, rightSamples);
    }
    else if (slider == &rightSamplesKnob)
    {
        delay.setRightDelaySamples ((int) value);
        showValueTexts (rightSamples, leftSamples);
    }
    else if (slider == &leftMillisecondsKnob)
    {
        delay.setLeftDelayMilliseconds ((float) value);
        showValueTexts (leftMilliseconds, rightMilliseconds);
    }
    else if (slider == &rightMillisecondsKnob)
    {
        delay.setRightDelayMilliseconds ((float) value);
        showValueTexts (rightMilliseconds, leftMilliseconds);
    }
}

void SampleDelayEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void SampleDelayEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    group.setBounds (20, 20, juce::jmax (w - 40, 0), juce::jmax (h - 40, 0));
    const auto gw = group.getWidth();
    const auto gh = group.getHeight();

    // At 380 by 170 the group is 340 by 130, which gives b = 110, top = 36 and kh = 104.
    const auto b = juce::jmax (gh - 20, 0);
    const auto top = 30 + juce::jmin (b, 6);
    const auto kh = b - juce::jmin (b, 6);

    const auto a = juce::jmax (gw - 20, 0);
    const auto lw = juce::jmin (a, 100);
    leftSamples.setBounds (30, top, lw, kh);
    leftMilliseconds.setBounds (30, top, lw, kh);

    // With a = 320 and lw = 100, r is 220 and the right knob starts at 30 + 320 - 100 = 250. In a
    // narrow window the left knob gets its width first: a = 150 leaves the right one 50.
    const auto r = a - lw;
    const auto rw = juce::jmin (r, 100);
    rightSamples.setBounds (30 + a - rw, top, rw, kh);
    rightMilliseconds.setBounds (30 + a - rw, top, rw, kh);

    const auto m = 30 + lw + 10;
    const auto mw = juce::jmax (r - rw - 20, 0);
    const auto mh = kh > 40 ? kh - 40 : 0;

    // Integer division truncates toward zero, as the layout's numbers do.
    linkButton.setBounds (m + (mw - 90) / 2, top + 20 + juce::jmin (mh - 24, 0) / 2, 90, 24);

    // The combo box gets only height that the button leaves: mh = 64 gives it 24 and a top of 56 +
    // 64 - 24 = 96, while mh = 30 gives it 6.
    const auto ch = juce::jmin (mh - juce::jmin (mh, 24), 24);
    unitChoice.setBounds (m, top + 20 + mh - ch, mw, ch);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<SampleDelay> (juce::AudioProcessor&);
