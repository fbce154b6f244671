/*
 * Shows and edits how a layer takes its MIDI, as a grid of three buttons and five number boxes
 * over plain public fields. The boxes are given pointers to those fields, while the buttons'
 * fields change through setters that also renew the button text. A button press runs a chooser or
 * menu, stores the result and then calls the matching callback. An edit in a key or velocity box
 * first moves the limit of its partner, so that low stays at or below high, and then calls
 * onRangeChange. After writing the range fields directly, call refresh to bring texts and limits
 * back in line.
 */
#include "MidiInputComponent.h"

#include "platform/UiServices.h"

// The boxes keep addresses of this object's fields, so the fields must live as long as the boxes
// do and stay where they are.
MidiInputComponent::MidiInputComponent (bool isInstrumentStrip, bool swapGestures, EventBroadcaster* noteSource, int middleCOctave)
    : offsetBox ("Range -48 to +48", &keyOffset, -48, 48)
    , lowKeyBox ("MIDI key# or pitch", middleCOctave, swapGestures, &lowKey, noteSource)
    , highKeyBox ("MIDI key# or pitch", middleCOctave, swapGestures, &highKey, noteSource)
    , lowVelocityBox ("MIDI vel 0-127", &lowVelocity, 0, 127)
    , highVelocityBox ("MIDI vel 0-127", &highVelocity, 0, 127)
    , isInstrument (isInstrumentStrip)
{
    sourceButton.setButtonText (getSourceText (source));
    sourceButton.setTooltip ("MIDI source for this layer");
    sourceButton.onClick = [this]
    { sourcePressed(); };

    channelButton.setButtonText (getChannelText (channel));
    channelButton.setTooltip ("MIDI input channel");
    channelButton.onClick = [this]
    { showChannelMenu(); };

    convButton.setButtonText (getConvText (convChannel));
    convButton.setTooltip ("MIDI channel convert");
    convButton.onClick = [this]
    { showConvMenu(); };

    for (auto* button : {&sourceButton, &channelButton, &convButton})
    {
        button->setTriggeredOnMouseDown (true);
        button->outlineColour = theme->slateGreyColour;
        addAndMakeVisible (*button);
    }

    offsetBox.setTooltip ("MIDI semitone offset");
    offsetBox.onChange = [this]
    {
        if (onKeyOffsetChange)
            onKeyOffsetChange (keyOffset);
    };

    lowKeyBox.setTooltip ("Low MIDI key (drag or right-click)");
    highKeyBox.setTooltip ("High MIDI key (drag or right-click)");
    lowVelocityBox.setTooltip ("Low MIDI velocity (drag or right-click)");
    highVelocityBox.setTooltip ("High MIDI velocity (drag or right-click)");

    // Copied into each of the four handlers below, since this local is gone when the constructor
    // returns and they run later.
    auto rangeChanged = [this]
    {
        if (onRangeChange)
            onRangeChange();
    };

    // The partner's limit moves before the callback, so whoever listens reads a pair that is
    // already settled. The handler takes the new value from the field, which the box must have
    // written by then.
    lowKeyBox.onChange = [this, rangeChanged]
    {
        lowChanged (highKeyBox, lowKey);
        rangeChanged();
    };
    highKeyBox.onChange = [this, rangeChanged]
    {
        highChanged (lowKeyBox, highKey);
        rangeChanged();
    };
    lowVelocityBox.onChange = [this, rangeChanged]
    {
        lowChanged (highVelocityBox, lowVelocity);
        rangeChanged();
    };
    highVelocityBox.onChange = [this, rangeChanged]
    {
        highChanged (lowVelocityBox, highVelocity);
        rangeChanged();
    };

    // The list type is spelled out because the boxes are of different classes, from which a plain
    // braced list could not deduce a common pointer type.
    for (auto* box : std::initializer_list<NumberBox*>{&offsetBox, &lowKeyBox, &highKeyBox, &lowVelocityBox, &highVelocityBox})
        addAndMakeVisible (*box);
}

//==============================================================================
juce::String MidiInputComponent::getSourceText (int value)
{
    if (value == -2)
        return "LP";
    if (value == -1)
        return "LM";
    // Catches 0 and also any value below -2; positive values name a MIDI layer, so 3 gives "M3".
    if (value <= 0)
        return "IN";
    return "M" + juce::String (value);
}

juce::String MidiInputComponent::getChannelText (int value)
{
    if (value == 0)
        return "ALL";
    return value > 16 ? "---" : juce::String (value);
}

juce::String MidiInputComponent::getConvText (int value)
{
    return value == 0 ? "NC" : juce::String (value);
}

// Changes the field and the button text without calling onSourceChange, so the strip can load a
// value from the layer without having it written back. The channel, conversion and offset setters
// work the same way with their own callbacks.
void MidiInputComponent::setSource (int newSource)
{
    source = newSource;
    sourceButton.setButtonText (getSourceText (source));
}

void MidiInputComponent::setChannel (int newChannel)
{
    channel = newChannel;
    channelButton.setButtonText (getChannelText (channel));
}

void MidiInputComponent::setConvChannel (int newConvChannel)
{
    convChannel = newConvChannel;
    convButton.setButtonText (getConvText (convChannel));
}

void MidiInputComponent::setKeyOffset (int newKeyOffset)
{
    keyOffset = newKeyOffset;
    offsetBox.updateText();
}

// The limit is passed separately and need not equal key. Moving it can pull the high key in and so
// run that box's change handling, including onRangeChange.
void MidiInputComponent::setLowKey (int key, int highKeyMinimum)
{
    lowKey = key;
    lowKeyBox.updateText();
    highKeyBox.setMinimum (highKeyMinimum);
}

