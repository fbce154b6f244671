// The built-in effects' editors on the screen: their controls where the
// layouts put them, and a person's gestures (drags, clicks, double-clicks,
// keys) reaching the effects' parameters.
#include "gui/builtins/DizoVazEditor.h"
#include "gui/builtins/ModDelayEditor.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/builtins/RezuvadaEditor.h"
#include "gui/builtins/StereoGainEditor.h"
#include "gui/builtins/VoduReverEditor.h"
#include "gui/builtins/VoraVAEditor.h"
#include "gui/builtins/ZavoroDuzEditor.h"
#include "gui/builtins/ZozedaradaEditor.h"

#include "EffectEditorTestSupport.h"
#include "EveryBuiltin.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "gui/builtins/EffectEditor.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace EffectEditorTestSupport;

TEST (EffectEditors, EachEffectOpensItsOwnEditor)
{
    struct Case
    {
        const char* name;
        std::function<bool (juce::AudioProcessorEditor*)> isItsEditor;
    };

    const Case cases[] = {
        {"Stereo Gain", [] (auto* e)
         { return dynamic_cast<StereoGainEditor*> (e) != nullptr; }},
        {"Vidir Avuvuv", [] (auto* e)
         { return dynamic_cast<VidirAvuvuvEditor*> (e) != nullptr; }},
        {"ZeradaZid", [] (auto* e)
         { return dynamic_cast<ZeradaZidEditor*> (e) != nullptr; }},
        {"Vodu Rever", [] (auto* e)
         { return dynamic_cast<VoduReverEditor*> (e) != nullptr; }},
        {"DizoVaz", [] (auto* e)
         { return dynamic_cast<DizoVazEditor*> (e) != nullptr; }},
        {"Zozedarada", [] (auto* e)
         { return dynamic_cast<ZozedaradaEditor*> (e) != nullptr; }},
        {"VoraVA", [] (auto* e)
         { return dynamic_cast<VoraVAEditor*> (e) != nullptr; }},
        {"ZavoroDuz", [] (auto* e)
         { return dynamic_cast<ZavoroDuzEditor*> (e) != nullptr; }},
        {"Rezuvada", [] (auto* e)
         { return dynamic_cast<RezuvadaEditor*> (e) != nullptr; }},
    };

    for (auto& c : cases)
    {
        auto effect = createWithEditor (c.name);
        ASSERT_NE (effect, nullptr) << c.name;
        EXPECT_TRUE (effect->hasEditor()) << c.name;

        std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditorIfNeeded());
        EXPECT_TRUE (c.isItsEditor (editor.get())) << c.name;
        editor.reset();
    }
}

