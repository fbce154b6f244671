#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Passive displays of one value 0..1 that their owner pushes from its own
// timer: a bar (a meter in several effects' editors) and a bar over a beat
// ruler (the play position in a loop of bars). Message thread only.

// Fills from the left when wider than high, from the bottom otherwise.
class BarGraph : public juce::Component
{
public:
    explicit BarGraph (juce::Colour barColour);

    // Clamped to 0..1; the same stored value again changes nothing.
    void setValue (float v);
    float getValue() const noexcept { return value; }

    void paint (juce::Graphics& g) override;

    juce::Colour outlineColour{0xffffffff};
    juce::Colour barColour;
    juce::Colour backgroundColour{0xff000000};

protected:
    void paintBar (juce::Graphics& g) const;

    float value = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarGraph)
};

// A bar over a ruler of the loop's beats: bar lines across the whole
// height, beat ticks shorter, and in compound metres (6, 9, 12 ... beats to
// the bar) the beats between the main ones shorter still.
class LoopBarGraph : public BarGraph
{
public:
    explicit LoopBarGraph (juce::Colour barColour);

    // The loop's length; the ruler is rebuilt when it changed.
    void setLoop (float bars, int beatsPerBar);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The ruler's lines in the area inside the outline; the bar lines are
    // the ones that span it from top to bottom.
    struct Tick
    {
        juce::Line<float> line;
        bool barLine;
    };

    const std::vector<Tick>& getTicks() const noexcept { return ticks; }

private:
    float bars = 1.0f;
    int beatsPerBar = 4;
    std::vector<Tick> ticks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopBarGraph)
};
