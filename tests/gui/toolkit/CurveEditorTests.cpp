// The piecewise curve editor driven by mouse gestures (a table of gestures
// and the segments they leave), its callbacks, painting and menu (clipboard,
// preset files written, read back and refused), and the popup curve editor:
// layout, the table refilled live, reset, the preset menu over a folder tree
// and closing.
#include "gui/toolkit/CurveEditors.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/PopupCurveEditor.h"

#include "ToolkitTestSupport.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/OutsideNumbers.h"
#include "gui/TestEditorResources.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A 216 x 216 editor: the plot is 200 x 200 inside an 8-pixel margin, and
// mouse pixel p stands for x = (p - 8) / 199 and y = 1 - (p - 8) / 199.
constexpr int editorSize = 216;

// Points are drawn at 8 + 200x but the mouse is read with a divisor of 199, the last pixel of the
// plot. So the point at x 0.5 sits at pixel 108, while dragging to pixel 108 gives 100 / 199 =
// 0.5025. Expected values after a drag must therefore come from this helper and not from round
// fractions.
float xAt (int pixel)
{
    return (float) (pixel - 8) / 199.0f;
}

// Pixels grow downwards and y upwards: pixel 8 gives 1, pixel 207 gives 0, and pixel 108 gives
// 0.4975.
float yAt (int pixel)
{
    return 1.0f - (float) (pixel - 8) / 199.0f;
}

using Segments = std::vector<CurveSegment>;

// (0, 0) - (0.5, 0.25) - (1, 1); points at pixels (8, 208), (108, 158), (208, 8).
const Segments twoSegments{{0.0f, 0.5f, 0.0f, 0.25f, 1.0f}, {0.5f, 1.0f, 0.25f, 1.0f, -2.0f}};
// A steep middle segment: points at (8, 208), (58, 188), (108, 28), (208, 8).
const Segments steepMiddle{{0.0f, 0.25f, 0.0f, 0.1f, 1.0f}, {0.25f, 0.5f, 0.1f, 0.9f, 2.0f}, {0.5f, 1.0f, 0.9f, 1.0f, -3.0f}};
// A flat middle segment: points at (8, 208), (58, 108), (158, 88), (208, 8).
const Segments flatMiddle{{0.0f, 0.25f, 0.0f, 0.5f, 1.0f}, {0.25f, 0.75f, 0.5f, 0.6f, 2.0f}, {0.75f, 1.0f, 0.6f, 1.0f, 0.0f}};
// One falling segment.
const Segments falling{{0.0f, 1.0f, 1.0f, 0.0f, 0.5f}};

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
// The modifier sets include the left button, since a press is recognised by its button flag and
// not by Shift or Alt alone.
const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys altLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

// Sends two moves, one halfway and one at the target, then releases at the target. Tests that
// count callbacks depend on these numbers of events.
void drag (MouseDriver& mouse, juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods = left)
{
    mouse.press (from, mods);
    mouse.drag ({(from.x + to.x) / 2, (from.y + to.y) / 2}, mods);
    mouse.drag (to, mods);
    mouse.release (to, mods);
}

// Two presses in quick succession, the second with mods.
void doubleClick (MouseDriver& mouse, juce::Point<int> at, juce::ModifierKeys mods = left)
{
    mouse.click (at, mods);
    // After the click the button is up, so a move with the button held starts the second press. No
    // separate press is sent.
    mouse.drag (at, mods);
    mouse.release (at, mods);
}

// The count is asserted first so that expected is not indexed past its end. A failed assertion
// leaves only this helper, and the calling test goes on. The tolerance is far below one mouse
// pixel (1 / 199, about 0.005), so a result that is one pixel off fails.
void expectSegments (const PiecewiseCurve& curve, const Segments& expected)
{
    ASSERT_EQ (curve.getNumSegments(), (int) expected.size());

    for (int i = 0; i < curve.getNumSegments(); ++i)
    {
        const auto& s = curve.getSegment (i);
        const auto& e = expected[(size_t) i];
        EXPECT_NEAR (s.fxMin, e.fxMin, 1.0e-5f) << "segment " << i;
        EXPECT_NEAR (s.fxMax, e.fxMax, 1.0e-5f) << "segment " << i;
        EXPECT_NEAR (s.fyMin, e.fyMin, 1.0e-5f) << "segment " << i;
        EXPECT_NEAR (s.fyMax, e.fyMax, 1.0e-5f) << "segment " << i;
        EXPECT_NEAR (s.curvature, e.curvature, 1.0e-5f) << "segment " << i;
    }
}

// Puts one curve and its editor on screen for a test. Members are built in the order written and
// destroyed in reverse: the host needs the resources, the mouse needs an editor that is already
// shown, and the editor must go before the curve it points to.
struct EditorOnScreen
{
    explicit EditorOnScreen (const Segments& segments, int divisions = 4)
        : editor ("Test Curves", divisions, divisions)
    {
        // The constructor body runs after all members are built, so the curve is attached to an
        // editor already on screen. The counter is hooked up last, which keeps this set-up out of
        // changes.
        curve.setSegments (segments);
        editor.setCurve (&curve);
        editor.setSize (editorSize, editorSize);
        editor.onChange = [this]
        { ++changes; };
    }

    // The editor shows in a window that carries an editor's resources: its
    // presets go to their data folder.
    TestEditorResources resources;
    TestResourcesHost host{resources};
    PiecewiseCurve curve;
    PiecewiseCurveEditor editor;
    int changes = 0;
    // The comma expression sizes the editor and shows it while the members are being initialised,
    // so both have happened before the mouse below is built.
    const bool shown = (editor.setSize (editorSize, editorSize), host.show (editor));
    MouseDriver mouse{editor};
};

