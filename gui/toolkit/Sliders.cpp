/*
 * Turns mouse gestures into value changes for the toolkit's sliders, knobs and bars, and paints
 * the result. In the parameter-backed controls a press arms the drag and records where it began;
 * each drag event then works out the new value from that record, writes it to the MyParameter,
 * repaints, runs a callback and sends a change message. A change reported by the parameter itself
 * comes back through changeListenerCallback and only repaints. SimpleSlider and SimpleKnob inherit
 * the press, menu and wheel handling and replace dragging, layout and painting. The MIDI bars keep
 * their own value and report user changes through callbacks alone. Painting and dragging rely on
 * geometry that resized stores.
 */
#include "gui/toolkit/Sliders.h"

#include "gui/toolkit/EditorResources.h"

#include "gui/toolkit/Gestures.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/PopupEditors.h"
#include "platform/UiServices.h"

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
ParameterSlider::ParameterSlider (MyParameter* p, const juce::String& sliderName, const juce::String& sliderLabel, const juce::String& unit)
    : name (sliderName)
    , label (sliderLabel)
    , suffix (unit)
    , parameter (p)
{
    if (p != nullptr)
        p->addChangeListener (this);
}

// The weak reference reads null once the parameter is deleted, and then there is no listener list
// left to leave. A living parameter must drop this slider here, or it would later call a destroyed
// listener.
ParameterSlider::~ParameterSlider()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
}

float ParameterSlider::getNormalisedValue() const noexcept
{
    auto* p = parameter.get();
    return p != nullptr ? p->getValue() : 0.0f;
}

float ParameterSlider::getPlainValue() const noexcept
{
    auto* p = parameter.get();
    return p != nullptr ? p->getDenormalisedValue() : 0.0f;
}

// The plain value goes through normalise because setValue takes the 0..1 form. Without a parameter
// this does nothing.
void ParameterSlider::setPlainValue (float plain)
{
    if (auto* p = parameter.get())
        p->setValue (p->normalise (plain), true);
}

juce::String ParameterSlider::getValueText() const
{
    auto* p = parameter.get();
    const auto number = BasicKnob::formatFixed (getPlainValue(), decimals);
    // The sign follows the number shown, so a default of 0 dB that the
    // normalised value brings back as 0.0000038 reads 0.00, not +0.00.
    const auto positive = number.getDoubleValue() > 0.0;
    auto text = label;
    text << (positive && p != nullptr && p->getLabel() == "dB" ? " +" : " ") << number;

    if (suffix.isNotEmpty())
        text << " " << suffix;

    return text;
}

// Tests the characters, not the grammar: "-3.5" passes and so does "1-2", while "1e3", "2 dB" or a
// number followed by a line break gives an empty string, which greys out the paste item.
juce::String ParameterSlider::getPastableText (const juce::String& clipboardText)
{
    return clipboardText.containsOnly ("0123456789.-+") ? clipboardText : juce::String();
}

void ParameterSlider::mouseEnter (const juce::MouseEvent&)
{
    // Lets a value display show this slider's value while the mouse is over it.
    if (isEnabled())
        sendChangeMessage();
}

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || parameter == nullptr)
        return;

    // Cleared on every press, so the drag events that follow a menu click or the second press of a
    // double-click are ignored. Only a plain single press arms dragging again.
    dragging = false;

    if (isPopupMenuClick (e.mods))
    {
        showValueMenu();
        return;
    }

    const auto v = getNormalisedValue();

    if (e.getNumberOfClicks() < 2)
    {
        dragging = true;
        valueAtPress = v;
        // The thumb stays where it was grabbed instead of jumping under the mouse.
        grabOffset = e.position.x - ((float) getWidth() - 2.0f * thumbRadius) * v;
        return;
    }

    // Second press of a double-click: back to the default, which is a plain value and so has to be
    // normalised first.
    parameter->setValue (parameter->normalise (parameter->getDefaultValue()), true);
    sendChangeMessage();
}

