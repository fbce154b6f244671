/*
 * Draws the knob film strips and a small picture in code and shares them through JUCE's image
 * cache. A request for a strip first makes sure that all four are cached, drawing the ordinary and
 * bipolar kinds in parallel if one is missing, and then looks its own up by key. Each kind starts
 * from a base image of ring and body, gets an arc and a dot per frame, and is copied and
 * desaturated for its disabled version. The picture takes a simpler path, being drawn alone when
 * its key is not found.
 */
#include "gui/toolkit/ThemePictures.h"

#include <algorithm>
#include <future>

namespace
{
// The cache is shared by the whole process, so each key must differ from the others; two pictures
// under one key would be taken for each other.
constexpr juce::int64 knobStripKey = 0x506c78546b6e6f62;
constexpr juce::int64 bipolarKnobStripKey = 0x506c78546b6e6f63;
constexpr juce::int64 disabledKnobStripKey = 0x506c78546b6e6f64;
constexpr juce::int64 disabledBipolarKnobStripKey = 0x506c78546b6e6f65;
constexpr juce::int64 pictureKey = 0x506c785470696374;

// The dot travels from -135 to +135 degrees, clockwise from 12 o'clock, which leaves a gap of 90
// degrees at the bottom.
constexpr float knobStartAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float knobEndAngle = 0.75f * juce::MathConstants<float>::pi;
// Measured from the centre of a frame with a half width of 50: the ring covers 40.5 to 45.5, the
// body ends at 34 and the dot reaches 28, so none of them overlaps the next or is cut off.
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

    // The shadow goes down first. It is 1 pixel larger in radius than the disc and its centre lies
    // 2.5 pixels lower, so it shows mainly below the knob.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (centre - bodyRadius - 1.0f, centre - bodyRadius + 1.5f, 2.0f * bodyRadius + 2.0f, 2.0f * bodyRadius + 2.0f);

