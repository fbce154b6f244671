// The generic parameter editor: which control each kind of parameter gets
// (a table), the rows' and the editor's geometry, the controls driven by
// mouse and keyboard under Xvfb with the parameters checked afterwards, and
// parameter changes (also from another thread) shown by the controls.
#include "gui/builtins/MyGenericEditor.h"

#include "EditorTestSupport.h"
#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "common/TestMessageLoop.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/builtins/SampleDelayEditor.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A parameter with a chosen step count and list of value texts.
struct ListedParameter : juce::AudioParameterFloat
{
    ListedParameter (const juce::String& id, int steps, juce::StringArray texts)
        : juce::AudioParameterFloat (juce::ParameterID{id, 1}, id, 0.0f, 1.0f, 0.0f)
        , numSteps (steps)
        , values (std::move (texts))
    {
    }

    int getNumSteps() const override { return numSteps; }
    juce::StringArray getAllValueStrings() const override { return values; }

    const int numSteps;
    const juce::StringArray values;
};

juce::StringArray fiveTexts() { return {"A", "B", "C", "D", "E"}; }

enum class Kind
{
    boolean,
    switcher,
    choice,
    slider
};

struct KindCase
{
    const char* id;
    Kind expected;
};

// In the layout's order.
const KindCase kindCases[] = {
    {"bool", Kind::boolean},       // a boolean, though it has 2 steps
    {"onOff", Kind::switcher},     // 2 choices
    {"twoSteps", Kind::switcher},  // 2 steps without texts
    {"mode", Kind::choice},        // 5 choices
    {"fiveOfFour", Kind::choice},  // 5 texts, 4 steps
    {"fiveOfSix", Kind::choice},   // 5 texts, 6 steps
    {"fiveOfEight", Kind::slider}, // 5 texts, 8 steps
    {"gain", Kind::slider},        // continuous
    {"count", Kind::slider},       // whole numbers without texts
};

juce::AudioProcessorValueTreeState::ParameterLayout makeKindsLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"bool", 1}, "Bool", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"onOff", 1}, "On/Off", juce::StringArray{"Off", "On"}, 0));
    layout.add (std::make_unique<ListedParameter> ("twoSteps", 2, juce::StringArray()));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"mode", 1}, "Mode", fiveTexts(), 0));
    layout.add (std::make_unique<ListedParameter> ("fiveOfFour", 4, fiveTexts()));
    layout.add (std::make_unique<ListedParameter> ("fiveOfSix", 6, fiveTexts()));
    layout.add (std::make_unique<ListedParameter> ("fiveOfEight", 8, fiveTexts()));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float> (-60.0f, 12.0f), 0.0f, juce::AudioParameterFloatAttributes().withLabel ("dB")));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"count", 1}, "Count", 1, 16, 1));
    return layout;
}

Kind kindOf (juce::Component& control)
{
    if (dynamic_cast<BooleanParameterComponent*> (&control) != nullptr)
        return Kind::boolean;
    if (dynamic_cast<SwitchParameterComponent*> (&control) != nullptr)
        return Kind::switcher;
    if (dynamic_cast<ChoiceParameterComponent*> (&control) != nullptr)
        return Kind::choice;
    return Kind::slider;
}

juce::AudioProcessorValueTreeState::ParameterLayout makeFloatsLayout (int count)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < count; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"p" + juce::String (i), 1}, "P" + juce::String (i), 0.0f, 1.0f, 0.0f));

    return layout;
}

// The centre of a control inside the editor, in the editor's coordinates.
juce::Point<int> centreIn (juce::Component& editor, juce::Component& control)
{
    return editor.getLocalArea (&control, control.getLocalBounds()).getCentre();
}

struct KindsFixture : ::testing::Test
{
    StateProcessor processor{makeKindsLayout()};
    MyGenericEditor editor{processor};

    ParameterDisplayComponent& row (const char* id)
    {
        auto& rows = editor.getPanel().rows;

        for (size_t i = 0; i < std::size (kindCases); ++i)
            if (juce::String (kindCases[i].id) == id)
                return *rows[i];

        throw std::logic_error ("no such row");
    }

    template <typename Control>
    Control& control (const char* id)
    {
        return dynamic_cast<Control&> (row (id).getControl());
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.state.getParameter (id); }
    int indexOf (const char* id) { return parameter (id).getParameterIndex(); }
};
} // namespace