// Looks at the top level of the menu only. An item that is absent gives false just as a disabled
// one does.
bool isItemEnabled (const juce::PopupMenu& menu, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isEnabled;

    return false;
}
} // namespace

// Worked numbers for the Shift rows with 4 divisions: pixel 153 is y 1 - 145 / 199 = 0.271, within
// 0.05 of 0.25, so it snaps. Pixel 143 is 0.322, which is 0.07 away, so it stays.
TEST (PiecewiseCurveEditor, GesturesAndTheSegmentsTheyLeave)
{
    // One row: the gesture's name for failure messages, the curve before, the mouse action, the
    // curve after and the selected point. Rows name only what the gesture changes and reuse the
    // starting segments for the rest.
    struct Case
    {
        const char* gesture;
        Segments start;
        std::function<void (MouseDriver&)> act;
        Segments expected;
        // Index of the point left selected, counting from 0 at the left end, or -1 for none, as
        // after bending a segment or removing a point.
        int selected;
    };

    // Two drags end on pixels whose values are not round, so the rows for moved and added points
    // share these.
    const auto x58 = xAt (58), x158 = xAt (158), y100 = yAt (100);

    // Bending works out as one unit for 20 pixels: from -2, 20 pixels up gives -1, and 400 pixels
    // up would give 18 but is held at 10. On a falling segment the sign turns, so 0.5 becomes
    // -0.5. The hit row is 7 pixels off in both directions, 9.9 in a straight line, so the reach
    // is measured on each axis. In the removal row both segments are 0.5 wide in x, and the
    // steeper second one gives the curvature that stays.
    const Case cases[] = {
        {"drag the first point up", twoSegments, [] (MouseDriver& m)
         { drag (m, {8, 208}, {8, 108}); },
         {{0.0f, 0.5f, yAt (108), 0.25f, 1.0f}, twoSegments[1]},
         0},
        {"drag the end point below the plot", twoSegments, [] (MouseDriver& m)
         { drag (m, {208, 8}, {208, 240}); },
         {twoSegments[0], {0.5f, 1.0f, 0.25f, 0.0f, -2.0f}},
         2},
        {"drag an inner point", twoSegments, [] (MouseDriver& m)
         { drag (m, {108, 158}, {58, 108}); },
         {{0.0f, x58, 0.0f, yAt (108), 1.0f}, {x58, 1.0f, yAt (108), 1.0f, -2.0f}},
         1},
        {"Alt keeps an inner point's x", twoSegments, [] (MouseDriver& m)
         { drag (m, {108, 158}, {58, 108}, altLeft); },
         {{0.0f, 0.5f, 0.0f, yAt (108), 1.0f}, {0.5f, 1.0f, yAt (108), 1.0f, -2.0f}},
         1},
        {"onto the left neighbour stops a pixel right of it", twoSegments, [] (MouseDriver& m)
         { drag (m, {108, 158}, {0, 158}); },
         {{0.0f, xAt (9), 0.0f, yAt (158), 1.0f}, {xAt (9), 1.0f, yAt (158), 1.0f, -2.0f}},
         1},
        {"onto the right neighbour stops two pixels left of it", twoSegments, [] (MouseDriver& m)
         { drag (m, {108, 158}, {230, 158}); },
         {{0.0f, xAt (206), 0.0f, yAt (158), 1.0f}, {xAt (206), 1.0f, yAt (158), 1.0f, -2.0f}},
         1},
        {"Shift snaps an inner point to the grid", twoSegments, [] (MouseDriver& m)
         { drag (m, {108, 158}, {110, 100}, shiftLeft); },
         {{0.0f, 0.5f, 0.0f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.5f, 1.0f, -2.0f}},
         1},
        {"Shift snaps y within 0.05 of a division", twoSegments, [] (MouseDriver& m)
         { drag (m, {8, 208}, {8, 153}, shiftLeft); },
         {{0.0f, 0.5f, 0.25f, 0.25f, 1.0f}, twoSegments[1]},
         0},
        {"Shift leaves y further from a division", twoSegments, [] (MouseDriver& m)
         { drag (m, {8, 208}, {8, 143}, shiftLeft); },
         {{0.0f, 0.5f, yAt (143), 0.25f, 1.0f}, twoSegments[1]},
         0},
        {"a point is hit 7 pixels away", twoSegments, [] (MouseDriver& m)
         { drag (m, {115, 165}, {115, 135}); },
         {{0.0f, xAt (115), 0.0f, yAt (135), 1.0f}, {xAt (115), 1.0f, yAt (135), 1.0f, -2.0f}},
         1},
        {"8 pixels away the press bends the segment", twoSegments, [] (MouseDriver& m)
         { drag (m, {116, 158}, {116, 138}); },
         {twoSegments[0], {0.5f, 1.0f, 0.25f, 1.0f, -1.0f}},
         -1},
        {"bending up 20 pixels adds 1", twoSegments, [] (MouseDriver& m)
         { drag (m, {158, 100}, {158, 80}); },
         {twoSegments[0], {0.5f, 1.0f, 0.25f, 1.0f, -1.0f}},
         -1},
        {"bending stops at 10", twoSegments, [] (MouseDriver& m)
         { drag (m, {158, 100}, {158, -300}); },
         {twoSegments[0], {0.5f, 1.0f, 0.25f, 1.0f, 10.0f}},
         -1},
        {"bending down stops at -10", twoSegments, [] (MouseDriver& m)
         { drag (m, {58, 200}, {58, 600}); },
         {{0.0f, 0.5f, 0.0f, 0.25f, -10.0f}, twoSegments[1]},
         -1},
        {"a falling segment bends the other way", falling, [] (MouseDriver& m)
         { drag (m, {58, 100}, {58, 80}); },
         {{0.0f, 1.0f, 1.0f, 0.0f, -0.5f}},
         -1},
        {"a double-click removes an inner point; the longer segment's curvature stays", twoSegments, [] (MouseDriver& m)
         { doubleClick (m, {108, 158}); },
         {{0.0f, 1.0f, 0.0f, 1.0f, -2.0f}},
         -1},
        {"Shift-double-click makes a steep segment a vertical step", steepMiddle, [] (MouseDriver& m)
         { doubleClick (m, {58, 188}, shiftLeft); },
         {{0.0f, 0.5f, 0.0f, 0.1f, 0.0f}, {0.5f, 0.5f, 0.1f, 0.9f, 0.0f}, steepMiddle[2]},
         1},
        {"Shift-double-click makes a flat segment level", flatMiddle, [] (MouseDriver& m)
         { doubleClick (m, {58, 108}, shiftLeft); },
         {{0.0f, 0.25f, 0.0f, 0.6f, 0.0f}, {0.25f, 0.75f, 0.6f, 0.6f, 0.0f}, flatMiddle[2]},
         1},
        {"Shift-double-click on the start of the last segment changes nothing", steepMiddle, [] (MouseDriver& m)
         { doubleClick (m, {108, 28}, shiftLeft); },
         steepMiddle,
         2},
        {"a double-click beside the curve adds a point", twoSegments, [] (MouseDriver& m)
         { doubleClick (m, {158, 100}); },
         {twoSegments[0], {0.5f, x158, 0.25f, y100, -2.0f}, {x158, 1.0f, y100, 1.0f, -2.0f}},
         2},
        {"an Alt-click adds a point", twoSegments, [] (MouseDriver& m)
         { m.click ({158, 100}, altLeft); },
         {twoSegments[0], {0.5f, x158, 0.25f, y100, -2.0f}, {x158, 1.0f, y100, 1.0f, -2.0f}},
         2},
        {"a press left of every segment does nothing", twoSegments, [] (MouseDriver& m)
         { drag (m, {2, 100}, {2, 50}); },
         twoSegments,
         -1},
    };

    // Every row gets a new editor and curve, so no selection, curve change or half-finished
    // gesture passes from one row to the next.
    for (const auto& c : cases)
    {
        // The checks below are the same lines for all rows, so a failure is told apart only by
        // this trace.
        SCOPED_TRACE (c.gesture);
        EditorOnScreen screen (c.start);
        c.act (screen.mouse);
        expectSegments (screen.curve, c.expected);
        EXPECT_EQ (screen.editor.getSelectedPoint(), c.selected);
    }
}

