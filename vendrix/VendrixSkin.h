// The editor's pictures, drawn by code when the editor opens: the background
// (meter frames and dB scales, fader tracks, the labels beside the
// read-outs, the product logo), the about picture, the fader handle and the
// two buttons (off state in the upper half, on state in the lower half).
#pragma once

#include "vendrix/VendrixCanvas.h"

struct VendrixSkin
{
    static constexpr int width = 340;
    static constexpr int height = 215;

    VendrixSkin();

    VendrixCanvas background;
    VendrixCanvas about;
    VendrixCanvas handle;
    VendrixCanvas linkButton;
    VendrixCanvas ispButton;
};
