// DizoVaz's editor and its curve popup on the screen: the layouts, the
// filter controls' enablement, the graph's highlight, and a person editing
// a curve, its type and its preset files.
#include "gui/TestEditorResources.h"
#include "gui/builtins/DistortionCurvePopup.h"
#include "gui/builtins/DizoVazEditor.h"

#include "EditorTestSupport.h"
#include "builtins/effects/common/ShapingTables.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
// Ownership moves in two steps: the typed pointer is taken while the base pointer still owns the
// processor, and release() then hands it over, so one unique_ptr owns it at any time.
std::unique_ptr<DizoVazProcessor> createDistortion()
{
    auto instance = createWithEditor ("DizoVaz");
    auto* typed = dynamic_cast<DizoVazProcessor*> (instance.get());
    EXPECT_NE (typed, nullptr);
    instance.release();
    return std::unique_ptr<DizoVazProcessor> (typed);
}

// Takes the value in the parameter's own units, such as 1.0 for the second entry of a filter type,
// and converts it to the 0..1 range that setValueNotifyingHost expects. The id has to name an
// existing parameter, as the pointer is used unchecked.
void setPlain (BuiltinEffectProcessor& effect, const char* id, float value)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A button's click arrives as a message.
void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages();
}

// Builds the expected table with the same fill function the effect should have used, which is why
// the entries can be compared exactly and not within a tolerance. The size check comes first to
// keep the loop in range. A failed ASSERT leaves this helper but not the calling test, which
// carries on.
void expectTable (const FunctionTable& actual, const std::function<void (FunctionTable&)>& fill)
{
    FunctionTable expected;
    fill (expected);
    ASSERT_EQ (actual.getSize(), expected.getSize());
    for (int i = 0; i < actual.getSize(); ++i)
        ASSERT_EQ (actual.get (i), expected.get (i)) << i;
}

// Member order matters here: the host refers to resources and the editor refers to effect, so each
// is declared after what it uses and destroyed before it.
class DizoVazEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed before the test as well as after it, so presets left by a run that broke off
        // can't influence this one.
        folder = settings->getPresetsFolder().getChildFile ("Distortion Curves");
        folder.deleteRecursively();
        effect = createDistortion();
        editor = std::make_unique<DizoVazEditor> (*effect);
        // Inside a window that carries an editor's resources, as in a
        // plug-in window: the curve presets go to their data folder.
        host.addChildComponent (*editor);
    }

    void TearDown() override
    {
        // The editor goes while the effect it refers to is still alive. Call-out boxes are closed
        // next, and the preset folder is deleted last.
        editor.reset();
        EXPECT_TRUE (closeAllCallOutBoxes());
        folder.deleteRecursively();
    }

    // A parameter change reaches the controls in two stages: the effect hands out its pending
    // change, then the message queue runs whatever that posted. Enablement is checked after both.
    void deliverChanges()
    {
        effect->deliverPendingChange();
        pumpMessages();
    }

    juce::SharedResourcePointer<UserSettings> settings;
    TestEditorResources resources;
    TestResourcesHost host{resources};
    juce::File folder;
    std::unique_ptr<DizoVazProcessor> effect;
    std::unique_ptr<DizoVazEditor> editor;
};
} // namespace

