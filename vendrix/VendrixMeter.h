// The editor's meter: input level, output level and gain reduction as bars,
// worked out from the values the idle step took from the effect. Each redraw
// moves the bars (they jump up and fall back slowly) and gives the
// rectangles to fill over the background; between redraws the last ones
// stay on screen.
#pragma once

#include "vendrix/VendrixCanvas.h"

#include <cstdint>

class VendrixMeter
{
public:
    static constexpr VendrixColour levelColour = vendrixColour (222, 134, 2);
    static constexpr VendrixColour reductionColour = vendrixColour (221, 88, 0);
    static constexpr VendrixColour holdColour = vendrixColour (241, 96, 0);
    static constexpr int maximumRects = 7;

    struct Fill
    {
        VendrixRect rect;
        VendrixColour colour;
    };

    // The values to show: peaks linear (full scale 1.0), the reduction on
    // the limiter's scale (full scale 32), the faders in tenths of a dB.
    float peakLeft = 1.0f / 1024.0f;
    float peakRight = 1.0f / 1024.0f;
    float reduction = 0.5f;
    float threshTenths = 0.0f;
    float outputTenths = 0.0f;
    bool dirty = true;

    // Bar lengths in pixels, and the reduction's peak hold.
    std::int16_t barInLeft = 0, barInRight = 0, barOutLeft = 0, barOutRight = 0;
    std::int16_t barReduction = 0, reductionHold = 0, reductionHoldCount = 0;

    // When dirty: moves the bars for the current values and keeps the
    // rectangles to fill. Returns whether anything changed.
    bool update() noexcept;

    // A level bar's length in pixels for a level in tenths of a dB shifted
    // by 300 (-30 dB is 0), before the bar's limits.
    static int levelBarLength (double shiftedTenths) noexcept;
    // The reduction bar's length for a reduction in tenths of a dB, on a
    // scale that gives the first dBs the most room, before its limits.
    static int reductionBarLength (double tenths) noexcept;

    int getNumFills() const noexcept { return numFills; }
    const Fill& getFill (int index) const noexcept { return fills[index]; }
    void paint (VendrixCanvas& canvas) const noexcept;

private:
    void addFill (VendrixRect r, VendrixColour colour) noexcept;

    Fill fills[maximumRects] = {};
    int numFills = 0;
};
