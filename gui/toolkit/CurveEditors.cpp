/*
 * Edits a curve of joined segments with the mouse and carries it to and from preset files and the
 * clipboard as XML. XML from either source must pass findCurveProblem before the curve is restored
 * from it. In the editor, resized sets the plot size and scales that hit testing, dragging and
 * painting share, so it has to run before mouse positions mean anything. mouseDown chooses a drag
 * mode and an index, and mouseDrag acts on that pair until the next press. Each mouse edit changes
 * a copy of the segment list, keeps neighbouring segments joined in it, and hands the whole list
 * back before the owner is told.
 */
#include "gui/toolkit/CurveEditors.h"

#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Gestures.h"
#include "platform/UiServices.h"

#include <cmath>
#include <limits>

namespace
{
constexpr const char* curveTag = "curve";
constexpr const char* filePattern = "*.curve";

void showLoadError (const juce::String& message, const juce::Component& shownIn)
{
    EditorResources::uiOf (shownIn).showAlert (UiServices::AlertKind::info, "Errors loading curve preset file", message, "OK");
}

// Straight-line distance between a segment's ends, ignoring its bend. removePoint uses it to
// decide which of two merged segments passes on its curvature.
float chordLength (const CurveSegment& s)
{
    return std::hypot (s.fxMax - s.fxMin, s.fyMax - s.fyMin);
}

// A one-pixel plot has no step between pixels; its one column is x 0.
float scaleFor (int plotSize)
{
    // Dividing by size - 1 makes the first and last pixels land exactly on 0 and 1: a plot of 101
    // pixels gives 0.01 per pixel, so pixel 100 maps to 1.
    return plotSize == 1 ? 0.0f : 1.0f / (float) (plotSize - 1);
}
} // namespace