TEST_F (DizoVazEditorTest, ControlsWhereTheLayoutPutsThem)
{
    struct Row
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
    };

    // The columns add up to this width: the pre group covers 10 to 270, the graph 280 to 420 and
    // the post group 430 to 780, with gaps and margins of 10.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 790, 140));

    // Bounds are relative to the control's parent. The type and stages boxes start at y 8, two
    // pixels above their group's top at 10, so they sit across the group's frame.
    for (auto row : {Row{&editor->preGroup, {10, 10, 260, 120}},
                     Row{&editor->preTypeBox, {90, 8, 65, 18}},
                     Row{&editor->preStagesBox, {163, 8, 90, 18}},
                     Row{&editor->knobFor (DizoVazParameters::preFilterFreqId), {20, 30, 80, 90}},
                     Row{&editor->knobFor (DizoVazParameters::preFilterQId), {100, 30, 80, 90}},
                     Row{&editor->knobFor (DizoVazParameters::driveId), {180, 30, 80, 90}},
                     Row{&editor->graph, {280, 14, 140, 90}},
                     Row{&editor->curve0Button, {280, 106, 40, 20}},
                     Row{&editor->morphSlider, {322, 106, 56, 20}},
                     Row{&editor->curve1Button, {380, 106, 40, 20}},
                     Row{&editor->postGroup, {430, 10, 350, 120}},
                     Row{&editor->postTypeBox, {515, 8, 65, 18}},
                     Row{&editor->postStagesBox, {588, 8, 90, 18}},
                     Row{&editor->knobFor (DizoVazParameters::postFilterFreqId), {440, 30, 80, 90}},
                     Row{&editor->knobFor (DizoVazParameters::postFilterQId), {520, 30, 80, 90}},
                     Row{&editor->knobFor (DizoVazParameters::gainId), {600, 30, 80, 90}},
                     Row{&editor->knobFor (DizoVazParameters::dryWetMixId), {690, 30, 80, 90}}})
        EXPECT_EQ (row.control->getBounds(), row.bounds) << row.control->getName();

    EXPECT_EQ (editor->preGroup.getText(), "PreFilter");
    EXPECT_EQ (editor->postGroup.getText(), "PostFilter");
    // Item positions count from zero, so 4 is the fifth filter type and 3 the fourth slope.
    EXPECT_EQ (editor->postTypeBox.getItemText (4), "BR");
    EXPECT_EQ (editor->preStagesBox.getItemText (3), "48 dB");
}

TEST_F (DizoVazEditorTest, FilterControlsFollowTheFilterType)
{
    // The three controls on each side that depend on that side's filter type. The type boxes
    // themselves must stay enabled, or a filter could not be switched on from the editor.
    auto preControls = std::vector<juce::Component*>{&editor->preStagesBox, &editor->knobFor (DizoVazParameters::preFilterFreqId), &editor->knobFor (DizoVazParameters::preFilterQId)};
    auto postControls = std::vector<juce::Component*>{&editor->postStagesBox, &editor->knobFor (DizoVazParameters::postFilterFreqId), &editor->knobFor (DizoVazParameters::postFilterQId)};

    // A new effect starts with both filters off, so both sets begin disabled.
    for (auto* c : preControls)
        EXPECT_FALSE (c->isEnabled());
    for (auto* c : postControls)
        EXPECT_FALSE (c->isEnabled());
    for (auto* c : std::initializer_list<juce::Component*>{&editor->preTypeBox, &editor->postTypeBox, &editor->knobFor (DizoVazParameters::driveId), &editor->knobFor (DizoVazParameters::gainId), &editor->knobFor (DizoVazParameters::dryWetMixId)})
        EXPECT_TRUE (c->isEnabled());

    // From the host: LP switches the pre side on after the change message.
    setPlain (*effect, "preFilterType", 1.0f);
    deliverChanges();
    for (auto* c : preControls)
        EXPECT_TRUE (c->isEnabled());
    for (auto* c : postControls)
        EXPECT_FALSE (c->isEnabled());

    // From the editor: the post type box's item "HP".
    editor->postTypeBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    // The synchronous notification has already run the box's handler, so the parameter holds the
    // new type before any message is pumped. The enablement still waits for deliverChanges.
    EXPECT_EQ (effect->getEffectParameters().postFilterType.load(), DizoVazParameters::HP);
    deliverChanges();
    for (auto* c : postControls)
        EXPECT_TRUE (c->isEnabled());

    // Type 0 is the off state the effect started with; going back to it must disable the pre
    // controls again.
    setPlain (*effect, "preFilterType", 0.0f);
    deliverChanges();
    for (auto* c : preControls)
        EXPECT_FALSE (c->isEnabled());
}

