#pragma once

#include <juce_graphics/juce_graphics.h>

// The theme's pictures, drawn by code when a process first needs them and
// kept in the framework's image cache, so a theme made again later in the
// same process finds them there while the cache still holds them.
namespace ThemePictures
{
// Knob film strips: knobFrames frames of knobFrameSize x knobFrameSize
// stacked top to bottom, frame 0 at the top. Each frame shows a glossy black
// knob with an accent-coloured dot and an outer grey ring filled in the
// accent colour. The ordinary strip fills clockwise from the lower left as
// the frame number grows (frame 0 empty, the last frame full); the bipolar
// strip fills from the top centre towards the dot (the middle frame empty).
constexpr int knobFrameSize = 100;
constexpr int knobFrames = 129;
constexpr juce::uint32 knobAccentColour = 0xff29c49f;
constexpr juce::uint32 knobRingColour = 0xff4a4a4a;

juce::Image getKnobStrip();
juce::Image getBipolarKnobStrip();
// Desaturated copies of the two strips, for disabled knobs.
juce::Image getDisabledKnobStrip();
juce::Image getDisabledBipolarKnobStrip();

// The angle of the knob's dot in a frame, clockwise from 12 o'clock.
float getKnobFrameAngle (int frame) noexcept;

// The 96 x 96 picture.
juce::Image getPicture();
} // namespace ThemePictures
