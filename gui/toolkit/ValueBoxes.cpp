/*
 * Provides buttons that show a number and change it by drag, wheel or popup editor, with versions
 * for notes, transposition and tempo. Each box writes straight into a variable given by its owner,
 * refreshes its text and calls onChange. A press stores the value at that moment, and drags are
 * worked out from it, not from the last step. Typed and wheel input is clamped to the limits,
 * while a drag beyond them is ignored. The note box can also listen to an event source and take
 * the next note it reports.
 */
#include "gui/toolkit/ValueBoxes.h"

#include "gui/toolkit/Gestures.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/PopupEditors.h"

#include <cmath>

namespace
{
// A drag that would leave the limits is ignored rather than clamped, so the
// value stays at the last one inside them.
template <typename Box, typename Value>
void takeDragged (Box& box, Value& target, Value newValue, Value minimum, Value maximum)
{
    // With a maximum of 127 and a value of 120, a quick drag to 130 leaves 120. An unchanged value
    // is dropped too, so small mouse moves do not call the owner.
    if (newValue == target || newValue < minimum || newValue > maximum)
        return;

    target = newValue;
    box.updateText();

    if (box.onChange)
        box.onChange();
}
} // namespace

//==============================================================================
NumberBox::NumberBox (const juce::String& boxName, int* target, int low, int high)
    : juce::TextButton (boxName)
    , name (boxName)
    , value (target)
    , minimum (low)
    , maximum (high)
{
    // The pointer is used without further checks, so it must stay valid as long as the box is in
    // use. The starting value is not clamped.
    jassert (value != nullptr);
    backgroundColour = theme->nearBlackColour;
    outlineColour = theme->slateGreyColour;
    textColour = theme->dimTextColour;
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    updateText();
}

// Moves each component the given part of the way to 255 and keeps alpha: 100 with 0.2 becomes 255
// - 155 * 0.8 = 131. A proportion of 0 changes nothing, 1 gives white.
juce::Colour NumberBox::lightened (juce::Colour c, float proportion)
{
    const auto towardsWhite = [proportion] (juce::uint8 component)
    { return (juce::uint8) (255.0f - (255.0f - (float) component) * (1.0f - proportion)); };

    return juce::Colour (towardsWhite (c.getRed()), towardsWhite (c.getGreen()), towardsWhite (c.getBlue()), c.getAlpha());
}

// Calls onChange even if the value stays the same. The clamp needs minimum to be no greater than
// maximum.
void NumberBox::setValue (int v)
{
    *value = juce::jlimit (minimum, maximum, v);
    updateText();

    if (onChange)
        onChange();
}

void NumberBox::updateText()
{
    setButtonText (juce::String (*value));
}

void NumberBox::setValueFromText (const juce::String& text)
{
    setValue (BasicKnob::readLeadingInteger (text));
}

// The new limit is stored before setValue clamps against it. The owner is called only if the value
// has to move: with 3 in the box, a minimum of 5 gives 5 and a call, a minimum of 2 gives neither.
void NumberBox::setMinimum (int newMinimum)
{
    if (newMinimum == minimum)
        return;

    minimum = newMinimum;

    if (*value < minimum)
        setValue (minimum);
}

void NumberBox::setMaximum (int newMaximum)
{
    if (newMaximum == maximum)
        return;

    maximum = newMaximum;

    if (*value > maximum)
        setValue (maximum);
}

void NumberBox::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (isPopupMenuClick (e.mods))
    {
        showValueEditor();
        return;
    }

    // The fixed starting point for mouseDrag; dragging back to where the press began brings this
    // value back.
    valueAtPress = *value;
}

void NumberBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A popup click is left out because mouseDown has already opened the editor for it.
    if (isEnabled() && ! e.mods.isPopupMenu() && ! e.mods.isAnyModifierKeyDown())
        showValueEditor();
}