TEST_F (DizoVazEditorTest, AGraphClickOpensCurveZeroHighlightedAndClosingDimsIt)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    MouseDriver mouse (*editor);
    // In editor coordinates this lies inside the graph, which covers x 280 to 420 and y 14 to 104.
    mouse.click ({300, 40});
    auto* popup = editor->getOpenPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->titleLabel.getText(), "Distortion Curve");
    EXPECT_NE (findOpenEditor<PopupDistortionCurveEditor>(), nullptr);

    // Curve 0's plot in front of curve 1's, the blend on top of both; the
    // table now holds the curve's own rendering instead of the ramp.
    auto& graph = editor->graph;
    // JUCE paints children with a higher index later, so index 2 is in front and index 1 lies just
    // behind it.
    EXPECT_EQ (graph.getIndexOfChildComponent (&graph.blendPlot), 2);
    EXPECT_EQ (graph.getIndexOfChildComponent (&graph.plot0), 1);
    expectTable (effect->getShaper().table0, [] (auto& t)
                 { fillExponentialCurve (t, 0.0f, 0.01f, 0.0f, 1.0f); });

    // The popup's layout at 400 x 400.
    EXPECT_EQ (popup->closeButton.getBounds(), juce::Rectangle<int> (380, 0, 20, 20));
    EXPECT_EQ (popup->titleLabel.getBounds(), juce::Rectangle<int> (10, 10, 380, 20));
    EXPECT_EQ (popup->typeBox.getBounds(), juce::Rectangle<int> (10, 50, 170, 24));
    EXPECT_EQ (popup->resetButton.getBounds(), juce::Rectangle<int> (190, 50, 60, 24));
    EXPECT_EQ (popup->loadButton.getBounds(), juce::Rectangle<int> (260, 50, 60, 24));
    EXPECT_EQ (popup->saveButton.getBounds(), juce::Rectangle<int> (330, 50, 60, 24));
    // The custom editor covers the same area as the slider and the table plot together: 30 + 350 =
    // 380 wide. They can share it because the curve type decides which of them is visible.
    EXPECT_EQ (popup->customEditor.getBounds(), juce::Rectangle<int> (10, 94, 380, 296));
    EXPECT_EQ (popup->controlSlider.getBounds(), juce::Rectangle<int> (10, 94, 30, 296));
    EXPECT_EQ (popup->tablePlot.getBounds(), juce::Rectangle<int> (40, 94, 350, 296));

    // Closing (the cross) dims both again and keeps the blend on top.
    popup->closeButton.triggerClick();
    // Both the triggered click and the closing of the box go through the message loop, so the
    // popup is waited for, up to two seconds, rather than checked at once.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return findOpenEditor<PopupDistortionCurveEditor>() == nullptr; },
                                      2000));
    EXPECT_EQ (graph.getIndexOfChildComponent (&graph.blendPlot), 2);

    // Curve 1's button brings curve 1 forward in its own popup.
    mouse.click (editor->curve1Button.getBounds().getCentre());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->getOpenPopup() != nullptr; },
                                      2000));
    EXPECT_EQ (editor->getOpenPopup()->titleLabel.getText(), "Curve 1");
    EXPECT_EQ (graph.getIndexOfChildComponent (&graph.plot1), 1);
    EXPECT_EQ (graph.getIndexOfChildComponent (&graph.blendPlot), 2);
}

