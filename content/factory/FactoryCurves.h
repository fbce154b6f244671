#pragma once

#include "core/Curves.h"

#include <vector>

// The curves of the factory patches: how their instruments answer the touch,
// and the shapes of their macro knobs' links.
namespace FactoryCurves
{
// A positive curvature rises early, a negative one late.
std::vector<CurveSegment> rising (float from, float to, float curvature);

// A link to a layer's level or send (-40 .. +10 dB) that moves it between
// two levels: the knob's whole travel stays in the range that makes sense.
std::vector<CurveSegment> levels (float fromDb, float toDb, float curvature = 0.0f);

// How an instrument answers the touch: a layer's velocity curve that lifts
// the soft end, so that the sampler's own response (which hardly moves below
// half velocity) spreads over the whole range of the keys.
extern const std::vector<CurveSegment> touch;
// Pads answer as the sampler does.
extern const std::vector<CurveSegment> evenTouch;

// Velocity crossfades: the soft layer rises early and levels off, the hard
// one comes in late and overtakes it; each gets louder with the touch, so the
// sum does too, while the sound moves from one to the other.
extern const std::vector<CurveSegment> softLayerTouch;
extern const std::vector<CurveSegment> hardLayerTouch;
} // namespace FactoryCurves