void NumberBox::showValueEditor()
{
    PopupValueEditor::show (this, name, nullptr);
}

void NumberBox::takeDraggedValue (int newValue)
{
    takeDragged (*this, *value, newValue, minimum, maximum);
}

// Distance is negative upwards: from 60, a drag of 10 pixels up gives 60 - (-10 / 3) = 63. The
// division rounds towards zero, so the first 2 pixels either way do nothing.
void NumberBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isRightButtonDown())
        return;

    // Up raises the value, one step per 3 pixels.
    takeDraggedValue (valueAtPress - e.getDistanceFromDragStartY() / 3);
}

void NumberBox::stepByWheel (const juce::MouseWheelDetails& wheel, int step)
{
    if (wheel.deltaY == 0.0f)
        return;

    // Only the direction of the wheel counts, not its amount. The sum is made in 64 bits so that a
    // value near the end of the int range cannot overflow before it is clamped.
    const auto stepped = (juce::int64) *value + (wheel.deltaY > 0.0f ? step : -step);
    *value = (int) juce::jlimit ((juce::int64) minimum, (juce::int64) maximum, stepped);
    updateText();

    // Also at a limit, so the owner hears every turn of the wheel.
    if (onChange)
        onChange();
}

void NumberBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
    {
        // The default handler passes the event to the parent, so a surrounding viewport can still
        // scroll over a disabled box.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    stepByWheel (wheel, 1);
}

void NumberBox::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto hot = shouldDrawButtonAsHighlighted || getToggleState();
    g.fillAll (hot ? lightened (backgroundColour, 0.2f) : backgroundColour);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);

    // A disabled box keeps its background and outline but shows no text.
    if (! isEnabled())
        return;

    if (getHeight() < 8)
        g.setFont (g.getCurrentFont().withHeight (9.0f));
    else if (getHeight() < 10)
        g.setFont (g.getCurrentFont().withHeight (10.0f));

    g.setColour (hot ? lightened (textColour, 0.2f) : textColour);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
namespace
{
const char* const sharpNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const flatNames[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

juce::String nameWithOctave (const char* const* names, int note, int middleCOctave)
{
    // Floor keeps the index within 0 to 11 for negative notes as well: -1 gives octave -1 and
    // index 11, "B". Note 60 is octave 5, so it is named with middleCOctave itself: "C4" when that
    // is 4, and note 0 is then "C-1".
    const auto octave = (int) std::floor (note / 12.0);
    return names[note - octave * 12] + juce::String (octave + middleCOctave - 5);
}
} // namespace

NoteBox::NoteBox (const juce::String& boxName, int middleC, bool swap, int* target, EventBroadcaster* source)
    : NumberBox (boxName, target, 0, 127)
    , middleCOctave (middleC)
    , swapGestures (swap)
    , noteSource (source)
{
    // The base constructor could only use NumberBox's own updateText, so the text is a plain
    // number until this call.
    updateText();
}

NoteBox::~NoteBox()
{
    // Without this, a box deleted while learning would stay registered with the source.
    if (auto* source = noteSource.get())
        source->removeListener (this);
}

juce::String NoteBox::getNoteName (int note, int middleC)
{
    return nameWithOctave (sharpNames, note, middleC);
}

juce::String NoteBox::getFlatNoteName (int note, int middleC)
{
    return nameWithOctave (flatNames, note, middleC);
}

void NoteBox::updateText()
{
    setButtonText (getNoteName (*value, middleCOctave));
}

// Accepts either spelling, matched exactly and with case: with middle C as 4, both "C#4" and "Db4"
// give 61. Other text is read as a number. The result is still clamped by setValue.
void NoteBox::setValueFromText (const juce::String& text)
{
    for (int note = 0; note < 128; ++note)
    {
        if (text == getNoteName (note, middleCOctave) || text == getFlatNoteName (note, middleCOctave))
        {
            setValue (note);
            return;
        }
    }

    NumberBox::setValueFromText (text);
}

// Call this only while not learning, since a second call would save the black as the background to
// restore. Telling the owner through onLearnToggled is left to the caller.
void NoteBox::startLearning()
{
    savedBackground = backgroundColour;
    backgroundColour = juce::Colour (0xff000000);

    if (auto* source = noteSource.get())
        source->addListener (this);

    learning = true;
    setButtonText ("?");
    repaint();
}

void NoteBox::stopLearning()
{
    if (auto* source = noteSource.get())
        source->removeListener (this);

    learning = false;
    backgroundColour = savedBackground;
    // Replaces the "?" with the name of the current value.
    updateText();
    repaint();
}

void NoteBox::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // Stored before the learning check because the press that cancels learning may continue as a
    // drag.
    valueAtPress = *value;

