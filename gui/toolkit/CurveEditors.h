#pragma once

#include "core/Curves.h"
#include "core/UserSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Curve preset files: ".curve" XML documents whose root "curve" holds the
// curve's "Segment" elements, in folders below the data folder's "Presets"
// folder. The clipboard form of a curve is the same text. Message thread.
namespace CurvePresets
{
// "Presets"/subFolder of the data folder of the settings of the editor
// shownIn is shown in; none outside any editor.
juce::File getFolder (const juce::Component& shownIn, const juce::String& subFolder);

// The curve as preset text (the framework's default XML text format).
juce::String toText (const PiecewiseCurve& curve);

// The most segments a curve read from outside may have; a person's curves
// hold a handful.
constexpr int maxSegments = 1024;

// Empty for a curve element the editor and the audio code can use, else why
// not: it has no segments or too many, a value is missing or not a number,
// the segments do not run from x 0 to 1 joined end to start, or a
// curvature lies outside -10..10 (the range of a bend, beyond which the
// curve's arithmetic overflows).
juce::String findCurveProblem (const juce::XmlElement& curveElement);

// The "curve" element of text, or null when it is not XML, has another root
// or is not a usable curve.
std::unique_ptr<juce::XmlElement> parseCurve (const juce::String& text);

// Restores curve from a preset file. On failure the curve is unchanged and
// the error alert has been shown (through the UI services of shownIn's
// editor).
bool loadFile (PiecewiseCurve& curve, const juce::File& file, const juce::Component& shownIn);

// The chooser dialogs over subFolder (created when missing). load: true
// when a curve was restored; save: true when the file was written.
bool loadDialog (PiecewiseCurve& curve, const juce::String& subFolder, const juce::Component& shownIn);
bool saveDialog (const PiecewiseCurve& curve, const juce::String& subFolder, const juce::Component& shownIn);
} // namespace CurvePresets

// The interactive editor of a PiecewiseCurve on the unit square: drag the
// points where segments meet (Shift snaps to the grid, Alt keeps an inner
// point's x), double-click to add a point or remove one (Shift straightens
// the segment instead), Alt-click to add, drag a segment up or down to bend
// it; the right button (or Ctrl) opens the menu to copy, paste, save and
// load the shape. It changes the curve in place and calls onChange; the
// owner decides what the curve drives. It never owns the curve: the owner
// calls setCurve (nullptr) or deletes the editor before the curve goes.
class PiecewiseCurveEditor : public juce::Component
{
public:
    PiecewiseCurveEditor (const juce::String& presetFolder, int xDivisions, int yDivisions);

    void setCurve (PiecewiseCurve* newCurve);
    PiecewiseCurve* getCurve() const noexcept { return curve; }

    bool loadCurvePresetDialog();
    bool saveCurvePresetDialog();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Where point index is drawn (point n is the end of the last segment),
    // and the curve point a mouse pixel stands for.
    juce::Point<float> getPointPosition (int index) const;
    juce::Point<float> getCurvePointAt (juce::Point<int> pixel) const;
    int getSelectedPoint() const noexcept { return selectedPoint; }
    int getDragMode() const noexcept { return dragMode; }

    std::function<void()> onChange;
    std::function<void (int, float)> onPointSelected;
    std::function<void (float, const juce::MouseEvent&)> onPointDragged;
    std::function<void()> onDragEnd;

    juce::Colour curveColour{0xffffffff};
    juce::Colour selectedPointColour{0xffffffff};
    // A horizontal line at this y, shown when it is within 0..1.
    float markerValue = -1.0f;

    enum DragMode
    {
        noDrag = 0,
        firstPointDrag = 1,
        lastPointDrag = 2,
        innerPointDrag = 3,
        bendDrag = 4
    };

    // The curve menu's items.
    enum MenuItem
    {
        copyItem = 1,
        pasteItem,
        saveItem,
        loadItem
    };

    static constexpr int margin = 8;

private:
    int getNumPoints() const;
    float getPointX (int index) const;
    float getPointY (int index) const;
    juce::Point<int> getRoundedPointPixel (int index) const;
    int findPointAt (juce::Point<int> pixel) const;
    int findSegmentAt (float x) const;
    float snap (float value, int divisions) const;
    float xOfPixel (int pixelX) const;

    void removePoint (int index);
    void straightenSegment (int index);
    void addPoint (juce::Point<int> pixel);
    void showCurveMenu();
    void handleCurveMenuResult (int itemId);

    // Replaces the curve's segments (which updates its coefficients), then
    // repaints and calls onChange.
    void commit (std::vector<CurveSegment> segments);
    void changed();

    juce::String presetFolder;
    PiecewiseCurve* curve = nullptr;
    int xDivisions, yDivisions;
    int plotWidth = 0, plotHeight = 0;
    float xScale = 0.0f, yScale = 0.0f;
    int dragMode = noDrag;
    int editIndex = 0;
    int selectedPoint = -1;
    float startCurvature = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PiecewiseCurveEditor)
};
