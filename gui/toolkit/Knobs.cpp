/*
 * Turns knob positions into value texts and typed texts back into positions, and surrounds some
 * knobs with a name label or macro controls. The delay, decibel and LFO knobs override BasicKnob's
 * two conversions and share its number helpers. LabeledKnob shows those texts in its label: hover
 * events set two flags, showValue writes the value, and timerCallback restores the name once both
 * flags are clear. MidiKnob raises userChange before passing a gesture to the slider, and
 * valueChanged reports only while it is up. Synced knobs turn a typed division into ticks and look
 * that length up in a table.
 */
#include "gui/toolkit/Knobs.h"

#include "gui/toolkit/Gestures.h"
#include "gui/toolkit/Icons.h"
#include "platform/Timeouts.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

//==============================================================================
BasicKnob::BasicKnob (const juce::String& unit, int numDecimals)
    : suffix (unit)
    , decimals (numDecimals)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

BasicKnob::BasicKnob (float minimum, float maximum, const juce::String& unit, int numDecimals)
    : BasicKnob (unit, numDecimals)
{
    // An interval of 0 leaves the value continuous, without steps to snap to.
    setRange (minimum, maximum, 0.0);
}

double BasicKnob::readNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    size_t i = 0;

    // The cast matters: isspace is undefined for negative values, which the bytes of non-ASCII
    // text can be where char is signed.
    while (i < utf8.size() && std::isspace ((unsigned char) utf8[i]))
        ++i;

    // Collects just the characters accepted below, so the final conversion sees nothing unchecked:
    // "-3.5e2x" leaves "-3.5e2" and gives -350.
    std::string number;

    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        number += utf8[i++];

    const auto rest = juce::String (utf8.substr (i));

    if (rest.startsWithIgnoreCase ("inf"))
        return number == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    const auto isDigit = [&] (size_t k)
    { return k < utf8.size() && utf8[k] >= '0' && utf8[k] <= '9'; };
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." is not.
    auto digits = 0;

    while (isDigit (i))
        number += utf8[i++], ++digits;

    if (i < utf8.size() && utf8[i] == '.')
    {
        number += utf8[i++];

        while (isDigit (i))
            number += utf8[i++], ++digits;
    }

    // A number without digits ("-", ".", "nan", "") reads as 0.
    if (digits == 0)
        return 0.0;

    if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
    {
        // Looks ahead with k and moves i only when a digit follows the e and its sign. "2e" and
        // "2e+" therefore read as 2, and "2e-1" as 0.2.
        auto k = i + 1;

        if (k < utf8.size() && (utf8[k] == '+' || utf8[k] == '-'))
            ++k;

        if (isDigit (k))
        {
            number += utf8.substr (i, k - i);
            i = k;

            while (isDigit (i))
                number += utf8[i++];
        }
    }

    // The framework's reader ignores the locale's decimal sign.
    return juce::String (number).getDoubleValue();
}

juce::String BasicKnob::formatFixed (double value, int numDecimals)
{
    std::ostringstream stream;
    // The classic locale gives a decimal point and no digit grouping whatever the user's settings,
    // which readNumber needs to read the text back.
    stream.imbue (std::locale::classic());
    stream.setf (std::ios::fixed);
    stream.precision (juce::jmax (0, numDecimals));
    stream << value;
    return stream.str();
}

juce::String BasicKnob::firstWord (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (" ", false, false).trim();
}

int BasicKnob::readLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    auto negative = false;

    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    // One more than the largest int, so that the smallest int still fits after the sign is
    // applied: "-2147483648" reaches the limit and negates exactly. Capping n at each digit also
    // keeps the 64-bit product from overflowing on long input; "99999999999" ends as 2147483647.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 n = 0;

    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        n = juce::jmin (limit, n * 10 + (*p - '0'));

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), negative ? -n : n);
}