// Called from mouseDown once the parameter is known to exist, so p is used unchecked until the
// menu has been shown. After that both the slider and p have to be looked up again.
void ParameterSlider::showValueMenu()
{
    auto* p = parameter.get();
    auto heading = name.isNotEmpty() ? name + " " + label : label;

    if (suffix.isNotEmpty())
        heading << " (" << suffix << ")";

    // Read once, before the menu opens, so the value pasted is the one the menu item displayed
    // even if the clipboard changes meanwhile.
    const auto pastable = getPastableText (EditorResources::uiOf (*this).getTextFromClipboard());

    juce::PopupMenu menu;
    // A section header is a single line, so line breaks in a name or label become spaces.
    menu.addSectionHeader (heading.replaceCharacters ("\r\n", "  "));
    menu.addItem (editValueItem, "Edit value");
    menu.addItem (defaultValueItem, "Default value " + BasicKnob::formatGeneral (p->getDefaultValue()));
    menu.addItem (copyValueItem, "Copy value " + BasicKnob::formatFixed (getPlainValue(), decimals));
    menu.addItem (pasteValueItem, "Paste value " + pastable, pastable.isNotEmpty());

    if (extraMenuText.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (extraItem, extraMenuText);
    }

    const SafePointer<ParameterSlider> safeThis (this);
    const auto result = EditorResources::uiOf (*this).showMenu (menu);

    // The menu waits in a loop of its own, in which the slider or its layer
    // may have gone.
    if (safeThis == nullptr || (p = parameter.get()) == nullptr)
        return;

    switch (result)
    {
        case editValueItem:
            PopupParameterEditor::show (p, this, label);
            break;
        case defaultValueItem:
            p->setValue (p->normalise (p->getDefaultValue()), true);
            sendChangeMessage();
            break;
        case copyValueItem:
            EditorResources::uiOf (*this).copyTextToClipboard (BasicKnob::formatFixed (getPlainValue(), decimals));
            break;
        case pasteValueItem:
            setPlainValue ((float) BasicKnob::readNumber (pastable));
            break;
        case extraItem:
            if (onExtraMenuItem)
                onExtraMenuItem();
            break;
        default:
            break;
    }
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    const auto span = (float) getWidth() - 2.0f * thumbRadius;

    // The span is zero or negative when the slider is no wider than it is high; dividing by it
    // would give a meaningless position.
    if (! dragging || ! isEnabled() || p == nullptr || span <= 0.0f)
        return;

    const auto x = juce::jlimit (0.0f, 1.0f, (e.position.x - grabOffset) / span);
    p->setValue (x, true);
    repaint();

    if (onValueChange)
        onValueChange (x);

    sendChangeMessage();
}

void ParameterSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* p = parameter.get();

    if (! isEnabled() || p == nullptr)
    {
        // The base class hands the wheel event on to the parent, so a disabled slider does not
        // stop a surrounding view from scrolling.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    if (wheel.deltaY == 0.0f)
        return;

    const auto before = p->getValue();
    // Only the wheel's direction counts, not its speed: one event is one parameter step.
    const auto step = wheel.deltaY > 0.0f ? p->getNormalisedStepSize() : -p->getNormalisedStepSize();
    // Even an unchanged value reaches the parameter's value callback.
    p->setValue (juce::jlimit (0.0f, 1.0f, before + step), true);

    // At the end of the range the clamped value equals the old one, for example 1.0 plus a step
    // stays 1.0; the slider's own callback and the change message are then skipped.
    if (p->getValue() == before)
        return;

    repaint();

    if (onValueChange)
        onValueChange (p->getValue());

    sendChangeMessage();
}

void ParameterSlider::resized()
{
    // The thumb is as wide as the slider is high. For 100 x 20 the radius is 10 and the track is
    // inset by 5.5 on every side, leaving 89 x 9.
    thumbRadius = (float) getHeight() / 2.0f;
    track = getLocalBounds().toFloat().reduced (0.55f * thumbRadius);
}

void ParameterSlider::paint (juce::Graphics& g)
{
    if (parameter == nullptr)
        return;

    g.setColour (theme->buttonOnColour);
    g.drawRect (track, 1.0f);
    g.setColour (theme->cyanColour);
    // The left edge follows the same formula as grabOffset in mouseDown; the two must stay in step
    // or the thumb would jump when grabbed.
    g.fillEllipse (((float) getWidth() - 2.0f * thumbRadius) * getNormalisedValue(), 0.0f, 2.0f * thumbRadius, 2.0f * thumbRadius);
}