    const juce::Rectangle<float> disc (centre - bodyRadius, centre - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    // A radial gradient whose bright centre sits up and to the left of the middle, as if lit from
    // there.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4c4c4c), centre - 10.0f, centre - 14.0f, juce::Colour (0xff070707), centre + 18.0f, centre + 26.0f, true));
    g.fillEllipse (disc);

    // The gloss: a soft white sheen on the upper half.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), centre, centre - bodyRadius, juce::Colours::white.withAlpha (0.0f), centre, centre + 2.0f, false));
    g.fillEllipse (centre - bodyRadius * 0.72f, centre - bodyRadius * 0.92f, bodyRadius * 1.44f, bodyRadius * 0.95f);

    g.setColour (juce::Colour (0xff2c2c2c));
    // A stroke is centred on its outline, so half a pixel of inset keeps the 1-pixel rim inside
    // the disc.
    g.drawEllipse (disc.reduced (0.5f), 1.0f);
    return body;
}

// Strokes part of the ring between two angles given in either order: bipolar frames left of the
// top pass a second angle smaller than the first.
void drawArc (juce::Graphics& g, float from, float to, juce::Colour colour)
{
    // Exact comparison works here: frame 0 yields exactly the start angle and frame 64 exactly 0,
    // so the empty frames of both strips get no arc.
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
    const auto accent = juce::Colour (knobAccentColour);
    const auto centre = (float) knobFrameSize * 0.5f;

    // What every frame shares, the grey ring and the knob, is drawn once;
    // a frame adds its accent arc and its dot.
    juce::Image base (juce::Image::ARGB, knobFrameSize, knobFrameSize, true);
    {
        juce::Graphics g (base);
        drawArc (g, knobStartAngle, knobEndAngle, juce::Colour (knobRingColour));
        g.drawImageAt (drawKnobBody(), 0, 0);
    }

    // Neither image is cleared, because every pixel of both is overwritten by the copies below.
    juce::Image strip (juce::Image::ARGB, knobFrameSize, knobFrameSize * knobFrames, false);
    juce::Image frameImage (juce::Image::ARGB, knobFrameSize, knobFrameSize, false);
    const juce::Image::BitmapData stripData (strip, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData baseData (base, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData frameData (frameImage, juce::Image::BitmapData::readWrite);
    // One length serves all three images because they share the ARGB format and the frame width.
    // Copying goes line by line, as the distance between lines can differ from one image to
    // another.
    const auto lineBytes = (size_t) (knobFrameSize * frameData.pixelStride);

    // Each frame is drawn small and copied in: a context on the whole strip
    // would make every drawing call work on the strip's full size.
    for (int frame = 0; frame < knobFrames; ++frame)
    {
        // Restoring the base wipes the arc and dot that the previous frame left in the reused
        // image.
        for (int y = 0; y < knobFrameSize; ++y)
            std::memcpy (frameData.getLinePointer (y), baseData.getLinePointer (y), lineBytes);

        {
            // The inner block ends this graphics context before the finished frame is copied out.
            juce::Graphics g (frameImage);
            const auto angle = getKnobFrameAngle (frame);
            drawArc (g, bipolar ? 0.0f : knobStartAngle, angle, accent);

            // Uses the same clockwise angle as the arc, so the dot points at the arc's moving end;
            // at angle 0 it lies at (50, 26).
            const auto dot = juce::Point<float> (centre, centre).getPointOnCircumference (dotDistance, angle);
            g.setColour (accent);
            g.fillEllipse (dot.x - dotRadius, dot.y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
        }

        for (int y = 0; y < knobFrameSize; ++y)
            std::memcpy (stripData.getLinePointer (frame * knobFrameSize + y), frameData.getLinePointer (y), lineBytes);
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
        // Each layer lies 6 pixels further right and 20 further down, which leaves 4 pixels
        // between them; the last covers x 26 to 82 and y 58 to 74.
        const juce::Rectangle<float> layer (14.0f + 6.0f * (float) i, 18.0f + 20.0f * (float) i, 56.0f, 16.0f);
        g.setColour (layerColours[i]);
        g.fillRoundedRectangle (layer, 3.0f);
        g.setColour (juce::Colour (0xff29c49f));
        g.drawRoundedRectangle (layer, 3.0f, 1.5f);
    }

    return picture;
}

// Gives a null image for a null strip or one that is neither ARGB nor RGB.
juce::Image desaturatedCopy (const juce::Image& strip)
{
    if (! strip.isValid() || ! (strip.isARGB() || strip.isRGB()))
        return {};

    // A juce::Image is a handle to shared pixels, so without createCopy the coloured strip would
    // turn grey too.
    auto copy = strip.createCopy();
    copy.desaturate();
    return copy;
}

// A miss shows as an invalid image. Returning the handle itself keeps the pixels alive for the
// caller even if the cache lets go of them.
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

struct StripSet
{
    juce::Image strip, disabled;
};

// Runs on two threads at once, so it leaves the cache alone and just returns its images. The
// disabled strip comes from the finished one and costs no second drawing.
StripSet makeStripSet (bool bipolar)
{
    auto strip = drawKnobStrip (bipolar);
    return {strip, desaturatedCopy (strip)};
}

// The four strips are made together, the two kinds on two threads: most of
// the time goes into touching fresh memory (20 MB in all), which two cores
// do in half the time.
void ensureKnobStrips()
{
    const juce::int64 keys[] = {knobStripKey, disabledKnobStripKey, bipolarKnobStripKey, disabledBipolarKnobStripKey};

    // One missing strip is enough to have all four drawn again.
    if (std::all_of (std::begin (keys), std::end (keys), [] (auto key)
                     { return juce::ImageCache::getFromHashCode (key).isValid(); }))
        return;

    // The explicit launch policy makes this start at once on another thread; by default it could
    // be put off until get() and run after the ordinary set.
    auto bipolarSet = std::async (std::launch::async, []
                                  { return makeStripSet (true); });
    const auto ordinary = makeStripSet (false);
    // Waits for the other thread. The cache is filled only after both sets are complete, from the
    // calling thread.
    const auto bipolar = bipolarSet.get();

    juce::ImageCache::addImageToCache (ordinary.strip, knobStripKey);
    juce::ImageCache::addImageToCache (ordinary.disabled, disabledKnobStripKey);
    juce::ImageCache::addImageToCache (bipolar.strip, bipolarKnobStripKey);
    juce::ImageCache::addImageToCache (bipolar.disabled, disabledBipolarKnobStripKey);
}

juce::Image getKnobStripFromCache (juce::int64 key)
{
    ensureKnobStrips();
    return juce::ImageCache::getFromHashCode (key);
}
} // namespace

// Dividing by knobFrames - 1 puts the last frame exactly on the end angle: frame 0 is at -135
// degrees, 64 at 0 and 128 at +135, about 2.1 degrees apart. The frame is not clamped.
float ThemePictures::getKnobFrameAngle (int frame) noexcept
{
    return knobStartAngle + (knobEndAngle - knobStartAngle) * (float) frame / (float) (knobFrames - 1);
}

// The first call to any of the four strip functions pays for drawing the whole set.
juce::Image ThemePictures::getKnobStrip()
{
    return getKnobStripFromCache (knobStripKey);
}

juce::Image ThemePictures::getBipolarKnobStrip()
{
    return getKnobStripFromCache (bipolarKnobStripKey);
}

juce::Image ThemePictures::getDisabledKnobStrip()
{
    return getKnobStripFromCache (disabledKnobStripKey);
}

juce::Image ThemePictures::getDisabledBipolarKnobStrip()
{
    return getKnobStripFromCache (disabledBipolarKnobStripKey);
}

juce::Image ThemePictures::getPicture()
{
    return getCached (pictureKey, drawPicture);
}