TEST_F (DizoVazEditorTest, PopupEditsTypeValueAndTheDrawnCurve)
{
    auto& curve = effect->getCurve (0);
    // Type and value are set before the popup is built, so the first checks show that it picks up
    // a curve's existing state and not just later changes.
    curve.setType (DistortionCurve::softClip);
    curve.setParameters (0.6f, 0.0f);
    PopupDistortionCurveEditor popup ("Curve 0", curve, effect->getShaper().table0, &editor->graph, juce::Colour (DistortionGraph::curve0Colour));
    popup.setSize (400, 400);
    auto& table = effect->getShaper().table0;

    // The slider returns a double, and 0.6f is widened to double for the comparison. The literal
    // 0.6 would be a slightly different number and the exact check would fail.
    EXPECT_EQ (popup.controlSlider.getValue(), 0.6f);
    EXPECT_TRUE (popup.controlSlider.isVisible());
    EXPECT_FALSE (popup.customEditor.isVisible());

    // Soft Clip at 0.6 to Hard Clip: the value carries over (threshold 0.46).
    popup.typeBox.setSelectedItemIndex (DistortionCurve::hardClip, juce::sendNotificationSync);
    EXPECT_EQ (curve.getType(), DistortionCurve::hardClip);
    EXPECT_FLOAT_EQ (curve.getFirstParameter(), 0.6f);
    expectTable (table, [] (auto& t)
                 { fillHardClip (t, 1.0f - 0.6f * 0.9f); });

    // A drag on the slider moves the value and the table.
    MouseDriver mouse (popup);
    // The slider covers y 94 to 390, so the drag runs from 242 up to 114. That is about 0.93 of
    // the height, but the exact value depends on the slider's own margins. The test therefore asks
    // for more than 0.8 and builds the expected table from the value the curve really took.
    const auto slider = popup.controlSlider.getBounds();
    mouse.press (slider.getCentre());
    mouse.drag (slider.getCentre().withY (slider.getY() + 20));
    mouse.release (slider.getCentre().withY (slider.getY() + 20));
    EXPECT_GT (curve.getFirstParameter(), 0.8f);
    expectTable (table, [&] (auto& t)
                 { fillHardClip (t, 1.0f - curve.getFirstParameter() * 0.9f); });

    // Custom: only the curve editor, with the straight line, then a drag of
    // its end point.
    popup.typeBox.setSelectedItemIndex (DistortionCurve::custom, juce::sendNotificationSync);
    EXPECT_TRUE (popup.customEditor.isVisible());
    EXPECT_FALSE (popup.controlSlider.isVisible());
    EXPECT_FALSE (popup.tablePlot.isVisible());
    // The two segments meet at (0.5, 0.9), and the first one is bent. Setting them on the curve
    // directly bypasses the popup, so onChange is called by hand to have the table rendered again.
    curve.getCustomCurve().setSegments ({{0.0f, 0.5f, 0.0f, 0.9f, 1.0f}, {0.5f, 1.0f, 0.9f, 1.0f, 0.0f}});
    popup.customEditor.onChange();
    EXPECT_NEAR (table.get (255), 1.0f, 1.0e-5f);
    // Entry i stands for the input i / 255, so entry 64 is at about 0.251. A straight first
    // segment would give about 0.45 there; a value above 0.5 shows that the curvature was applied.
    EXPECT_GT (table.get (64), 0.5f);

    // Reset: the straight line again; back to Quantize shows the slider.
    click (popup.resetButton);
    EXPECT_EQ (curve.getCustomCurve().getNumSegments(), 1);
    EXPECT_NEAR (table.get (128), 128.0f / 255.0f, 1.0e-5f);
    popup.typeBox.setSelectedItemIndex (DistortionCurve::quantize, juce::sendNotificationSync);
    EXPECT_TRUE (popup.controlSlider.isVisible());
    // Reset acts on the type in force: for Custom it restored the single straight segment, for
    // Quantize it sets the value to 0, which renders as 255 steps.
    click (popup.resetButton);
    EXPECT_EQ (popup.controlSlider.getValue(), 0.0);
    expectTable (table, [] (auto& t)
                 { fillQuantize (t, 255); });
}