    if (learning)
    {
        stopLearning();

        if (onLearnToggled)
            onLearnToggled();

        return;
    }

    const auto popupClick = isPopupMenuClick (e.mods);
    const auto altClick = e.mods.isAltDown();

    // Without the swap, Alt opens the editor and a popup click starts learning; with it, the two
    // trade places. A click that is both opens the editor, as that test comes first.
    if (swapGestures ? popupClick : altClick)
    {
        showValueEditor();
    }
    else if (swapGestures ? altClick : popupClick)
    {
        startLearning();

        if (onLearnToggled)
            onLearnToggled();
    }
}

void NoteBox::showValueEditor()
{
    // Played notes are entered into the editor as they come.
    PopupValueEditor::show (this, name, noteSource.get());
}

void NoteBox::mouseDrag (const juce::MouseEvent& e)
{
    // A drag during learning would change the value and write over the "?".
    if (! learning)
        NumberBox::mouseDrag (e);
}

// While learning, the wheel is swallowed: it neither changes the value nor reaches the parent. Alt
// steps by an octave.
void NoteBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        juce::Component::mouseWheelMove (e, wheel);
    else if (! learning)
        stepByWheel (wheel, e.mods.isAltDown() ? 12 : 1);
}

void NoteBox::eventReceived (EventBroadcaster* source, int eventId)
{
    if (! learning || source != noteSource.get())
        return;

    // Whatever the bus says first ends learning; only a note changes the value.
    stopLearning();

    // The onChange called by setValue may delete this box, so members are touched afterwards only
    // if the pointer is still set.
    const SafePointer<NoteBox> safeThis (this);

    if (eventId >= 0 && eventId <= 127)
        setValue (eventId);

    if (safeThis != nullptr && onLearnToggled)
        onLearnToggled();
}

//==============================================================================
TransposeBox::TransposeBox (const juce::String& boxName, int* target, int low, int high)
    : NumberBox (boxName, target, low, high)
{
    updateText();
}

void TransposeBox::updateText()
{
    // Positive values get a "+", zero and negative ones do not: "+5", "0", "-5".
    setButtonText ((*value > 0 ? "+" : "") + juce::String (*value));
}

// From 0, 30 pixels up gives +3. With Alt the division comes before the multiplication, so the
// value moves by whole octaves: 23 pixels up change nothing, 24 give +12.
void TransposeBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto dy = e.getDistanceFromDragStartY();
    // A semitone per 10 pixels, or with Alt an octave per 24.
    takeDraggedValue (e.mods.isAltDown() ? valueAtPress - (dy / 2 / 12) * 12 : valueAtPress - dy / 10);
}

// Resets to 0 where NumberBox would open its editor; at 0 already, the owner is not called.
void TransposeBox::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || *value == 0)
        return;

    *value = 0;

    if (onChange)
        onChange();

    // Comes after onChange, so the text also shows any value the owner has put in its place.
    updateText();
}

void TransposeBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        juce::Component::mouseWheelMove (e, wheel);
    else
        stepByWheel (wheel, e.mods.isAltDown() ? 12 : 1);
}