TEST (EffectEditors, ControlsWhereTheLayoutsPutThem)
{
    struct Row
    {
        const char* control;
        juce::Rectangle<int> bounds;
    };

    auto gain = createEffect<StereoGainProcessor> ("Stereo Gain");
    StereoGainEditor gainEditor (*gain);
    EXPECT_EQ (gainEditor.getBounds(), juce::Rectangle<int> (0, 0, 380, 170));

    auto chorus = createEffect<VidirAvuvuvProcessor> ("Vidir Avuvuv");
    ModDelayEditor chorusEditor (*chorus);
    EXPECT_EQ (chorusEditor.getBounds(), juce::Rectangle<int> (0, 0, 490, 180));

    auto vodu = createEffect<VoduReverProcessor> ("Vodu Rever");
    VoduReverEditor voduEditor (*vodu);
    EXPECT_EQ (voduEditor.getBounds(), juce::Rectangle<int> (0, 0, 360, 140));

    auto groupOf = [] (juce::Component& editor) -> juce::Component&
    {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::GroupComponent*> (child) != nullptr)
                return *child;

        return editor;
    };

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> rows = {
        {&groupOf (gainEditor), {20, 20, 340, 130}},
        {&gainEditor.knobFor (StereoGainParameters::leftGainId), {30, 36, 100, 104}},
        {&gainEditor.knobFor (StereoGainParameters::rightGainId), {250, 36, 100, 104}},
        {&gainEditor.linkButton, {145, 56, 90, 24}},
        {&gainEditor.monoButton, {145, 80, 90, 24}},
        {&groupOf (chorusEditor), {20, 20, 450, 140}},
        {&chorusEditor.knobFor (ModDelayParameters::modFreqId), {30, 50, 100, 100}},
        {&chorusEditor.knobFor (ModDelayParameters::modDepthId), {140, 50, 100, 100}},
        {&chorusEditor.knobFor (ModDelayParameters::feedbackId), {250, 50, 100, 100}},
        {&chorusEditor.knobFor (ModDelayParameters::dryWetMixId), {360, 50, 100, 100}},
        {&groupOf (voduEditor), {10, 10, 210, 120}},
        {&voduEditor.divisionBox, {20, 44, 100, 24}},
        {&voduEditor.lengthLabel, {20, 68, 100, 24}},
        {&voduEditor.smoothButton, {30, 96, 90, 20}},
        {&voduEditor.knobFor (VoduReverParameters::depthId), {120, 40, 90, 80}},
        {&voduEditor.phaseBar, {230, 12, 120, 6}},
        {&voduEditor.curveButton, {230, 20, 120, 106}},
    };

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].first->getBounds(), rows[i].second) << "row " << i;

    EXPECT_EQ (dynamic_cast<juce::GroupComponent&> (groupOf (gainEditor)).getText(), "Stereo Gain");
    EXPECT_EQ (dynamic_cast<juce::GroupComponent&> (groupOf (chorusEditor)).getText(), "Vidir Avuvuv");
    EXPECT_EQ (dynamic_cast<juce::GroupComponent&> (groupOf (voduEditor)).getText(), "Vodu Rever: Amp LFO");
    EXPECT_EQ (voduEditor.divisionBox.getNumItems(), 8);
    EXPECT_EQ (voduEditor.divisionBox.getItemText (0), "8 Bars");
    EXPECT_EQ (voduEditor.divisionBox.getItemText (7), "1/4 Beat");

    // The theme's background around the group.
    for (juce::Component* editor : {(juce::Component*) &gainEditor, (juce::Component*) &chorusEditor, (juce::Component*) &voduEditor})
        EXPECT_EQ (pixelAt (*editor, 3, 3), juce::Colour (0xff141414));
}

TEST (EffectEditors, StereoGainKnobsFollowEachOtherWhileLinked)
{
    auto gain = createEffect<StereoGainProcessor> ("Stereo Gain");
    StereoGainEditor editor (*gain);
    MouseDriver mouse (editor);

    // The link is on by default: a drag down on the left knob lowers both.
    dragVertically (mouse, editor, *editor.knobFor (StereoGainParameters::leftGainId).knob, 40);
    const auto lowered = plain (*gain, "leftGain");
    EXPECT_LT (lowered, -1.0f);
    EXPECT_FLOAT_EQ (plain (*gain, "rightGain"), lowered);

    // Link off (a click): the right knob moves alone.
    mouse.click (centreOf (editor, editor.linkButton));
    EXPECT_FALSE (gain->getEffectParameters().linkLR.load());
    dragVertically (mouse, editor, *editor.knobFor (StereoGainParameters::rightGainId).knob, -30);
    EXPECT_GT (plain (*gain, "rightGain"), lowered);
    EXPECT_FLOAT_EQ (plain (*gain, "leftGain"), lowered);

    // Link on again: the right gain takes the left one's.
    mouse.click (centreOf (editor, editor.linkButton));
    EXPECT_TRUE (gain->getEffectParameters().linkLR.load());
    EXPECT_FLOAT_EQ (plain (*gain, "rightGain"), lowered);

    // A host turning the left gain moves both knobs while linked.
    setPlain (*gain, "leftGain", -6.0f);
    EXPECT_FLOAT_EQ (plain (*gain, "rightGain"), -6.0f);
    EXPECT_DOUBLE_EQ (editor.knobFor (StereoGainParameters::rightGainId).knob->getValue(), -6.0);

    // Mono by a click; a double-click returns a knob to 0 dB.
    mouse.click (centreOf (editor, editor.monoButton));
    EXPECT_TRUE (gain->getEffectParameters().monoOut.load());
    mouse.doubleClick (centreOf (editor, *editor.knobFor (StereoGainParameters::leftGainId).knob));
    EXPECT_FLOAT_EQ (plain (*gain, "leftGain"), 0.0f);
    EXPECT_FLOAT_EQ (plain (*gain, "rightGain"), 0.0f);
}