//==============================================================================
namespace CurvePresets
{
juce::File getFolder (const juce::Component& shownIn, const juce::String& subFolder)
{
    if (auto* resources = EditorResources::find (shownIn))
        return resources->getSettings().getPresetsFolder().getChildFile (subFolder);

    return {};
}

juce::String toText (const PiecewiseCurve& curve)
{
    return XmlWriter::toText (*curve.createXml (curveTag));
}

juce::String findCurveProblem (const juce::XmlElement& curveElement)
{
    // Joins and end positions are compared as floats that came from decimal text, so a difference
    // of up to 0.0001 still counts as equal.
    constexpr float tolerance = 1.0e-4f;
    const auto& schema = PatchSchema::curveSegment();
    const auto& attributes = schema.getAttributes();
    auto count = 0;
    CurveSegment previous;

    // The curve reads every child as a segment, whatever its name.
    for (auto* element : curveElement.getChildIterator())
    {
        // Counted before the child is read, so an oversized document is refused at child 1025
        // without reading the rest.
        if (++count > maxSegments)
            return "The curve has more than " + juce::String (maxSegments) + " segments";

        // Each number as it stands: one the curve would bring into range
        // when it reads it is refused here.
        PatchSchema::Values<PatchSchema::CurveSegment> values (schema);

        for (size_t i = 0; i < attributes.size(); ++i)
        {
            const auto number = PatchSchema::readNumber (attributes[i], *element);

            // The number is read as a double but ends up in a float. A value such as 1e39 is a
            // valid double yet exceeds the float range, so it is refused here rather than becoming
            // infinite.
            if (! number || std::abs (*number) > (double) std::numeric_limits<float>::max())
                return "Segment " + juce::String (count) + " has no valid " + attributes[i].name;

            values.setRow ((int) i, *number);
        }

        const auto s = PiecewiseCurve::segmentOf (values);

        if (std::abs (s.curvature) > PiecewiseCurve::maxStoredCurvature)
            return "Segment " + juce::String (count) + " bends beyond -10..10";

        // The first segment has to start at x 0, each later one where its predecessor ended. After
        // a segment ending at 0.5, a start of 0.6 is refused. Zero width passes, because the test
        // is fxMax < fxMin: straightenSegment makes such vertical steps and they must survive
        // saving and loading. The y join is tested from the second segment on, since the first has
        // no predecessor.
        const auto startX = count == 1 ? 0.0f : previous.fxMax;

        if (std::abs (s.fxMin - startX) > tolerance || s.fxMax < s.fxMin || (count > 1 && std::abs (s.fyMin - previous.fyMax) > tolerance))
            return "Segment " + juce::String (count) + " does not continue the curve";

        previous = s;
    }

    // Has to come before the end test: without children, previous is still a default segment and
    // says nothing about the curve.
    if (count == 0)
        return "The curve has no segments";

    if (std::abs (previous.fxMax - 1.0f) > tolerance)
        return "The curve does not end at x 1";

    return {};
}

// Folds every reason for refusal into null and shows no alert, unlike loadFile. That lets the menu
// use it merely to find out whether pasting is possible.
std::unique_ptr<juce::XmlElement> parseCurve (const juce::String& text)
{
    auto xml = OutsideXml::parse (text, "the curve");

    // The framework's tag test ignores case; a preset's root is exactly "curve".
    if (xml == nullptr || xml->getTagName() != curveTag || findCurveProblem (*xml).isNotEmpty())
        return nullptr;

    return xml;
}

bool loadFile (PiecewiseCurve& curve, const juce::File& file, const juce::Component& shownIn)
{
    const auto xml = OutsideXml::read (file);

    if (xml == nullptr)
    {
        showLoadError ("Not a valid XML file", shownIn);
        return false;
    }

    if (xml->getTagName() != curveTag)
    {
        showLoadError ("Not a curve-preset XML file", shownIn);
        return false;
    }

    if (const auto problem = findCurveProblem (*xml); problem.isNotEmpty())
    {
        showLoadError ("Not a valid curve: " + problem, shownIn);
        return false;
    }

    // Reached only after all three checks have passed; restoring any earlier would let a refused
    // file alter the curve.
    curve.restoreFromXml (*xml);
    return true;
}

bool loadDialog (PiecewiseCurve& curve, const juce::String& subFolder, const juce::Component& shownIn)
{
    const auto folder = getFolder (shownIn, subFolder);
    folder.createDirectory();
    const auto file = EditorResources::uiOf (shownIn).chooseFileToOpen ("Load Curve preset file", folder, filePattern);

    // An empty File means nothing was chosen: the result is false, with no alert and the curve
    // untouched.
    if (file == juce::File())
        return false;

    return loadFile (curve, file, shownIn);
}

bool saveDialog (const PiecewiseCurve& curve, const juce::String& subFolder, const juce::Component& shownIn)
{
    const auto folder = getFolder (shownIn, subFolder);
    folder.createDirectory();
    const auto file = EditorResources::uiOf (shownIn).chooseFileToSave ("Save new Curve preset file", folder, filePattern);

    if (file == juce::File())
        return false;

    return XmlWriter::writeToFile (*curve.createXml (curveTag), file);
}
} // namespace CurvePresets

//==============================================================================
PiecewiseCurveEditor::PiecewiseCurveEditor (const juce::String& folder, int xDivs, int yDivs)
    : presetFolder (folder)
    , xDivisions (xDivs)
    , yDivisions (yDivs)
{
}

// Selection and drag mode refer to indices in the previous curve, so both are dropped; a drag in
// progress stops until the next mouseDown. Null is accepted and leaves an empty black plot with
// any marker and grid. onChange is not called.
void PiecewiseCurveEditor::setCurve (PiecewiseCurve* newCurve)
{
    curve = newCurve;
    selectedPoint = -1;
    dragMode = noDrag;
    repaint();
}

// The plot is the component less a margin on every side, never negative. A width of 117 gives a
// plot of 101 pixels and an xScale of 0.01.
void PiecewiseCurveEditor::resized()
{
    plotWidth = juce::jmax (getWidth() - 2 * margin, 0);
    plotHeight = juce::jmax (getHeight() - 2 * margin, 0);
    xScale = scaleFor (plotWidth);
    yScale = scaleFor (plotHeight);
}

//==============================================================================
int PiecewiseCurveEditor::getNumPoints() const
{
    // n segments have n + 1 points, so three segments give points 0 to 3. Without a curve or
    // segments the count is 0, which keeps loops over the points from calling getPointX and
    // getPointY, as those need at least one segment.
    const auto n = curve != nullptr ? curve->getNumSegments() : 0;
    return n > 0 ? n + 1 : 0;
}