// Sends no change message, so a value display is not taken over by a slider whose parameter was
// changed elsewhere.
void ParameterSlider::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == parameter.get())
        repaint();
}

//==============================================================================
SimpleSlider::SimpleSlider (MyParameter* p, const juce::String& sliderName, const juce::String& sliderLabel, const juce::String& unit, const juce::String& sliderTitle)
    : ParameterSlider (p, sliderName, sliderLabel, unit)
    , barColour (theme->buttonColour)
    , title (sliderTitle)
{
}

void SimpleSlider::setBarColour (juce::Colour colour)
{
    barColour = colour;
    repaint();
}

void SimpleSlider::resized()
{
    // Decided from the whole component before the title is cut off: a 60 x 40 slider with a 30
    // pixel title keeps a 30 x 40 bar area but still fills horizontally. A square one is
    // horizontal too.
    vertical = getWidth() < getHeight();
    barArea = getLocalBounds();
    titleArea = {};

    if (title.isNotEmpty())
        titleArea = barArea.removeFromLeft (juce::jmin (getWidth(), juce::Font().getStringWidth (title) + 2));
}

void SimpleSlider::paint (juce::Graphics& g)
{
    const auto v = getNormalisedValue();
    const auto atZero = v < 0.005f;

    // darker (1.5) keeps 0.4 of each component, darker (0.7) 1/1.7.
    g.setColour (atZero ? barColour.darker (1.5f) : barColour.darker (0.7f));
    g.fillRect (barArea);

    if (atZero)
    {
        g.setColour (barColour.darker (0.7f));
        g.drawRect (barArea, 1);
    }

    // A disabled slider shows just its dark background, without bar, marker or title.
    if (! isEnabled())
        return;

    juce::Rectangle<int> bar, marker;

    if (vertical)
    {
        // At least 2 pixels, so the marker keeps its full thickness at zero, where it covers the
        // whole bar. In a 100 pixel area 0.5 gives a bar of 50 with the marker on its last 2.
        const auto height = juce::jmax (2, (int) ((float) barArea.getHeight() * v));
        bar = barArea.withTop (barArea.getBottom() - height);
        marker = bar.withHeight (2);
    }
    else
    {
        const auto width = juce::jmax (2, (int) ((float) barArea.getWidth() * v));
        bar = barArea.withWidth (width);
        marker = bar.withLeft (bar.getRight() - 2);
    }

    g.setColour (barColour);
    g.fillRect (bar);
    // Brightness is capped at 1, so the factor of 100 gives the brightest shade of the same hue
    // for all but nearly black colours.
    g.setColour (atZero ? juce::Colour (0xffff0000) : barColour.withMultipliedBrightness (100.0f));
    g.fillRect (marker);

    if (title.isNotEmpty())
    {
        g.setColour (theme->textColour);
        g.drawText (title, titleArea, juce::Justification::centredLeft, true);
    }
}

void SimpleSlider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = parameter.get();

    if (! dragging || ! isEnabled() || p == nullptr)
        return;

    // Measured from the press and not from the last event, so overshooting an end and coming back
    // loses nothing. Mouse y grows downwards, hence the minus: 20 right and 10 up is 20 - (-10) =
    // 30, which takes 0.5 to 0.8.
    const auto moved = (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY());
    const auto before = getPlainValue();
    p->setValue (juce::jlimit (0.0f, 1.0f, valueAtPress + moved / 100.0f), true);
    repaint();
    // Read back from the parameter, so onAltDrag gets the change that really took place since the
    // previous drag event, and 0 once the value is held at an end.
    const auto after = getPlainValue();

    if (onValueChanged)
        onValueChanged (after);

    if (e.mods.isAltDown() && onAltDrag)
        onAltDrag (after - before);

    sendChangeMessage();
}

//==============================================================================
SimpleKnob::SimpleKnob (MyParameter* p, const juce::String& knobName, const juce::String& knobLabel, const juce::String& unit, int isBipolar)
    : ParameterSlider (p, knobName, knobLabel, unit)
    , fillColour (theme->buttonColour)
    , secondColour (theme->textColour)
    , bipolar (isBipolar != 0)
    , startAngle (bipolar ? 0.0f : -arcHalfAngle)
{
}