TEST (PiecewiseCurveEditor, CallbacksFollowTheGestures)
{
    EditorOnScreen screen (twoSegments);
    // One list for all four callbacks, so that the order between them is checked as well as their
    // number.
    juce::StringArray calls;
    // Replaces the handler that EditorOnScreen installed, so screen.changes does not count in this
    // test.
    screen.editor.onChange = [&]
    { calls.add ("change"); };
    screen.editor.onPointSelected = [&] (int index, float value)
    { calls.add ("selected " + juce::String (index) + " " + juce::String (value, 2)); };
    screen.editor.onPointDragged = [&] (float value, const juce::MouseEvent&)
    { calls.add ("dragged " + juce::String (value, 2)); };
    screen.editor.onDragEnd = [&]
    { calls.add ("end"); };

    // A single move, unlike the drag helper. The press selects point 1 with its old y of 0.25, the
    // move reports the new y and then a change, and the release adds a second change before the
    // drag end.
    screen.mouse.press ({108, 158});
    screen.mouse.drag ({108, 108});
    screen.mouse.release ({108, 108});
    // Kept in a named variable because the list below takes a raw pointer into its text, which
    // must stay alive until the list is built.
    const auto dragged = "dragged " + juce::String (yAt (108), 2);
    EXPECT_EQ (calls, juce::StringArray ({"selected 1 0.25", dragged.toRawUTF8(), "change", "change", "end"}));

    // A bend ends without a drag end; a removal changes once and selects
    // nothing.
    calls.clear();
    drag (screen.mouse, {158, 100}, {158, 90});
    // Two moves and the release make three changes. Neither a selection nor a drag end is
    // reported, since no point was touched.
    EXPECT_EQ (calls, juce::StringArray ({"change", "change", "change"}));

    calls.clear();
    // The first click of the double-click lands on the point moved to y 0.4975 above and selects
    // it. Its calls are cleared so that what follows belongs to the second press alone.
    screen.mouse.click ({108, 108});
    calls.clear();
    screen.mouse.drag ({108, 108});
    screen.mouse.release ({108, 108});
    // A change at index 0 means that no selection was reported ahead of the removal.
    EXPECT_EQ (calls.indexOf ("change"), 0);
    EXPECT_EQ (screen.curve.getNumSegments(), 1);

    // Without a curve nothing reacts but the release.
    screen.editor.setCurve (nullptr);
    calls.clear();
    drag (screen.mouse, {108, 108}, {50, 50});
    // The press and both moves leave no trace, so the one change comes from the release. The list
    // was cleared after the curve was taken away, so a call made by setCurve would not show here.
    EXPECT_EQ (calls, juce::StringArray ({"change"}));
}

