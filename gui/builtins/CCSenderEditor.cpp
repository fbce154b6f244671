/*
 * Shows MIDI controller values as a scrolling list of sliders and follows the processor when those
 * values move by themselves. A slider writes its value divided by 127 into the parameter of the
 * same index. The parameter's notification raises that index's flag in moved, and the timer turns
 * raised flags into silent slider updates, so a shown value is not written back. The MIDI channel
 * takes another path: the combo box stores it in the processor directly, and a change broadcast
 * makes the box read it again.
 */
#include "gui/builtins/CCSenderEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"

namespace
{
constexpr int contentHeight = CCSender::numParameters * CCSenderEditor::rowHeight;
constexpr int pollIntervalMs = 30;
} // namespace

CCSenderEditor::CcBox::CcBox (CCSender& p, int i, juce::Colour header, juce::Colour text, juce::Colour background)
    : processor (p)
    , index (i)
    , headerColour (header)
    , textColour (text)
    , backgroundColour (background)
{
    slider.setRange (0.0, 127.0, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 24);
    slider.setValue (processor.getLastSentValue (index), juce::dontSendNotification);
    slider.onValueChange = [this]
    { processor.getParameters()[index]->setValueNotifyingHost ((float) (slider.getValue() / 127.0)); };
    addAndMakeVisible (slider);
}

// The index doubles as the controller number, so the two entries that are not controllers are
// picked out first.
juce::String CCSenderEditor::CcBox::getTitle (int index)
{
    if (index == CCSender::aftertouchIndex)
        return "Channel Pressure (Mono Aftertouch)";

    if (index == CCSender::programChangeIndex)
        return "Program Change";

    juce::String title ("CC #" + juce::String (index));

    // A controller number without a standard name gives null here, and the title stays the bare
    // number.
    if (auto* name = juce::MidiMessage::getControllerName (index))
        title << " (" << name << ")";

    return title;
}

juce::Rectangle<int> CCSenderEditor::CcBox::getHeaderArea() const
{
    // In a row 380 wide the inset is 30, so the header starts at 40 and is 330 wide. From a width
    // of 50 down, the header width stays at 0 instead of going negative.
    const auto inset = juce::jmin (getWidth() - 20, 30);
    return {10 + inset, 0, juce::jmax (0, getWidth() - 20 - inset), juce::jmin (getHeight(), 19)};
}

void CCSenderEditor::CcBox::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    const auto header = getHeaderArea();
    g.setColour (headerColour);
    g.fillRect (header);
    g.setColour (textColour);
    g.drawText (getTitle (index), header, juce::Justification::bottomLeft, true);
}

void CCSenderEditor::CcBox::resized()
{
    const auto h = getHeight();
    const auto top = juce::jmin (h, 16);
    // A row 50 high puts the slider at 16 with a height of 34 - 4 = 30. With a height of 10 the
    // sum is -6 - (-6) = 0.
    slider.setBounds (10, top, juce::jmax (0, getWidth() - 20), juce::jmax (0, (h - 16) - juce::jmin (h - 16, 4)));
}

//==============================================================================
CCSenderEditor::CCSenderEditor (CCSender& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , content (new juce::Component())
{
    setLookAndFeel (theme->lookAndFeel.get());

    // Cleared before the first addListener below, since a parameter may change on another thread
    // as soon as the editor listens.
    for (auto& flag : moved)
        flag.store (false);

    // The item IDs are the channel numbers themselves. ID 0 means "nothing selected" to a combo
    // box, which is why onChange ignores it.
    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel);

    channelBox.setSelectedId (processor.midiChannel.load(), juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        if (channelBox.getSelectedId() > 0)
            processor.midiChannel = channelBox.getSelectedId();
    };
    addAndMakeVisible (channelBox);

    channelLabel.attachToComponent (&channelBox, true);
    addAndMakeVisible (channelLabel);

    const auto rowWidth = defaultWidth - theme->scrollBarThickness;
    const auto panel = theme->instStandardColour; // the dark panel colour of list rows
    content->setSize (rowWidth, contentHeight);

    for (int index = 0; index < CCSender::numParameters; ++index)
    {
        rows.push_back (std::make_unique<CcBox> (processor, index, panel.darker (0.4f), theme->textColour, panel.darker (0.8f)));
        rows.back()->setBounds (0, index * rowHeight, rowWidth, rowHeight);
        content->addAndMakeVisible (*rows.back());
        processor.getParameters()[index]->addListener (this);
    }

    viewport.setViewedComponent (content, true);
    viewport.setScrollBarThickness (theme->scrollBarThickness);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, theme->accentColour);
    addAndMakeVisible (viewport);

    processor.addChangeListener (this);
    setResizable (true, true);
    // Setting the size runs resized() at once, and that lays out content and the rows, so both
    // must exist by now.
    setSize (defaultWidth, defaultHeight);
    startTimer (pollIntervalMs);
}

CCSenderEditor::~CCSenderEditor()
{
    stopTimer();
    processor.removeChangeListener (this);

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    // The rows go before the content component that shows them.
    for (auto& row : rows)
        content->removeChildComponent (row.get());

    // The look-and-feel comes from the theme member, which is destroyed before the Component base,
    // so the base must not keep pointing at it.
    setLookAndFeel (nullptr);
}

void CCSenderEditor::parameterValueChanged (int index, float)
{
    // Any thread: only marks the row.
    if (juce::isPositiveAndBelow (index, CCSender::numParameters))
        moved[(size_t) index].store (true);
}

void CCSenderEditor::updateMovedSliders()
{
    // The flag is cleared before the value is read: a change arriving in between raises it again
    // and is shown on the next tick. A parameter at 0.5 gives 63.5, which the slider's step of 1
    // turns into 64.
    for (int index = 0; index < CCSender::numParameters; ++index)
        if (moved[(size_t) index].exchange (false))
            rows[(size_t) index]->slider.setValue (processor.getParameters()[index]->getValue() * 127.0f, juce::dontSendNotification);
}

void CCSenderEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    channelBox.setSelectedId (processor.midiChannel.load(), juce::dontSendNotification);
}

void CCSenderEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void CCSenderEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto scrollBar = theme->scrollBarThickness;

    // At a width of 400 the box starts at 180, right of its attached label, and is 56 wide. At 200
    // only 10 pixels remain for it, and narrower still it shrinks to 0.
    const auto boxX = 10 + juce::jmin (w - 20, 170);
    const auto remaining = juce::jmax (0, w - 10 - boxX);
    channelBox.setBounds (boxX, 10, juce::jmin (remaining, 56), juce::jlimit (0, 20, h - 20));

    const auto top = juce::jmin (h, 40) + 4;
    viewport.setBounds (0, top, w, juce::jmax (0, h - top));

    const auto rowWidth = juce::jmax (0, w - scrollBar);
    content->setSize (rowWidth, contentHeight);

    for (int index = 0; index < (int) rows.size(); ++index)
        rows[(size_t) index]->setBounds (0, index * rowHeight, rowWidth, rowHeight);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<CCSender> (juce::AudioProcessor&);
