#pragma once

#include "core/Curves.h"

// Transfer shapes for the waveshapers of the distortion effects. Each rewrites
// every entry of the table, which the shaper reads with interpolateBounded, so
// entry 0 is the output for an input of 0 and the last entry the output for
// inputs of 1 and above. A table without storage is first given the 256-entry
// ramp; after that the size never changes, so the audio thread may read a
// table while the message thread refills it (it sees a mix of old and new
// entries, never freed storage). Arguments that zero a denominator (0 steps,
// threshold 0, an exponential span of 0) are not guarded and give NaN entries.

// Entry i = i / count; reallocates only when count differs from the size.
void fillRamp (FunctionTable& table, int count);

// Entry at x = i / N: x rounded to the nearest of steps levels (halves up).
void fillQuantize (FunctionTable& table, int steps);

// powf (x, exponent) with x stepping from 0 by 1 / (N - 1).
void fillPowerCurve (FunctionTable& table, float exponent);

// A saturating exponential rise from (xLeft, yLeft) to (xRight, yRight).
void fillExponentialCurve (FunctionTable& table, float xLeft, float xRight, float yLeft, float yRight);

// Blends the identity (amount 0) with a cubic soft clip that is flat above
// x = 2/3 (amount 1), at x = i / N.
void fillSoftClip (FunctionTable& table, float amount);

// x / threshold up to the threshold, 1 above it, at x = i / N.
void fillHardClip (FunctionTable& table, float threshold);
