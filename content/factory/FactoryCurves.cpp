/*
 * Builds each curve as one segment over the whole input range 0 .. 1, so the curves differ only in
 * their two end values and their curvature.
 */
#include "FactoryCurves.h"

namespace FactoryCurves
{
std::vector<CurveSegment> rising (float from, float to, float curvature)
{
    return {{0.0f, 1.0f, from, to, curvature}};
}

std::vector<CurveSegment> levels (float fromDb, float toDb, float curvature)
{
    // Maps -40 .. +10 dB onto 0 .. 1: 0 dB sits at 0.8.
    auto position = [] (float dB)
    { return (dB + 40.0f) / 50.0f; };
    return {{0.0f, 1.0f, position (fromDb), position (toDb), curvature}};
}

std::vector<CurveSegment> layerLevels (float fromDb, float toDb, float curvature)
{
    // Silence stays at position 0, while -6 dB becomes -0.2 dB, position 0.796. A level above 4.2
    // dB would land past 1.
    const auto withGain = [] (float dB)
    { return dB <= -40.0f ? dB : dB + libraryGainDb; };
    return levels (withGain (fromDb), withGain (toDb), curvature);
}

const std::vector<CurveSegment> touch = rising (0.0f, 1.0f, 1.2f);
const std::vector<CurveSegment> evenTouch = rising (0.0f, 1.0f, 0.0f);

const std::vector<CurveSegment> softLayerTouch = rising (0.12f, 0.72f, 2.0f);
const std::vector<CurveSegment> hardLayerTouch = rising (0.0f, 1.0f, -2.2f);
} // namespace FactoryCurves
