// Bar graphs, loop rulers and function-table plots, checked by pixel probes
// and by the lines they lay out, and the plot button taking every click.
#include "gui/toolkit/BarGraphs.h"
#include "gui/toolkit/FunctionTablePlots.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour barColour (0xff2d6876), black (0xff000000), white (0xffffffff);
} // namespace

TEST (BarGraph, FillsFromTheLeftWhenWideAndFromTheBottomWhenTall)
{
    struct Case
    {
        int width, height;
        float value;
        // A negative x marks a probe that the case leaves out.
        juce::Point<int> inBar, outsideBar;
    };

    // At 100 x 20 and 0.5 the bar ends near x 50, so x 48 lies in it and x 52 past it. At 20 x 100
    // and 0.25 it takes the lowest quarter, from about y 75 down, hence the probes at 76 and 74.
    // The square case is treated as tall: its lower half is filled.
    const Case cases[] = {
        {100, 20, 0.5f, {48, 10}, {52, 10}},
        {100, 20, 0.999f, {97, 10}, {-1, -1}},
        {20, 100, 0.25f, {10, 76}, {10, 74}},
        {20, 20, 0.5f, {10, 11}, {10, 9}},
        {100, 20, 0.0f, {-1, -1}, {2, 10}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " + juce::String (c.value));
        BarGraph graph (barColour);
        graph.setSize (c.width, c.height);
        graph.setValue (c.value);

        if (c.inBar.x >= 0)
            EXPECT_EQ (pixelAt (graph, c.inBar.x, c.inBar.y), barColour);

        if (c.outsideBar.x >= 0)
            EXPECT_EQ (pixelAt (graph, c.outsideBar.x, c.outsideBar.y), black);

        // The outline is drawn last, over the bar.
        EXPECT_EQ (pixelAt (graph, 0, c.height / 2), white);
        EXPECT_EQ (pixelAt (graph, c.width / 2, c.height - 1), white);
    }
}

TEST (BarGraph, ValuesAreClampedAndOnlyAChangeOfTheStoredValueRepaints)
{
    BarGraph graph (barColour);
    graph.setSize (100, 20);
    // JUCE drops repaint requests of a component that is not visible, so the counts below need
    // this.
    graph.setVisible (true);

    // The graph's own repaint requests, counted where the component hands them
    // on; the window system's expose events never reach this count.
    struct RepaintRequests : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // JUCE calls this for a repaint of the whole component and invalidate() for a part of it,
        // so both have to count. Returning true lets the request travel on as usual.
        bool invalidateAll() override
        {
            ++count;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++count;
            return true;
        }
        void releaseResources() override {}

        int count = 0;
    };
    // The component takes ownership of the counter. The raw pointer stays valid for reading the
    // count until another image, or null, is set.
    auto* requests = new RepaintRequests();
    graph.setCachedComponentImage (requests);
    requests->count = 0; // attaching it repaints once

    graph.setValue (1.5f);
    EXPECT_EQ (graph.getValue(), 1.0f);
    EXPECT_EQ (requests->count, 1);

    // 1.5 differs from the stored 1, so it repaints again.
    graph.setValue (1.5f);
    EXPECT_EQ (requests->count, 2);

    graph.setValue (1.0f);
    EXPECT_EQ (requests->count, 2);

    // -2 is stored as 0, which differs from the stored 1, so this is one more repaint.
    graph.setValue (-2.0f);
    EXPECT_EQ (graph.getValue(), 0.0f);
    EXPECT_EQ (requests->count, 3);

    // This deletes the counter; requests must not be used after it.
    graph.setCachedComponentImage (nullptr);
    EXPECT_EQ (pixelAt (graph, 50, 10), black);
}