// Point i is the start of segment i. The last point, index n, starts no segment, so it is read
// from the end of segment n - 1.
float PiecewiseCurveEditor::getPointX (int index) const
{
    const auto n = curve->getNumSegments();
    return index < n ? curve->getSegment (index).fxMin : curve->getSegment (n - 1).fxMax;
}

float PiecewiseCurveEditor::getPointY (int index) const
{
    const auto n = curve->getNumSegments();
    return index < n ? curve->getSegment (index).fyMin : curve->getSegment (n - 1).fyMax;
}

// Screen y grows downwards, hence 1 - y: with a plot height of 100 and a margin of 8, y 0.25 is
// drawn at 83.
juce::Point<float> PiecewiseCurveEditor::getPointPosition (int index) const
{
    return {(float) plotWidth * getPointX (index) + (float) margin, (float) plotHeight * (1.0f - getPointY (index)) + (float) margin};
}

juce::Point<int> PiecewiseCurveEditor::getRoundedPointPixel (int index) const
{
    const auto p = getPointPosition (index);
    return {(int) (p.x + 0.5f), (int) (p.y + 0.5f)};
}

// Inverts y and clamps both coordinates, so a drag outside the plot sticks to its edge. With a
// yScale of 0.01, pixel row 33 is 25 rows below the top of the plot and gives y 0.75.
juce::Point<float> PiecewiseCurveEditor::getCurvePointAt (juce::Point<int> pixel) const
{
    return {xOfPixel (pixel.x), juce::jlimit (0.0f, 1.0f, 1.0f - (float) (pixel.y - margin) * yScale)};
}

float PiecewiseCurveEditor::xOfPixel (int pixelX) const
{
    return juce::jlimit (0.0f, 1.0f, (float) (pixelX - margin) * xScale);
}

// A point is hit within 7 pixels in each direction, a 15 by 15 square. Where squares overlap the
// lowest index wins, even if a later point is nearer. Returns -1 for no hit, also when there is no
// curve.
int PiecewiseCurveEditor::findPointAt (juce::Point<int> pixel) const
{
    for (int i = 0; i < getNumPoints(); ++i)
    {
        const auto p = getRoundedPointPixel (i);

        if (std::abs (p.x - pixel.x) < 8 && std::abs (p.y - pixel.y) < 8)
            return i;
    }

    return -1;
}

// Both ends are inclusive, so an x exactly on a join belongs to the left segment: 0.5 between
// 0..0.5 and 0.5..1 gives 0. An x outside the curve gives -1, which the callers take as a click on
// nothing. The curve must not be null.
int PiecewiseCurveEditor::findSegmentAt (float x) const
{
    for (int i = 0; i < curve->getNumSegments(); ++i)
        if (curve->getSegment (i).fxMin <= x && x <= curve->getSegment (i).fxMax)
            return i;

    return -1;
}

float PiecewiseCurveEditor::snap (float value, int divisions) const
{
    if (divisions <= 1)
        return value;

    for (int k = 0; k <= divisions; ++k)
    {
        const auto step = (float) k / (float) divisions;

        if (std::abs (value - step) <= 0.05f)
            return step;
    }

    return value;
}

//==============================================================================
void PiecewiseCurveEditor::changed()
{
    repaint();

    // The owner may leave the callback unset, and calling an empty std::function throws.
    if (onChange)
        onChange();
}

void PiecewiseCurveEditor::commit (std::vector<CurveSegment> segments)
{
    curve->setSegments (std::move (segments));
    changed();
}

// Merges the two segments meeting at an inner point by stretching the left one over the right one.
// The index must lie in 1..n - 1, which mouseDown ensures by treating the end points separately.
// Removing point 1 from 0..0.2 and 0.2..1 leaves a single segment 0..1.
void PiecewiseCurveEditor::removePoint (int index)
{
    auto segments = curve->getSegments();
    auto& before = segments[(size_t) index - 1];
    const auto removed = segments[(size_t) index];

    // The merged segment keeps the bend of the longer chord. This has to be decided before the end
    // of the left segment moves, or its length would be that of the merged segment.
    if (chordLength (removed) > chordLength (before))
        before.curvature = removed.curvature;

    before.fxMax = removed.fxMax;
    before.fyMax = removed.fyMax;
    segments.erase (segments.begin() + index);
    selectedPoint = -1;
    commit (std::move (segments));
}

