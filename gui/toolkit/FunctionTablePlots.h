#pragma once

#include "core/Curves.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Line graphs of the lookup tables that curves are rendered into for the
// audio code. They only read the table (relaxed atomic entries), so a plot
// may be drawn while the table is being refilled. Message thread only.

class FunctionTablePlot : public juce::Component
{
public:
    // margin: the total inset in pixels, half of it on each side.
    FunctionTablePlot (FunctionTable* table, int margin);

    void setTable (FunctionTable* newTable);
    FunctionTable* getTable() const noexcept { return table; }

    void setColours (juce::Colour background, juce::Colour frame, juce::Colour line);
    void setFrameColour (juce::Colour colour);
    void setLineThickness (float thickness);
    // The values drawn at the bottom and top insets.
    void setValueRange (float bottom, float top);

    // Where entry index of value v is drawn.
    juce::Point<float> getPlotPoint (int index, float v) const;

    void paint (juce::Graphics& g) override;

private:
    FunctionTable* table;
    int margin;
    juce::Colour backgroundColour{0xff000000};
    juce::Colour frameColour{0xffffffff};
    juce::Colour lineColour{0xff29c49f};
    float lineThickness = 2.0f;
    float bottomValue = 0.0f, topValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FunctionTablePlot)
};

// A button whose face is a plot of a table: the usual control that shows a
// curve and opens its editor. Clicks anywhere reach the button, never the
// plot; it takes no keyboard focus.
class FunctionTablePlotButton : public juce::Button
{
public:
    FunctionTablePlotButton (FunctionTable* table, int margin);

    void resized() override;
    void paintButton (juce::Graphics&, bool, bool) override {}

    FunctionTablePlot plot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FunctionTablePlotButton)
};
