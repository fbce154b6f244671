#pragma once

#include "core/MyParameter.h"
#include "gui/toolkit/BarGraphs.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/CurveEditors.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/StringLists.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The gallery's sections for curves and graphs, and for lists, menus,
// labels and links, laid out in the area the gallery gives them below its
// section title.

// A curve editor whose curve fills the table of a plot button (which opens
// the popup curve editor on the same curve), a plot of a sine table, and
// bar graphs and loop rulers.
class CurveSection : public juce::Component
{
public:
    CurveSection();
    ~CurveSection() override;

    // Opens the popup curve editor (for the screenshot).
    void showCurvePopup();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    PiecewiseCurve curve{PiecewiseCurve::triangle};
    FunctionTable table{128}, sineTable{256};
    PiecewiseCurveEditor curveEditor{"Gallery Curves", 4, 4};
    FunctionTablePlotButton plotButton{&table, 6};
    FunctionTablePlot sinePlot{&sineTable, 10}, disabledPlot{&sineTable, 10};
    BarGraph wideBar, tallBar;
    LoopBarGraph loop, compoundLoop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveSection)
};

// A stack of string lists, a path-tree menu, headings, outlined text, link
// labels and images, and a parameter slider with its value read-out.
class ListAndLabelSection : public juce::Component
{
public:
    ListAndLabelSection();
    ~ListAndLabelSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void showPathMenu();

    ThemeRef theme{*this};
    juce::StringArray categories{"Bass", "Keys", "Pads", "Strings", "Synth"}, tags{"dark", "evolving", "soft"}, authors;
    StringListComponent categoryList{"Categories", &categories}, tagList{"Tags", &tags}, authorList{"Authors", &authors};
    StringListStack listStack;
    SimpleButton pathMenuButton;
    OutlinedText chosenPath{"inst/1/Volume"};
    HeadingWithLine centredHeading, leftHeading, rightHeading;
    LinkLabel linkLabel{"https://example.org/plexa"};
    LinkImage fileLink, webLink;
    MyParameter level{0, -60.0f, 12.0f, 0.0f};
    ParameterSlider levelSlider;
    ParameterValueDisplay valueDisplay{juce::Justification::centredLeft};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListAndLabelSection)
};