TEST (PiecewiseCurveEditor, PaintsCurvePointsMarkerAndGrid)
{
    EditorOnScreen screen ({{0.0f, 1.0f, 0.6f, 0.6f, 0.0f}}, 4);
    auto& editor = screen.editor;
    // The grid colour is half transparent, so the checks below compare with the colour it gives
    // when laid over black.
    const juce::Colour red (0xffff0000), green (0xff00ff00), grid (0x80add8e6), black (0xff000000);
    editor.curveColour = red;
    editor.selectedPointColour = green;
    editor.repaint();

    // A flat line at y 0.6 (pixel 88), grid lines over the black plot at
    // each quarter (pixels 8, 58, 108, 158, 208), the points as rings.
    EXPECT_EQ (pixelAt (editor, 80, 88), red);
    // Pixel 70 lies between the curve at 88 and the grid line at 58, so it shows the bare
    // background.
    EXPECT_EQ (pixelAt (editor, 80, 70), black);
    EXPECT_TRUE (coloursNear (pixelAt (editor, 58, 70), black.overlaidWith (grid)));
    EXPECT_TRUE (coloursNear (pixelAt (editor, 80, 58), black.overlaidWith (grid)));
    // The margin outside the plot has no grid, but rings reach into it: the first point is at (8,
    // 88) and its ring crosses pixel 4. The ring is checked there because neither the curve nor
    // the grid is drawn at that spot.
    EXPECT_EQ (pixelAt (editor, 4, 120), black);
    EXPECT_TRUE (coloursNear (pixelAt (editor, 4, 88), red, 8));

    // The selected point's ring is drawn in its own colour.
    screen.mouse.click ({8, 88});
    EXPECT_EQ (editor.getSelectedPoint(), 0);
    EXPECT_TRUE (coloursNear (pixelAt (editor, 4, 88), green, 8));

    // The marker shows only within 0..1.
    editor.markerValue = 0.9f;
    // A marker at 0.9 lies at pixel 8 + 0.1 * 200 = 28, away from grid lines and curve. Its colour
    // is left open here; the pixel must only differ from the background.
    EXPECT_NE (pixelAt (editor, 80, 28), black);
    editor.markerValue = 1.5f;
    EXPECT_EQ (pixelAt (editor, 80, 28), black);

    // Without a curve only the background.
    editor.setCurve (nullptr);
    EXPECT_EQ (pixelAt (editor, 80, 88), black);
    // This pixel lay on a grid line above, so black here shows that the grid goes together with
    // the curve.
    EXPECT_EQ (pixelAt (editor, 58, 70), black);

    // A component of 16 pixels or less has no plot and maps every x to 0 or 1.
    PiecewiseCurveEditor small ("Test Curves", 4, 4);
    // The two 8-pixel margins use up the whole width. The results match the formula of xAt for a
    // plot 0 wide, with a divisor of 0 - 1: pixel 4 gives 4, held to 1, and pixel 12 gives -4,
    // held to 0.
    small.setSize (16, 16);
    EXPECT_EQ (small.getCurvePointAt ({4, 8}).x, 1.0f);
    EXPECT_EQ (small.getCurvePointAt ({12, 8}).x, 0.0f);
    EXPECT_EQ (small.getCurvePointAt ({8, 8}).x, 0.0f);
}

// A curve from outside passes the check only when the curve reads each of
// its numbers as the check saw it: every attribute of a segment, in every
// form of number text, is either refused or read as that number.
TEST (CurvePresets, TheCheckPassesOnlyNumbersTheCurveReadsAsTheyStand)
{
    // The forms mix plain numbers with signs, spaces, exponents, trailing letters, hex, a decimal
    // comma, words, empty text and sizes at the edge: 3.4e38 still fits a float, -1e39 fits only a
    // double and 1e999 fits neither.
    const juce::StringArray forms{"0.5", " 0.25 ", "+0.75", ".5", "5e-1", "1", "0", "-0", "1abc", "0.5x", "0x1", "0,5", "1e", "nan", "inf", "-inf", "1e999", "-1e39", "3.4e38", "", "2", "-3", "10", "10.5"};
    // A valid curve of one segment is the base, so whatever the check finds below is due to the
    // one attribute replaced.
    const auto base = PiecewiseCurve (PiecewiseCurve::risingLine).createXml ("curve");
    // The names are taken from the schema, so an attribute added there is tested here without a
    // change to this test.
    const auto& attributes = PatchSchema::curveSegment().getAttributes();

    for (size_t row = 0; row < attributes.size(); ++row)
    {
        for (const auto& form : forms)
        {
            const juce::String name (attributes[row].name);
            SCOPED_TRACE (name + "=\"" + form + "\"");
            // A fresh copy for each form; otherwise a bad value from an earlier turn would stay in
            // and cause later refusals.
            juce::XmlElement curveElement (*base);
            curveElement.getChildElement (0)->setAttribute (name, form);

            // Being refused is a correct outcome for any form, so there is nothing more to check.
            // Some good numbers are refused as well because of the shape they give, such as an
            // fxMax of 0.5, where the curve no longer ends at x 1.
            if (CurvePresets::findCurveProblem (curveElement).isNotEmpty())
                continue;

            const auto number = OutsideNumbers::parseReal (form);
            ASSERT_TRUE (number.has_value()) << "passed the check, yet no number";
            PiecewiseCurve curve;
            curve.restoreFromXml (curveElement);
            ASSERT_EQ (curve.getNumSegments(), 1);
            // The value is read back through the curve's own XML, which shows what the curve
            // stored and not what the text said. Both sides are narrowed to float because the
            // segments are compared in that precision.
            const auto read = curve.createXml ("curve");
            EXPECT_EQ ((float) read->getChildElement (0)->getDoubleAttribute (name), (float) *number);
        }
    }
}

