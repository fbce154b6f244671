/*
 * Draws a level as a filled bar, and in the loop variant adds a ruler of beat and bar lines. The
 * ruler is computed in resized() and kept in ticks, so painting only draws stored lines; setLoop()
 * rebuilds it when the metre or length changes.
 */
#include "gui/toolkit/BarGraphs.h"

BarGraph::BarGraph (juce::Colour colour)
    : barColour (colour)
{
}

void BarGraph::setValue (float v)
{
    if (v == value)
        return;

    value = juce::jlimit (0.0f, 1.0f, v);
    repaint();
}

void BarGraph::paintBar (juce::Graphics& g) const
{
    // Written as a negation so that NaN, which passes through the clamping in setValue(), also
    // draws nothing.
    if (! (value > 0.0f))
        return;

    g.setColour (barColour);

    // Wider than tall fills from the left, otherwise from the bottom: height 80 at 0.25 fills 20
    // pixels from y 60.
    if (getWidth() > getHeight())
    {
        g.fillRect (0, 0, (int) ((float) getWidth() * value), getHeight());
    }
    else
    {
        const auto height = (int) ((float) getHeight() * value);
        g.fillRect (0, getHeight() - height, getWidth(), height);
    }
}

void BarGraph::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    paintBar (g);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
LoopBarGraph::LoopBarGraph (juce::Colour colour)
    : BarGraph (colour)
{
    // Has to be transparent, because paint() fills the background after drawing the ticks.
    backgroundColour = juce::Colour (0x00000000);
}

void LoopBarGraph::setLoop (float newBars, int newBeatsPerBar)
{
    if (newBars != bars || newBeatsPerBar != beatsPerBar)
    {
        bars = newBars;
        beatsPerBar = newBeatsPerBar;
        resized();
    }

    repaint();
}

void LoopBarGraph::resized()
{
    ticks.clear();
    const auto beats = (int) ((float) beatsPerBar * bars);

    // Also keeps a beatsPerBar of 0 away from the modulo below.
    if (beats <= 0)
        return;

    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const auto spacing = w / (float) beats;
    const auto compound = beatsPerBar % 3 == 0 && beatsPerBar >= 6;

    // With 2.5 bars of 4 beats and a width of 102 there are 10 beats, 10 pixels apart, and bar
    // lines at 40 and 80. In 6 beats per bar, beat 3 gets a longer tick than 1, 2, 4 and 5.
    for (int i = 1; i < beats; ++i)
    {
        const auto x = (float) i * spacing;

        if (i % beatsPerBar == 0)
            ticks.push_back ({{x, 0.0f, x, h}, true});
        else if (compound && i % 3 != 0)
            ticks.push_back ({{x, 5.0f, x, h - 4.0f}, false});
        else
            ticks.push_back ({{x, 3.0f, x, h - 2.0f}, false});
    }
}

void LoopBarGraph::paint (juce::Graphics& g)
{
    // The ruler lies inside the outline.
    g.setColour (juce::Colour (0xffffffff));

    const juce::Point<float> inside (1.0f, 1.0f);

    for (const auto& tick : ticks)
        g.drawLine ({tick.line.getStart() + inside, tick.line.getEnd() + inside}, tick.barLine ? 1.0f : 0.4f);

    g.setColour (backgroundColour);
    g.fillAll();
    paintBar (g);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);
}