void SimpleKnob::setColours (juce::Colour fill, juce::Colour second)
{
    fillColour = fill;
    secondColour = second;
}

// Unipolar: 0.5 gives -135 + 270 * 0.5 = 0 degrees, straight up. Bipolar: 0.25 maps to -0.5 and
// gives -67.5 degrees. startAngle is initialised from bipolar and arcHalfAngle, so it has to stay
// declared after them.
float SimpleKnob::getAngleFor (float v) const noexcept
{
    return startAngle + (arcHalfAngle - startAngle) * (bipolar ? 2.0f * v - 1.0f : v);
}

void SimpleKnob::resized()
{
    // The largest centred square: 60 x 40 gives a side of 40 starting at x = 10.
    const auto side = (float) juce::jmin (getWidth(), getHeight());
    knobSquare = {((float) getWidth() - side) / 2.0f, ((float) getHeight() - side) / 2.0f, side, side};
    radius = side / 2.0f;
    centre = knobSquare.getCentre();
}

void SimpleKnob::paint (juce::Graphics& g)
{
    if (knobSquare.isEmpty())
        return;

    const auto angle = getAngleFor (getNormalisedValue());
    const auto fillRing = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path ring;
        ring.addPieSegment (knobSquare, from, to, ringInnerProportion);
        g.setColour (colour);
        g.fillPath (ring);
    };

    fillRing (-arcHalfAngle, arcHalfAngle, fillColour.darker (0.7f));

    // No value ring at the start position. The angles are sorted because a bipolar value below the
    // middle lies to the left of startAngle.
    if (angle != startAngle)
        fillRing (juce::jmin (startAngle, angle), juce::jmax (startAngle, angle), fillColour);

    fillRing (angle - pointerHalfWidth, angle + pointerHalfWidth, fillColour.withMultipliedBrightness (100.0f));
}

void SimpleKnob::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = parameter.get();

    if (! dragging || ! isEnabled() || p == nullptr)
        return;

    const auto moved = (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY());
    const auto v = juce::jlimit (0.0f, 1.0f, valueAtPress + moved / 100.0f);
    p->setValue (v, true);
    repaint();

    // Computed linearly from the parameter's range rather than read back: -60..12 at 0.5 reports
    // -24.
    if (onValueChange)
        onValueChange (p->getMinValue() + (p->getMaxValue() - p->getMinValue()) * v);

    sendChangeMessage();
}

//==============================================================================
UnidirectionalSlider::UnidirectionalSlider (juce::Colour barColour, int* cc, int* ccCopy)
    : colour (barColour)
    , ccNumber (cc)
    , ccNumberCopy (ccCopy)
{
}

void UnidirectionalSlider::setValue (float newValue)
{
    value = juce::jlimit (0.0f, 1.0f, newValue);
    repaint();
}

juce::String UnidirectionalSlider::getControllerItemText (int controller)
{
    auto text = "CC" + juce::String (controller);

    if (auto* controllerName = juce::MidiMessage::getControllerName (controller))
        text << " " << controllerName;

    return text;
}

void UnidirectionalSlider::mouseDown (const juce::MouseEvent& e)
{
    if (isPopupMenuClick (e.mods))
    {
        juce::PopupMenu menu;

        // Item ids start at 1 because a menu returns 0 when dismissed; controller 0 is therefore
        // item 1, and the 1 is taken off again below.
        for (int n = 0; n < 128; ++n)
            menu.addItem (n + 1, getControllerItemText (n));

        const SafePointer<UnidirectionalSlider> safeThis (this);
        const auto result = EditorResources::uiOf (*this).showMenu (menu);

        // The menu runs its own event loop, in which this bar may be deleted; no member may be
        // touched before this check.
        if (safeThis == nullptr)
            return;

        if (result > 0)
        {
            for (auto* target : {ccNumber, ccNumberCopy})
                if (target != nullptr)
                    *target = result - 1;

            repaint();

            if (onControllerChosen)
                onControllerChosen (result - 1);
        }
    }

    setFromPosition (e.position.y);
}

void UnidirectionalSlider::mouseDrag (const juce::MouseEvent& e)
{
    setFromPosition (e.position.y);
}

