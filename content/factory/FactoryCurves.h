#pragma once

#include "core/Curves.h"

#include <vector>

// The curves of the factory patches: how their instruments answer the touch,
// and the shapes of their macro knobs' links.
namespace FactoryCurves
{
// A positive curvature rises early, a negative one late.
std::vector<CurveSegment> rising (float from, float to, float curvature);

// What every instrument layer of the library adds to the level its patch
// gives it, so that the library plays near full scale: the loud chord of
// the middle patch peaks 1 to 3 dB under it.
constexpr float libraryGainDb = 5.8f;

// A link to a layer's level or send (-40 .. +10 dB) that moves it between
// two levels: the knob's whole travel stays in the range that makes sense.
std::vector<CurveSegment> levels (float fromDb, float toDb, float curvature = 0.0f);
// The same for an instrument layer's own level, with the library's gain
// added above silence (-40 dB).
std::vector<CurveSegment> layerLevels (float fromDb, float toDb, float curvature = 0.0f);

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
