/*
 * Turns the entries of a table into one stroked path inside a frame, and lays such a plot over the
 * full area of a button. Painting asks getPlotPoint where each entry goes, so the margin and value
 * range take effect there. Only setTable repaints by itself; the other setters store values that
 * show at the next paint.
 */
#include "gui/toolkit/FunctionTablePlots.h"

FunctionTablePlot::FunctionTablePlot (FunctionTable* t, int m)
    : table (t)
    , margin (m)
{
}

void FunctionTablePlot::setTable (FunctionTable* newTable)
{
    table = newTable;
    repaint();
}

void FunctionTablePlot::setColours (juce::Colour background, juce::Colour frame, juce::Colour line)
{
    backgroundColour = background;
    frameColour = frame;
    lineColour = line;
}

void FunctionTablePlot::setFrameColour (juce::Colour colour)
{
    frameColour = colour;
}

void FunctionTablePlot::setLineThickness (float thickness)
{
    lineThickness = thickness;
}

void FunctionTablePlot::setValueRange (float bottom, float top)
{
    bottomValue = bottom;
    topValue = top;
}

juce::Point<float> FunctionTablePlot::getPlotPoint (int index, float v) const
{
    const auto m = (float) margin;
    const auto n = table != nullptr ? juce::jmax (table->getSize(), 1) : 1;
    // Dividing by n, not n - 1, ends the curve one step before the right inset: 100 entries, width
    // 210 and margin 10 put entry 0 at x = 5 and entry 99 at 203. The two range values must
    // differ, since their difference is the divisor.
    return {m / 2.0f + (float) index * ((float) getWidth() - m) / (float) n,
            m / 2.0f + ((float) getHeight() - m) * (topValue - v) / (topValue - bottomValue)};
}

void FunctionTablePlot::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (table != nullptr && table->getSize() > 0 && isEnabled())
    {
        juce::Path path;

        for (int i = 0; i < table->getSize(); ++i)
        {
            const auto point = getPlotPoint (i, table->get (i));

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        g.setColour (lineColour);
        g.strokePath (path, juce::PathStrokeType (lineThickness));
    }

    // Drawn last, so the frame stays on top of the curve.
    g.setColour (frameColour);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
FunctionTablePlotButton::FunctionTablePlotButton (FunctionTable* table, int margin)
    : juce::Button ("ftpb")
    , plot (table, margin)
{
    addAndMakeVisible (plot);
    plot.setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void FunctionTablePlotButton::resized()
{
    plot.setBounds (getLocalBounds());
}