TEST (EffectEditors, ChorusAndFlangerKnobsMoveTheirParameters)
{
    struct Case
    {
        const char* effect;
        const char* id;
        float defaultValue;
    };

    const Case cases[] = {
        {"Vidir Avuvuv", "modFreq", 1.0f},
        {"Vidir Avuvuv", "modDepth", 20.0f},
        {"Vidir Avuvuv", "feedback", 0.0f},
        {"Vidir Avuvuv", "dryWetMix", 50.0f},
        {"ZeradaZid", "modDepth", 25.0f},
        {"ZeradaZid", "feedback", 40.0f},
    };

    for (auto& c : cases)
    {
        auto effect = createEffect<ModDelayProcessor> (c.effect);
        ModDelayEditor editor (*effect);
        MouseDriver mouse (editor);
        auto& knob = *editor.knobFor (c.id).knob;

        // Up raises it; the parameter's field follows; a double-click
        // returns to the default.
        dragVertically (mouse, editor, knob, -40);
        EXPECT_GT (plain (*effect, c.id), c.defaultValue) << c.effect << " " << c.id;
        EXPECT_DOUBLE_EQ (knob.getValue(), plain (*effect, c.id));

        mouse.doubleClick (centreOf (editor, knob));
        EXPECT_FLOAT_EQ (plain (*effect, c.id), c.defaultValue) << c.effect << " " << c.id;
    }

    // Closing and reopening leaves one attachment per knob, and none while
    // closed (the host moving a parameter then reaches no control).
    auto flanger = createEffect<ZeradaZidProcessor> ("ZeradaZid");

    for (int round = 0; round < 3; ++round)
    {
        {
            ModDelayEditor editor (*flanger);
            EXPECT_EQ (editor.getNumBoundControls(), 4);
        }

        setPlain (*flanger, ModDelayParameters::modFreqId, 2.0f + (float) round);
    }
}

TEST (EffectEditors, VoduReverControlsTheBarAndTheCurvePopup)
{
    auto vodu = createEffect<VoduReverProcessor> ("Vodu Rever");
    vodu->setRateAndBufferSizeDetails (48000.0, 512);
    vodu->prepareToPlay (48000.0, 512);

    auto editor = std::make_unique<VoduReverEditor> (*vodu);
    MouseDriver mouse (*editor);

    // The division by the keyboard: the arrow keys on the focused box step
    // through the items.
    EXPECT_EQ (editor->divisionBox.getSelectedItemIndex(), 5);
    auto& beatDiv = vodu->getEffectParameters().beatDiv;
    stepMenu (*editor, editor->divisionBox, -1);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return beatDiv.load() == 4; },
                                      2000))
        << beatDiv.load();
    stepMenu (*editor, editor->divisionBox, 2);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return beatDiv.load() == 6; },
                                      2000))
        << beatDiv.load();

    // Smoothing off by a click, the depth down by a drag.
    mouse.click (centreOf (*editor, editor->smoothButton));
    EXPECT_FLOAT_EQ (plain (*vodu, "smoothing"), 0.0f);
    dragVertically (mouse, *editor, *editor->knobFor (VoduReverParameters::depthId).knob, 40);
    EXPECT_LT (vodu->getEffectParameters().depth.load(), 1.0f);

    // After a block the bar shows where the cycle stands.
    juce::AudioBuffer<float> buffer (2, 6000);
    buffer.clear();
    juce::MidiBuffer midi;
    vodu->processBlock (buffer, midi);
    vodu->deliverPendingChange();
    pumpMessages();
    EXPECT_GT (editor->phaseBar.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (editor->phaseBar.getValue(), vodu->getDisplayPhase());

    // A click on the curve opens its editor beside it; closing the effect's
    // editor takes the popup with it.
    mouse.click (centreOf (*editor, editor->curveButton));
    ASSERT_NE (editor->getCurveEditor(), nullptr);
    EXPECT_NE (findOpenEditor<PopupCurveEditor>(), nullptr);

    editor.reset();
    pumpMessages();
    EXPECT_EQ (findOpenEditor<PopupCurveEditor>(), nullptr);
    setPlain (*vodu, VoduReverParameters::depthId, 50.0f);
}