// Moves the start point of segment index so that the segment becomes vertical or level. From (0.4,
// 0.1) to (0.5, 0.9) the slope is 8, so the start moves to x 0.5; from (0.2, 0.3) to (0.8, 0.5) it
// is about 0.33, so the start moves to y 0.5. The index must be at least 1, because the preceding
// segment is changed too.
void PiecewiseCurveEditor::straightenSegment (int index)
{
    // The start of the last segment is left as it is.
    if (index == curve->getNumSegments() - 1)
    {
        changed();
        return;
    }

    auto segments = curve->getSegments();
    auto& segment = segments[(size_t) index];
    auto& before = segments[(size_t) index - 1];
    const auto slope = (segment.fyMax - segment.fyMin) / (segment.fxMax - segment.fxMin);

    // Steep segments become a vertical step, flat ones a level run.
    if (std::abs (slope) > 1.0f)
        segment.fxMin = segment.fxMax;
    else
        segment.fyMin = segment.fyMax;

    // The preceding segment has to end at the moved start, or the curve would come apart at the
    // join.
    before.fxMax = segment.fxMin;
    before.fyMax = segment.fyMin;
    before.curvature = 0.0f;
    segment.curvature = 0.0f;
    commit (std::move (segments));
}

// Splits the segment under the mouse in two, both with its curvature. Clicking at x 0.4 in a
// single segment 0..1 gives 0..0.4 and 0.4..1 and selects point 1. As x is not clamped, a click in
// the left margin is negative, finds no segment and adds nothing.
void PiecewiseCurveEditor::addPoint (juce::Point<int> pixel)
{
    // Unclamped: the new point lies exactly under the mouse.
    const auto x = (float) (pixel.x - margin) * xScale;
    const auto y = 1.0f - (float) (pixel.y - margin) * yScale;
    const auto index = findSegmentAt (x);

    if (index < 0)
        return;

    auto segments = curve->getSegments();
    auto first = segments[(size_t) index];
    first.fxMax = x;
    first.fyMax = y;
    segments[(size_t) index].fxMin = x;
    segments[(size_t) index].fyMin = y;
    // Inserting the left half at index pushes the shortened original to index + 1, which is also
    // the index of the new point.
    segments.insert (segments.begin() + index, first);
    selectedPoint = index + 1;
    commit (std::move (segments));
}

//==============================================================================
void PiecewiseCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    if (isPopupMenuClick (e.mods))
    {
        showCurveMenu();
        return;
    }

    // mouseUp leaves the mode set, so without this reset a press that hits nothing would let
    // mouseDrag carry on with the previous drag.
    dragMode = noDrag;
    const auto n = curve->getNumSegments();
    const auto point = findPointAt (e.getPosition());
    const auto doubleClick = e.getNumberOfClicks() > 1;

    // Points are tested before segments because every point also lies on a segment. The first and
    // last points are handled ahead of the double-click test, so they can be dragged but not
    // removed or straightened.
    if (point >= 0)
    {
        if (point == 0)
        {
            dragMode = firstPointDrag;
        }
        else if (point == n)
        {
            dragMode = lastPointDrag;
        }
        else if (! doubleClick)
        {
            dragMode = innerPointDrag;
        }
        else
        {
            if (e.mods.isShiftDown())
                straightenSegment (point);
            else
                removePoint (point);

            // Leaves with noDrag: the indices have changed, and moving the mouse before the
            // release must not drag another point.
            return;
        }

        selectedPoint = point;
        editIndex = point;
        repaint();

        if (onPointSelected)
            onPointSelected (point, getPointY (point));

        return;
    }

    if (e.mods.isAltDown() || doubleClick)
    {
        addPoint (e.getPosition());
        return;
    }

    const auto segment = findSegmentAt ((float) (e.x - margin) * xScale);

    if (segment >= 0)
    {
        const auto& s = curve->getSegment (segment);
        dragMode = bendDrag;
        editIndex = segment;
        // Kept with its sign reversed for a falling segment, so that dragging up adds to the
        // number in both cases; mouseDrag reverses it again before storing.
        startCurvature = s.fyMin > s.fyMax ? -s.curvature : s.curvature;
        selectedPoint = -1;
        repaint();
    }
}

void PiecewiseCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (curve == nullptr || dragMode == noDrag || editIndex > curve->getNumSegments())
        return;

    const auto shift = e.mods.isShiftDown();
    auto y = getCurvePointAt (e.getPosition()).y;

    if (shift)
        y = snap (y, yDivisions);

    auto segments = curve->getSegments();
    const auto n = (int) segments.size();

    switch (dragMode)
    {
        case firstPointDrag:
            segments.front().fyMin = y;
            break;

        case lastPointDrag:
            segments.back().fyMax = y;
            break;

        case innerPointDrag:
        {
            const auto i = editIndex;

            if (i <= 0 || i >= n)
                return;

            // The end of one segment and the start of the next are the same point, so both get the
            // same y; the x values below are paired likewise.
            segments[(size_t) i].fyMin = y;
            segments[(size_t) i - 1].fyMax = y;

            if (! e.mods.isAltDown())
            {
                // A point stays a pixel right of its left neighbour and two
                // left of its right one, so no segment is dragged to zero
                // width.
                const auto leftLimit = getRoundedPointPixel (i - 1).x + 1;
                const auto rightLimit = getRoundedPointPixel (i + 1).x - 2;
                float x;

                if (e.x < leftLimit)
                    x = xOfPixel (leftLimit);
                else if (e.x > rightLimit)
                    x = xOfPixel (rightLimit);
                else
                    x = xOfPixel (e.x);

                // Limited after snapping, since the nearest grid line may lie beyond a neighbour.
                // The jmax keeps the range valid when the neighbours are very close: at pixels 100
                // and 102 the limits are 101 and 100, and the upper one is raised to 101.
                if (shift)
                    x = juce::jlimit (xOfPixel (leftLimit), juce::jmax (xOfPixel (leftLimit), xOfPixel (rightLimit)), snap (x, xDivisions));

                segments[(size_t) i - 1].fxMax = x;
                segments[(size_t) i].fxMin = x;
            }

            break;
        }

        case bendDrag:
        {
            auto& segment = segments[(size_t) editIndex];
            const auto falls = segment.fyMin > segment.fyMax;
            // Worked out from the curvature at the press and the total distance moved, so rounding
            // does not build up over a drag. Up is negative in screen coordinates: starting at 1,
            // 40 pixels up gives 1 + 0.05 * 40 = 3.
            auto c = juce::jlimit (-10.0f, 10.0f, startCurvature - 0.05f * (float) e.getDistanceFromDragStartY());

            if (falls)
                c = -c;

            segment.curvature = juce::jlimit (-10.0f, 10.0f, c);
            // Bending returns here, so onPointDragged is not called for it.
            commit (std::move (segments));
            return;
        }

        default:
            return;
    }

    // Not done through commit, because onPointDragged has to run between the update and onChange:
    // it sees the new curve before the owner hears of the change.
    curve->setSegments (std::move (segments));

    if (onPointDragged)
        onPointDragged (y, e);

    changed();
}

// onChange is called on release whether or not anything was edited, so its handler must cope with
// an unchanged curve. onDragEnd follows it for the three point modes but not for a bend.
void PiecewiseCurveEditor::mouseUp (const juce::MouseEvent&)
{
    if (onChange)
        onChange();

    if ((dragMode == firstPointDrag || dragMode == lastPointDrag || dragMode == innerPointDrag) && onDragEnd)
        onDragEnd();
}

//==============================================================================
void PiecewiseCurveEditor::showCurveMenu()
{
    // Read only to enable or grey out the paste item. The paste itself reads and parses the
    // clipboard again, as its contents may change while the menu is open.
    const auto pastable = CurvePresets::parseCurve (EditorResources::uiOf (*this).getTextFromClipboard()) != nullptr;

    juce::PopupMenu menu;
    menu.addItem (copyItem, "Copy curve shape");
    menu.addItem (pasteItem, "Paste curve shape", pastable);
    menu.addItem (saveItem, "Save curve preset...");
    menu.addItem (loadItem, "Load curve preset...");
    handleCurveMenuResult (EditorResources::uiOf (*this).showMenu (menu));
}