juce::String BasicKnob::formatGeneral (double value)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    // Without a fixed format the stream drops trailing zeros and turns to an exponent for large
    // values: 1234567 becomes "1.23457e+06".
    stream.precision (6);
    stream << value;
    return stream.str();
}

juce::String BasicKnob::getTextFromValue (double value)
{
    // Only a negative count takes the whole-number path, where 2.4 gives "2" and 2.5 gives "3"; a
    // count of 0 goes through formatFixed.
    auto text = decimals < 0 ? juce::String ((juce::int64) std::trunc (value + 0.5)) : formatFixed (value, decimals);

    // The space before the unit is what lets firstWord cut it off again when the text is read
    // back.
    if (suffix.isNotEmpty())
        text << " " << suffix;

    return text;
}

double BasicKnob::getValueFromText (const juce::String& text)
{
    return readNumber (firstWord (text));
}

//==============================================================================
LabeledKnob::LabeledKnob (const juce::String& knobName, BasicKnob* k, int m)
    : knob (k)
    , margin (m)
    , name (knobName)
{
    // The knob is used here and again in the destructor, so it must not be null and must outlive
    // this component.
    addAndMakeVisible (*knob);

    label.setText (name, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    // Centred text needs no side margins; a name as wide as the knob keeps
    // the whole width.
    label.setBorderSize ({1, 1, 1, 1});
    // A double click opens the editor, a single click does not, and losing the focus discards what
    // was typed.
    label.setEditable (false, true, true);
    addAndMakeVisible (label);

    addMouseListener (&mouseListener, true);

    // This occupies the knob's one onValueChange slot; a handler assigned there later would stop
    // the label from following the value.
    knob->onValueChange = [this]
    {
        // Changes made while nothing is hovered leave the name standing; showValueText is the way
        // to show those.
        if (hoverKnob || hoverLabel)
        {
            showValue();
            startTimer (Timeouts::knobValueTextMs.load());
        }
    };

    // The knob's own override reads the text, so "500 ms" on a delay knob becomes a position
    // rather than the number 500.
    label.onTextChange = [this]
    { knob->setValue (knob->getValueFromText (label.getText()), juce::sendNotificationAsync); };
}

LabeledKnob::~LabeledKnob()
{
    removeMouseListener (&mouseListener);
    // The handler captured this component, and the knob lives on without it.
    knob->onValueChange = nullptr;
}

void LabeledKnob::showValue()
{
    // Setting the label's text would close its editor and lose what is
    // being typed.
    if (label.isBeingEdited())
        return;

    label.setText (knob->getTextFromValue (knob->getValue()), juce::dontSendNotification);
}

void LabeledKnob::showValueText()
{
    showValue();
    startTimer (Timeouts::knobValueTextMs.load());
}

// A 60 x 50 knob at 0, 0 has s = 50, so the area starts at 15, 10 and measures 30 x 40, ending at
// the knob's lower edge. With a shorter side of 20 px or less the area is empty.
juce::Rectangle<int> LabeledKnob::getKnobHoverArea() const
{
    const auto bounds = knob->getBounds();
    const auto s = juce::jmin (bounds.getWidth(), bounds.getHeight());
    return {bounds.getX() + (bounds.getWidth() - s + 20) / 2, bounds.getY() + (bounds.getHeight() - s + 20) / 2, s - 20, s - 10};
}

void LabeledKnob::hoverChanged (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The event may come from the knob or another child, in that child's coordinates, so it is
    // converted first. The flags are updated even while a text is being typed, so they are current
    // when the editor closes.
    const auto position = e.getEventRelativeTo (this).getPosition();
    hoverKnob = getKnobHoverArea().contains (position);
    hoverLabel = label.getBounds().contains (position);

    if (label.isBeingEdited())
        return;

    // Each move outside both areas restarts the countdown, so the name returns after the mouse has
    // rested there for the whole interval.
    if (! hoverKnob && ! hoverLabel)
        startTimer (Timeouts::knobValueTextMs.load());
    else
        showValue();
}

void LabeledKnob::hoverEnded()
{
    if (! isEnabled())
        return;

    // The flags must be cleared first, or timerCallback would return early; called directly, it
    // restores the name without waiting. Crossing from the knob to the label also comes through
    // here, and the enter event that follows shows the value again.
    hoverKnob = hoverLabel = false;
    timerCallback();
}

void LabeledKnob::timerCallback()
{
    // Returning without stopTimer keeps the timer repeating, so the name is tried again at the
    // next tick.
    if (hoverKnob || hoverLabel || label.isBeingEdited())
        return;

    stopTimer();
    label.setText (name, juce::dontSendNotification);
}

void LabeledKnob::resized()
{
    constexpr int labelHeight = 14;
    // The label keeps to this component's width: one wider would reach
    // past it, where this component cuts it off. A name wider than the knob
    // is squeezed into it as labels squeeze their text.
    const auto labelY = getHeight() >= labelHeight ? getHeight() - labelHeight : (getHeight() - labelHeight) / 2;
    // At 50 x 60 with a margin of 2 the label gets 0, 46, 50 x 14 and the knob 2, 2, 46 x 42.
    // Below 14 px of height the label is centred and overlaps both edges, and the knob's height
    // becomes 0.
    label.setBounds (0, labelY, getWidth(), labelHeight);
    knob->setBounds (margin, margin, juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - 2 * margin - juce::jmin (getHeight(), labelHeight)));
}