TEST (EffectEditors, EachControlHasOneAttachmentAndItMovesTheParameter)
{
    auto gain = createEffect<StereoGainProcessor> ("Stereo Gain");
    ASSERT_NE (gain, nullptr);
    auto& record = gain->getEffectParameters();
    ParameterControls controls;

    juce::Slider left, right;
    juce::ToggleButton link, mono;

    // An editor opened, closed and opened again.
    for (int round = 0; round < 2; ++round)
    {
        const auto attachAll = [&]
        {
            controls.attach (gain->getParameterTree(),
                             {{left, StereoGainParameters::leftGainId},
                              {right, StereoGainParameters::rightGainId},
                              {link, StereoGainParameters::linkLRId},
                              {mono, StereoGainParameters::monoOutId}});
        };
        attachAll();
        EXPECT_EQ (controls.size(), 4);
        attachAll();
        EXPECT_EQ (controls.size(), 4);

        // The control takes the parameter's range and value, and moves it.
        EXPECT_DOUBLE_EQ (left.getMinimum(), -48.0);
        EXPECT_DOUBLE_EQ (left.getMaximum(), 12.0);
        left.setValue (-6.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (*gain, StereoGainParameters::leftGainId), -6.0f);
        EXPECT_NEAR (record.leftGain.load(), std::pow (10.0f, -0.3f), 1.0e-6f);

        mono.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (record.monoOut.load());
        mono.setToggleState (false, juce::sendNotificationSync);

        controls.detach();
        EXPECT_EQ (controls.size(), 0);

        // Detached, the control no longer moves the parameter.
        left.setValue (3.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (*gain, StereoGainParameters::leftGainId), -6.0f);
    }

    auto vodu = createEffect<VoduReverProcessor> ("Vodu Rever");
    juce::ComboBox division;
    division.addItemList (VoduReverParameters::getDivisionNames(), 1);
    juce::Slider depth;
    juce::ToggleButton smooth;
    controls.attach (vodu->getParameterTree(),
                     {{division, VoduReverParameters::beatDivId},
                      {depth, VoduReverParameters::depthId},
                      {smooth, VoduReverParameters::smoothingId}});
    EXPECT_EQ (division.getSelectedItemIndex(), 5);
    division.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (vodu->getEffectParameters().beatDiv.load(), 2);
    controls.detach();

    // A control whose parameter this build lacks stays unbound.
    controls.attach (vodu->getParameterTree(), {{depth, "noSuchParameter"}});
    EXPECT_EQ (controls.size(), 0);
}