TEST_F (DizoVazEditorTest, CurvePresetsRoundTripAndDamagedFilesAreRefused)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    auto& curve = effect->getCurve (1);
    auto& table = effect->getShaper().table1;
    PopupDistortionCurveEditor popup ("Curve 1", curve, table, &editor->graph, juce::Colour (DistortionGraph::curve1Colour));
    popup.setSize (400, 400);

    // Save a hard clip at 0.5.
    popup.typeBox.setSelectedItemIndex (DistortionCurve::hardClip, juce::sendNotificationSync);
    popup.controlSlider.setValue (0.5, juce::sendNotificationSync);
    const auto file = folder.getChildFile ("half.curve");
    // The answer has to be queued before the click, because the chooser takes it while the click
    // is being handled.
    ui.fileAnswers.push_back (file);
    click (popup.saveButton);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (ui.shown.back().title, "Save new Curve preset file");
    auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "distCurve");
    // The file stores the type as a number that matches the type box's position: 2 is Hard Clip
    // here, and 5 is Custom in the drawn preset below.
    EXPECT_EQ (saved->getIntAttribute ("type"), 2);

    // Change it, then load the preset back: type, slider and table follow.
    popup.typeBox.setSelectedItemIndex (DistortionCurve::custom, juce::sendNotificationSync);
    ui.fileAnswers.push_back (file);
    click (popup.loadButton);
    EXPECT_EQ (curve.getType(), DistortionCurve::hardClip);
    EXPECT_EQ (popup.typeBox.getSelectedItemIndex(), 2);
    // 0.5 has an exact binary form, so it can be compared exactly after the trip through the
    // file's text. The table's threshold follows as 1 - 0.5 * 0.9 = 0.55.
    EXPECT_EQ (popup.controlSlider.getValue(), 0.5);
    EXPECT_TRUE (popup.controlSlider.isVisible());
    expectTable (table, [] (auto& t)
                 { fillHardClip (t, 0.55f); });

    // A custom preset brings its drawn segments.
    folder.getChildFile ("drawn.curve").replaceWithText (R"(<distCurve type="5"><pec><Segment fxMin="0" fxMax="1" fyMin="0" fyMax="0.5" curvature="2"/></pec></distCurve>)");
    ui.fileAnswers.push_back (folder.getChildFile ("drawn.curve"));
    click (popup.loadButton);
    EXPECT_TRUE (popup.customEditor.isVisible());
    EXPECT_EQ (curve.getCustomCurve().getSegment (0).fyMax, 0.5f);

    // Damaged files: an alert each, the curve untouched; a cancelled chooser
    // changes nothing either.
    struct Case
    {
        const char* text;
        const char* message;
    };

    // The cases fail at successive stages: text that doesn't parse, valid XML with the wrong root
    // tag, and the right root with a value that isn't a number. The message counts segments from
    // 1, while getSegment counts from 0.
    for (auto c : {Case{"<distCurve type=\"2\"><param value=", "Not a valid XML file"},
                   Case{R"(<curve><Segment fxMin="0" fxMax="1" fyMin="0" fyMax="1" curvature="0"/></curve>)", "Not a curve-preset XML file"},
                   Case{R"(<distCurve type="5"><pec><Segment fxMin="0" fxMax="0.5" fyMin="0" fyMax="nan" curvature="0"/></pec></distCurve>)", "Not a valid curve: Segment 1 has no valid fyMax"}})
    {
        const auto damaged = folder.getChildFile ("damaged.curve");
        damaged.replaceWithText (c.text);
        ui.fileAnswers.push_back (damaged);
        const auto alerts = ui.shown.size();
        click (popup.loadButton);
        ASSERT_EQ (ui.shown.size(), alerts + 2) << c.message; // the chooser, then the alert
        EXPECT_EQ (ui.shown.back().title, "Errors loading curve preset file");
        EXPECT_EQ (ui.shown.back().text, c.message);
        // Together the two checks catch a load that was applied in part: the first file would
        // change the type to 2, and the others would replace the end height of 0.5.
        EXPECT_EQ (curve.getType(), DistortionCurve::custom);
        EXPECT_EQ (curve.getCustomCurve().getSegment (0).fyMax, 0.5f);
    }

    // No answer is queued this time, which stands for a cancelled chooser. The count rises by one
    // for the chooser itself, and no alert follows.
    const auto shownBefore = ui.shown.size();
    click (popup.loadButton);
    EXPECT_EQ (ui.shown.size(), shownBefore + 1);
    EXPECT_EQ (curve.getType(), DistortionCurve::custom);
}

TEST_F (DizoVazEditorTest, ClosingTheEditorTakesItsPopupAlong)
{
    MouseDriver mouse (*editor);
    mouse.click (editor->curve1Button.getBounds().getCentre());
    ASSERT_NE (findOpenEditor<PopupDistortionCurveEditor>(), nullptr);
    // The popup was opened by the editor and works on its graph, so it must not outlive it.
    // Pumping messages lets the box finish closing before the search.
    editor.reset();
    pumpMessages();
    EXPECT_EQ (findOpenEditor<PopupDistortionCurveEditor>(), nullptr);
    // The host moving a parameter reaches no control of the closed editor.
    auto* drive = effect->getParameterTree().getParameter (DizoVazParameters::driveId);
    // The effect outlives the editor here, so a listener still registered by a destroyed control
    // would be called by this change.
    drive->setValueNotifyingHost (0.75f);
    EXPECT_FLOAT_EQ (drive->getValue(), 0.75f);
}

TEST (DistortionCurves, TypeBoxListsTheSixTypes)
{
    juce::ComboBox box;
    // The leftover item shows that addCurveTypeItems clears the box first; otherwise the count
    // would be 7.
    box.addItem ("stale", 40);
    addCurveTypeItems (box);
    ASSERT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getItemText (0), "Exponential");
    // Ids are the position plus one, because JUCE reserves id 0 for no selection.
    EXPECT_EQ (box.getItemId (5), 6);
    EXPECT_EQ (box.getItemText (5), "Custom");
}
