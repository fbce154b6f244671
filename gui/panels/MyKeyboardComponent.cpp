/*
 * Paints a piano keyboard whose keys can start from a colour of their own, and adds key-zone
 * tints, marker dots and a hover label on top. The framework calls the short draw overloads. The
 * plain keyboard forwards them to its longer ones with neutral values, while the zone-aware one
 * first looks up the key's zone and then calls the same longer ones. Mouse movement records the
 * hovered key, which painting later reads to place the zone's name. Zones are held in sounding
 * notes and keys in played notes, so the transpose is added when searching and subtracted when
 * locating a zone on screen.
 */
#include "MyKeyboardComponent.h"

MyKeyboardComponent::MyKeyboardComponent (juce::MidiKeyboardState& stateToUse)
    : juce::MidiKeyboardComponent (stateToUse, horizontalKeyboard)
{
    setBlackNoteLengthProportion (0.7f);
    setBlackNoteWidthProportion (0.7f);
    setKeyWidth (16.0f);
    setScrollButtonWidth (12);
    setAvailableRange (0, 127);
    setLowestVisibleKey (48);
    setMidiChannel (1);
    setMidiChannelsToDisplay (0xffff);
    // The second argument lets the position of the press along the key scale the velocity, with
    // 1.0 as the full value.
    setVelocity (1.0f, true);
    setScrollButtonsVisible (true);
    setKeyPressBaseOctave (6);
    setOctaveForMiddleC (3);
}

void MyKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    // Fully transparent, so a key that is neither pressed nor hovered shows the background the
    // framework painted behind it.
    drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour, juce::Colour (0x00ffffff));
}

void MyKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour)
{
    drawBlackNote (note, g, area, isDown, isOver, noteFillColour, false);
}

void MyKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour, juce::Colour startColour)
{
    auto c = startColour;

    if (isDown)
        c = findColour (keyDownOverlayColourId);
    if (isOver)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    const auto text = getWhiteNoteText (note);

    if (text.isNotEmpty())
    {
        g.setColour (textColour);
        // The label shrinks with narrow keys: at width 16 the limit of 12 applies, at width 10 the
        // height is 9.
        g.setFont (juce::Font (juce::jmin (12.0f, getKeyWidth() * 0.9f)).withHorizontalScale (0.8f));
        g.drawText (text, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
    }

    if (! lineColour.isTransparent())
    {
        g.setColour (lineColour);
        g.fillRect (area.withWidth (1.0f));

        // Each key draws only its left edge, so the last one also needs a closing line, placed
        // just outside its right side.
        if (note == getRangeEnd())
            g.fillRect (area.expanded (1.0f, 0).removeFromRight (1.0f));
    }
}

juce::Rectangle<float> MyKeyboardComponent::getBlackKeyHighlight (juce::Rectangle<float> area)
{
    return area.reduced (area.getWidth() / 8.0f, 0).removeFromTop (area.getHeight() * 7.0f / 8.0f);
}

void MyKeyboardComponent::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour, bool inZone)
{
    auto c = noteFillColour;

    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    // In a zone the mouse-over overlay goes on the tint instead, which the zone-aware override
    // paints afterwards.
    if (isOver && ! inZone)
        c = c.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (c);
    g.fillRect (area);

    if (isDown)
    {
        g.setColour (noteFillColour);
        g.drawRect (area);
    }
    else
    {
        // White under the tint keeps a translucent zone colour from being darkened by the key
        // body.
        g.setColour (inZone ? juce::Colour (0xffffffff) : c.brighter());
        g.fillRect (getBlackKeyHighlight (area));
    }
}

juce::String MyKeyboardComponent::getWhiteNoteText (int note)
{
    if (note % 12 == 0)
        return juce::MidiMessage::getMidiNoteName (note, true, true, 3);

    return {};
}

void MyKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp)
{
    // One colour for the button and its arrow: the keyboard's shadow.
    const auto colour = findColour (shadowColourId);
    g.fillAll (colour);

    juce::Path path;
    path.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);

    // The triangle points right within a unit square; half a turn about its centre makes it point
    // left.
    if (! movesOctavesUp)
        path.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, 0.5f, 0.5f));

    // The arrow has the same hue as its background, so it stands out only while the shadow colour
    // is translucent.
    g.setColour (colour.withAlpha (isButtonPressed ? 1.0f : (isMouseOver ? 0.6f : 0.4f)));
    g.fillPath (path, path.getTransformToScaleToFit (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, true));
}

//==============================================================================
MyMidiKeyboardComponent::MyMidiKeyboardComponent (juce::MidiKeyboardState& stateToUse, const int* transposeToUse, KeyZoneSet* zonesToUse)
    : MyKeyboardComponent (stateToUse)
    , transposeOffset (transposeToUse)
    , keyZones (zonesToUse)
{
    // Runs after the base constructor and so replaces its 6, putting computer-keyboard playing one
    // octave lower.
    setKeyPressBaseOctave (5);
}

// Both zone bounds are inclusive and the first match wins where zones overlap. With a transpose of
// 12, key 48 is looked up as note 60. The result points into the zone set, so don't keep it across
// changes to the zones.
const KeyZone* MyMidiKeyboardComponent::findZone (int key) const
{
    if (keyZones == nullptr)
        return nullptr;

    const auto note = key + (transposeOffset != nullptr ? *transposeOffset : 0);

    for (const auto& zone : keyZones->zones)
        if (zone.lokey <= note && note <= zone.hikey)
            return &zone;

    return nullptr;
}

void MyMidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto* zone = findZone (note);
    MyKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour, zone != nullptr ? juce::Colour (zone->colour) : juce::Colour (0x00ffffff));
    drawMarker (g, note, area, true);
}

void MyMidiKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour)
{
    const auto* zone = findZone (note);
    MyKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour, zone != nullptr);

    if (zone != nullptr)
    {
        auto tint = juce::Colour (zone->colour);

        if (isDown)
            tint = tint.overlaidWith (findColour (keyDownOverlayColourId));
        if (isOver)
            tint = tint.overlaidWith (findColour (mouseOverKeyOverlayColourId));

        g.setColour (tint);
        g.fillRect (getBlackKeyHighlight (area));
    }

    drawMarker (g, note, area, false);
}

void MyMidiKeyboardComponent::drawMarker (juce::Graphics& g, int note, juce::Rectangle<float> area, bool white) const
{
    if (! markerPredicate || ! markerPredicate (note))
        return;

    const auto h = area.getHeight();
    // On white keys this reserves the C label's height plus its 2 pixel bottom gap, so the dot
    // sits above the text.
    const auto margin = white ? juce::jmin (getKeyWidth() * 0.9f, 12.0f) + 2.0f : 8.0f;
    const auto space = h - juce::jmin (h, margin);
    const auto s = juce::jmin (space, 6.0f);
    // With height 80 and margin 14, space is 66 and the dot starts 60 below the top. When less
    // than 6 remains, the dot is centred in that space: for a space of 3 it starts 1.5 above the
    // key.
    const auto top = area.getY() + space - s + (s - 6.0f) / 2.0f;

    g.setColour (white ? juce::Colour (0xff000000) : juce::Colour (0xffffffff));
    g.fillEllipse (area.getCentreX() - 3.0f, top, 6.0f, 6.0f);
}

juce::Rectangle<int> MyMidiKeyboardComponent::getZoneLabelBox (juce::String& text) const
{
    text.clear();

    if (keyZones == nullptr || hoverKey < 0)
        return {};

    const auto* zone = findZone (hoverKey);

    if (zone == nullptr)
        return {};

    const auto transpose = transposeOffset != nullptr ? *transposeOffset : 0;
    // Back from sounding notes to played keys: a zone from 60 to 71 with a transpose of 12 covers
    // keys 48 to 59.
    const auto lo = zone->lokey - transpose;
    const auto hi = zone->hikey - transpose;

    if (hi < getRangeStart() || lo > getRangeEnd())
        return {};

    text = zone->name;
    const auto w = zoneLabelFont.getStringWidthFloat (text);
    // The ends are clamped because the framework gives rectangles only for keys within its range.
    const auto left = getRectangleForKey (juce::jmax (lo, getRangeStart())).getX();
    const auto right = getRectangleForKey (juce::jmin (hi, getRangeEnd())).getRight();
    const auto centre = (left + right) / 2.0f;

    auto x = juce::jmax (0.0f, centre - w / 2.0f - 1.0f);

    // The right edge is checked last and wins over the left one. With a keyboard 400 wide, text 98
    // wide and a centre at 380, the box would end at 430, so it starts at 300 instead.
    if (centre + w / 2.0f + 1.0f > (float) getWidth())
        x = (float) getWidth() - 2.0f - w;

    return juce::Rectangle<float> (x, 0.0f, w + 2.0f, (float) getHeight()).getSmallestIntegerContainer();
}

void MyMidiKeyboardComponent::paint (juce::Graphics& g)
{
    MyKeyboardComponent::paint (g);

    juce::String text;
    const auto box = getZoneLabelBox (text);

    // Empty text is the signal for no label, which also covers a zone without a name.
    if (text.isEmpty())
        return;

    g.setColour (juce::Colour (0xff000000));
    g.setFont (zoneLabelFont);
    g.drawText (text, box, juce::Justification::centredBottom, true);
}

void MyMidiKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    MyKeyboardComponent::mouseMove (e);
    // The note is -1 when the mouse is over no key, which leaves the label out.
    const auto key = getNoteAndVelocityAtPosition (e.position).note;

    if (key != hoverKey)
    {
        hoverKey = key;

        // The zone label may move anywhere along the keyboard.
        if (keyZones != nullptr)
            repaint();
    }
}

void MyMidiKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    MyKeyboardComponent::mouseExit (e);
    hoverKey = -1;
    repaint();
}

bool MyMidiKeyboardComponent::mouseDownOnKey (int note, const juce::MouseEvent&)
{
    // The result decides whether the framework plays the note; without a callback each press
    // sounds.
    return keyPressCallback ? keyPressCallback (note) : true;
}

bool MyMidiKeyboardComponent::mouseDraggedToKey (int, const juce::MouseEvent&)
{
    return dragPlaysNotes;
}

void MyMidiKeyboardComponent::mouseUpOnKey (int note, const juce::MouseEvent&)
{
    if (keyReleaseCallback)
        keyReleaseCallback (note);
}

void setKeyboardOverlayColours (juce::MidiKeyboardComponent& keyboard, juce::Colour keyDown, juce::Colour mouseOver)
{
    // The draw methods look these up at paint time. On a pressed white key the key-down colour
    // replaces the fill, while on black keys it is blended over it.
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, keyDown);
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, mouseOver);
}
