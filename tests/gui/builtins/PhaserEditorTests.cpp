// The phasers' editors on the screen: ViravIze's layout and its Depth knob
// under the vibrato switch; VazarEDOR's layout and its preset bar (listing,
// stepping, the label with its "*", loading and saving through the
// choosers).
#include "EffectEditorTestSupport.h"

#include "gui/builtins/VazarEdorEditor.h"
#include "gui/builtins/ViravIzeEditor.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using namespace EffectEditorTestSupport;

// Ties a control of the open editor to the bounds it should have, so one loop can compare them.
// The pointer is borrowed from the editor, so a row must not outlive it.
struct Row
{
    juce::Component* control;
    juce::Rectangle<int> bounds;
};
} // namespace

TEST (ViravIzeEditor, ControlsWhereTheLayoutPutsThem)
{
    // One effect serves both editors in turn where a test reopens one; here it only has to outlive
    // the single editor, which holds a reference to it.
    auto effect = createEffect<ViravIzeProcessor> ("ViravIze");
    ViravIzeEditor editor (*effect);

    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1040, 180));

    LabeledKnob* knobs[] = {&editor.knobFor (ViravIzeParameters::minN1HzId), &editor.knobFor (ViravIzeParameters::maxN1HzId), &editor.knobFor (ViravIzeParameters::notchHzId), &editor.knobFor (ViravIzeParameters::notchWidthId), &editor.knobFor (ViravIzeParameters::depthId), &editor.knobFor (ViravIzeParameters::feedbackId), &editor.knobFor (ViravIzeParameters::levelId), &editor.knobFor (ViravIzeParameters::lfoBPMId)};

    // The columns are 110 pixels apart with knobs 100 wide, so the last one starts at 30 + 110 * 7
    // = 800 and ends at 900, ten pixels before the toggles.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), juce::Rectangle<int> (30 + 110 * i, 50, 100, 100)) << knobs[i]->name;

    // The two toggles stack without a gap: the first covers 55 to 92, and the second begins at 92
    // and ends at 130.
    EXPECT_EQ (editor.vibratoToggle.getBounds(), juce::Rectangle<int> (910, 55, 100, 37));
    EXPECT_EQ (editor.invertToggle.getBounds(), juce::Rectangle<int> (910, 92, 100, 38));
}

TEST (ViravIzeEditor, DepthIsDisabledWhileVibratoIsOn)
{
    auto effect = createEffect<ViravIzeProcessor> ("ViravIze");

    {
        // The inner scope closes this editor before a second one is opened on the same effect,
        // which keeps its parameter values in between.
        ViravIzeEditor editor (*effect);
        MouseDriver mouse (editor);
        // This holds only if a new effect has vibrato off, and it gives the click below a state to
        // change from.
        EXPECT_TRUE (editor.knobFor (ViravIzeParameters::depthId).isEnabled());

        mouse.click (centreOf (editor, editor.vibratoToggle));
        // Queued messages are delivered before the parameter and the knob are read.
        pumpMessages();
        EXPECT_EQ (plain (*effect, ViravIzeParameters::vibratoModeId), 1.0f);
        EXPECT_FALSE (editor.knobFor (ViravIzeParameters::depthId).isEnabled());

        // A host switching it off enables the knob again.
        setPlain (*effect, ViravIzeParameters::vibratoModeId, 0.0f);
        pumpMessages();
        EXPECT_TRUE (editor.knobFor (ViravIzeParameters::depthId).isEnabled());

        // Knobs move their parameters in their own units.
        mouse.doubleClick (centreOf (editor, *editor.knobFor (ViravIzeParameters::lfoBPMId).knob));
        // The expected 30 is a value in the parameter's plain units, not a position between 0 and
        // 1.
        EXPECT_FLOAT_EQ (plain (*effect, ViravIzeParameters::lfoBPMId), 30.0f);
    }

    // An editor opened in vibrato mode starts with Depth disabled.
    setPlain (*effect, ViravIzeParameters::vibratoModeId, 1.0f);
    // Vibrato was switched on while no editor was open, so this one gets no change to react to and
    // has to take the state from the parameter.
    ViravIzeEditor editor (*effect);
    pumpMessages();
    EXPECT_FALSE (editor.knobFor (ViravIzeParameters::depthId).isEnabled());
}