void MidiInputComponent::setHighKey (int key, int lowKeyMaximum)
{
    highKey = key;
    highKeyBox.updateText();
    lowKeyBox.setMaximum (lowKeyMaximum);
}

// Both fields are stored before either limit moves. Going from 60-72 to 80-90 one key at a time
// would set the high box's minimum to 80 while it still held 72, and pull it in.
void MidiInputComponent::setKeyRange (int low, int high)
{
    lowKey = low;
    highKey = high;
    lowKeyBox.setMaximum (high);
    highKeyBox.setMinimum (low);
    lowKeyBox.updateText();
    highKeyBox.updateText();
}

void MidiInputComponent::refresh()
{
    for (auto* box : {&lowKeyBox, &highKeyBox})
        box->updateText();
    lowVelocityBox.updateText();
    highVelocityBox.updateText();

    // The limits follow only after all four texts are renewed. The transpose box has a fixed range
    // and is left to setKeyOffset.
    highKeyBox.setMinimum (lowKey);
    lowKeyBox.setMaximum (highKey);
    highVelocityBox.setMinimum (lowVelocity);
    lowVelocityBox.setMaximum (highVelocity);
}

void MidiInputComponent::setColours (juce::Colour fill, juce::Colour outline, juce::Colour text)
{
    for (auto* button : {&sourceButton, &channelButton, &convButton})
    {
        button->backgroundColour = fill;
        button->outlineColour = outline;
        button->textColour = text;
        // The colours are plain fields, so assigning them draws nothing without this call.
        button->repaint();
    }

    for (auto* box : std::initializer_list<NumberBox*>{&offsetBox, &lowKeyBox, &highKeyBox, &lowVelocityBox, &highVelocityBox})
    {
        box->backgroundColour = fill;
        box->outlineColour = outline;
        box->textColour = text;
        box->repaint();
    }
}

//==============================================================================
void MidiInputComponent::lowChanged (NumberBox& high, int low)
{
    // The test ends the back and forth between the boxes: a moved limit can change the partner,
    // whose own handler then comes back to this box, and stops once the limit already matches.
    if (low != high.getMinimum())
        high.setMinimum (low);
}

void MidiInputComponent::highChanged (NumberBox& low, int high)
{
    if (high != low.getMaximum())
        low.setMaximum (high);
}

void MidiInputComponent::sourcePressed()
{
    if (! chooseSource)
        return;

    // The second argument tells the chooser whether to offer MIDI layers, which only an instrument
    // strip does. Getting the current source back counts as no change.
    const auto chosen = chooseSource (source, isInstrument);

    if (chosen == source)
        return;

    setSource (chosen);

    if (onSourceChange)
        onSourceChange (chosen);
}

juce::PopupMenu MidiInputComponent::createChannelMenu (const juce::String& header, const juce::String& firstItem, int current)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (header);
    menu.addItem (1, firstItem, true, current == 0);

    // Ids are one above the channel because 0 is kept for a dismissed menu: channel 5 is id 6,
    // ticked when current is 5.
    for (int id = 2; id <= 17; ++id)
        menu.addItem (id, "Ch" + juce::String (id - 1), true, id == current + 1);

    return menu;
}

void MidiInputComponent::showChannelMenu()
{
    auto menu = createChannelMenu ("MIDI channel", "ALL", channel);
    // Choosing this stores channel 1000, which counts as none like any value above 16; the tick
    // therefore tests the range and not that one number.
    menu.addItem (1001, "--- (NONE)", true, channel > 16);
    channelMenuChosen (EditorResources::uiOf (*this).showMenu (menu));
}

void MidiInputComponent::showConvMenu()
{
    convMenuChosen (EditorResources::uiOf (*this).showMenu (createChannelMenu ("MIDI channel Conversion", "No Change", convChannel)));
}

// Both menus answer with the channel plus one (0: dismissed).
void MidiInputComponent::channelMenuChosen (int itemId)
{
    if (itemId == 0)
        return;

    // The field and text are updated before the callback. Unlike with the source, picking the
    // current channel again still calls it.
    setChannel (itemId - 1);

    if (onChannelChange)
        onChannelChange (itemId - 1);
}

void MidiInputComponent::convMenuChosen (int itemId)
{
    if (itemId == 0)
        return;

    setConvChannel (itemId - 1);

    if (onConvChange)
        onConvChange (itemId - 1);
}

//==============================================================================
void MidiInputComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Four columns with three gaps of 2: a width of 112 gives (112 - 6) / 4 = 26, at x 0, 28, 56
    // and 84. At height 30 both rows are 14 high, with 2 between them.
    const auto column = juce::jmax (0, (w - 6) / 4);
    const auto top = juce::jmax (0, juce::jmin (h, (h - 2) / 2));
    const auto bottom = juce::jmax (0, juce::jmin (h - top, (h - 2) / 2));

    juce::Component* const tops[] = {&sourceButton, &channelButton, &highKeyBox, &highVelocityBox};
    juce::Component* const bottoms[] = {&offsetBox, &convButton, &lowKeyBox, &lowVelocityBox};

    for (int i = 0; i < 4; ++i)
    {
        const auto x = i * (column + 2);
        // The last column takes the remainder of the division, here 28, so the grid ends flush
        // with the right edge.
        const auto width = i == 3 ? juce::jmax (0, w - x) : column;
        tops[i]->setBounds (x, 0, width, top);
        bottoms[i]->setBounds (x, h - bottom, width, bottom);
    }
}
