/*
 * Paints sliders, knobs, title-bar buttons, call-out boxes and the text caret when the framework
 * calls these overrides. One-thumb and two-value linear sliders go through drawLinearSlider, which
 * paints the track with its fill and then the thumbs; the other linear styles go back to the
 * framework. A knob picks one of four film strips by its range and enabled state, and becomes a
 * plain disc with a pointer if that strip is null. The strips are fetched once, in the
 * constructor, while the slider and knob colours are read at each paint.
 */
#include "gui/toolkit/BasicLookAndFeel.h"

#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/ThemePictures.h"
#include "gui/toolkit/ViewTimer.h"

namespace
{
using Style = juce::Slider::SliderStyle;

bool isHorizontalStyle (Style style) noexcept
{
    return style == Style::LinearHorizontal || style == Style::LinearBar || style == Style::TwoValueHorizontal
           || style == Style::ThreeValueHorizontal;
}

bool isTwoValueStyle (Style style) noexcept
{
    return style == Style::TwoValueHorizontal || style == Style::TwoValueVertical;
}

bool isLinearStyle (Style style) noexcept
{
    return style == Style::LinearHorizontal || style == Style::LinearVertical;
}

// The part of the track between two positions along it, as a rectangle of
// the track's cross size.
juce::Rectangle<float> trackPart (const juce::Rectangle<float>& track, bool horizontal, float from, float to)
{
    // The ends come in either order, since vertical positions shrink as the value grows: from 80
    // to 30 gives a start of 30 and a length of 50, not a negative size.
    const auto start = juce::jmin (from, to), end = juce::jmax (from, to);

    if (horizontal)
        return {start, track.getY(), end - start, track.getHeight()};

    return {track.getX(), start, track.getWidth(), end - start};
}
} // namespace

// sliderDisabledFillColour is derived from sliderFillColour in the initialiser list, so
// sliderFillColour must stay declared before it in the class. It is worked out once: a later
// change of sliderFillColour does not reach it.
BasicLookAndFeel::BasicLookAndFeel()
    : sliderDisabledFillColour (sliderFillColour.withSaturation (0.0f).darker (0.5f))
{
    knobStrip = ThemePictures::getKnobStrip();
    bipolarKnobStrip = ThemePictures::getBipolarKnobStrip();
    knobStripDisabled = ThemePictures::getDisabledKnobStrip();
    bipolarKnobStripDisabled = ThemePictures::getDisabledBipolarKnobStrip();

    // Without a disabled strip the enabled one is dropped too, so that a knob does not change from
    // a picture to a plain disc when it is disabled.
    if (! knobStripDisabled.isValid())
        knobStrip = {};

    if (! bipolarKnobStripDisabled.isValid())
        bipolarKnobStrip = {};
}

bool BasicLookAndFeel::isBipolarRange (double minimum, double maximum) noexcept
{
    // The sum of the limits may be off by less than 0.001. -12..12 passes, -12..6 sums to -6 and
    // fails, and 0..0 fails because both signs are needed.
    return minimum < 0.0 && maximum > 0.0 && std::abs (maximum + minimum) < 0.001;
}

int BasicLookAndFeel::getKnobFrameIndex (int numFrames, double proportion) noexcept
{
    // With 101 frames a proportion of 0.001 gives ceil (0.1) = 1 and 1.0 gives 100, the last
    // frame. The inner jmax keeps the upper limit at 0 when there are no frames.
    return juce::jlimit (0, juce::jmax (0, numFrames - 1), (int) std::ceil ((double) (numFrames - 1) * proportion));
}

const juce::Image& BasicLookAndFeel::getKnobStripFor (double minimum, double maximum, bool enabled) const noexcept
{
    if (isBipolarRange (minimum, maximum))
        return enabled ? bipolarKnobStrip : bipolarKnobStripDisabled;

    return enabled ? knobStrip : knobStripDisabled;
}

//==============================================================================
int BasicLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& scrollBar)
{
    // The height is used whichever way the bar runs, so a horizontal bar thinner than 100 pixels
    // gets 6.
    return scrollBar.getHeight() < 100 ? 6 : 48;
}

void BasicLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, Style style, juce::Slider& slider)
{
    if (isLinearStyle (style) || isTwoValueStyle (style))
    {
        // The track must come first, as the thumb is painted over it.
        drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void BasicLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, Style style, juce::Slider& slider)
{
    const auto horizontal = isHorizontalStyle (style);
    const auto enabled = slider.isEnabled();
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    // Four pixels thick and one pixel short of the area at each end: an area 100 wide at x = 10
    // gives a track from 11 to 109.
    const auto track = horizontal ? juce::Rectangle<float> ((float) width - 2.0f, 4.0f).withCentre (area.getCentre())
                                  : juce::Rectangle<float> (4.0f, (float) height - 2.0f).withCentre (area.getCentre());

    g.setColour (juce::Colour (enabled ? trackColour : disabledTrackColour));
    g.fillRect (track);

    if (! (isLinearStyle (style) || isTwoValueStyle (style) || style == Style::ThreeValueHorizontal
           || style == Style::ThreeValueVertical))
        return;

    const auto minimum = slider.getMinimum(), maximum = slider.getMaximum();
    // The fill starts at the value nearest to 0 that the range holds: 0 itself for -10..10, the
    // minimum for 20..200, the maximum for -60..-10.
    const auto zero = (float) slider.getPositionOfValue (juce::jlimit (minimum, maximum, 0.0));
    const auto bipolar = minimum < 0.0 && maximum > 0.0;
    const auto fill = enabled ? sliderFillColour : sliderDisabledFillColour;

    if (isLinearStyle (style))
    {
        const auto value = slider.getValue();

        if (value == 0.0)
            return;

        g.setColour (bipolar ? (value > 0.0 ? positiveFillColour : negativeFillColour) : fill);
        g.fillRect (trackPart (track, horizontal, zero, sliderPos));
        return;
    }

    if (! isTwoValueStyle (style))
        return;

    if (! bipolar)
    {
        g.setColour (fill);
        g.fillRect (trackPart (track, horizontal, minSliderPos, maxSliderPos));
        return;
    }

    // Positions grow with the value horizontally and shrink with it
    // vertically; compare values, not positions.
    const auto minValue = slider.getMinValue(), maxValue = slider.getMaxValue();

    if (maxValue < 0.0)
    {
        g.setColour (negativeFillColour);
        g.fillRect (trackPart (track, horizontal, minSliderPos, maxSliderPos));
    }
    else if (minValue > 0.0)
    {
        g.setColour (positiveFillColour);
        g.fillRect (trackPart (track, horizontal, minSliderPos, maxSliderPos));
    }
    else
    {
        // The values lie on either side of 0 or touch it, so the colour changes at zero: -4 and 6
        // give the negative colour from -4 to 0 and the positive one from 0 to 6. If one value is
        // 0, its part has no length.
        g.setColour (negativeFillColour);
        g.fillRect (trackPart (track, horizontal, minSliderPos, zero));
        g.setColour (positiveFillColour);
        g.fillRect (trackPart (track, horizontal, zero, maxSliderPos));
    }
}

void BasicLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, Style style, juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();

    if (isLinearStyle (style))
    {
        const auto r = (float) getSliderThumbRadius (slider);
        // The thumb is wider across the track than along it: a radius of 9 makes it 10 along and
        // 16 across.
        const auto along = (r - 1.0f) * 1.25f, across = (r - 1.0f) * 2.0f;
        const auto horizontal = style == Style::LinearHorizontal;
        const auto centre = horizontal ? juce::Point<float> (sliderPos, (float) y + (float) height * 0.5f)
                                       : juce::Point<float> ((float) x + (float) width * 0.5f, sliderPos);
        const auto thumb = (horizontal ? juce::Rectangle<float> (along, across) : juce::Rectangle<float> (across, along)).withCentre (centre);

        const juce::Colour grey (0xff808080);
        juce::ColourGradient gradient (grey, 0.0f, thumb.getY(), grey.darker (2.4f), 0.0f, thumb.getBottom(), false);
        gradient.addColour (0.2, grey.darker (1.8f));
        gradient.addColour (0.8, grey.darker (1.6f));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (thumb, 3.0f);

        g.setColour (grey.darker (1.0f));
        g.drawRoundedRectangle (thumb, 3.0f, 0.8f);

        g.setColour (enabled ? sliderFillColour : sliderDisabledFillColour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
        return;
    }

    const auto s = (float) (getSliderThumbRadius (slider) - 2);
    const auto outline = enabled ? 0.8f : 0.3f;

    if (style == Style::TwoValueHorizontal || style == Style::ThreeValueHorizontal)
    {
        // The min pointer sits above the centre line and points down, the max pointer sits below
        // it and points up; the last argument counts quarter turns. The limits keep both inside a
        // low slider: at y = 0 with a height of 20 and s = 7 the centre is 10, so the tops move
        // from -4 to 0 and from 10 to 6.
        const auto sr = juce::jmin ((float) height * 0.4f, s);
        const auto centreY = (float) y + (float) height * 0.5f;
        drawGlassPointer (g, minSliderPos - sr, juce::jmax (0.0f, centreY - 2.0f * s), 2.0f * s, negativeFillColour, outline, 2);
        drawGlassPointer (g, maxSliderPos - s, juce::jmin ((float) (y + height) - 2.0f * s, centreY), 2.0f * s, positiveFillColour, outline, 4);
        return;
    }

    if (style == Style::TwoValueVertical || style == Style::ThreeValueVertical)
    {
        const auto sr = juce::jmin ((float) width * 0.4f, s);
        const auto centreX = (float) x + (float) width * 0.5f;
        drawGlassPointer (g, juce::jmax (0.0f, centreX - 2.0f * s), minSliderPos - s, 2.0f * s, negativeFillColour, outline, 1);
        drawGlassPointer (g, juce::jmin ((float) (x + width) - 2.0f * s, centreX), maxSliderPos - sr, 2.0f * s, positiveFillColour, outline, 3);
        return;
    }

    LookAndFeel_V2::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void BasicLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The colours of the plain disc are members of BasicKnob, so a slider of another class is left
    // to the framework.
    auto* knob = dynamic_cast<BasicKnob*> (&slider);

    if (knob == nullptr)
    {
        LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const auto& strip = getKnobStripFor (slider.getMinimum(), slider.getMaximum(), slider.isEnabled());

    if (strip.isValid())
    {
        const auto frameWidth = strip.getWidth();
        // Frames are squares stacked from top to bottom, so the width is also a frame's height. A
        // null image has a width of 0, so the validity test must come before this division. A
        // strip 64 wide and 6464 high has 101 frames; at half of the range, index 50 starts 3200
        // pixels down.
        const auto frames = strip.getHeight() / frameWidth;
        const auto index = getKnobFrameIndex (frames, slider.valueToProportionOfLength (slider.getValue()));
        const auto r = juce::jmin ((float) width / 2.0f, (float) height / 2.0f);
        const auto left = (int) ((float) x + (float) width / 2.0f - r - 1.0f);
        const auto top = (int) ((float) y + (float) height / 2.0f - r);
        const auto side = (int) (2.0f * r);

        if (g.clipRegionIntersects ({left, top, side, side}))
            g.drawImage (strip, left, top, side, side, 0, frameWidth * index, frameWidth, frameWidth);

        return;
    }

    const auto radius = (float) (juce::jmin (height / 2, width / 2) - 10);
    const auto centreX = (float) x + (float) width * 0.5f, centreY = (float) y + (float) height * 0.5f;
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (slider.isEnabled() ? knob->fillColour : juce::Colour (0xff808080));
    g.fillEllipse (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (knob->outlineColour);
    g.drawEllipse (centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius, 1.0f);

    juce::Path pointer;
    // Built pointing up around the origin, from the rim halfway to the centre. It has to be
    // rotated before it is moved, or it would swing around the component's corner.
    pointer.addRectangle (-1.0f, -radius, 2.0f, radius * 0.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    g.setColour (knob->pointerColour);
    g.fillPath (pointer);
}

// The window that asks for the button takes ownership of it. The shapes may use any coordinates,
// since paintButton scales them to fit; only their proportions count. An unknown type gives null.
juce::Button* BasicLookAndFeel::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;
    const auto thickness = 0.2f;
    const juce::Colour colour (titleButtonColour);

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({0.0f, 0.0f, 1.0f, 1.0f}, thickness);
        shape.addLineSegment ({1.0f, 0.0f, 0.0f, 1.0f}, thickness);
        return new MyLookAndFeel_V4_DocumentWindowButton ("close", colour, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({0.0f, 0.5f, 1.0f, 0.5f}, thickness);
        return new MyLookAndFeel_V4_DocumentWindowButton ("minimise", colour, shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({0.5f, 0.0f, 0.5f, 1.0f}, thickness);
        shape.addLineSegment ({0.0f, 0.5f, 1.0f, 0.5f}, thickness);

        juce::Path fullScreen;
        fullScreen.startNewSubPath (45.0f, 100.0f);
        fullScreen.lineTo (0.0f, 100.0f);
        fullScreen.lineTo (0.0f, 0.0f);
        fullScreen.lineTo (100.0f, 0.0f);
        fullScreen.lineTo (100.0f, 45.0f);
        fullScreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        // paintButton fills its shapes, so the line must first become an outline with an area. The
        // call allows source and destination to be the same path.
        juce::PathStrokeType (30.0f).createStrokedPath (fullScreen, fullScreen);
        return new MyLookAndFeel_V4_DocumentWindowButton ("maximise", colour, shape, fullScreen);
    }

    return nullptr;
}

void BasicLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    // The blurred shadow is kept in the image the box passes in and is rendered again only when
    // that image is null.
    if (cachedImage.isNull())
    {
        cachedImage = juce::Image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadowGraphics (cachedImage);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 8, {0, 2}).drawForPath (shadowGraphics, path);
    }

    // An image is drawn with the opacity of the current colour, so an opaque one is set first or
    // the shadow could come out fainter.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);

    g.setColour (juce::Colour (callOutFillColour));
    g.fillPath (path);

    g.setColour (juce::Colours::white);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

//==============================================================================
MyLookAndFeel_V4_DocumentWindowButton::MyLookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Colour c, const juce::Path& normal, const juce::Path& toggled)
    : juce::Button (name)
    , colour (c)
    , normalShape (normal)
    , toggledShape (toggled)
{
}

void MyLookAndFeel_V4_DocumentWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Stays in use when the button is in no resizable window, or when that window's look is not a
    // V4 one.
    auto background = juce::Colour (0xff808080);

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* lookAndFeel = dynamic_cast<juce::LookAndFeel_V4*> (&window->getLookAndFeel()))
            background = lookAndFeel->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);

    g.fillAll (background);
    g.setColour ((! isEnabled() || shouldDrawButtonAsDown) ? colour.withAlpha ((juce::uint8) 0x99) : colour);

    if (shouldDrawButtonAsHighlighted)
    {
        // fillAll without an argument uses the colour just set, so the button's own colour becomes
        // the ground and the shape takes the background colour.
        g.fillAll();
        g.setColour (background);
    }

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    // A square as high as the button, centred, then cut by 0.3 of the height on each side: a
    // height of 30 leaves 12 by 12 for the shape.
    const auto area = juce::Justification (juce::Justification::centred)
                          .appliedToRectangle (juce::Rectangle<int> (getHeight(), getHeight()), getLocalBounds())
                          .toFloat()
                          .reduced ((float) getHeight() * 0.3f);
    g.fillPath (shape, shape.getTransformToScaleToFit (area, true));
}

namespace
{
class ViewCaret final : public juce::CaretComponent
{
public:
    explicit ViewCaret (juce::Component* keyFocusOwner)
        : juce::CaretComponent (keyFocusOwner)
    {
    }

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override
    {
        // The framework starts its blink again here.
        juce::CaretComponent::setCaretPosition (characterArea);
        // Must stay after the base call, so that the restart made there is the one taken over.
        blink.takeOver();
    }

private:
    // The timer belongs to the CaretComponent base, which is constructed before this member and
    // destroyed after it.
    FrameworkTimerTakeOver blink{*this, FrameworkTimerTakeOver::timerOf<juce::CaretComponent> (*this)};
};
} // namespace

juce::CaretComponent* BasicLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new ViewCaret (keyFocusOwner);
}