void PiecewiseCurveEditor::handleCurveMenuResult (int itemId)
{
    // Tested again although mouseDown has done so, because the menu was shown in between.
    if (curve == nullptr)
        return;

    switch (itemId)
    {
        case copyItem:
            EditorResources::uiOf (*this).copyTextToClipboard (CurvePresets::toText (*curve));
            break;

        case pasteItem:
            if (auto xml = CurvePresets::parseCurve (EditorResources::uiOf (*this).getTextFromClipboard()))
            {
                curve->restoreFromXml (*xml);
                // The index belonged to the replaced shape, which may have had more points.
                selectedPoint = -1;
                changed();
            }
            break;

        case saveItem:
            saveCurvePresetDialog();
            break;

        case loadItem:
            loadCurvePresetDialog();
            break;

        default:
            break;
    }
}

bool PiecewiseCurveEditor::saveCurvePresetDialog()
{
    return curve != nullptr && CurvePresets::saveDialog (*curve, presetFolder, *this);
}

bool PiecewiseCurveEditor::loadCurvePresetDialog()
{
    // The null test comes first so that the curve is dereferenced only when there is one. A
    // cancelled or refused load leaves the selection alone and does not call onChange.
    if (curve == nullptr || ! CurvePresets::loadDialog (*curve, presetFolder, *this))
        return false;

    selectedPoint = -1;
    changed();
    return true;
}

//==============================================================================
void PiecewiseCurveEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    if (curve == nullptr)
        return;

    if (curve->getNumSegments() > 0)
    {
        juce::Path line;
        auto x = 0.0f;

        // Takes one sample per pixel column. x is a running float sum whose rounding may leave it
        // slightly off 1, so the step count limits the loop as well, and getValue is never asked
        // beyond 1.
        for (int step = 0; x <= 1.0f && step < plotWidth; ++step, x += xScale)
        {
            const juce::Point<float> p ((float) plotWidth * x + (float) margin, (float) plotHeight * (1.0f - curve->getValue (x)) + (float) margin);

            if (step == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);

            // A one-pixel plot has a single sample.
            if (xScale <= 0.0f)
                break;
        }

        g.setColour (curveColour);
        g.strokePath (line, juce::PathStrokeType (2.0f));

        // Drawn after the line and filled with black, so the curve does not show through the
        // circles.
        for (int i = 0; i < getNumPoints(); ++i)
        {
            const auto circle = juce::Rectangle<float> (8.0f, 8.0f).withCentre (getPointPosition (i));
            g.setColour (juce::Colour (0xff000000));
            g.fillEllipse (circle);
            g.setColour (i == selectedPoint ? selectedPointColour : curveColour);
            g.drawEllipse (circle, 2.0f);
        }
    }

    if (markerValue >= 0.0f && markerValue <= 1.0f)
    {
        const auto y = (float) plotHeight * (1.0f - markerValue) + (float) margin;
        g.setColour (juce::Colour (0xffadd8e6));
        g.drawLine ((float) margin, y, (float) (margin + plotWidth), y, 1.0f);
    }

    // Half transparent, because the grid is painted last, over the curve and its points.
    g.setColour (juce::Colour (0x80add8e6));

    // Both borders are included, giving one line more than there are divisions: 4 divisions of a
    // 200-pixel plot put lines at 8, 58, 108, 158 and 208.
    if (xDivisions > 1)
        for (int k = 0; k <= xDivisions; ++k)
            g.fillRect ((int) ((float) plotWidth * (float) k / (float) xDivisions + (float) margin), margin, 1, plotHeight);

    if (yDivisions > 1)
        for (int k = 0; k <= yDivisions; ++k)
            g.fillRect (margin, (int) ((float) plotHeight * (1.0f - (float) k / (float) yDivisions) + (float) margin), plotWidth, 1);
}
