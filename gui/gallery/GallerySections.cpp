/*
 * Fills three gallery sections with fixed sample values, so that each widget can be seen in its
 * different states. The constructors set up the parameters and widgets and make them visible
 * children, but leave them without bounds until the gallery sizes the section and resized() runs.
 * Captions are painted, not child components: paint() finds their places either by walking the
 * same rows as resized() or from the bounds resized() gave the widgets, so the two methods must
 * change together. Widgets receive pointers to member values, which are declared ahead of them and
 * so outlive them.
 */
#include "gui/gallery/GallerySections.h"

#include "gui/toolkit/PopupEditors.h"

namespace
{
// Shared by the painting and the layout below, which keeps a caption level with its widgets and
// clear of them.
constexpr int captionWidth = 78, rowHeight = 22;

// Leaves its own colour and font set on g, so a caller that draws afterwards has to set them
// again. Text too long for the area ends in an ellipsis.
void paintCaption (juce::Graphics& g, const GuiTheme& theme, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (theme.dimTextColour);
    g.setFont (juce::Font (theme.montserratRegular).withHeight (12.0f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}
} // namespace

//==============================================================================
MeterSection::MeterSection()
    : proportions (juce::Colour (0xff2f8f4f), juce::Colour (0xff3f6fbf), juce::Colour (0xffbf9f3f), juce::Colour (0xffbf3f3f), juce::Colour (0xff404040))
    , emptyProportions (juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow, juce::Colours::grey)
    , litLamp (theme->brightGreenColour)
    , activityLamp (theme->brightGreenColour)
    , darkClickableLamp (theme->orangeColour)
    , litClickableLamp (theme->orangeColour)
    , midiLamp (theme->brightGreenColour)
    , crossedMidiLamp (theme->brightGreenColour)
    , pacifier (theme->textColour)
{
    // Partly loaded, exactly 1.0 and beyond it, to show how the bar looks on either side of that
    // point.
    for (auto load : {0.45f, 1.0f, 1.4f})
    {
        auto* meter = cpuMeters.add (new CpuMeter());
        meter->setLoad (load);
        addAndMakeVisible (meter);
    }

    // The five values add up to 13, so they are relative amounts and not fractions of 1; the
    // second meter gets a total of zero.
    proportions.setValues (2.0f, 1.5f, 1.0f, 0.5f, 8.0f);
    emptyProportions.setValues (0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    vuMeter.setLevels (-20.0f, -45.0f);
    // With these limits the two levels fall into different zones: -6 lies between -10 and -3, and
    // -1 lies above -3.
    texturedMeter.setRange (-60.0f, 0.0f, -10.0f, -3.0f);
    texturedMeter.setLevels (-6.0f, -1.0f);
    litLamp.setLit (true);
    litClickableLamp.setLit (true);
    midiLamp.setLit (true);
    crossedMidiLamp.setValue (1);
    pacifier.setText ("Scanning");

    // The element type is spelled out because the widgets have different classes, and a bare
    // braced list of their addresses would have no common type to deduce.
    for (auto* c : std::initializer_list<juce::Component*>{&proportions, &emptyProportions, &vuMeter, &texturedMeter, &litLamp, &activityLamp, &darkClickableLamp, &litClickableLamp, &midiLamp, &crossedMidiLamp, &pacifier})
        addAndMakeVisible (c);

    // A lamp that follows a made-up activity, as a layer's lamp follows its MIDI.
    activityLamp.followActivity ([this]
                                 { return ++activityCounter % 40 < 3; });
    // Two steps a second for the busy text. The activity lamp does not depend on this timer: its
    // counter moves when the lamp calls the function given above, which returns true for counts
    // whose remainder by 40 is 0, 1 or 2, such as 40, 41 and 42, and false for 43 to 79.
    startTimer (500);
}

void MeterSection::timerCallback()
{
    pacifier.advance();
}

// Consumes rows from the top in the order resized() does, so the captions must stay in that order:
// the third one, "Levels", is drawn at y = 44, where the third call of nextRow() puts the level
// meters.
void MeterSection::paint (juce::Graphics& g)
{
    auto rows = getLocalBounds();
    const char* const captions[] = {"CPU load", "Proportions", "Levels", "Lamps"};

    for (auto* caption : captions)
        paintCaption (g, *theme, caption, rows.removeFromTop (rowHeight).removeFromLeft (captionWidth));
}

void MeterSection::resized()
{
    auto rows = getLocalBounds();
    // Captures rows by reference, so each call uses up one row and returns what lies right of the
    // caption. The calls must therefore stay in the captions' order.
    const auto nextRow = [&]
    { return rows.removeFromTop (rowHeight).withTrimmedLeft (captionWidth); };

    auto row = nextRow();

    // Each meter is centred in a cell of 120 pixels, which leaves 5 at either side: the first
    // starts at 78 + 5 = 83, the next at 203 and 323.
    for (auto* meter : cpuMeters)
        meter->setBounds (row.removeFromLeft (120).withSizeKeepingCentre (110, 10));

    row = nextRow();
    proportions.setBounds (row.removeFromLeft (180).withSizeKeepingCentre (160, 10));
    emptyProportions.setBounds (row.removeFromLeft (180).withSizeKeepingCentre (160, 10));

    row = nextRow();
    vuMeter.setBounds (row.removeFromLeft (140).withSizeKeepingCentre (120, 9));
    texturedMeter.setBounds (row.removeFromLeft (140).withSizeKeepingCentre (120, 9));

    row = nextRow();

    for (auto* lamp : std::initializer_list<juce::Component*>{&litLamp, &activityLamp, &darkClickableLamp, &litClickableLamp, &midiLamp, &crossedMidiLamp})
        lamp->setBounds (row.removeFromLeft (24).withSizeKeepingCentre (14, 14));

    // The six lamps take 6 * 24 = 144 pixels, so with this gap the text starts at 78 + 144 + 20 =
    // 242.
    row.removeFromLeft (20);
    pacifier.setBounds (row.removeFromLeft (160));
}

//==============================================================================
ParameterControlSection::ParameterControlSection()
    : gainSlider (&gain, {}, "Global Gain\n", "dB")
    , levelSlider (&level, {}, "Level", "dB", "Level")
    , silentSlider (&silent, {}, "Level", "dB", {})
    , verticalSlider (&level, {}, "Level", "dB", {})
    , disabledSlider (&level, {}, "Level", "dB", {})
    , sendKnob (&send, {}, "Send", "dB", 0)
    , panKnob (&pan, {}, "Pan", {}, 1)
    , leftPanKnob (&leftPan, {}, "Pan", {}, 1)
    , activityOn (theme->mintColour, juce::Colours::transparentBlack)
    , activityOff (theme->mintColour, juce::Colours::transparentBlack)
{
    for (auto* p : {&gain, &level, &silent, &send})
        p->setLabel ("dB");

    // Parameters are set on their normalised scale, so values in dB or pan units go through the
    // parameter's own normalise() first. The silent one takes 0 directly, the bottom of that
    // scale. The level parameter is shared by three sliders, which therefore show the same value.
    gain.setValue (gain.normalise (1.5f), false);
    level.setValue (level.normalise (-6.0f), false);
    silent.setValue (0.0f, false);
    pan.setValue (pan.normalise (0.0f), false);
    leftPan.setValue (leftPan.normalise (-60.0f), false);
    send.setValue (send.normalise (-12.0f), false);

    // Only the SimpleSlider members fit in this list; the gain slider is of another class.
    for (auto* slider : {&levelSlider, &silentSlider, &verticalSlider, &disabledSlider})
        slider->setBarColour (theme->instStandardColour);

    disabledSlider.setEnabled (false);
    sendKnob.setColours (theme->instStandardColour, theme->textColour);
    panKnob.setColours (theme->accentColour, theme->textColour);
    leftPanKnob.setColours (theme->coralColour, theme->textColour);

    for (auto* c : std::initializer_list<juce::Component*>{&gainSlider, &levelSlider, &silentSlider, &verticalSlider, &disabledSlider, &sendKnob, &panKnob, &leftPanKnob, &pitchUp, &pitchDown, &activityOn, &activityOff})
        addAndMakeVisible (c);

    const float barValues[] = {0.3f, 0.8f, 0.0f};

    // The count must match both barValues and ccNumbers. The bars get the address of a controller
    // number, not a copy, so that array has to live as long as they do.
    for (int i = 0; i < 3; ++i)
    {
        auto* bar = controllerBars.add (new UnidirectionalSlider (theme->mintColour, &ccNumbers[i], &ccNumbers[i]));
        bar->setValue (barValues[i]);
        addAndMakeVisible (bar);
    }

    pitchUp.setValue (0.4f);
    pitchDown.setValue (-0.6f);
    activityOn.setState (true);
}

void ParameterControlSection::paint (juce::Graphics& g)
{
    // The value text a value display would show for the gain slider.
    g.setColour (theme->textColour);
    // Set again here because the value text is drawn before any caption has set a font.
    g.setFont (juce::Font (theme->montserratRegular).withHeight (12.0f));
    // The slider's name ends in a line break, which becomes a space to keep the text on one line.
    // The text starts 10 pixels right of the slider: at x = 190 for a slider 180 wide.
    g.drawText (gainSlider.getValueText().replaceCharacters ("\n", " "), gainSlider.getBounds().translated (gainSlider.getWidth() + 10, 0).withWidth (170), juce::Justification::centredLeft, true);

    // Takes its height and position from the knob, so it follows when the knob row moves.
    paintCaption (g, *theme, "Knobs", sendKnob.getBounds().withX (0).withWidth (captionWidth));
}

void ParameterControlSection::resized()
{
    auto area = getLocalBounds();
    // Taken off before the rows are cut, so that the bars stand beside the sliders and do not
    // share their height.
    auto bars = area.removeFromRight (190);
    auto rows = area;

    // Centring at the full width first changes only the height, so the slider keeps its left edge
    // when it is then cut to 180. Centring directly at 180 would move it to the middle of the row.
    gainSlider.setBounds (rows.removeFromTop (rowHeight).withSizeKeepingCentre (rows.getWidth(), 16).withWidth (180));

    for (auto* slider : {&levelSlider, &silentSlider, &disabledSlider})
        slider->setBounds (rows.removeFromTop (rowHeight).withSizeKeepingCentre (rows.getWidth(), 14).withWidth (230));

    auto knobs = rows.removeFromTop (44).withTrimmedLeft (captionWidth);

    for (auto* knob : {&sendKnob, &panKnob, &leftPanKnob})
        knob->setBounds (knobs.removeFromLeft (48).withSizeKeepingCentre (36, 36));

    // Caps the bars at 100 pixels however tall the section becomes, and lets them shrink when it
    // is lower.
    bars = bars.withHeight (juce::jmin (bars.getHeight(), 100));
    verticalSlider.setBounds (bars.removeFromLeft (24).withSizeKeepingCentre (14, bars.getHeight()));

    for (auto* bar : controllerBars)
        bar->setBounds (bars.removeFromLeft (28).withTrimmedRight (4));

    pitchUp.setBounds (bars.removeFromLeft (28).withTrimmedRight (4));
    pitchDown.setBounds (bars.removeFromLeft (28).withTrimmedRight (4));
    // The slider, three controller bars and two pitch bars use 24 + 5 * 28 = 164 of the 190
    // pixels, which leaves a strip of 26 for the two indicators, one above the other at 0 and 18
    // from the top.
    activityOn.setBounds (bars.removeFromTop (12).removeFromLeft (12).translated (4, 0));
    bars.removeFromTop (6);
    activityOff.setBounds (bars.removeFromTop (12).removeFromLeft (12).translated (4, 0));
}

//==============================================================================
ValueBoxSection::ValueBoxSection()
    : channelBox ("Channel", &channel, 1, 16)
    , disabledBox ("Disabled", &disabledValue, 0, 16)
    , lowKeyBox ("Low key", 3, false, &lowKey, &noteSource)
    , highKeyBox ("High key", 3, false, &highKey, &noteSource)
    , transposeUpBox ("Transpose", &transposeUp, -48, 48)
    , transposeDownBox ("Transpose", &transposeDown, -48, 48)
    , tempoBox ("Tempo", &tempo, 20.0, 400.0)
{
    disabledBox.setEnabled (false);
    tempoBox.setDisplayScale (1.0, "1/4 notes/min");
    editedParameter.setLabel ("dB");

    stringEditorButton.setButtonText ("String editor");
    stringEditorButton.onClick = [this]
    { PopupStringEditor::show ("subset name", "Drums", &stringEditorButton, nullptr); };
    valueEditorButton.setButtonText ("Value editor");
    // Goes through the method that the gallery also calls for its screenshot, so both open the
    // same editor.
    valueEditorButton.onClick = [this]
    { showValueEditor(); };
    parameterEditorButton.setButtonText ("Parameter editor");
    parameterEditorButton.onClick = [this]
    { PopupParameterEditor::show (&editedParameter, &parameterEditorButton, "Level"); };

    for (auto* c : std::initializer_list<juce::Component*>{&channelBox, &lowKeyBox, &highKeyBox, &transposeUpBox, &transposeDownBox, &disabledBox, &tempoBox, &stringEditorButton, &valueEditorButton, &parameterEditorButton})
        addAndMakeVisible (c);
}

// Attaches the editor to the low key box and passes the same broadcaster that both note boxes were
// built with.
void ValueBoxSection::showValueEditor()
{
    PopupValueEditor::show (&lowKeyBox, lowKeyBox.name, &noteSource);
}

void ValueBoxSection::paint (juce::Graphics& g)
{
    // Uses the component names as captions and the boxes' own x positions, so a box moved in
    // resized() takes its caption along.
    for (auto* box : std::initializer_list<juce::Component*>{&channelBox, &lowKeyBox, &highKeyBox, &transposeUpBox, &transposeDownBox, &disabledBox, &tempoBox})
        paintCaption (g, *theme, box->getName(), box->getBounds().withY (0).withHeight (14).withWidth (70));
}

void ValueBoxSection::resized()
{
    auto area = getLocalBounds();
    // Room for the captions, which paint() draws 14 pixels high from the section's top edge.
    area.removeFromTop (16);
    auto boxes = area.removeFromTop (28);

    // Each box takes the left 44 pixels of a 66 pixel cell; the other 22 separate it from the
    // next. Six cells use 396 pixels, and the tempo box follows them.
    for (auto* box : std::initializer_list<juce::Component*>{&channelBox, &lowKeyBox, &highKeyBox, &transposeUpBox, &transposeDownBox, &disabledBox})
        box->setBounds (boxes.removeFromLeft (66).removeFromLeft (44).withSizeKeepingCentre (44, 16));

    tempoBox.setBounds (boxes.removeFromLeft (90).withSizeKeepingCentre (80, 26));
    area.removeFromTop (10);
    auto buttons = area.removeFromTop (24);

    for (auto* button : {&stringEditorButton, &valueEditorButton, &parameterEditorButton})
        button->setBounds (buttons.removeFromLeft (136).withTrimmedRight (10));
}
