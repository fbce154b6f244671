#include "gui/toolkit/ThemePictures.h"

namespace
{
constexpr juce::int64 knobStripKey = 0x506c78546b6e6f62;
constexpr juce::int64 bipolarKnobStripKey = 0x506c78546b6e6f63;
constexpr juce::int64 disabledKnobStripKey = 0x506c78546b6e6f64;
constexpr juce::int64 disabledBipolarKnobStripKey = 0x506c78546b6e6f65;
constexpr juce::int64 pictureKey = 0x506c785470696374;

constexpr float knobStartAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float knobEndAngle = 0.75f * juce::MathConstants<float>::pi;
constexpr float ringRadius = 43.0f;
constexpr float ringThickness = 5.0f;
constexpr float bodyRadius = 34.0f;
constexpr float dotDistance = 24.0f;
constexpr float dotRadius = 4.0f;

// The knob without its ring and dot: the same in every frame, so it is
// drawn once and copied into each.
juce::Image drawKnobBody()
{
    constexpr auto size = ThemePictures::knobFrameSize;
    const auto centre = (float) size * 0.5f;
    juce::Image body (juce::Image::ARGB, size, size, true);
    juce::Graphics g (body);

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (centre - bodyRadius - 1.0f, centre - bodyRadius + 1.5f, 2.0f * bodyRadius + 2.0f, 2.0f * bodyRadius + 2.0f);

    const juce::Rectangle<float> disc (centre - bodyRadius, centre - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4c4c4c), centre - 10.0f, centre - 14.0f, juce::Colour (0xff070707), centre + 18.0f, centre + 26.0f, true));
    g.fillEllipse (disc);

    // The gloss: a soft white sheen on the upper half.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), centre, centre - bodyRadius, juce::Colours::white.withAlpha (0.0f), centre, centre + 2.0f, false));
    g.fillEllipse (centre - bodyRadius * 0.72f, centre - bodyRadius * 0.92f, bodyRadius * 1.44f, bodyRadius * 0.95f);

    g.setColour (juce::Colour (0xff2c2c2c));
    g.drawEllipse (disc.reduced (0.5f), 1.0f);
    return body;
}

void drawArc (juce::Graphics& g, float from, float to, juce::Colour colour)
{
    if (from == to)
        return;

    const auto centre = (float) ThemePictures::knobFrameSize * 0.5f;
    juce::Path arc;
    arc.addCentredArc (centre, centre, ringRadius, ringRadius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (ringThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

juce::Image drawKnobStrip (bool bipolar)
{
    using namespace ThemePictures;
    const auto body = drawKnobBody();
    const auto accent = juce::Colour (knobAccentColour);
    const auto centre = (float) knobFrameSize * 0.5f;
    juce::Image strip (juce::Image::ARGB, knobFrameSize, knobFrameSize * knobFrames, false);
    juce::Image frameImage (juce::Image::ARGB, knobFrameSize, knobFrameSize, false);
    const juce::Image::BitmapData stripData (strip, juce::Image::BitmapData::writeOnly);

    // Each frame is drawn small and copied in: a context on the whole strip
    // would make every drawing call work on the strip's full size.
    for (int frame = 0; frame < knobFrames; ++frame)
    {
        frameImage.clear (frameImage.getBounds());

        {
            juce::Graphics g (frameImage);
            const auto angle = getKnobFrameAngle (frame);
            drawArc (g, knobStartAngle, knobEndAngle, juce::Colour (knobRingColour));
            drawArc (g, bipolar ? 0.0f : knobStartAngle, angle, accent);
            g.drawImageAt (body, 0, 0);

            const auto dot = juce::Point<float> (centre, centre).getPointOnCircumference (dotDistance, angle);
            g.setColour (accent);
            g.fillEllipse (dot.x - dotRadius, dot.y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
        }

        const juce::Image::BitmapData frameData (frameImage, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < knobFrameSize; ++y)
            std::memcpy (stripData.getLinePointer (frame * knobFrameSize + y), frameData.getLinePointer (y), (size_t) (knobFrameSize * frameData.pixelStride));
    }

    return strip;
}

juce::Image drawPicture()
{
    constexpr auto size = 96;
    juce::Image picture (juce::Image::RGB, size, size, true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xff141414));

    // Three layers stacked, in the standard colours of the MIDI, instrument
    // and AUX layers, lit in the accent colour.
    const juce::Colour layerColours[] = {juce::Colour (0.125f, 0.79f, 0.55f, 1.0f),
                                         juce::Colour (0.461f, 0.79f, 0.55f, 1.0f),
                                         juce::Colour (0.514f, 0.79f, 0.55f, 1.0f)};

    for (int i = 0; i < 3; ++i)
    {
        const juce::Rectangle<float> layer (14.0f + 6.0f * (float) i, 18.0f + 20.0f * (float) i, 56.0f, 16.0f);
        g.setColour (layerColours[i]);
        g.fillRoundedRectangle (layer, 3.0f);
        g.setColour (juce::Colour (0xff29c49f));
        g.drawRoundedRectangle (layer, 3.0f, 1.5f);
    }

    return picture;
}

juce::Image desaturatedCopy (const juce::Image& strip)
{
    if (! strip.isValid() || ! (strip.isARGB() || strip.isRGB()))
        return {};

    auto copy = strip.createCopy();
    copy.desaturate();
    return copy;
}

juce::Image getCached (juce::int64 key, juce::Image (*draw)())
{
    auto image = juce::ImageCache::getFromHashCode (key);

    if (! image.isValid())
    {
        image = draw();
        juce::ImageCache::addImageToCache (image, key);
    }

    return image;
}
} // namespace

float ThemePictures::getKnobFrameAngle (int frame) noexcept
{
    return knobStartAngle + (knobEndAngle - knobStartAngle) * (float) frame / (float) (knobFrames - 1);
}

juce::Image ThemePictures::getKnobStrip()
{
    return getCached (knobStripKey, []
                      { return drawKnobStrip (false); });
}

juce::Image ThemePictures::getBipolarKnobStrip()
{
    return getCached (bipolarKnobStripKey, []
                      { return drawKnobStrip (true); });
}

juce::Image ThemePictures::getDisabledKnobStrip()
{
    return getCached (disabledKnobStripKey, []
                      { return desaturatedCopy (getKnobStrip()); });
}

juce::Image ThemePictures::getDisabledBipolarKnobStrip()
{
    return getCached (disabledBipolarKnobStripKey, []
                      { return desaturatedCopy (getBipolarKnobStrip()); });
}

juce::Image ThemePictures::getPicture()
{
    return getCached (pictureKey, drawPicture);
}
