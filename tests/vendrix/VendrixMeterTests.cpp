// The editor's meter: from the values the idle step took to the bars drawn.
#include "vendrix/VendrixMeter.h"
#include "vendrix/VendrixSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
struct Bars
{
    int inLeft, inRight, outLeft, outRight, reduction, hold, holdCount;
};

Bars barsOf (const VendrixMeter& m)
{
    return {m.barInLeft, m.barInRight, m.barOutLeft, m.barOutRight, m.barReduction, m.reductionHold, m.reductionHoldCount};
}

void setBars (VendrixMeter& m, const Bars& b)
{
    m.barInLeft = (std::int16_t) b.inLeft;
    m.barInRight = (std::int16_t) b.inRight;
    m.barOutLeft = (std::int16_t) b.outLeft;
    m.barOutRight = (std::int16_t) b.outRight;
    m.barReduction = (std::int16_t) b.reduction;
    m.reductionHold = (std::int16_t) b.hold;
    m.reductionHoldCount = (std::int16_t) b.holdCount;
}

// The limiter's level for a reduction of the given dB below full scale.
float reductionLevel (double decibels)
{
    return (float) (32.0 * std::pow (10.0, -decibels / 20.0));
}

constexpr float silence = 1.0f / 1024.0f;
} // namespace