// Each effect's editor shows its parameter table: every row by one control
// (a knob made from the row, unless a menu, switch or slider shows it), no
// knob of its own beside them, and nothing named that the table does not
// give it (an ID typed wrong or of a row no longer in the table, a knob
// asked for by a row another control shows, a list of knob names of
// another length).
TEST (EffectEditors, EachShowsEveryRowOfItsTableOnceAndNamesNothingElse)
{
    juce::StringArray effectsSeen;

    forEachBuiltin ([&] (const BuiltinInfo& info, juce::AudioPluginInstance& plugin)
                    {
        auto* effect = dynamic_cast<BuiltinEffectProcessor*> (&plugin);

        if (effect == nullptr)
            return;

        effectsSeen.add (info.name);
        std::unique_ptr<juce::AudioProcessorEditor> opened (plugin.createEditorIfNeeded());
        auto* editor = dynamic_cast<EffectEditor*> (opened.get());
        ASSERT_NE (editor, nullptr) << "its editor is no EffectEditor";

        // Laid out again: the layouts find their knobs by ID too.
        editor->resized();
        EXPECT_TRUE (editor->getNamesOutsideTable().isEmpty()) << editor->getNamesOutsideTable().joinIntoString (", ");

        juce::StringArray rows;

        for (auto& row : effect->getParameterTable())
            rows.add (row.id);

        auto bound = editor->getBoundIds();
        EXPECT_EQ (bound.size(), rows.size());
        EXPECT_EQ (editor->getNumBoundControls(), rows.size());
        rows.sort (false);
        bound.sort (false);
        EXPECT_EQ (bound.joinIntoString (" "), rows.joinIntoString (" "));

        // Every knob in the editor is the knob of a row.
        std::function<void (juce::Component&)> checkKnobs = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (dynamic_cast<BasicKnob*> (child) != nullptr)
                {
                    auto* labeled = dynamic_cast<LabeledKnob*> (child->getParentComponent());
                    EXPECT_TRUE (labeled != nullptr && editor->getTableKnobs().contains (labeled)) << child->getName();
                }

                checkKnobs (*child);
            }
        };
        checkKnobs (*editor); });

    EXPECT_TRUE (effectsSeen.contains ("Stereo Gain") && effectsSeen.contains ("VazarEDOR")) << effectsSeen.joinIntoString (", ");
}

// Each knob an editor makes for a row of its effect's table shows that row's
// own label, and is the knob that row's parameter moves: the parameter set
// to a value of its own (each row a different one) turns the knob labelled
// for it, whatever the order of the table or of the editor's layout.
TEST (EffectEditors, EachKnobShowsItsOwnRowsLabelAndFollowsThatRowsParameter)
{
    int knobsSeen = 0;

    forEachBuiltin ([&] (const BuiltinInfo& info, juce::AudioPluginInstance& plugin)
                    {
        auto* effect = dynamic_cast<BuiltinEffectProcessor*> (&plugin);

        if (effect == nullptr)
            return;

        std::unique_ptr<juce::AudioProcessorEditor> opened (plugin.createEditorIfNeeded());
        auto* editor = dynamic_cast<EffectEditor*> (opened.get());
        ASSERT_NE (editor, nullptr) << info.name;
        const auto& table = effect->getParameterTable();
        const auto knobIds = editor->getBoundIds();

        // The labels first: a knob shows its value's text for a while
        // after the value changes.
        for (int i = 0; i < editor->getTableKnobs().size(); ++i)
        {
            const auto id = knobIds[i];
            const auto row = std::find_if (table.begin(), table.end(), [&] (const EffectParameterInfo& r)
                                           { return id == r.id; });
            ASSERT_NE (row, table.end()) << info.name << ": " << id;
            auto& knob = editor->knobFor (row->id);
            EXPECT_EQ (knob.label.getText(), juce::translate (row->getLabel())) << info.name << ": " << id;
            EXPECT_EQ (knob.name, juce::translate (row->getLabel())) << info.name << ": " << id;
        }

        for (int i = 0; i < editor->getTableKnobs().size(); ++i)
        {
            const auto id = knobIds[i];
            auto& knob = editor->knobFor (id.toRawUTF8());
            SCOPED_TRACE (juce::String (info.name) + ": " + id);

            // A value of this row's own, away from its default and from the
            // other rows' values.
            auto* parameter = effect->getParameterTree().getParameter (id);
            ASSERT_NE (parameter, nullptr);
            const auto normalised = 0.11f + 0.07f * (float) (i % 11);
            parameter->setValueNotifyingHost (normalised);
            pumpMessages();
            const auto expected = parameter->convertFrom0to1 (parameter->getValue());
            EXPECT_NEAR (knob.knob->getValue(), expected, 1.0e-3 * juce::jmax (1.0f, std::abs (expected)));
            ++knobsSeen;
        } });

    EXPECT_GT (knobsSeen, 80);
}