TEST (PiecewiseCurveEditor, MenuCopiesPastesSavesAndLoadsCurveShapes)
{
    // Menus, file dialogs, alerts and the clipboard are answered and recorded by this object. It
    // is declared before the editor so that it outlives it.
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    EditorOnScreen screen (twoSegments);
    const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // Copy: the curve's XML text.
    ui.menuAnswers.push_back (PiecewiseCurveEditor::copyItem);
    // The answer is queued before the click because the menu takes it when it opens.
    screen.mouse.click ({50, 50}, rightButton);
    ASSERT_EQ (ui.menus.size(), 1u);
    EXPECT_EQ (ui.shown.back().text.trimEnd(), "Copy curve shape [1]\nPaste curve shape [2]\nSave curve preset... [3]\nLoad curve preset... [4]");
    // Kept aside because the loop below overwrites the clipboard.
    const auto copied = ui.clipboard;
    auto xml = juce::parseXML (copied);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "curve");
    EXPECT_EQ (xml->getNumChildElements(), 2);

    // Paste is offered only for curve XML (Ctrl-click opens the menu too).
    const auto ctrlClick = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

    // No menu answer is queued in this loop, so each menu is only recorded and nothing is pasted.
    // The last text shows that the tag name is matched with its case.
    for (const auto& [clipboard, enabled] : std::vector<std::pair<juce::String, bool>>{{copied, true}, {"<macroLink source=\"1\"/>", false}, {"not xml", false}, {"<Curve/>", false}})
    {
        ui.clipboard = clipboard;
        screen.mouse.click ({50, 50}, ctrlClick);
        EXPECT_EQ (isItemEnabled (*ui.menus.back(), PiecewiseCurveEditor::pasteItem), enabled) << clipboard;
    }

    // Paste restores the copied shape.
    screen.curve.setSegments (falling);
    // The loop above left other text on the clipboard. The curve was also changed to falling, so a
    // match with twoSegments can come only from the paste.
    ui.clipboard = copied;
    ui.menuAnswers.push_back (PiecewiseCurveEditor::pasteItem);
    screen.changes = 0;
    screen.mouse.click ({50, 50}, rightButton);
    expectSegments (screen.curve, twoSegments);
    // At least one change is required; the exact number is left open.
    EXPECT_GE (screen.changes, 1);

    // Save writes a ".curve" file into the preset folder, which is created.
    juce::SharedResourcePointer<UserSettings> settings;
    const auto folder = settings->getPresetsFolder().getChildFile ("Test Curves");
    // The folder carries the name given to the editor. It is deleted first so that saving has to
    // create it.
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("Soft.curve");
    ui.menuAnswers.push_back (PiecewiseCurveEditor::saveItem);
    // Saving asks twice, first the menu and then the file dialog, so both answers must be queued
    // before the click.
    ui.fileAnswers.push_back (file);
    screen.mouse.click ({50, 50}, rightButton);
    EXPECT_EQ (ui.shown.back().title, "Save new Curve preset file");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The file is written with CR LF line ends, whatever the platform.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (juce::parseXML (text)->getTagName(), "curve");

    // Load reads it back.
    screen.curve.setSegments (falling);
    // The curve was set to falling just before, so twoSegments below must have come from the file.
    ui.menuAnswers.push_back (PiecewiseCurveEditor::loadItem);
    ui.fileAnswers.push_back (file);
    screen.mouse.click ({50, 50}, rightButton);
    EXPECT_EQ (ui.shown.back().title, "Load Curve preset file");
    expectSegments (screen.curve, twoSegments);

    // Damaged files are refused with a message and leave the curve alone.
    // Curves the editor could not edit or whose arithmetic would overflow
    // into the table the audio code reads are refused as well.
    const auto segment = [] (const char* fxMin, const char* fxMax, const char* fyMin, const char* fyMax, const char* curvature)
    { return juce::String ("<Segment fxMin=\"") + fxMin + "\" fxMax=\"" + fxMax + "\" fyMin=\"" + fyMin + "\" fyMax=\"" + fyMax + "\" curvature=\"" + curvature + "\"/>"; };
    juce::String tooMany;

    // Builds 1025 segments that join without gaps from x 0 to x 1, so the count is the only thing
    // wrong. The divisor 1025 is maxSegments + 1 written out and has to change with it, or the
    // curve would no longer end at 1.
    for (int i = 0; i < CurvePresets::maxSegments + 1; ++i)
        tooMany << segment (juce::String ((float) i / 1025.0f).toRawUTF8(), juce::String ((float) (i + 1) / 1025.0f).toRawUTF8(), "0", "0", "0");

    // Each text is meant to break one rule and is paired with the exact message. Segments are
    // numbered from 1 in messages. The two joining rows differ: the first leaves a gap in x from
    // 0.4 to 0.5, the second meets in x but jumps in y from 1 to 0.5.
    const std::vector<std::pair<juce::String, juce::String>> badFiles{
        {"<curve><Segment fxMin=", "Not a valid XML file"},
        {"<curves><Segment fxMin=\"0\"/></curves>", "Not a curve-preset XML file"},
        {"<Curve>" + segment ("0", "1", "0", "1", "0") + "</Curve>", "Not a curve-preset XML file"},
        {"<curve/>", "Not a valid curve: The curve has no segments"},
        {"<curve>" + tooMany + "</curve>", "Not a valid curve: The curve has more than 1024 segments"},
        {"<curve>" + segment ("0", "1", "0", "1", "50") + "</curve>", "Not a valid curve: Segment 1 bends beyond -10..10"},
        {"<curve>" + segment ("0", "1", "nan", "1", "0") + "</curve>", "Not a valid curve: Segment 1 has no valid fyMin"},
        {"<curve>" + segment ("0", "1", "0", "1e999", "0") + "</curve>", "Not a valid curve: Segment 1 has no valid fyMax"},
        {"<curve>" + segment ("0", "1abc", "0", "1", "0") + "</curve>", "Not a valid curve: Segment 1 has no valid fxMax"},
        {"<curve><Segment fxMin=\"0\" fxMax=\"1\" fyMin=\"0\" fyMax=\"1\"/></curve>", "Not a valid curve: Segment 1 has no valid curvature"},
        {"<curve>" + segment ("0", "0.4", "0", "1", "0") + segment ("0.5", "1", "1", "0", "0") + "</curve>", "Not a valid curve: Segment 2 does not continue the curve"},
        {"<curve>" + segment ("0", "0.4", "0", "1", "0") + segment ("0.4", "1", "0.5", "0", "0") + "</curve>", "Not a valid curve: Segment 2 does not continue the curve"},
        {"<curve>" + segment ("0.1", "1", "0", "1", "0") + "</curve>", "Not a valid curve: Segment 1 does not continue the curve"},
        {"<curve>" + segment ("0", "0.8", "0", "1", "0") + "</curve>", "Not a valid curve: The curve does not end at x 1"},
    };

    for (const auto& [content, message] : badFiles)
    {
        SCOPED_TRACE (content.substring (0, 120));
        const auto badFile = folder.getChildFile ("Bad.curve");
        badFile.replaceWithText (content);
        ui.fileAnswers.push_back (badFile);
        // Called directly and not through the menu, so only a file answer is needed.
        EXPECT_FALSE (screen.editor.loadCurvePresetDialog());
        EXPECT_EQ (ui.shown.back().kind, "alert");
        EXPECT_EQ (ui.shown.back().title, "Errors loading curve preset file");
        EXPECT_EQ (ui.shown.back().text, message);
        // The curve still holds the shape loaded above, which shows that a file is judged before
        // the curve is touched. A partial load would show here.
        expectSegments (screen.curve, twoSegments);

        // Such text on the clipboard is not offered for pasting.
        ui.clipboard = content;
        screen.mouse.click ({50, 50}, rightButton);
        EXPECT_FALSE (isItemEnabled (*ui.menus.back(), PiecewiseCurveEditor::pasteItem));
    }

    // Cancel shows nothing.
    const auto shownBefore = ui.shown.size();
    EXPECT_FALSE (screen.editor.loadCurvePresetDialog());
    EXPECT_EQ (ui.shown.size(), shownBefore + 1);
    folder.deleteRecursively();
}