void UnidirectionalSlider::setFromPosition (float y)
{
    const auto height = (float) getHeight();

    if (height <= 0.0f)
        return;

    // y runs down from the top while the bar rises from the bottom: at height 100, y = 25 gives
    // 0.75. A drag beyond either edge is held at 1 or 0.
    value = juce::jlimit (0.0f, 1.0f, (height - y) / height);

    if (onValueChange)
        onValueChange (value);

    repaint();
}

void UnidirectionalSlider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    // One 128th per event whatever the wheel's speed. At an end the value stays put, but
    // onValueChange is still called.
    value = juce::jlimit (0.0f, 1.0f, value + (wheel.deltaY > 0.0f ? 1.0f : -1.0f) / 128.0f);

    if (onValueChange)
        onValueChange (value);

    repaint();
}

void UnidirectionalSlider::paint (juce::Graphics& g)
{
    const auto inner = getLocalBounds().reduced (1);

    if (value > 0.0f)
    {
        g.setColour (colour);
        g.fillRect (inner.withTop (inner.getBottom() - (int) ((float) inner.getHeight() * value)));
    }

    // Read through the pointer on every paint, so the owner's number must outlive this bar. A null
    // pointer leaves the number out.
    if (ccNumber != nullptr)
    {
        // 5/7 of the bar's colour.
        g.setColour (colour.darker (0.4f));
        g.drawText (juce::String (*ccNumber), inner, juce::Justification::centredTop, true);
    }

    g.setColour (juce::Colours::white);
    g.drawRect (inner, 1);
}

//==============================================================================
void BidirectionalSlider::setValue (float newValue)
{
    value = juce::jlimit (-1.0f, 1.0f, newValue);
    repaint();
}

// Does not clamp: callers pass a value already limited to -1..1 or one held earlier.
void BidirectionalSlider::changeTo (float newValue)
{
    value = newValue;

    if (onValueChange)
        onValueChange (value);

    repaint();
}

void BidirectionalSlider::mouseDown (const juce::MouseEvent&)
{
    valueAtPress = value;
}

void BidirectionalSlider::mouseDrag (const juce::MouseEvent& e)
{
    const auto half = (float) getHeight() / 2.0f;

    // Half the height covers one unit: at height 100, dragging up 25 pixels from 0 gives 0.5. As
    // the base is valueAtPress, a setValue arriving during a drag is overridden by the next drag
    // event.
    if (half > 0.0f)
        changeTo (juce::jlimit (-1.0f, 1.0f, valueAtPress - (float) e.getDistanceFromDragStartY() / half));
}

void BidirectionalSlider::mouseUp (const juce::MouseEvent&)
{
    // Springs back like a pitch wheel.
    changeTo (valueAtPress);
}

void BidirectionalSlider::paint (juce::Graphics& g)
{
    const auto inner = getLocalBounds().reduced (1);
    const auto e = (float) (getHeight() - 2);
    const auto width = (float) inner.getWidth();

    if (value > 0.0f)
    {
        g.setColour (juce::Colour (0xff00ff00));
        // The green bar's top moves while its foot stays near the middle: at height 102, e is 100
        // and 0.5 gives a top of 26 and a length of 25, ending at the middle, 51. The length is
        // cut to whole pixels.
        g.fillRect (juce::Rectangle<float> (1.0f, 1.0f + (1.0f - value) * e / 2.0f, width, (float) (int) (value * e / 2.0f)));
    }
    else if (value < 0.0f)
    {
        g.setColour (juce::Colour (0xffff0000));
        // The red bar starts at the middle and grows downwards, so its value is negated to get a
        // positive length.
        g.fillRect (juce::Rectangle<float> (1.0f, 1.0f + e / 2.0f, width, (float) (int) (-value * e / 2.0f)));
    }

    g.setColour (juce::Colours::white);
    g.drawRect (inner, 1);
}

//==============================================================================
BooleanIndicator::BooleanIndicator (juce::Colour on, juce::Colour off)
    : onColour (on)
    , offColour (off)
{
}

// Colours are looked up when painting, so storing the flag and asking for a repaint is enough.
void BooleanIndicator::setState (bool newState)
{
    state = newState;
    repaint();
}

void BooleanIndicator::paint (juce::Graphics& g)
{
    g.fillAll (state ? onColour : offColour);
}
