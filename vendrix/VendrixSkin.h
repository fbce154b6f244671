// The editor's pictures, drawn by code when the editor opens: the background
// (meter frames and dB scales, fader tracks, the labels beside the
// read-outs, the product logo), the about picture, the fader handle and the
// two buttons (off state in the upper half, on state in the lower half).
#pragma once

#include "vendrix/VendrixCanvas.h"

#include <vector>

struct VendrixSkin
{
    static constexpr int width = 340;
    static constexpr int height = 215;

    VendrixSkin();

    // A dB figure beside one of the scales and where it is drawn.
    struct ScaleLabel
    {
        VendrixRect area;
        char text[8];
    };

    // Every figure of the level meters' and the reduction meter's scales.
    // Where the reduction scale's ticks crowd together, a figure that would
    // come closer than minimumLabelGap rows to the one above it is left out
    // (its tick stays).
    static std::vector<ScaleLabel> scaleLabels();
    static constexpr int minimumLabelGap = 2;

    VendrixCanvas background;
    VendrixCanvas about;
    VendrixCanvas handle;
    VendrixCanvas linkButton;
    VendrixCanvas ispButton;
};