//==============================================================================
namespace
{
// Gives each popup test its own curve, table and button, with an empty preset folder. The popup
// works on these through pointers, so it must be closed before they are destroyed; TearDown sees
// to that.
class PopupCurveEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name must match the one that open() passes to the popup, as that is where its preset
        // menu looks.
        folder = settings->getPresetsFolder().getChildFile ("Popup Curves");
        folder.deleteRecursively();
    }

    void TearDown() override
    {
        // Runs before the members are destroyed, also when a test stopped early at a failed
        // assertion with its box still open.
        EXPECT_TRUE (closeAllCallOutBoxes());
        folder.deleteRecursively();
    }

    // The returned pointer is borrowed: the popup lives in its call-out box and goes with it, so
    // it must not be used once the box has closed.
    PopupCurveEditor* open (std::function<void()> onClose = {}, std::function<void()> onChange = {})
    {
        return PopupCurveEditor::show (&curve, "Velocity curve", "Popup Curves", &table, &button, 4, 4, std::move (onClose), std::move (onChange));
    }

    // Sends a gesture to a component inside a window of its own (the call-out
    // box) through that window's peer.
    static void sendInWindow (juce::Component& target, std::initializer_list<std::pair<juce::Point<int>, juce::ModifierKeys>> steps)
    {
        // The call-out box is a window of its own, so a mouse driver made for the button cannot
        // reach its contents.
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        // The times start 5 seconds ahead, clear of earlier events stamped with the present time,
        // and then step by 20 ms so that the order is kept.
        auto time = juce::Time::currentTimeMillis() + 5000;

        for (const auto& [position, mods] : steps)
        {
            // The peer expects positions relative to its own window, so the point is converted
            // from the target's coordinates first.
            const auto where = peer->getComponent().getLocalPoint (&target, position).toFloat();
            // Code may ask for the global modifier state instead of the event's, so both are set
            // alike.
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
        }
    }

    juce::SharedResourcePointer<UserSettings> settings;
    juce::File folder;
    PiecewiseCurve curve{PiecewiseCurve::risingLine};
    FunctionTable table{128};
    // The button the popups open from sits in an editor: the popups show its
    // resources.
    TestEditorResources resources;
    TestResourcesHost host{resources};
    FunctionTablePlotButton button{&table, 4};
    // Exists only for its initialiser, which adds the button to the host once both have been
    // built.
    const bool inEditor = (host.addChildComponent (button), true);
};
} // namespace