//==============================================================================
MidiKnob::MidiKnob (float minimum, float maximum, const juce::String& unit)
    : BasicKnob (minimum, maximum, unit, 0)
    , menuButton (Icons::smallTarget(), theme->lightGreyColour, theme->aquaColour)
    , learnButton (Icons::learnPlus(), theme->lightGreyColour, theme->aquaColour)
{
    // The buttons' initialisers read theme, so it must stay declared before them in the class.
    menuButton.setTooltip ("Knob operations menu");
    learnButton.setTooltip ("Learn parameter to this knob");
    addAndMakeVisible (menuButton);
    addAndMakeVisible (learnButton);

    menuButton.onClick = [this]
    {
        if (onMenuRequest)
            onMenuRequest (menuButton.lastClickModifiers);
    };

    learnButton.onClick = [this]
    {
        if (! onLearnClicked)
            return;

        // setFlashing (false) also switches the button off.
        learnButton.setFlashing (onLearnClicked());
    };
}

void MidiKnob::setMidiCc (int cc)
{
    ccNumber = cc;

    if (cc < 0)
        ccLabel.clear();
    else
        ccLabel = cc == 128 ? juce::String ("AT") : "CC" + juce::String (cc);

    if (cc >= 0)
        fillColour = assignedColour;

    // Clearing this also removes the frame that paint draws while learning. The learn button's
    // flashing is not touched here.
    learning = false;
    repaint();
}

void MidiKnob::setLearning (bool on)
{
    // The old controller is forgotten whether learning starts or stops; a new one comes through
    // setMidiCc.
    ccNumber = -1;

    if (on)
    {
        fillColour = learnColour;
        ccLabel = "?";
    }
    else
    {
        ccLabel.clear();
    }

    learning = on;
    repaint();
}

void MidiKnob::mouseDown (const juce::MouseEvent& e)
{
    // The menu is tested before Alt, so a menu click with Alt held opens the menu. Without a
    // handler the click falls through to the next test and finally to the slider.
    if (isPopupMenuClick (e.mods) && onMenuRequest)
    {
        onMenuRequest (e.mods);
        return;
    }

    if (e.mods.isAltDown() && onAltClick)
    {
        onAltClick();
        return;
    }

    // Set before the base call, which may change the value and so reach valueChanged before it
    // returns.
    userChange = true;
    BasicKnob::mouseDown (e);
}