TEST (LoopBarGraph, RulerOfBarsAndBeatsForSimpleAndCompoundMetres)
{
    struct Line
    {
        float x, y1, y2;
        // True for a line where a new bar starts. Such a line spans the full height, 0 to 20,
        // while beat lines are inset.
        bool bar;
    };

    struct Case
    {
        float bars;
        int beatsPerBar;
        // The expected lines from left to right. The loop's start and end get no line, so a loop
        // no longer than one beat has none.
        std::vector<Line> lines;
    };

    // 162 x 22: the ruler is 160 x 20 inside the outline.
    const Case cases[] = {
        {2.0f, 4, {{20, 3, 18, false}, {40, 3, 18, false}, {60, 3, 18, false}, {80, 0, 20, true}, {100, 3, 18, false}, {120, 3, 18, false}, {140, 3, 18, false}}},
        {1.0f, 6, {{160.0f / 6, 5, 16, false}, {320.0f / 6, 5, 16, false}, {80, 3, 18, false}, {640.0f / 6, 5, 16, false}, {800.0f / 6, 5, 16, false}}},
        {0.5f, 4, {{80, 3, 18, false}}},
        {2.0f, 3, {{160.0f / 6, 3, 18, false}, {320.0f / 6, 3, 18, false}, {80, 0, 20, true}, {640.0f / 6, 3, 18, false}, {800.0f / 6, 3, 18, false}}},
        {0.2f, 4, {}},
        {1.0f, 0, {}},
    };

    // Lines stand 160 / (bars * beatsPerBar) apart: two bars of 4 give 160 / 8 = 20. In one bar of
    // 6 the fourth beat, at 80, has a longer line than its neighbours, as the beats group in
    // threes. 0.2 bars of 4 are 0.8 beats and give no line, and neither does a metre of 0 beats.
    LoopBarGraph graph (juce::Colour (0xbe2d6876));
    graph.setSize (162, 22);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bars) + " bars of " + juce::String (c.beatsPerBar));
        graph.setLoop (c.bars, c.beatsPerBar);
        const auto& ticks = graph.getTicks();
        // The loop below indexes the expected lines by tick, so a different count has to end the
        // test here.
        ASSERT_EQ (ticks.size(), c.lines.size());

        for (size_t i = 0; i < ticks.size(); ++i)
        {
            // Positions such as 160 / 6 are rounded floats and get a tolerance; the heights are
            // whole numbers and are compared exactly.
            EXPECT_FLOAT_EQ (ticks[i].line.getStartX(), c.lines[i].x) << i;
            EXPECT_FLOAT_EQ (ticks[i].line.getEndX(), c.lines[i].x) << i;
            EXPECT_EQ (ticks[i].line.getStartY(), c.lines[i].y1) << i;
            EXPECT_EQ (ticks[i].line.getEndY(), c.lines[i].y2) << i;
            EXPECT_EQ (ticks[i].barLine, c.lines[i].bar) << i;
        }
    }

    // A new size rebuilds the ruler.
    graph.setLoop (2.0f, 4);
    // The ruler is now 80 wide, its eight beats 10 apart, so the fourth line moves from 80 to 40.
    graph.setSize (82, 22);
    EXPECT_EQ (graph.getTicks()[3].line.getStartX(), 40.0f);
}

TEST (LoopBarGraph, TheBarCoversTheRulerWhichShowsThroughTheClearBackground)
{
    LoopBarGraph graph (barColour);
    graph.setSize (162, 22);
    graph.setLoop (2.0f, 4);
    EXPECT_EQ (graph.backgroundColour, juce::Colour (0x00000000));

    // The bar line of beat 4 (x 80 inside the outline) is white; between
    // beats nothing is drawn.
    const auto barLine = pixelAt (graph, 81, 11);
    EXPECT_GT (barLine.getAlpha(), 100);
    // The line's opacity is left open above, so alpha is forced to full here to compare its colour
    // alone.
    EXPECT_EQ (barLine.withAlpha ((juce::uint8) 255), white);
    EXPECT_EQ (pixelAt (graph, 70, 11).getAlpha(), 0);
    EXPECT_EQ (pixelAt (graph, 0, 11), white);

    // At 0.75 the bar ends near x 121. It hides the bar line at 81, while x 125 lies past the bar
    // and clear of the beat line at 121.
    graph.setValue (0.75f);
    EXPECT_EQ (pixelAt (graph, 81, 11), barColour);
    EXPECT_EQ (pixelAt (graph, 125, 11).getAlpha(), 0);
}