//==============================================================================
namespace
{
// Gives each test a fresh effect and an empty presets folder on disk. The tests write their files
// first and call openEditor() afterwards, so the box is filled from presets that already exist.
// After an action, deliverChanges() comes before any reading of the box or the label.
class VazarEdorEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        effect = createEffect<VazarEdorProcessor> ("VazarEDOR");
        // The path comes from the effect's own user settings, so files written here are the ones
        // the editor lists. It is emptied before the test as well as after it, because a leftover
        // from an interrupted run would shift the item counts and ids.
        folder = effect->getUserSettings().getPresetsFolder().getChildFile ("Plugin Presets").getChildFile ("VazarEDOR Presets");
        folder.deleteRecursively();
    }

    void TearDown() override
    {
        // The editor refers to the effect, so it goes first. The member order gives the same
        // sequence if this is ever left out.
        editor.reset();
        folder.deleteRecursively();
    }

    // A preset file with this mix (and the stage count as a marker).
    void writePreset (const juce::String& name, float mix, int stages = 4)
    {
        // A second instance sets the values and saves them, so the effect under test keeps its own
        // parameters and its empty label.
        auto source = createEffect<VazarEdorProcessor> ("VazarEDOR");
        setPlain (*source, VazarEdorParameters::mixId, mix);
        setPlain (*source, VazarEdorParameters::numStagesId, (float) stages);
        // SetUp() removed the folder, so the first call creates it; later calls find it there,
        // which also counts as success. A failed ASSERT leaves only this helper, not the calling
        // test.
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (source->savePresetFile (folder.getChildFile (name + ".xml")));
    }

    void openEditor()
    {
        editor = std::make_unique<VazarEdorEditor> (*effect);
        pumpMessages();
    }

    void deliverChanges()
    {
        // The effect hands out its pending change first, then the message loop runs, so messages
        // posted by that change are also handled before the checks.
        effect->deliverPendingChange();
        pumpMessages();
    }

    juce::StringArray listed() const
    {
        // Items are read by index from 0, while the selected ids the tests compare start at 1: the
        // item at index 0 has id 1.
        juce::StringArray names;
        for (int i = 0; i < editor->presetBox.getNumItems(); ++i)
            names.add (editor->presetBox.getItemText (i));
        return names;
    }

    // Declared before the editor so that it is destroyed after it.
    std::unique_ptr<VazarEdorProcessor> effect;
    std::unique_ptr<VazarEdorEditor> editor;
    juce::File folder;
};
} // namespace

TEST_F (VazarEdorEditorTest, ControlsWhereTheLayoutPutsThem)
{
    openEditor();
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 548, 144));

    // The bar fills the width exactly: the arrows sit 4 pixels from the box (20 + 30 + 4 = 54, 54
    // + 290 + 4 = 348), and the save button ends at 528, leaving the same 20 pixel margin as on
    // the left.
    for (auto row : {Row{&editor->previousButton, {20, 20, 30, 24}},
                     Row{&editor->presetBox, {54, 20, 290, 24}},
                     Row{&editor->nextButton, {348, 20, 30, 24}},
                     Row{&editor->loadButton, {398, 20, 60, 24}},
                     Row{&editor->saveButton, {468, 20, 60, 24}}})
        EXPECT_EQ (row.control->getBounds(), row.bounds);

    using P = VazarEdorParameters;
    LabeledKnob* knobs[] = {&editor->knobFor (P::numStagesId), &editor->knobFor (P::frequencyId), &editor->knobFor (P::feedbackId), &editor->knobFor (P::resonanceId), &editor->knobFor (P::lfoRateId), &editor->knobFor (P::depthId), &editor->knobFor (P::lfoShapeId), &editor->knobFor (P::mixId)};

    // These knobs touch each other, since step and width are both 66. The last starts at 472 and
    // ends at 538, ten pixels from the right edge.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), juce::Rectangle<int> (10 + 66 * i, 54, 66, 80)) << knobs[i]->name;

    EXPECT_EQ (editor->presetBox.getTextWhenNoChoicesAvailable(), "Presets folder is empty");
    // No preset was written before opening, so the box has nothing to offer and the text above
    // applies.
    EXPECT_EQ (editor->presetBox.getNumItems(), 0);
}