void MidiKnob::mouseDrag (const juce::MouseEvent& e)
{
    // Set again for each move, because valueChanged lowers the flag after every change it reports.
    userChange = true;
    BasicKnob::mouseDrag (e);
}

void MidiKnob::mouseUp (const juce::MouseEvent& e)
{
    userChange = false;
    BasicKnob::mouseUp (e);
}

void MidiKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    userChange = true;
    BasicKnob::mouseWheelMove (e, wheel);
}

void MidiKnob::valueChanged()
{
    if (! userChange)
        return;

    // Lowered before the callback, so a value the owner sets from inside it is not reported as
    // another user change.
    userChange = false;

    if (onUserValueChange)
        onUserValueChange ((float) getValue());
}

void MidiKnob::paint (juce::Graphics& g)
{
    BasicKnob::paint (g);

    if (learning)
    {
        g.setColour (theme->textColour);
        g.drawRect (getLocalBounds(), 1);
    }

    g.setColour (linked ? theme->textColour : theme->dimTextColour);
    g.drawText (ccLabel, getLocalBounds(), juce::Justification::centred, true);
}

void MidiKnob::resized()
{
    BasicKnob::resized();

    // The area is 4 px wider than the knob, so both buttons reach 4 px past its right edge, where
    // they are clipped. At a width of 60 the menu button spans x 44 to 64 and the learn button 42
    // to 64.
    auto area = getLocalBounds().withWidth (getWidth() + 4);
    menuButton.setBounds (area.removeFromTop (18).removeFromRight (20));
    learnButton.setBounds (area.removeFromBottom (22).removeFromRight (22));
}

//==============================================================================
const BeatDivisionSet& BeatDivisions::mixed()
{
    // The pointer is dereferenced unchecked, so sets 1 to 4 must exist. Numbers 1 to 3 match the
    // syncMode values that getTable maps to the same tables.
    return *getBeatDivisionSet (4);
}

const BeatDivisionSet& BeatDivisions::straight()
{
    return *getBeatDivisionSet (1);
}

const BeatDivisionSet& BeatDivisions::dotted()
{
    return *getBeatDivisionSet (2);
}

const BeatDivisionSet& BeatDivisions::triplet()
{
    return *getBeatDivisionSet (3);
}

int BeatDivisions::parseBaseTicks (const juce::String& text)
{
    const auto upper = text.toUpperCase();
    // "3/16 T" is cut to "16", which gives 384 / 16 = 24 ticks.
    const auto part = (upper.containsChar ('/') ? upper.fromFirstOccurrenceOf ("/", false, false) : upper).trimCharactersAtEnd (" TD");

    auto n = BasicKnob::readLeadingInteger (part);

    // Text without digits reads as 0 and so lands here too, giving 96 ticks.
    if (n < 1 || n > 64)
        n = 4;

    // A denominator of 12 is raised to 16. The possible results, 6 to 384, all divide by 6, so the
    // callers' dotted and triplet factors stay exact.
    return 384 / juce::nextPowerOfTwo (n);
}

int BeatDivisions::findTicks (const BeatDivisionSet& table, int ticks)
{
    for (int i = 0; i < table.size(); ++i)
        if (table[i].lengthIn96ths == ticks)
            return i;

    return -1;
}

//==============================================================================
DelayTimeKnob::DelayTimeKnob (double maxTime)
    : BasicKnob (0.0f, 1.0f, {}, 0)
    , maxSeconds (maxTime)
{
}

juce::String DelayTimeKnob::getTextFromValue (double value)
{
    if (synced)
    {
        const auto& table = BeatDivisions::mixed();
        // Positions 0 to 1 spread over rows 0 to 19, rounded to the nearest: 0.5 gives 9.5 + 0.5,
        // row 10. The limit keeps the index inside the table.
        return table[juce::jlimit (0, table.size() - 1, (int) (value * 19.0 + 0.5))].name;
    }

    return formatFixed (value * 1000.0 * maxSeconds, 2) + " ms";
}