TEST_F (PopupCurveEditorTest, LayoutAndTheTableFilledAtOnce)
{
    button.setSize (60, 30);
    MouseDriver window (button);
    auto* popup = open();
    ASSERT_NE (popup, nullptr);

    // Opening fills the table even before anything is edited.
    EXPECT_NEAR (table.get (64), 0.5f, 0.01f);
    // The tolerance of 0.01 admits both 127 / 128 = 0.992 and a last entry of exactly 1.
    EXPECT_NEAR (table.get (127), 127.0f / 128.0f, 0.01f);

    EXPECT_EQ (popup->getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    EXPECT_EQ (popup->getParentComponent(), popup->callOutBox);
    EXPECT_EQ (popup->closeButton.getName(), "closeButton");
    EXPECT_EQ (popup->closeButton.getBounds(), juce::Rectangle<int> (380, 0, 20, 20));
    EXPECT_EQ (popup->titleLabel.getBounds(), juce::Rectangle<int> (10, 10, 380, 20));
    EXPECT_EQ (popup->titleLabel.getText(), "Velocity curve");
    // The row is 380 wide. Three gaps of 10 leave 350 for four buttons, which is 87 each with 2
    // left over, and the first button takes those 2.
    EXPECT_EQ (popup->resetButton.getBounds(), juce::Rectangle<int> (10, 50, 89, 24));
    EXPECT_EQ (popup->presetsButton.getBounds(), juce::Rectangle<int> (109, 50, 87, 24));
    EXPECT_EQ (popup->loadButton.getBounds(), juce::Rectangle<int> (206, 50, 87, 24));
    EXPECT_EQ (popup->saveButton.getBounds(), juce::Rectangle<int> (303, 50, 87, 24));
    // The editor takes what is left below the buttons: from 50 + 24 + 20 = 94 down to 390, 10
    // above the bottom edge.
    EXPECT_EQ (popup->curveEditor.getBounds(), juce::Rectangle<int> (10, 94, 380, 296));
    EXPECT_EQ (popup->resetButton.getTooltip(), "Reset to simple ramp");
    EXPECT_EQ (popup->presetsButton.getTooltip(), "Curve preset menu");
    EXPECT_EQ (popup->loadButton.getTooltip(), "Load a curve preset");
    EXPECT_EQ (popup->saveButton.getTooltip(), "Save new curve preset");
    EXPECT_EQ (popup->curveEditor.getCurve(), &curve);

    // The box points at the button from beside it.
    const auto boxArea = popup->callOutBox->getScreenBounds();
    // The two checks together mean that the box is near the button without covering its centre.
    EXPECT_FALSE (boxArea.contains (button.getScreenBounds().getCentre()));
    EXPECT_TRUE (boxArea.expanded (40).contains (button.getScreenBounds().getCentre()));

    // Too small for its margins, nothing has room.
    popup->setSize (15, 15);
    // The margins of 10 on both sides need 20 pixels, more than there are. The close button has no
    // margin and shrinks from 20 to 15.
    EXPECT_EQ (popup->closeButton.getBounds(), juce::Rectangle<int> (0, 0, 15, 15));
    EXPECT_TRUE (popup->curveEditor.getBounds().isEmpty());
    EXPECT_TRUE (popup->saveButton.getBounds().isEmpty());
}

TEST_F (PopupCurveEditorTest, EditsRefillTheTableLiveAndResetDoesNotCallOnChange)
{
    button.setSize (60, 30);
    MouseDriver window (button);
    auto changes = 0;
    auto* popup = open ({}, [&]
                        { ++changes; });
    // The box may not be on screen straight after opening, and the gestures below need its window.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return popup->curveEditor.getPeer() != nullptr && popup->isShowing(); },
                                      2000));

    // Dragging the end point to the bottom: the table falls back to 0. A
    // reader like the audio thread keeps reading the table meanwhile and only
    // ever sees values of the curves in between.
    std::atomic<bool> reading{true};
    // The reader only counts, and the test checks the number after the join. The condition is
    // written as a negated range so that a NaN counts as out of range too.
    std::atomic<int> outOfRange{0};
    // The thread uses the flag, the counter and the table by reference, so it has to be joined
    // before this test returns.
    std::thread reader ([&]
                        {
                            while (reading.load())
                                for (int i = 0; i < table.getSize(); ++i)
                                    if (! (table.get (i) >= 0.0f && table.get (i) <= 1.0f))
                                        ++outOfRange; });

    auto& editor = popup->curveEditor;
    // A curve of one segment has points 0 and 1, so point 1 is its right end.
    const auto end = editor.getPointPosition (1).toInt();
    // The steps are hover, press, halfway down, 20 pixels below the editor, and release there.
    // Going past the bottom makes y exactly 0, which lets the checks below compare without a
    // tolerance.
    sendInWindow (editor, {{end, {}}, {end, left}, {end.withY (editor.getHeight() / 2), left}, {end.withY (editor.getHeight() + 20), left}, {end.withY (editor.getHeight() + 20), {}}});
    reading = false;
    reader.join();
    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_EQ (table.getSize(), 128);
    EXPECT_EQ (curve.getSegment (0).fyMax, 0.0f);
    EXPECT_EQ (table.get (127), 0.0f);
    // Dragging refills the table but does not call onChange; in these tests that call comes from
    // loading a preset.
    EXPECT_EQ (changes, 0);

    // Reset restores the rising ramp and refills the table, silently.
    sendInWindow (popup->resetButton, {{{5, 5}, {}}, {{5, 5}, left}, {{5, 5}, {}}});
    expectSegments (curve, {{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}});
    EXPECT_NEAR (table.get (127), 127.0f / 128.0f, 0.01f);
    EXPECT_EQ (changes, 0);

    // A triangle curve resets to its triangle.
    PiecewiseCurve triangleCurve (PiecewiseCurve::triangle);
    triangleCurve.setSegments (falling);
    // Built directly, with no box and no button, so it is a local that is destroyed at the end of
    // the test, ahead of its curve.
    PopupCurveEditor other (&triangleCurve, "Triangle", "Popup Curves", &table, nullptr, 4, 4);
    other.resetButton.triggerClick();
    // triggerClick only posts the click, so messages must run before its effect can be seen.
    pumpMessages();
    EXPECT_EQ (triangleCurve.getNumSegments(), 2);
    // Entry 64 of 128 lies at x 64 / 127 = 0.504, just past the peak in the middle, where the
    // triangle is at about 0.992.
    EXPECT_NEAR (table.get (64), 1.0f, 0.02f);
}