TEST_F (KindsFixture, EachKindOfParameterGetsItsControl)
{
    ASSERT_EQ (editor.getPanel().rows.size(), std::size (kindCases));

    for (size_t i = 0; i < std::size (kindCases); ++i)
        EXPECT_EQ (kindOf (editor.getPanel().rows[i]->getControl()), kindCases[i].expected) << kindCases[i].id;

    auto& onOff = control<SwitchParameterComponent> ("onOff");
    EXPECT_EQ (onOff.buttons[0].getButtonText(), "Off");
    EXPECT_EQ (onOff.buttons[1].getButtonText(), "On");
    EXPECT_EQ (onOff.buttons[0].getRadioGroupId(), 293847);

    auto& mode = control<ChoiceParameterComponent> ("mode");
    ASSERT_EQ (mode.box.getNumItems(), 5);
    EXPECT_EQ (mode.box.getItemText (4), "E");
    EXPECT_EQ (mode.box.getItemId (0), 1);

    // Whole numbers step through the slider's range.
    EXPECT_DOUBLE_EQ (control<SliderParameterComponent> ("count").slider.getInterval(), 1.0 / 15.0);
    EXPECT_DOUBLE_EQ (control<SliderParameterComponent> ("gain").slider.getInterval(), 0.0);
    EXPECT_FALSE (control<SliderParameterComponent> ("gain").slider.isScrollWheelEnabled());
}

TEST_F (KindsFixture, RowsAndControlsAreLaidOutByTheirNumbers)
{
    auto& gain = row ("gain");
    EXPECT_EQ (gain.getBounds(), juce::Rectangle<int> (0, 7 * 40, editor.getPanel().getWidth(), 40));
    EXPECT_EQ (gain.parameterName.getText(), "Gain");
    EXPECT_EQ (gain.parameterName.getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (gain.parameterLabel.getText(), "dB");

    // The panel is as wide as the viewport shows: 400 when the scroll bar
    // takes its own room.
    const auto width = editor.getPanel().getWidth();
    EXPECT_EQ (gain.parameterName.getBounds(), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_EQ (gain.parameterLabel.getBounds(), juce::Rectangle<int> (width - 50, 0, 50, 40));
    EXPECT_EQ (gain.getControl().getBounds(), juce::Rectangle<int> (100, 0, width - 150, 40));

    const auto controlWidth = width - 150;
    auto& slider = control<SliderParameterComponent> ("gain");
    EXPECT_EQ (slider.valueLabel.getBounds(), juce::Rectangle<int> (controlWidth - 80, 10, 80, 20));
    EXPECT_EQ (slider.slider.getBounds(), juce::Rectangle<int> (0, 10, controlWidth - 86, 20));

    auto& onOff = control<SwitchParameterComponent> ("onOff");
    EXPECT_EQ (onOff.buttons[0].getBounds(), juce::Rectangle<int> (8, 8, 80, 24));
    EXPECT_EQ (onOff.buttons[1].getBounds(), juce::Rectangle<int> (88, 8, 80, 24));

    EXPECT_EQ (control<BooleanParameterComponent> ("bool").button.getBounds(), juce::Rectangle<int> (8, 10, controlWidth - 8, 20));
    EXPECT_EQ (control<ChoiceParameterComponent> ("mode").box.getBounds(), juce::Rectangle<int> (8, 10, controlWidth - 8, 20));
}

TEST_F (KindsFixture, MouseAndKeyboardSetTheParametersOneGestureEach)
{
    MouseDriver mouse (editor);
    GestureCounter gestures (processor);

    // Boolean: a click on the toggle.
    mouse.click (centreIn (editor, control<BooleanParameterComponent> ("bool").button));
    EXPECT_EQ (parameter ("bool").getValue(), 1.0f);
    EXPECT_EQ (gestures.begins[indexOf ("bool")], 1);
    EXPECT_EQ (gestures.ends[indexOf ("bool")], 1);

    // Switch: the right button, then the left one; each gets its text's value.
    auto& onOff = control<SwitchParameterComponent> ("onOff");
    mouse.click (centreIn (editor, onOff.buttons[1]));
    EXPECT_EQ (parameter ("onOff").getCurrentValueAsText(), "On");
    EXPECT_TRUE (onOff.buttons[1].getToggleState());
    EXPECT_FALSE (onOff.buttons[0].getToggleState());
    mouse.click (centreIn (editor, onOff.buttons[0]));
    EXPECT_EQ (parameter ("onOff").getCurrentValueAsText(), "Off");
    EXPECT_EQ (gestures.begins[indexOf ("onOff")], 2);
    EXPECT_EQ (gestures.ends[indexOf ("onOff")], 2);

    // Choice: the down key on the focused box picks the next text.
    auto& mode = control<ChoiceParameterComponent> ("mode");
    stepMenu (editor, mode.box, 1);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return parameter ("mode").getCurrentValueAsText() == "B"; },
                                      10000));
    EXPECT_EQ (gestures.begins[indexOf ("mode")], 1);

    // Slider: a drag is one gesture however far it goes.
    auto& gain = control<SliderParameterComponent> ("gain");
    const auto start = centreIn (editor, gain.slider);
    mouse.press (start);
    mouse.drag (start + juce::Point<int> (15, 0));
    mouse.drag (start + juce::Point<int> (40, 0));
    mouse.release (start + juce::Point<int> (40, 0));
    EXPECT_NE (parameter ("gain").getValue(), parameter ("gain").convertTo0to1 (0.0f));
    EXPECT_FLOAT_EQ (parameter ("gain").getValue(), (float) gain.slider.getValue());
    EXPECT_EQ (gain.valueLabel.getText(), parameter ("gain").getCurrentValueAsText());
    EXPECT_EQ (gestures.begins[indexOf ("gain")], 1);
    EXPECT_EQ (gestures.ends[indexOf ("gain")], 1);
    EXPECT_FALSE (gestures.nested);
}

