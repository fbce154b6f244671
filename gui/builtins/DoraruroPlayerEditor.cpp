/*
 * Loads chord presets into the player and sets its strum time. The slider writes straight to the
 * processor, while the preset name is read back from it after a load and on each change message.
 */
#include "gui/builtins/DoraruroPlayerEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"

#include "platform/UiServices.h"

DoraruroPlayerEditor::DoraruroPlayerEditor (DoraruroPlayer& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
{
    setLookAndFeel (theme->lookAndFeel.get());

    link.setText ("Doraruro is free: get it from its maker's web site", juce::dontSendNotification);

    openButton.onClick = [this]
    {
        if (openRpcFile())
            showPresetName();
    };

    strumSlider.setRange (0.0, 150.0, 0.1);
    // A skew below 1 gives short times more of the track: the middle of the slider is about 47 ms,
    // not 75.
    strumSlider.setSkewFactor (0.6);
    strumSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 60, 26);
    // Silent, so that opening the editor does not write the value back to the processor.
    strumSlider.setValue (processor.getStrumOffsetMs(), juce::dontSendNotification);
    strumSlider.onValueChange = [this]
    { processor.setStrumOffsetMs (strumSlider.getValue()); };

    for (auto* child : std::initializer_list<juce::Component*>{&link, &openButton, &presetLabel, &strumLabel, &strumSlider})
        addAndMakeVisible (child);

    showPresetName();
    processor.addChangeListener (this);
    setSize (width, height);
}

DoraruroPlayerEditor::~DoraruroPlayerEditor()
{
    processor.removeChangeListener (this);
    // Members are destroyed after this body, so the look-and-feel is released while the theme that
    // holds it still exists.
    setLookAndFeel (nullptr);
}

void DoraruroPlayerEditor::showPresetName()
{
    presetLabel.setText ("Preset: " + processor.getPresetName(), juce::dontSendNotification);
}

bool DoraruroPlayerEditor::openRpcFile()
{
    const auto file = EditorResources::uiOf (*this).chooseFileToOpen ("Select an RPC file", {}, "*.rpc");

    if (file == juce::File())
        return false;

    return processor.loadPresetFile (file);
}

void DoraruroPlayerEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showPresetName();
}

void DoraruroPlayerEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void DoraruroPlayerEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Each size cut to what is left of a smaller editor.
    auto place = [w, h] (juce::Component& c, int x, int y, int width, int height)
    { c.setBounds (x, y, juce::jlimit (0, juce::jmax (0, w - x), width), juce::jlimit (0, juce::jmax (0, h - y), height)); };

    // At a width of 100 the link gets 60, while the preset label, starting at 140, has no room and
    // gets width 0.
    place (link, 20, 20, w - 40, 20);
    place (openButton, 20, 50, 110, 24);
    place (presetLabel, 140, 50, w - 180, 24);
    place (strumLabel, 20, 84, 80, 26);
    place (strumSlider, 100, 84, w - 120, 26);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DoraruroPlayer> (juce::AudioProcessor&);