//==============================================================================
TempoBox::TempoBox (const juce::String& boxName, double* target, double low, double high)
    : juce::TextButton (boxName)
    , name (boxName)
    , unitName (boxName)
    , value (target)
    , minimum (low)
    , maximum (high)
{
    jassert (value != nullptr);
    backgroundColour = theme->nearBlackColour;
    textColour = theme->textColour;
    updateText();
}

void TempoBox::setValue (double v, bool notify)
{
    // NaN fails every comparison, so the clamp would let it through into the owner's variable.
    if (std::isnan (v))
        return;

    *value = juce::jlimit (minimum, maximum, v);
    updateText();

    if (notify && onChange)
        onChange();
}

// The stored value is never scaled, only its text: with a scale of 0.5, a stored 120 shows as
// 60.00.
void TempoBox::updateText()
{
    setButtonText (BasicKnob::formatFixed (*value * displayScale, 2));
}

void TempoBox::setValueFromText (const juce::String& text)
{
    const auto typed = BasicKnob::readNumber (text);
    // Undoes the display scale, so typing 70 at a scale of 0.5 stores 140. At a scale of 0 the
    // number is taken as typed, which avoids dividing by zero.
    setValue (displayScale > 0.0 ? typed / displayScale : typed, true);
}

void TempoBox::setDisplayScale (double scale, const juce::String& unit)
{
    // A negative scale is stored as 0.
    displayScale = juce::jmax (0.0, scale);
    unitName = unit;
    updateText();
}

void TempoBox::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The right 40 percent of the box gives fine steps. This is decided once per press, so a drag
    // that crosses the border keeps its step size.
    fineZone = e.x > (int) (getWidth() * 0.6);

    if (isPopupMenuClick (e.mods))
    {
        // The editor may report its text after this box is gone, hence the safe pointer in the
        // callback.
        PopupStringEditor::show (unitName, getButtonText(), this, [safeThis = SafePointer<TempoBox> (this)] (const juce::String& text)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->setValueFromText (text); });
        return;
    }

    valueAtPress = *value;
}

void TempoBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto step = fineZone ? 0.01 : 1.0;
    // Up raises the tempo, one step per 6 pixels.
    const auto steps = -e.getDistanceFromDragStartY() / 6;
    const auto adjusted = valueAtPress + steps * step;
    // Coarse drags land on whole numbers: from 120.37, 12 pixels up give 122, while a fine drag
    // gives 120.39.
    takeDragged (*this, *value, fineZone ? adjusted : std::trunc (adjusted), minimum, maximum);
}

void TempoBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    if (wheel.deltaY == 0.0f)
        return;

    // Judged by where the pointer is now, not by fineZone, which belongs to the last press.
    const auto fine = e.position.x > (float) getWidth() * 0.6f;
    const auto step = fine ? 0.01 : 1.0;
    // A coarse step up from 120.37 gives 121 and a step down 119, since the fraction is cut off
    // after the step.
    auto stepped = *value + (wheel.deltaY > 0.0f ? step : -step);

    if (! fine)
        stepped = std::trunc (stepped);

    *value = juce::jlimit (minimum, maximum, stepped);
    updateText();

    if (onChange)
        onChange();
}

void TempoBox::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto hot = shouldDrawButtonAsHighlighted || getToggleState();
    g.setColour (hot ? NumberBox::lightened (backgroundColour, 1.0f / 11.0f) : backgroundColour);
    g.fillRoundedRectangle (bounds, 3.0f);

    // darker (0.4) keeps 5/7 of each component.
    const auto outline = getLookAndFeel().findColour (juce::ComboBox::outlineColourId);
    g.setColour (isEnabled() ? outline : outline.darker (0.4f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);

    if (! isEnabled())
        g.setColour (textColour.darker (0.4f));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (NumberBox::lightened (textColour, 0.2f));
    else
        g.setColour (textColour);

    g.setFont (font);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}