TEST_F (KindsFixture, ParameterChangesFromAnyThreadReachTheControls)
{
    std::thread audio ([this]
                       {
                           parameter ("gain").setValueNotifyingHost (0.75f);
                           parameter ("bool").setValueNotifyingHost (1.0f);
                           parameter ("mode").setValueNotifyingHost (parameter ("mode").convertTo0to1 (3.0f));
                           parameter ("onOff").setValueNotifyingHost (1.0f); });
    audio.join();

    auto& gain = control<SliderParameterComponent> ("gain");
    auto& mode = control<ChoiceParameterComponent> ("mode");
    auto& onOff = control<SwitchParameterComponent> ("onOff");
    auto& toggle = control<BooleanParameterComponent> ("bool");

    // The other thread only raised the rows' flags; the controls change on
    // the message thread, at the rows' next polls (at most every 250 ms; the
    // bound below leaves room for a busy machine).
    EXPECT_NE (gain.slider.getValue(), 0.75);
    EXPECT_FALSE (toggle.button.getToggleState());
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return gain.slider.getValue() == 0.75 && toggle.button.getToggleState() && mode.box.getSelectedItemIndex() == 3
                                               && onOff.buttons[1].getToggleState(); },
                                      2000));
    EXPECT_EQ (gain.slider.getValue(), 0.75);
    EXPECT_TRUE (toggle.button.getToggleState());
    EXPECT_EQ (mode.box.getSelectedItemIndex(), 3);
    // Showing a value never writes it back.
    pumpMessages();
    EXPECT_EQ (parameter ("mode").getCurrentValueAsText(), "D");
    EXPECT_TRUE (onOff.buttons[1].getToggleState());
    EXPECT_EQ (gain.valueLabel.getText(), parameter ("gain").getCurrentValueAsText());
}

TEST (MyGenericEditor, SizeFollowsTheRowsAndTheProgramChooser)
{
    {
        StateProcessor twenty (makeFloatsLayout (20));
        MyGenericEditor editor (twenty);
        EXPECT_EQ (editor.getHeight(), 400);
        EXPECT_EQ (editor.getWidth(), 400 + editor.getViewport().getScrollBarThickness());
        EXPECT_TRUE (editor.getViewport().getVerticalScrollBar().isVisible());
        EXPECT_FALSE (editor.getViewport().getHorizontalScrollBar().isVisible());
        EXPECT_EQ (editor.getPanel().getHeight(), 800);
        EXPECT_EQ (editor.getPanel().getWidth(), 400);
        EXPECT_FALSE (editor.getPanel().hasProgramChooser());
        EXPECT_EQ (editor.getPanel().rows[0]->getY(), 0);
        EXPECT_TRUE (editor.isResizable());
        EXPECT_EQ (editor.resizableCorner, nullptr);
    }
    {
        StateProcessor two (makeFloatsLayout (2));
        MyGenericEditor editor (two);
        EXPECT_EQ (editor.getHeight(), 125);
        EXPECT_EQ (editor.getPanel().getHeight(), 125);
    }
    {
        StateProcessor programs (makeFloatsLayout (3), 3);
        MyGenericEditor editor (programs);
        auto& panel = editor.getPanel();
        ASSERT_TRUE (panel.hasProgramChooser());
        EXPECT_EQ (panel.getHeight(), 44 + 3 * 40);
        EXPECT_EQ (panel.programChooser.getBounds(), juce::Rectangle<int> (50, 10, panel.getWidth() - 100, 24));
        EXPECT_EQ (panel.rows[0]->getY(), 44);
        EXPECT_EQ (panel.programChooser.getNumItems(), 3);
        EXPECT_EQ (panel.programChooser.getItemText (2), "Program 3");

        // Choosing a program sets it and the rows show its values at once.
        panel.programChooser.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_EQ (programs.currentProgram, 2);
        EXPECT_EQ (dynamic_cast<SliderParameterComponent&> (panel.rows[1]->getControl()).slider.getValue(), 1.0);
    }
}