TEST_F (VazarEdorEditorTest, PresetsAreListedByNameIgnoringCaseAndSteppedWithWrapping)
{
    // The files are created out of order and in mixed case. A plain character comparison would put
    // "B" before "a", so the expected list proves that case is ignored.
    writePreset ("B", 20.0f);
    writePreset ("a", 30.0f);
    writePreset ("c", 40.0f);
    // A file that is not a preset must stay out of the list and out of the stepping.
    folder.getChildFile ("notes.txt").create();
    openEditor();

    EXPECT_EQ (listed(), juce::StringArray ({"a", "B", "c"}));
    MouseDriver mouse (*editor);

    struct Step
    {
        // A pointer to member lets the table name a button without tying the row to one editor
        // object.
        juce::TextButton VazarEdorEditor::*button;
        const char* expectedName;
        float expectedMix;
    };

    // From nothing selected ">" takes the first; at the last ">" wraps to
    // the first, at the first "<" to the last.
    for (auto step : {Step{&VazarEdorEditor::nextButton, "a", 30.0f},
                      Step{&VazarEdorEditor::nextButton, "B", 20.0f},
                      Step{&VazarEdorEditor::nextButton, "c", 40.0f},
                      Step{&VazarEdorEditor::nextButton, "a", 30.0f},
                      Step{&VazarEdorEditor::previousButton, "c", 40.0f}})
    {
        // The clicks go from nothing to a, B, c, round to a, then back to c. Each step starts from
        // the selection the one before it left, so the rows cannot be reordered.
        mouse.click (centreOf (*editor, (*editor).*(step.button)));
        deliverChanges();
        EXPECT_EQ (editor->presetBox.getText(), step.expectedName);
        EXPECT_EQ (effect->getPresetLabel(), step.expectedName);
        // Every preset has its own mix, so this shows that the file was really loaded and not just
        // its name displayed.
        EXPECT_FLOAT_EQ (plain (*effect, VazarEdorParameters::mixId), step.expectedMix) << step.expectedName;
    }
}

TEST_F (VazarEdorEditorTest, TheBoxShowsTheLabelWithItsStar)
{
    writePreset ("Warm", 25.0f);
    writePreset ("Cold", 75.0f);
    openEditor();

    // One action and what the box shows after it. The cases run in order on the same effect, each
    // starting from the state the previous one left.
    struct Case
    {
        const char* name;
        std::function<void()> action;
        const char* expectedText;
        int expectedSelectedId; // 0: none
    };

    // Sorted by name, "Cold" has id 1 and "Warm" id 2. Moving a knob drops the selection to 0, so
    // choosing id 2 again is a change the box reports, and the preset is loaded afresh. The
    // synchronous notification makes the box's handler run before the action returns.
    const Case cases[] = {
        {"new instance", [] {}, "", 0},
        {"a preset chosen", [this]
         { editor->presetBox.setSelectedId (2, juce::sendNotificationSync); },
         "Warm",
         2},
        {"a knob moved", [this]
         { setPlain (*effect, VazarEdorParameters::depthId, 80.0f); },
         "*Warm",
         0},
        {"the same preset chosen again", [this]
         { editor->presetBox.setSelectedId (2, juce::sendNotificationSync); },
         "Warm",
         2},
        {"a state without a name", [this]
         {
             // The state has the right root and a Parameters child but carries no preset name, so
             // a placeholder has to appear in the box.
             juce::XmlElement state ("VazarEDOR");
             state.createNewChildElement ("Parameters");
             effect->loadStateXml (state);
         },
         "NO NAME",
         0},
    };

    for (auto& c : cases)
    {
        c.action();
        deliverChanges();
        EXPECT_EQ (editor->presetBox.getText(), c.expectedText) << c.name;
        EXPECT_EQ (editor->presetBox.getSelectedId(), c.expectedSelectedId) << c.name;
    }

    // Stepping from nothing selected with "<" takes the second-to-last.
    editor->stepPreset (-1);
    deliverChanges();
    // With two presets the second-to-last is the first item, "Cold"; taking the last would have
    // given "Warm".
    EXPECT_EQ (editor->presetBox.getText(), "Cold");
}