TEST (FunctionTablePlot, DrawsTheTableInsideItsMarginOnlyWhenEnabled)
{
    // Ten entries of 0.5: a flat line half-way up.
    FunctionTable table (10);

    for (int i = 0; i < 10; ++i)
        table.set (i, 0.5f);

    const juce::Colour line (0xff29c49f);

    struct Case
    {
        int margin;
        int firstX, lastX;
    };

    // The last entry is drawn one step short of the right inset.
    const Case cases[] = {
        {0, 0, 90},
        {10, 5, 86},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.margin);
        FunctionTablePlot plot (&table, c.margin);
        plot.setSize (100, 50);
        // Half the margin goes to each side. Value 0 sits on the lower inset and 1 on the upper
        // one, so 0.5 is at y 25 for both margins.
        EXPECT_EQ (plot.getPlotPoint (0, 0.0f), juce::Point<float> ((float) c.margin / 2, 50.0f - (float) c.margin / 2));
        EXPECT_EQ (plot.getPlotPoint (0, 1.0f).y, (float) c.margin / 2);
        EXPECT_EQ (plot.getPlotPoint (9, 0.5f), juce::Point<float> ((float) c.lastX, 25.0f));

        EXPECT_EQ (pixelAt (plot, c.firstX + 1, 25), line);
        EXPECT_EQ (pixelAt (plot, c.lastX - 1, 25), line);
        EXPECT_EQ (pixelAt (plot, c.lastX + 3, 25), black);
        EXPECT_EQ (pixelAt (plot, 50, 20), black);
        EXPECT_EQ (pixelAt (plot, 0, 10), white);

        // Without a margin the line starts at the left edge and leaves no gap to probe.
        if (c.margin > 0)
            EXPECT_EQ (pixelAt (plot, c.firstX - 3, 25), black);
    }

    // Disabled, inside a disabled parent or without a table: background
    // and frame only.
    juce::Component parent;
    FunctionTablePlot plot (&table, 10);
    plot.setSize (100, 50);
    parent.addAndMakeVisible (plot);
    // The colours are background, frame and line, in that order, as the probes below tell them
    // apart.
    plot.setColours (juce::Colours::darkblue, juce::Colours::yellow, juce::Colours::red);
    plot.setLineThickness (4.0f);
    EXPECT_EQ (pixelAt (plot, 50, 26), juce::Colour (0xffff0000));
    EXPECT_EQ (pixelAt (plot, 0, 26), juce::Colour (0xffffff00));

    parent.setEnabled (false);
    EXPECT_EQ (pixelAt (plot, 50, 25), juce::Colour (0xff00008b));
    // The parent is enabled again so that the next probe depends on the plot's own flag.
    parent.setEnabled (true);
    plot.setEnabled (false);
    EXPECT_EQ (pixelAt (plot, 50, 25), juce::Colour (0xff00008b));
    plot.setEnabled (true);
    plot.setTable (nullptr);
    EXPECT_EQ (pixelAt (plot, 50, 25), juce::Colour (0xff00008b));
    EXPECT_EQ (pixelAt (plot, 0, 25), juce::Colour (0xffffff00));

    // Values outside the range are drawn beyond the insets.
    FunctionTable high (2);
    high.set (0, 1.1f);
    high.set (1, 1.1f);
    plot.setTable (&high);
    // With a margin of 10 the range is 40 high and ends at y 45: 45 - 1.1 * 40 = 1, above the
    // inset at 5.
    EXPECT_NEAR (plot.getPlotPoint (0, high.get (0)).y, 1.0f, 1.0e-4f);
}

TEST (FunctionTablePlotButton, EveryClickReachesTheButton)
{
    FunctionTable table (64);
    FunctionTablePlotButton button (&table, 6);
    button.setSize (80, 40);
    EXPECT_EQ (button.getName(), "ftpb");
    // The plot covers the whole button. If it took mouse hits itself, getComponentAt() below would
    // return the plot and the clicks would miss the button.
    EXPECT_EQ (button.plot.getBounds(), button.getLocalBounds());
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus());

    auto clicks = 0;
    button.onClick = [&]
    { ++clicks; };
    MouseDriver mouse (button);

    // Two points near opposite corners and the centre.
    for (auto point : {juce::Point<int> (1, 1), juce::Point<int> (40, 20), juce::Point<int> (78, 38)})
    {
        EXPECT_EQ (button.getComponentAt (point), &button);
        mouse.click (point);
    }

    EXPECT_EQ (clicks, 3);
}