// Programs as an LV2 plug-in's presets come: some without a name (left out
// of the menu), so a menu item's place is not its program.
struct PartlyNamedPrograms : StateProcessor
{
    // The names are static: the base is built before any member, and it
    // needs their number.
    PartlyNamedPrograms()
        : StateProcessor (makeFloatsLayout (1), (int) names.size())
    {
    }

    const juce::String getProgramName (int index) override { return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String(); }

    static inline const juce::StringArray names{"", "0001-Arpeggio1", "", "", "0034-Sequence2", "0036-Echoed Synth", "", "0040-Last"};
};

TEST (MyGenericEditor, TheProgramMenuLoadsAndShowsTheProgramItNamesWhereverUnnamedProgramsAreLeftOut)
{
    for (int start = 0; start < 8; ++start)
    {
        SCOPED_TRACE ("current program " + juce::String (start));
        PartlyNamedPrograms programs;
        programs.setCurrentProgram (start);

        MyGenericEditor editor (programs);
        auto& chooser = editor.getPanel().programChooser;
        ASSERT_EQ (chooser.getNumItems(), 4);

        // What the menu shows is the current program, or nothing when that
        // one has no name.
        EXPECT_EQ (chooser.getText(), programs.names[start]);

        // Stepping through the menu with the arrow key (the menu tells of
        // its choice after the key, through the message loop): each item
        // chosen loads the program it names.
        chooser.setSelectedId (0, juce::dontSendNotification);

        for (int item = 0; item < chooser.getNumItems(); ++item)
        {
            chooser.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            pumpMessages();
            EXPECT_EQ (chooser.getText(), chooser.getItemText (item));
            EXPECT_EQ (programs.names[programs.currentProgram], chooser.getItemText (item));
        }
    }
}

TEST (MyGenericEditor, PluginsWithoutAnEditorOfTheirOwnGetIt)
{
    SampleDelay delay (SampleDelay::getDescription());
    giveEditor (delay);
    EXPECT_TRUE (delay.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> delayEditor (createEditorOrGeneric (delay));
    EXPECT_NE (dynamic_cast<SampleDelayEditor*> (delayEditor.get()), nullptr);
    delayEditor.reset();

    // The user may ask for the generic view of a plug-in with an editor.
    std::unique_ptr<juce::AudioProcessorEditor> delayGeneric (createEditorOrGeneric (delay, true));
    EXPECT_NE (dynamic_cast<MyGenericEditor*> (delayGeneric.get()), nullptr);
    delayGeneric.reset();

    PassthruProcessor passThru (PassthruProcessor::getDescription());
    giveEditor (passThru);
    EXPECT_FALSE (passThru.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> passThruEditor (createEditorOrGeneric (passThru));
    EXPECT_NE (dynamic_cast<MyGenericEditor*> (passThruEditor.get()), nullptr);
    passThruEditor.reset();

    // A hosted plug-in without an editor (the project's VST2 test tone, which
    // has no parameters either).
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("vst2/PlexaTestTone.so").getFullPathName());
    ASSERT_FALSE (types.isEmpty());
    juce::String error;
    auto hosted = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;
    EXPECT_FALSE (hosted->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor (createEditorOrGeneric (*hosted));
    auto* generic = dynamic_cast<MyGenericEditor*> (hostedEditor.get());
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (generic->getHeight(), 125);
    EXPECT_TRUE (generic->getPanel().rows.empty());
}
