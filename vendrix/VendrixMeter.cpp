/*
 * Turns peaks, reduction and fader settings into the rectangles of one redraw. update() brings
 * them all to tenths of a dB, derives the output levels, adjusts the bar lengths it keeps from one
 * update to the next and stores the fills. paint() only replays that list, so a new value shows
 * once dirty is set and update() has run.
 */
#include "vendrix/VendrixMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minimumLevel = 1.0f / 1024.0f;
// 200 / ln(10): tenths of a dB per natural-log step of an amplitude.
constexpr float tenthsPerLog = 86.85889434814453f;

int truncated (double value) noexcept
{
    // Clamped first, because converting a double outside int's range is undefined.
    return (int) std::trunc (std::clamp (value, -1.0e6, 1.0e6));
}

// A bar spans from x = 35 to its length + 34.
VendrixRect horizontalBar (int length, int top, int bottom) noexcept
{
    return {std::min (35, length + 34), top, std::max (35, length + 34), bottom};
}
} // namespace

int VendrixMeter::levelBarLength (double shiftedTenths) noexcept
{
    // 0 dB arrives as 300 and gives 300 * 0.735 + 2 = 222.5, cut to 222, the input bars' limit in
    // update().
    return truncated (shiftedTenths * 0.735 + 2.0);
}

// The pieces join without a jump: at 60 both sides give 62.5, at 180 both give 122.5, and at 20
// the values 32.8 and 32.5 both truncate to 32.
int VendrixMeter::reductionBarLength (double t) noexcept
{
    if (t < 20.0)
        return truncated (t * 1.55 + 1.8);
    if (t < 60.0)
        return truncated ((t - 20.0) * 0.75 + 32.5);
    if (t < 180.0)
        return truncated ((t - 60.0) * 0.5 + 62.5);

    return truncated ((t - 180.0) * 0.25 + 122.5);
}

void VendrixMeter::addFill (VendrixRect r, VendrixColour colour) noexcept
{
    if (numFills < maximumRects)
        fills[numFills++] = {r, colour};
}

bool VendrixMeter::update() noexcept
{
    if (! dirty)
        return false;

    dirty = false;
    numFills = 0;

    // Levels in tenths of a dB, shifted by 300: -30 dB is 0, 0 dB is 300.
    const auto inLeft = std::log (std::max (peakLeft, minimumLevel)) * tenthsPerLog + 300.0f;
    const auto inRight = std::log (std::max (peakRight, minimumLevel)) * tenthsPerLog + 300.0f;
    const auto limiterReduction = std::log (std::max (reduction * 0.03125f, minimumLevel)) * tenthsPerLog;
    const auto outputCeiling = outputTenths + 300.0f;

    // The output is the input lowered by the reduction and raised to the
    // ceiling; no output bar goes past the ceiling, which raises the
    // reduction shown instead.
    auto shownReduction = threshTenths > limiterReduction ? threshTenths : limiterReduction;
    auto outLeft = inLeft - shownReduction + outputTenths;

    if (outLeft > outputCeiling)
    {
        // With inLeft 300, outputTenths -10 and -20 shown so far, outLeft is 310 against a ceiling
        // of 290; the reduction becomes 300 - 290 - 10 = 0, which puts outLeft at exactly 290.
        shownReduction = inLeft - outputCeiling + outputTenths;
        outLeft = outputCeiling;
    }

    auto outRight = inRight - shownReduction + outputTenths;

    if (outRight > outputCeiling)
    {
        shownReduction = inRight - outputCeiling + outputTenths;
        // Both channels share one reduction, so raising it for the right lowers the left as well.
        outLeft = inLeft - shownReduction + outputTenths;
        outRight = outputCeiling;
    }

    auto inputBar = [this] (float value, std::int16_t& bar, int top, int bottom)
    {
        if (value >= 0.0f)
        {
            const auto w = levelBarLength (value);

            if (w > 222)
                bar = 222;
            else if (w > bar)
                bar = (std::int16_t) w;
        }
        else if (bar < 1)
        {
            bar = 1;
        }

        addFill (horizontalBar (bar, top, bottom), levelColour);
        // Lowered only after drawing; the next update lifts it back to at least 1 before it is
        // drawn again.
        bar = (std::int16_t) (bar - 6);
    };

    inputBar (inLeft, barInLeft, 29, 36);
    inputBar (inRight, barInRight, 37, 44);

    auto outputBar = [this] (float value, std::int16_t& bar, int top, int bottom)
    {
        const auto w = value >= 0.0f ? levelBarLength (value) : 1;

        if (w > bar)
            bar = (std::int16_t) std::min (w, 32767);

        addFill (horizontalBar (bar, top, bottom), levelColour);
        bar = (std::int16_t) (bar - 6);
    };

    outputBar (outLeft, barOutLeft, 167, 174);
    outputBar (outRight, barOutRight, 175, 182);

    // Reduction below the threshold, in tenths of a dB.
    auto n = reductionBarLength (shownReduction - threshTenths);
    // Length 1 is an empty bar (row 30 to row 30); 152 is what 30 dB gives.
    n = n < 2 ? 1 : std::min (n, 152);

    if (n > barReduction)
        barReduction = (std::int16_t) n;

    addFill ({301, 30, 311, barReduction + 29}, reductionColour);
    barReduction = (std::int16_t) (barReduction - 10);

    if (reductionHold > n)
    {
        // The mark stands for 100 updates above the current bar, then drops 6 pixels on each
        // further one. Putting the count back to 100 keeps it dropping until n catches up and
        // restarts the wait.
        if (++reductionHoldCount > 100)
        {
            reductionHoldCount = 100;

            if (reductionHold > 1)
                reductionHold = (std::int16_t) (reductionHold - 6);
        }
    }
    else
    {
        reductionHold = (std::int16_t) n;
        reductionHoldCount = 0;
    }

    if (reductionHold > 1)
        addFill ({301, reductionHold + 28, 311, reductionHold + 29}, holdColour);

    return true;
}

void VendrixMeter::paint (VendrixCanvas& canvas) const noexcept
{
    for (int i = 0; i < numFills; ++i)
        canvas.fillRect (fills[i].rect, fills[i].colour);
}