double DelayTimeKnob::getValueFromText (const juce::String& text)
{
    if (synced)
    {
        auto ticks = BeatDivisions::parseBaseTicks (text);
        const auto upper = text.toUpperCase();

        // Multiplying before dividing matters in integers, as 2 / 3 alone is 0. "1/8 T" goes from
        // 48 to 32 ticks and "1/8 D" to 72.
        if (upper.containsChar ('T'))
            ticks = ticks * 2 / 3;
        else if (upper.containsChar ('D'))
            ticks = ticks * 3 / 2;

        const auto index = BeatDivisions::findTicks (BeatDivisions::mixed(), ticks);
        // A length the table lacks selects the far end, position 1.
        return index < 0 ? 1.0 : index / 19.0;
    }

    // With maxSeconds at 2, "500 ms" gives 0.5 / 2 = 0.25; "inf" ends at 1.
    return juce::jlimit (0.0, 1.0, readNumber (firstWord (text)) * 0.001 / maxSeconds);
}

//==============================================================================
DecibelKnob::DecibelKnob (float minusInf)
    : minusInfValue (minusInf)
{
}

DecibelKnob::DecibelKnob (float minimum, float maximum, float minusInf)
    : BasicKnob (minimum, maximum, {}, 0)
    , minusInfValue (minusInf)
{
}

juce::String DecibelKnob::getTextFromValue (double value)
{
    if (value == 0.0)
        return "0.0 dB";

    if (value <= -100.0)
        return "-INF dB";

    // A negative number brings its own sign. Tiny positive values keep the plus, so 0.001 shows as
    // "+0.00 dB".
    return (value > 0.0 ? "+" : "") + formatFixed (value, 2) + " dB";
}

double DecibelKnob::getValueFromText (const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf ("dB", false, false).trim();
    // Tested before readNumber, which would return a real infinity for "-INF". Cutting at "dB"
    // instead of at a space lets "-6.5dB" work as well.
    return number == "-INF" ? (double) minusInfValue : readNumber (number);
}

//==============================================================================
SyncedLfoRateKnob::SyncedLfoRateKnob (double maximumHz)
    : BasicKnob (0.0f, 1.0f, {}, 0)
    , maxHz (maximumHz)
{
}

const BeatDivisionSet& SyncedLfoRateKnob::getTable() const
{
    // Called only while syncMode is not 0; a value other than 2 or 3 means straight.
    return syncMode == 2 ? BeatDivisions::dotted() : (syncMode == 3 ? BeatDivisions::triplet() : BeatDivisions::straight());
}

juce::String SyncedLfoRateKnob::getTextFromValue (double value)
{
    if (syncMode == 0)
        return formatFixed (value * maxHz, 2) + " Hz";

    const auto& table = getTable();
    return table[getBeatDivisionIndex (table, value)].name;
}

double SyncedLfoRateKnob::getValueFromText (const juce::String& text)
{
    if (syncMode == 0)
        return juce::jlimit (0.0, 1.0, readNumber (firstWord (text)) / maxHz);

    auto ticks = BeatDivisions::parseBaseTicks (text);
    const auto upper = text.toUpperCase();

    // In straight mode the marks are ignored, so "1/8 T" stays at 48 ticks.
    if (syncMode >= 2 && upper.containsChar ('D'))
        ticks = ticks * 3 / 2;
    else if (syncMode >= 3 && upper.containsChar ('T'))
        ticks = ticks * 2 / 3;

    const auto& table = getTable();
    const auto index = BeatDivisions::findTicks (table, ticks);
    // Rows run against the position: row 0 is at 1 and the last row at 0, so row 3 of 10 gives 1 -
    // 3 / 9, about 0.67. An unknown length gives 0, the last row's position. The table needs at
    // least two rows, or the division is by zero.
    return index < 0 ? 0.0 : (double) (1.0f - (float) index / (float) (table.size() - 1));
}