TEST_F (PopupCurveEditorTest, PresetMenuListsTheFolderTreeAndLoadsTheChoice)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    // Used without a call-out box, so the test owns the popup and clicks its buttons through
    // triggerClick followed by pumpMessages.
    PopupCurveEditor popup (&curve, "Velocity curve", "Popup Curves", &table, &button, 4, 4);
    auto changes = 0;
    popup.onChange = [&]
    { ++changes; };

    // No folder: nothing happens.
    popup.presetsButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (ui.menus.empty());

    PiecewiseCurve soft;
    soft.setSegments (twoSegments);
    const auto text = CurvePresets::toText (soft);
    folder.getChildFile ("A/x.curve").create();
    folder.getChildFile ("A/x.curve").replaceWithText (text);
    folder.getChildFile ("B").createDirectory();
    folder.getChildFile ("y.curve").replaceWithText (text);
    folder.getChildFile ("Z.CURVE").replaceWithText (text);
    folder.getChildFile ("notes.txt").replaceWithText ("x");

    // Sub-menu A holds x (id 1); y is id 2; B (empty) and Z.CURVE are left out.
    juce::PopupMenu menu;
    juce::Array<juce::File> files;
    // The return value is the number of files listed. Ids start at the given 1 and follow the
    // order of files, so id n stands for files[n - 1].
    EXPECT_EQ (PopupCurveEditor::listCurvePresets (menu, 1, folder, files), 2);
    EXPECT_EQ (files, juce::Array<juce::File> ({folder.getChildFile ("A/x.curve"), folder.getChildFile ("y.curve")}));
    juce::StringArray lines;

    // The second argument makes the iterator go into sub-menus, so x follows its parent A in the
    // list.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        lines.add (it.getItem().text + (it.getItem().subMenu != nullptr ? " >" : " = " + juce::String (it.getItem().itemID)));

    EXPECT_EQ (lines, juce::StringArray ({"A >", "x = 1", "y = 2"}));

    // A folder linked into itself is listed to a bounded depth.
    ASSERT_TRUE (folder.getChildFile ("A").createSymbolicLink (folder.getChildFile ("A/loop"), true));
    juce::PopupMenu looped;
    juce::Array<juce::File> loopedFiles;
    // Each pass through the link lists x once more. The 17 files are 16 times x, one for each
    // level down to the limit, and y.
    EXPECT_EQ (PopupCurveEditor::listCurvePresets (looped, 1, folder, loopedFiles), 17);
    // The link must go before the menu is opened again, or y would have id 17 and not the 2 chosen
    // below.
    folder.getChildFile ("A/loop").deleteFile();

    // Choosing y loads it, refills the table and tells the owner.
    ui.menuAnswers.push_back (2);
    popup.presetsButton.triggerClick();
    pumpMessages();
    expectSegments (curve, twoSegments);
    // Table entry i holds the curve at i / 127. The expected value comes from soft, a separate
    // curve with the same segments.
    EXPECT_NEAR (table.get (32), soft.getValue (32.0f / 127.0f), 1.0e-4f);
    EXPECT_EQ (changes, 1);

    // Dismissing the menu loads nothing; a damaged preset is refused.
    curve.setDefaultShape();
    // Zero is the result of a menu closed without a choice. The curve was put back to its default
    // just before, so loading y by mistake would show as two segments.
    ui.menuAnswers.push_back (0);
    popup.presetsButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (curve.getNumSegments(), 1);

    folder.getChildFile ("y.curve").replaceWithText ("<curves/>");
    ui.menuAnswers.push_back (2);
    // Called directly to see the return value. Choosing the damaged y must leave both the curve
    // and the change count as they were.
    EXPECT_FALSE (popup.loadCurvePreset());
    EXPECT_EQ (ui.shown.back().text, "Not a curve-preset XML file");
    EXPECT_EQ (curve.getNumSegments(), 1);
    EXPECT_EQ (changes, 1);

    // Save and load through the dialogs.
    const auto saved = folder.getChildFile ("Saved.curve");
    ui.fileAnswers.push_back (saved);
    popup.saveButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (ui.shown.back().title, "Save new Curve preset file");
    ASSERT_TRUE (saved.existsAsFile());

    // Changed after saving, so that the load has something to undo.
    curve.setSegments (falling);
    ui.fileAnswers.push_back (saved);
    popup.loadButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (curve.getNumSegments(), 1);
    // The saved ramp and the falling curve both have one segment, so only the end value tells them
    // apart: 1 for the ramp, 0 for falling.
    EXPECT_EQ (curve.getSegment (0).fyMax, 1.0f);
    // The second change comes from the load. Saving adds none, as it leaves the curve alone.
    EXPECT_EQ (changes, 2);
}

TEST_F (PopupCurveEditorTest, ClosingTheBoxCallsOnCloseOnce)
{
    button.setSize (60, 30);
    MouseDriver window (button);

    // Both ways of closing must end alike, each with a newly opened popup.
    for (auto how : {"close button", "click outside"})
    {
        SCOPED_TRACE (how);
        // Shared with the popup, which may go after this loop's turn.
        auto closes = std::make_shared<int> (0);
        auto* popup = open ([closes]
                            { ++*closes; });
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return popup->isShowing(); },
                                          2000));

        if (juce::String (how) == "close button")
            EXPECT_TRUE (clickInWindow (popup->closeButton));
        else
            window.click ({5, 5});

        // Closing finishes through later messages, so the test waits for the callback. From here
        // on the popup may be gone and its pointer must not be used.
        EXPECT_TRUE (runMessageLoopUntil ([closes]
                                          { return *closes > 0; },
                                          2000));
        // Runs what is still queued, so that a second call of onClose would be counted before the
        // check for exactly one.
        pumpMessages();
        EXPECT_EQ (*closes, 1);
        EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
    }
}