TEST_F (VazarEdorEditorTest, LoadAndSaveGoThroughTheChoosers)
{
    // A folder apart from the presets folder, so files in it can be saved and loaded without being
    // listed.
    TemporaryFolder outside ("vazaredor-outside");
    writePreset ("Existing", 60.0f);
    openEditor();

    ScriptedUiServices ui;
    // While this is in scope, choosers take their answers from fileAnswers and are recorded in
    // shown. It is declared after the services it installs, so it is undone before they are
    // destroyed.
    UiServices::ScopedInstall install (ui);
    MouseDriver mouse (*editor);

    // Saved inside the folder: listed and selected.
    setPlain (*effect, VazarEdorParameters::numStagesId, 9.0f);
    // The answer has to be queued before the click that opens the chooser.
    ui.fileAnswers.push_back (folder.getChildFile ("Nine.xml"));
    mouse.click (centreOf (*editor, editor->saveButton));
    deliverChanges();

    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().kind, "save");
    EXPECT_EQ (ui.shown.back().title, "Choose name and location for preset XML file");
    // The recorded text is the place where the chooser starts, which is the presets folder.
    EXPECT_EQ (ui.shown.back().text, folder.getFullPathName());
    EXPECT_EQ (listed(), juce::StringArray ({"Existing", "Nine"}));
    EXPECT_EQ (editor->presetBox.getText(), "Nine");
    // The new file sorts after "Existing", so it gets id 2.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 2);
    EXPECT_EQ (plain (*effect, VazarEdorParameters::numStagesId), 9.0f);

    // Saved outside: the list stays; the label shows the new name.
    ui.fileAnswers.push_back (outside / "Elsewhere.xml");
    mouse.click (centreOf (*editor, editor->saveButton));
    deliverChanges();
    // The list alone could not show that this save worked, so the file itself is checked.
    EXPECT_TRUE ((outside / "Elsewhere.xml").existsAsFile());
    EXPECT_EQ (listed(), juce::StringArray ({"Existing", "Nine"}));

    // Loaded from outside: its name in the box, no item selected.
    setPlain (*effect, VazarEdorParameters::numStagesId, 2.0f);
    // The stage count was just changed to 2, so the 9 expected below can only come from the file,
    // which was saved while the count was 9.
    ui.fileAnswers.push_back (outside / "Elsewhere.xml");
    mouse.click (centreOf (*editor, editor->loadButton));
    deliverChanges();
    EXPECT_EQ (ui.shown.back().kind, "open");
    EXPECT_EQ (ui.shown.back().title, "Locate preset XML file");
    EXPECT_EQ (editor->presetBox.getText(), "Elsewhere");
    EXPECT_EQ (editor->presetBox.getSelectedId(), 0);
    EXPECT_EQ (plain (*effect, VazarEdorParameters::numStagesId), 9.0f);

    // Loaded from inside: selected.
    ui.fileAnswers.push_back (folder.getChildFile ("Existing.xml"));
    mouse.click (centreOf (*editor, editor->loadButton));
    deliverChanges();
    // "Existing" is the first of the two listed presets. Its mix of 60 was written by the other
    // instance at the start of the test.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    EXPECT_FLOAT_EQ (plain (*effect, VazarEdorParameters::mixId), 60.0f);

    // Cancelled choosers change nothing.
    mouse.click (centreOf (*editor, editor->loadButton));
    // The four answers queued earlier were used up by the four clicks before these two, so both
    // choosers return without a file.
    mouse.click (centreOf (*editor, editor->saveButton));
    deliverChanges();
    EXPECT_EQ (editor->presetBox.getText(), "Existing");
}