TEST (VendrixMeter, BarsForTheValuesShown)
{
    struct Case
    {
        const char* what;
        float peakLeft, peakRight, reduction, threshTenths, outputTenths;
        Bars before;
        // Filled this redraw: input L and R, output L and R right edges,
        // the reduction bar's bottom and the hold line's row (-1: none).
        int inLeftEnd, inRightEnd, outLeftEnd, outRightEnd, reductionBottom, holdRow;
        Bars after;
    };

    const Case cases[] = {
        // 0 dBFS is 222 pixels: x 35 up to 256. No reduction: the bar has no height.
        {"full scale, no reduction", 1.0f, 1.0f, 32.0f, 0.0f, 0.0f, {}, 256, 256, 256, 256, 30, -1, {216, 216, 216, 216, -9, 1, 0}},
        // Silence lets a bar fall 6 pixels a redraw; below 1 it starts at 1 (no width).
        {"silence after a peak", silence, silence, 32.0f, 0.0f, 0.0f, {100, 0, 100, 0, 40, 0, 0}, 134, 35, 134, 35, 69, -1, {94, -5, 94, -5, 30, 1, 0}},
        // Thresh -30 dB with the envelope at full scale: 30 dB of reduction, 152 pixels (rows 30 to 181).
        {"30 dB of reduction", 1.0f, 1.0f, 32.0f, -300.0f, 0.0f, {}, 256, 256, 256, 256, 181, 180, {216, 216, 216, 216, 142, 152, 0}},
        // The envelope 6 dB under full scale with Thresh at -20 dB: 14 dB of
        // reduction (102 pixels), and -6 dBFS in comes out at -0.02 dBFS.
        {"reduction from the envelope", 0.5f, 0.5f, reductionLevel (6.0), -200.0f, 0.0f, {}, 212, 212, 256, 256, 131, 130, {172, 172, 216, 216, 92, 102, 0}},
        // Thresh -10 dB above an envelope at -30 dB would take the left output
        // past its -3 dB ceiling: it stops there, and the reduction shown is
        // what that takes (10 dB, 82 pixels); the right is lowered as much.
        {"output at its ceiling", 1.0f, 0.5f, 1.0f, -100.0f, -30.0f, {}, 256, 212, 234, 190, 111, 110, {216, 172, 194, 150, 72, 82, 0}},
        // A hold above the bar waits 100 redraws, then falls 6 pixels a redraw.
        {"hold waiting", 1.0f, 1.0f, 32.0f, 0.0f, 0.0f, {0, 0, 0, 0, 0, 50, 10}, 256, 256, 256, 256, 30, 78, {216, 216, 216, 216, -9, 50, 11}},
        {"hold falling", 1.0f, 1.0f, 32.0f, 0.0f, 0.0f, {0, 0, 0, 0, 0, 50, 100}, 256, 256, 256, 256, 30, 72, {216, 216, 216, 216, -9, 44, 100}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VendrixMeter m;
        m.peakLeft = c.peakLeft;
        m.peakRight = c.peakRight;
        m.reduction = c.reduction;
        m.threshTenths = c.threshTenths;
        m.outputTenths = c.outputTenths;
        setBars (m, c.before);

        ASSERT_TRUE (m.update());
        ASSERT_EQ (m.getNumFills(), c.holdRow < 0 ? 5 : 6);

        const int expectedRows[][2] = {{29, 36}, {37, 44}, {167, 174}, {175, 182}};
        const int expectedEnds[] = {c.inLeftEnd, c.inRightEnd, c.outLeftEnd, c.outRightEnd};

        for (int bar = 0; bar < 4; ++bar)
        {
            SCOPED_TRACE (bar);
            const auto& f = m.getFill (bar);
            EXPECT_EQ (f.rect, (VendrixRect{35, expectedRows[bar][0], expectedEnds[bar], expectedRows[bar][1]}));
            EXPECT_EQ (f.colour, VendrixMeter::levelColour);
        }

        EXPECT_EQ (m.getFill (4).rect, (VendrixRect{301, 30, 311, c.reductionBottom}));
        EXPECT_EQ (m.getFill (4).colour, VendrixMeter::reductionColour);

        if (c.holdRow >= 0)
        {
            EXPECT_EQ (m.getFill (5).rect, (VendrixRect{301, c.holdRow, 311, c.holdRow + 1}));
            EXPECT_EQ (m.getFill (5).colour, VendrixMeter::holdColour);
        }

        const auto after = barsOf (m);
        EXPECT_EQ (after.inLeft, c.after.inLeft);
        EXPECT_EQ (after.inRight, c.after.inRight);
        EXPECT_EQ (after.outLeft, c.after.outLeft);
        EXPECT_EQ (after.outRight, c.after.outRight);
        EXPECT_EQ (after.reduction, c.after.reduction);
        EXPECT_EQ (after.hold, c.after.hold);
        EXPECT_EQ (after.holdCount, c.after.holdCount);
    }
}

TEST (VendrixMeter, RedrawsOnlyWhenMarkedAndKeepsWhatItShowed)
{
    VendrixMeter m;
    m.peakLeft = m.peakRight = 1.0f;
    ASSERT_TRUE (m.update());
    const auto shown = m.getFill (0).rect;

    // Not marked by the idle step: the bars neither move nor go.
    m.peakLeft = silence;
    EXPECT_FALSE (m.update());
    EXPECT_EQ (m.getFill (0).rect, shown);

    // Marked each time, silence takes the bar down to no width in 37
    // redraws of 6 pixels (222 to 0).
    std::vector<int> widths;
    for (int i = 0; i < 40; ++i)
    {
        m.dirty = true;
        m.update();
        widths.push_back (m.getFill (0).rect.getWidth());
    }

    EXPECT_EQ (widths[0], 215);
    EXPECT_EQ (widths[1], 209);
    EXPECT_EQ (widths[35], 5);
    EXPECT_EQ (widths[36], 0);
    EXPECT_EQ (widths[39], 0);
}

// The scales' figures are readable: each lies inside the editor and keeps
// its rows and columns apart from every other, where the reduction scale's
// ticks for 0 to 3 dB crowd together too.
TEST (VendrixSkin, ScaleFiguresStandApartInsideTheEditor)
{
    const auto labels = VendrixSkin::scaleLabels();
    ASSERT_FALSE (labels.empty());

    auto apart = [] (const VendrixRect& a, const VendrixRect& b)
    {
        const auto gap = VendrixSkin::minimumLabelGap;
        return a.right + gap <= b.left || b.right + gap <= a.left || a.bottom + gap <= b.top || b.bottom + gap <= a.top;
    };

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto& a = labels[i].area;
        EXPECT_TRUE (a.left >= 0 && a.top >= 0 && a.right <= VendrixSkin::width && a.bottom <= VendrixSkin::height) << labels[i].text;

        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_TRUE (apart (a, labels[j].area)) << labels[i].text << " and " << labels[j].text << " at " << a.top << " and " << labels[j].area.top;
    }

    // The ends of both scales keep their figures.
    std::vector<std::string> texts;
    for (const auto& l : labels)
        texts.push_back (l.text);
    for (auto* figure : {"-30", "0", "1", "30"})
        EXPECT_NE (std::find (texts.begin(), texts.end(), figure), texts.end()) << figure;
}
