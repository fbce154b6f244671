// A macro's link window and its rows as a person uses them: the window and
// its layout, the shapes a new link takes, the add menu, learning and
// retargeting, curve drags and typed values, the rows' buttons and the link
// menu; link edits while the engine renders and a knob moves; and a macro
// learned in the main editor, shaped and heard through the engine.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "gui/main/EditorPanels.h"
#include "gui/panels/MacroPanelServices.h"

#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "builtins/framework/BuiltinCatalogue.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "core/ParameterAddressing.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/StereoGainEditor.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/panels/MacroLinkComponent.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/toolkit/MenuPathTree.h"
#include "gui/toolkit/WindowPlacement.h"
#include "panels/HostGestureRecorder.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace LayerTestPlugins;

namespace
{
class MacroLinksEditorTest : public ::testing::Test
{
protected:
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    std::unique_ptr<PlexaProcessor> processor;
    ParameterPlugin* knobPlugin = nullptr;
    std::unique_ptr<MacroLinksEditorComponent> editor;
    std::unique_ptr<MouseDriver> mouse;
    // A driver made first sets up the display connection's error handling
    // before a test makes windows of its own.
    juce::Component anchor;
    std::unique_ptr<MouseDriver> anchorMouse;

    // INST 1 (the Sine Wave Synth) with a built-in insert "Knob" whose one
    // parameter "Cutoff" runs 0..1.
    void SetUp() override
    {
        anchor.setSize (10, 10);
        anchorMouse = std::make_unique<MouseDriver> (anchor);
        settings->setLastMacroPegIconIndex (0);
        processor = std::make_unique<PlexaProcessor> (root, PlexaProcessor::Mode::plugin);
        auto plugin = std::make_unique<ParameterPlugin> ("Knob", juce::StringArray{"Cutoff"}, 1);
        knobPlugin = plugin.get();
        ASSERT_TRUE (instrument()->addInsert (false, std::move (plugin), nullptr, false));
    }

    void TearDown() override
    {
        mouse.reset();
        editor.reset();
        processor.reset();
        anchorMouse.reset();
    }

    LayerProcessor* instrument (int index = 0) const { return processor->getLayers().getInstrumentLayers()[index]; }
    MacroKnobs& macros() { return processor->getMacroKnobs(); }
    MacroLinkList& links() { return *macros().getMacroLinks (0); }
    juce::String cutoffPath() const { return processor->getParameterPaths().getPathPrefix (knobPlugin) + "/Cutoff"; }

    MacroLinksEditorComponent& openEditor()
    {
        editor = std::make_unique<MacroLinksEditorComponent> (macroPanelServices (*processor), 0);
        mouse = std::make_unique<MouseDriver> (*editor);
        return *editor;
    }

    MacroLink& addLink (const juce::String& path)
    {
        return *links().add (std::make_unique<MacroLink> (processor->getParameterPaths().getLayerForPath (path), path));
    }

    juce::Point<int> centreOf (juce::Component& c) const { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); }
    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) { mouse->click (centreOf (c), mods); }

    MacroLinkComponent& row (int index)
    {
        auto* component = dynamic_cast<MacroLinkComponent*> (editor->listBox.getComponentForRowNumber (index));
        EXPECT_NE (component, nullptr) << "row " << index;
        return *component;
    }

    // The add menu's item for path (leaves are numbered from 1).
    int leafItem (const juce::String& path)
    {
        MenuPathTree tree (processor->getParameterPaths().buildParameterTree ("/"));
        juce::StringArray paths;
        tree.getAllPaths (paths);
        const auto index = paths.indexOf (path);
        EXPECT_GE (index, 0) << path;
        return index + 1;
    }

    float macroValue() { return macros().getMacro (0)->value.load(); }
    float normalised (const juce::String& path) { return getParameterNormalisedValue (*processor, path); }
    void setNormalised (const juce::String& path, float v) { setParameterValueFromPath (*processor, path, v); }
};
} // namespace

//==============================================================================
TEST_F (MacroLinksEditorTest, TheWindowOpensPerMacroWithItsLayoutAndTitle)
{
    settings->setLastMacroPegIconIndex (3);
    MacroLinksWindowSet windows (root.getEditorResources(), macroPanelServices (*processor), macros().getNumMacros());
    macros().setMacroName (1, "Bright");
    windows.open (1);
    auto* window = windows.getWindow (1);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "macro/2: Bright");
    EXPECT_TRUE (window->isOnDesktop());

    auto& c = window->content;
    EXPECT_EQ (c.getWidth(), 400);
    EXPECT_EQ (c.getHeight(), 600);
    EXPECT_EQ (c.listBox.getBounds(), juce::Rectangle<int> (8, 32, 384, 212));
    EXPECT_EQ (c.minLabel.getBounds(), juce::Rectangle<int> (12, 246, 100, 20));
    EXPECT_EQ (c.valueLabel.getBounds(), juce::Rectangle<int> (112, 246, 176, 20));
    EXPECT_EQ (c.maxLabel.getBounds(), juce::Rectangle<int> (288, 246, 100, 20));
    EXPECT_EQ (c.curveEditor.getBounds(), juce::Rectangle<int> (8, 268, 384, 300));
    EXPECT_EQ (c.macroSlider.getBounds(), juce::Rectangle<int> (12, 570, 376, 20));
    EXPECT_EQ (c.learnButton.getBounds(), juce::Rectangle<int> (11, 4, 24, 24));
    EXPECT_EQ (c.addButton.getBounds(), juce::Rectangle<int> (35, 4, 24, 24));

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (c.pegButtons[(size_t) k]->getBounds(), juce::Rectangle<int> (66 + 24 * k, 4, 24, 24)) << k;
        EXPECT_EQ (c.pegButtons[(size_t) k]->getToggleState(), k == 3) << k;
    }

    // A macro without links: no rows, no curve, empty read-outs.
    EXPECT_EQ (c.listBox.getModel()->getNumRows(), 0);
    EXPECT_EQ (c.curveEditor.getCurve(), nullptr);
    EXPECT_TRUE (c.minLabel.getText().isEmpty());

    // A renamed macro renames the window; opening it again keeps the one.
    macros().setMacroName (1, "Dark");
    pumpMessages();
    EXPECT_EQ (window->getName(), "macro/2: Dark");
    windows.open (1);
    EXPECT_EQ (windows.getWindow (1), window);

    window->closeButtonPressed();
    EXPECT_EQ (windows.getWindow (1), nullptr);
}

// On a screen too small for the window where it is asked to be (at
// (200, 200), 600 high: past the bottom of a 1024 x 768 screen, here made
// by the desktop's scale) the window moves up as far as keeps it on the
// screen (with the window manager's frame, where it has one), and it belongs to the main
// editor's window, which a click then does not raise above it.
TEST_F (MacroLinksEditorTest, TheWindowLiesWhollyOnASmallScreenAndBelongsToTheMainWindow)
{
    juce::Component mainWindow;
    mainWindow.setSize (300, 200);
    mainWindow.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    mainWindow.setVisible (true);

    auto& desktop = juce::Desktop::getInstance();
    const auto scale = desktop.getGlobalScaleFactor();

    for (const auto screenScale : {1.0f, 1.5f})
    {
        SCOPED_TRACE ("desktop scale " + std::to_string (screenScale));
        desktop.setGlobalScaleFactor (screenScale);
        pumpMessages();
        MacroLinksWindowSet windows (root.getEditorResources(), macroPanelServices (*processor), macros().getNumMacros(), &mainWindow);
        windows.open (0);
        auto* window = windows.getWindow (0);
        ASSERT_NE (window, nullptr);

        auto area = WindowPlacement::usableScreenArea (window->getScreenBounds().getCentre());

        // The window manager's frame: 40 pixels above, 8 on each other side.
        if (window->isUsingNativeTitleBar())
            area = {area.getX() + 8, area.getY() + 40, area.getWidth() - 16, area.getHeight() - 48};

        EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString() << " on " << area.toString();
        EXPECT_EQ (window->getX(), 200) << "moved sideways though it fitted";
        EXPECT_EQ (window->content.getHeight(), 600) << "made smaller though it fitted once moved";

        if (screenScale == 1.0f)
            EXPECT_EQ (window->getY(), 200) << "moved though it fitted where asked";
        else
            EXPECT_LT (area.getBottom(), 200 + window->getHeight()) << "the screen is not small enough to show anything";

        EXPECT_EQ (WindowPlacement::getOwnerWindow (*window), (unsigned long) (juce::pointer_sized_uint) mainWindow.getPeer()->getNativeHandle());
    }

    desktop.setGlobalScaleFactor (scale);
    pumpMessages();
}

TEST_F (MacroLinksEditorTest, ANewLinkTakesThePegShapeAroundItsTargetsValue)
{
    struct Case
    {
        int peg;
        float target;
        float start, end, macro;
    };

    const Case cases[] = {
        {0, 0.25f, 0.0f, 0.25f, 1.0f}, // Min->Cur
        {1, 0.25f, 0.0f, 1.0f, 0.25f}, // Min->Max
        {2, 0.8f, 0.8f, 0.0f, 0.0f},   // Cur->Min
        {3, 0.4f, 1.0f, 0.4f, 1.0f},   // Max->Cur
        {4, 0.6f, 0.6f, 0.6f, 0.0f},   // Cur->Cur: the macro is left at 0
    };

    auto& e = openEditor();
    const auto path = juce::String ("inst/1/mixLevel");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peg);
        links().clear();
        e.refresh (true, false);
        setNormalised (path, c.target);

        click (*e.pegButtons[(size_t) c.peg]);
        EXPECT_EQ (e.getPegIndex(), c.peg);
        EXPECT_EQ (settings->getLastMacroPegIconIndex(), c.peg);

        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (e.pegButtons[(size_t) k]->getToggleState(), k == c.peg) << k;

        ui.menuAnswers = {leafItem (path)};
        click (e.addButton);

        ASSERT_EQ (links().size(), 1);
        auto& link = *links()[0];
        EXPECT_EQ (link.getParamPath(), path);
        EXPECT_NEAR (link.curve.getValue (0.0f), c.start, 1e-5f);
        EXPECT_NEAR (link.curve.getValue (1.0f), c.end, 1e-5f);
        EXPECT_NEAR (link.table.get (0), c.start, 1e-5f);
        EXPECT_NEAR (macroValue(), c.macro, 1e-5f);
        EXPECT_NEAR (normalised (path), c.target, 1e-4f);
        EXPECT_EQ (e.getSelectedLink(), 0);
        EXPECT_EQ (e.getCurrentPoint(), 0);
        EXPECT_EQ (e.minLabel.getText(), "Min " + getParameterMinText (*processor, path));
        EXPECT_EQ (e.maxLabel.getText(), "Max " + getParameterMaxText (*processor, path));
        // A parameter of the system itself takes typed values.
        EXPECT_TRUE (e.valueLabel.isEnabled());
    }
}

TEST_F (MacroLinksEditorTest, TheAddMenuOffersTheClipboardAndIndexPaths)
{
    auto& e = openEditor();

    // Alt addresses the leaf by its place under its node.
    ui.menuAnswers = {leafItem (cutoffPath())};
    click (e.addButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    ASSERT_EQ (links().size(), 1);
    EXPECT_EQ (links()[0]->getParamPath(), processor->getParameterPaths().getPathPrefix (knobPlugin) + "/#0");
    EXPECT_TRUE (parameterPathExists (*processor, links()[0]->getParamPath()));

    // No link on the clipboard: the menu starts with the tree.
    ui.clipboard = "<notALink/>";
    ui.menuAnswers = {0};
    click (e.addButton);
    juce::PopupMenu::MenuItemIterator first (*ui.menus.back());
    ASSERT_TRUE (first.next());
    EXPECT_NE (first.getItem().itemID, MacroLinksEditorComponent::addFromClipboardItem);

    // A copied link comes back whole, without a peg shape.
    MacroLink copied (nullptr, "inst/1/panPos");
    copied.curve.setStartValue (0.3f);
    copied.curve.setEndValue (0.7f);
    copied.stepped.store (true);
    ui.clipboard = copied.createXml ("link")->toString();
    macros().setMacroHostValue (0, 0.5f);
    ui.menuAnswers = {MacroLinksEditorComponent::addFromClipboardItem};
    click (e.addButton);
    juce::PopupMenu::MenuItemIterator clipboardFirst (*ui.menus.back());
    ASSERT_TRUE (clipboardFirst.next());
    EXPECT_EQ (clipboardFirst.getItem().text, "Add link from clipboard");

    ASSERT_EQ (links().size(), 2);
    EXPECT_EQ (links()[1]->getParamPath(), "inst/1/panPos");
    EXPECT_NEAR (links()[1]->curve.getValue (0.0f), 0.3f, 1e-5f);
    EXPECT_TRUE (links()[1]->stepped.load());
    EXPECT_EQ (links()[1]->targetLayer, instrument());
    EXPECT_FLOAT_EQ (macroValue(), 0.5f);
    EXPECT_EQ (e.getSelectedLink(), 1);
}

TEST_F (MacroLinksEditorTest, LearnAndRetargetFollowTheLearnStates)
{
    addLink ("inst/1/mixLevel");
    addLink ("inst/1/panPos");
    auto& e = openEditor();
    EXPECT_EQ (e.getSelectedLink(), 0);

    auto blinking = [&]
    {
        juce::String s;
        s << (e.learnButton.isFlashing() ? "L" : "-") << (e.addButton.isFlashing() ? "A" : "-");
        for (int r = 0; r < 2; ++r)
            s << (row (r).learnButton.isFlashing() ? juce::String (r) : "");
        return s;
    };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int state;
        const char* blinking;
    };

    const Step steps[] = {
        {"learn button", [&]
         { click (e.learnButton); },
         -1,
         "LA"},
        {"row 1's learn icon", [&]
         { click (row (1).learnButton); },
         1,
         "--1"},
        {"row 1's icon again", [&]
         { click (row (1).learnButton); },
         -2,
         "--"},
        {"row 0, then row 1 takes over", [&]
         {
             click (row (0).learnButton);
             click (row (1).learnButton);
         },
         1,
         "--1"},
        {"a new selection makes the rows afresh; row 1 still waits", [&]
         { e.listBox.selectRow (1); },
         1,
         "--1"},
        {"learn button ends it", [&]
         { click (e.learnButton); },
         -2,
         "--"},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        EXPECT_EQ (e.getLearnState(), step.state);
        EXPECT_EQ (blinking(), step.blinking);
    }

    // Waiting for a new link: the touched parameter becomes one.
    click (e.learnButton);
    setNormalised (cutoffPath(), 0.5f);
    e.parameterLearned (cutoffPath());
    EXPECT_EQ (e.getLearnState(), -2);
    EXPECT_FALSE (e.learnButton.isFlashing());
    ASSERT_EQ (links().size(), 3);
    EXPECT_EQ (links()[2]->getParamPath(), cutoffPath());
    EXPECT_EQ (e.getSelectedLink(), 2);
    EXPECT_NEAR (links()[2]->curve.getValue (1.0f), 0.5f, 1e-5f);
    EXPECT_NEAR (macroValue(), 1.0f, 1e-5f);
    EXPECT_NEAR (normalised (cutoffPath()), 0.5f, 1e-5f);

    // Waiting to retarget row 0.
    click (row (0).learnButton);
    e.parameterLearned ("inst/1/panPos");
    EXPECT_EQ (e.getLearnState(), -2);
    EXPECT_EQ (links()[0]->getParamPath(), "inst/1/panPos");
    EXPECT_EQ (e.getSelectedLink(), 0);
    EXPECT_TRUE (e.listBox.isRowSelected (0));

    // Nothing pending: nothing changes.
    e.parameterLearned ("inst/1/mixLevel");
    EXPECT_EQ (links().size(), 3);
    EXPECT_EQ (links()[0]->getParamPath(), "inst/1/panPos");
}

TEST_F (MacroLinksEditorTest, CurveDragsHoldTheLinkAndTypedValuesSetThePoint)
{
    auto& link = addLink (cutoffPath());
    auto& e = openEditor();
    ASSERT_EQ (e.curveEditor.getCurve(), &link.curve);

    // Press on the start point and drag it up: the target follows the
    // point, not the knob.
    const auto start = e.curveEditor.getPointPosition (0).roundToInt();
    const auto startInEditor = e.getLocalPoint (&e.curveEditor, start);
    mouse->press (startInEditor);
    EXPECT_TRUE (link.held.load());
    EXPECT_EQ (e.getCurrentPoint(), 0);
    mouse->drag (startInEditor + juce::Point<int> (0, -150));
    const auto dragged = link.curve.getValue (0.0f);
    EXPECT_GT (dragged, 0.3f);
    EXPECT_NEAR (normalised (cutoffPath()), dragged, 1e-5f);

    macros().setMacroHostValue (0, 1.0f);
    EXPECT_NEAR (normalised (cutoffPath()), dragged, 1e-5f);

    mouse->release (startInEditor + juce::Point<int> (0, -150));
    EXPECT_FALSE (link.held.load());
    EXPECT_NEAR (link.table.get (0), dragged, 1e-5f);

    // After the drag the knob drives the link again.
    macros().setMacroHostValue (0, 0.0f);
    EXPECT_NEAR (normalised (cutoffPath()), dragged, 1e-4f);
    macros().setMacroHostValue (0, 1.0f);
    EXPECT_NEAR (normalised (cutoffPath()), 1.0f, 1e-4f);

    // "0.5" typed for the grabbed start point: the parameter's value for
    // that text.
    ASSERT_EQ (e.getCurrentPoint(), 0);
    mouse->doubleClick (centreOf (e.valueLabel));
    ASSERT_NE (e.valueLabel.getCurrentTextEditor(), nullptr);
    e.valueLabel.getCurrentTextEditor()->setText ("0.5", false);
    e.valueLabel.hideEditor (false);
    const auto expected = knobPlugin->parameter (0).getValueForText ("0.5");
    EXPECT_NEAR (link.curve.getValue (0.0f), expected, 1e-5f);
    EXPECT_NEAR (link.table.get (0), expected, 1e-5f);
    EXPECT_NEAR (normalised (cutoffPath()), expected, 1e-5f);
}

//==============================================================================
TEST_F (MacroLinksEditorTest, RowsShowTheirLinkAndTheirButtonsEditIt)
{
    auto& level = addLink ("inst/1/mixLevel");
    addLink ("inst/7/mixLevel");
    auto& e = openEditor();
    auto& r0 = row (0);
    const auto w = r0.getWidth();

    // Every text of the window and its rows fits where it is drawn.
    {
        const auto texts = findUnfittingTexts (e);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);
    }

    EXPECT_EQ (r0.getHeight(), 36);
    EXPECT_EQ (r0.removeButton.getBounds(), juce::Rectangle<int> (5, 5, 20, 22));
    EXPECT_EQ (r0.menuButton.getBounds(), juce::Rectangle<int> (w - 21, 0, 18, 32));
    EXPECT_EQ (r0.invertButton.getBounds(), juce::Rectangle<int> (w - 45, 0, 20, 32));
    EXPECT_EQ (r0.learnButton.getBounds(), juce::Rectangle<int> (w - 68, 0, 20, 32));
    EXPECT_EQ (r0.plot.getBounds(), juce::Rectangle<int> (34, 4, 34, 24));
    EXPECT_EQ (r0.enableSwitch.getBounds(), juce::Rectangle<int> (76, 0, 24, 32));
    EXPECT_EQ (r0.targetLabel.getBounds(), juce::Rectangle<int> (100, 0, w - 168, 12));
    EXPECT_EQ (r0.pathLabel.getBounds(), juce::Rectangle<int> (100, 12, w - 168, 20));

    EXPECT_EQ (r0.pathLabel.getText(), "inst/1/mixLevel");
    EXPECT_EQ (r0.targetLabel.getText(), processor->getParameterPaths().getLinkTargetDisplayName ("inst/1/mixLevel"));
    EXPECT_EQ (r0.pathLabel.findColour (juce::Label::textColourId), juce::Colour (0xff00ff00));
    EXPECT_EQ (row (1).pathLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff0000));

    // The selected row is green, the others the dialog colour; only the
    // selected row's menu button works.
    EXPECT_TRUE (coloursNear (pixelAt (r0, w - 90, 2), juce::Colour (0xff006400)));
    EXPECT_TRUE (coloursNear (pixelAt (row (1), w - 90, 2), juce::Colour (0.461f, 0.79f, 0.11f, 1.0f)));
    EXPECT_TRUE (r0.menuButton.isEnabled());
    EXPECT_FALSE (row (1).menuButton.isEnabled());

    // A press on the row selects it; the unresolvable link shows its curve
    // but empty read-outs.
    mouse->click (e.getLocalPoint (&row (1), juce::Point<int> (w - 90, 10)));
    EXPECT_EQ (e.getSelectedLink(), 1);
    EXPECT_EQ (e.minLabel.getText(), "Min ");

    click (row (0).enableSwitch);
    EXPECT_FALSE (level.enabled.load());

    // Invert a link from 0.2 to 0.9.
    level.curve.setStartValue (0.2f);
    level.curve.setEndValue (0.9f);
    click (row (0).invertButton);
    EXPECT_NEAR (level.curve.getValue (0.0f), 0.9f, 1e-5f);
    EXPECT_NEAR (level.curve.getValue (1.0f), 0.2f, 1e-5f);
    EXPECT_NEAR (level.table.get (MacroLink::tableSize - 1), 0.2f, 1e-5f);

    // The path edited into one that does not resolve turns red; the link
    // keeps it and the selection stays.
    e.listBox.selectRow (0);
    mouse->doubleClick (e.getLocalPoint (&row (0), row (0).pathLabel.getBounds().getCentre()));
    ASSERT_NE (row (0).pathLabel.getCurrentTextEditor(), nullptr);
    row (0).pathLabel.getCurrentTextEditor()->setText ("inst/5/mixLevel", false);
    row (0).pathLabel.hideEditor (false);
    EXPECT_EQ (level.getParamPath(), "inst/5/mixLevel");
    EXPECT_EQ (row (0).pathLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (e.getSelectedPath(), "inst/1/mixLevel");

    // Removing the selected link leaves no selection and empty read-outs.
    click (row (0).removeButton);
    ASSERT_EQ (links().size(), 1);
    EXPECT_EQ (links()[0]->getParamPath(), "inst/7/mixLevel");
    EXPECT_EQ (e.getSelectedLink(), -1);
    EXPECT_EQ (e.curveEditor.getCurve(), nullptr);
    EXPECT_TRUE (e.minLabel.getText().isEmpty());
    EXPECT_EQ (e.listBox.getNumSelectedRows(), 0);
}

TEST_F (MacroLinksEditorTest, LinkMenuItemsCopyPasteDuplicateAndReplace)
{
    ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    auto& a = addLink ("inst/1/mixLevel");
    addLink ("inst/1/panPos");
    a.curve.setStartValue (0.2f);
    a.stepped.store (true);
    auto& e = openEditor();

    auto choose = [&] (int rowIndex, int item)
    {
        e.listBox.selectRow (rowIndex);
        ui.menuAnswers = {item};
        click (row (rowIndex).menuButton);
    };

    auto pathAt = [&] (int i)
    { return links()[i] != nullptr ? links()[i]->getParamPath() : juce::String(); };

    // Copy A, Paste/Swap on B, Paste on A: the two links change places.
    choose (0, MacroLinksEditorComponent::copyLinkItem);
    EXPECT_TRUE (juce::parseXML (ui.clipboard)->hasTagName ("link"));
    choose (1, MacroLinksEditorComponent::pasteSwapLinkItem);
    EXPECT_EQ (pathAt (1), "inst/1/mixLevel");
    EXPECT_NEAR (links()[1]->curve.getValue (0.0f), 0.2f, 1e-5f);
    EXPECT_TRUE (links()[1]->stepped.load());
    choose (0, MacroLinksEditorComponent::pasteLinkItem);
    EXPECT_EQ (pathAt (0), "inst/1/panPos");
    EXPECT_NEAR (links()[0]->curve.getValue (0.0f), 0.0f, 1e-5f);
    EXPECT_FALSE (links()[0]->stepped.load());
    EXPECT_EQ (links().size(), 2);

    // A paste without a link on the clipboard changes nothing.
    ui.clipboard = "text";
    choose (0, MacroLinksEditorComponent::pasteLinkItem);
    EXPECT_EQ (pathAt (0), "inst/1/panPos");

    // Duplicate, and onto the next layer: same curve and flags.
    choose (1, MacroLinksEditorComponent::duplicateLinkItem);
    ASSERT_EQ (links().size(), 3);
    EXPECT_EQ (pathAt (2), "inst/1/mixLevel");
    EXPECT_EQ (e.getSelectedLink(), 2);
    choose (1, MacroLinksEditorComponent::duplicateNextLayerItem);
    ASSERT_EQ (links().size(), 4);
    EXPECT_EQ (pathAt (3), "inst/2/mixLevel");
    EXPECT_NEAR (links()[3]->curve.getValue (0.0f), 0.2f, 1e-5f);
    EXPECT_TRUE (links()[3]->stepped.load());
    EXPECT_EQ (links()[3]->targetLayer, instrument (1));

    // Stepped and smooth.
    choose (3, MacroLinksEditorComponent::toggleSteppedItem);
    EXPECT_FALSE (links()[3]->stepped.load());
    choose (3, 0);
    EXPECT_EQ (ui.menus.back()->getNumItems() > 0, true);
    bool offersStepped = false;
    for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
        offersStepped = offersStepped || it.getItem().text == "Set Stepped";
    EXPECT_TRUE (offersStepped);

    // Replace from the tree.
    choose (3, leafItem (cutoffPath()));
    EXPECT_EQ (pathAt (3), cutoffPath());
    EXPECT_EQ (e.getSelectedLink(), 3);
    EXPECT_EQ (e.getSelectedPath(), cutoffPath());
}

//==============================================================================
// The link list is edited here while the audio thread renders and a host's
// thread moves the knob: every evaluation sees a whole list of whole links.
TEST_F (MacroLinksEditorTest, LinkEditsWhileBlocksRenderAndTheKnobMoves)
{
    ProcessorTestSupport::prepare (*processor, 48000.0, 128);
    auto& e = openEditor();
    e.addLink ("inst/1/mixLevel");

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, moves{0};

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 128);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               buffer.clear();
                               processor->processBlock (buffer, midi);
                               ++blocks;
                           } });

    std::thread host ([&]
                      {
                          auto* parameter = macros().getMacro (0)->hostParameter;
                          float v = 0.0f;
                          while (! stop.load())
                          {
                              v = v > 0.9f ? 0.0f : v + 0.1f;
                              parameter->setValueNotifyingHost (v);
                              ++moves;
                              std::this_thread::yield();
                          } });

    ui.clipboard = MacroLink (nullptr, "inst/1/panPos").createXml ("link")->toString();

    // Each round of edits starts after a block and a move since the last
    // one, however seldom a loaded machine runs those threads (a minute at
    // most, a guard).
    auto bothMovedOn = [&, seenBlocks = 0, seenMoves = 0]() mutable
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while ((blocks.load() <= seenBlocks || moves.load() <= seenMoves) && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();

        seenBlocks = blocks.load();
        seenMoves = moves.load();
    };

    for (int i = 0; i < 60; ++i)
    {
        bothMovedOn();
        e.addLink (i % 2 == 0 ? "inst/1/panPos" : cutoffPath());
        e.listBox.selectRow (0);
        e.invertLink (0);
        e.linkMenuChosen (0, MacroLinksEditorComponent::pasteSwapLinkItem);
        e.linkMenuChosen (1, MacroLinksEditorComponent::duplicateNextLayerItem);
        e.linkMenuChosen (1, MacroLinksEditorComponent::toggleSteppedItem);
        e.removeLink (links().size() - 1);

        if (links().size() > 6)
            e.removeLink (0);

        e.refresh (true, true);
        pumpMessages();
    }

    bothMovedOn();
    stop.store (true);
    audio.join();
    host.join();
    pumpMessages();

    EXPECT_GE (blocks.load(), 61);
    EXPECT_GE (moves.load(), 61);

    for (auto& link : links())
        for (int i = 0; i < MacroLink::tableSize; ++i)
            ASSERT_TRUE (std::isfinite (link->table.get (i)));
}

//==============================================================================
// A person arms a link window, moves a layer's gain in its plug-in window,
// shapes the new link's curve and turns the knob; the rendered level
// follows the curve.
TEST_F (MacroLinksEditorTest, AMacroLearnedInTheEditorShapesTheRenderedLevel)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    auto* layer = instrument();
    ASSERT_TRUE (layer->addInsert (false, root.getCatalogue().create<StereoGainProcessor>(), nullptr, false));
    auto* gain = layer->getInsertPlugin (false, 1);
    ASSERT_NE (gain, nullptr);
    ASSERT_EQ (gain->getName(), "Stereo Gain");

    std::unique_ptr<PlexaEditor> mainEditor (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (mainEditor, nullptr);
    mainEditor->openMacroLinksWindow (0);
    auto* window = mainEditor->getMacroLinksWindows().getWindow (0);
    ASSERT_NE (window, nullptr);
    auto& links0 = window->content;

    links0.toggleLearn();
    ASSERT_EQ (links0.getLearnState(), -1);

    // The gain knob dragged in the plug-in's window, with the channels
    // unlinked so that only the left gain moves.
    for (auto* p : gain->getParameters())
        if (p->getName (100) == "Link L/R")
            p->setValueNotifyingHost (0.0f);

    mainEditor->showPluginWindow (layer, gain);
    auto* pluginWindow = mainEditor->getPluginWindow (gain);
    ASSERT_NE (pluginWindow, nullptr);
    // The window shows Stereo Gain's own editor: its left knob.
    juce::Slider* leftSlider = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* gainEditor = dynamic_cast<StereoGainEditor*> (child))
                leftSlider = gainEditor->knobFor (StereoGainParameters::leftGainId).knob;

            find (*child);
        }
    };
    pumpMessages();
    find (*pluginWindow);
    ASSERT_NE (leftSlider, nullptr);
    {
        MouseDriver windowMouse (*pluginWindow);
        auto& knob = *leftSlider;
        const auto from = pluginWindow->getLocalPoint (&knob, knob.getLocalBounds().getCentre());
        windowMouse.press (from);
        windowMouse.drag (from + juce::Point<int> (-40, 0));
        windowMouse.release (from + juce::Point<int> (-40, 0));
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return links0.getLearnState() == -2; },
                                          3000));
    }

    auto& learned = links0.getLinks();
    ASSERT_EQ (learned.size(), 1);
    auto& link = *learned[0];
    const auto gainPath = link.getParamPath();
    EXPECT_TRUE (gainPath.startsWith ("inst/1/"));
    EXPECT_EQ (link.targetLayer, layer);
    // Min->Cur: the knob at 1 reproduces the gain the person set.
    const auto setByHand = normalised (gainPath);
    EXPECT_NEAR (link.curve.getValue (1.0f), setByHand, 1e-5f);
    EXPECT_NEAR (macroValue(), 1.0f, 1e-5f);

    // Shape it: the end point dragged to the top (+12 dB), then the start
    // point grabbed and given -24 dB by typing it.
    auto& curveEditor = links0.curveEditor;
    {
        MouseDriver windowMouse (*window);
        const auto end = window->getLocalPoint (&curveEditor, curveEditor.getPointPosition (1).roundToInt());
        const auto top = window->getLocalPoint (&curveEditor, juce::Point<int> (end.x, 0));
        windowMouse.press (end);
        windowMouse.drag (top);
        windowMouse.release (top);

        const auto start = window->getLocalPoint (&curveEditor, curveEditor.getPointPosition (0).roundToInt());
        windowMouse.press (start);
        windowMouse.release (start);
        ASSERT_EQ (links0.getCurrentPoint(), 0);
        windowMouse.doubleClick (window->getLocalPoint (&links0.valueLabel, links0.valueLabel.getLocalBounds().getCentre()));
        ASSERT_NE (links0.valueLabel.getCurrentTextEditor(), nullptr);
        links0.valueLabel.getCurrentTextEditor()->setText ("-24", false);
        links0.valueLabel.hideEditor (false);
    }
    EXPECT_NEAR (link.curve.getValue (1.0f), 1.0f, 1e-5f);

    // Three knob positions, three levels: the gain's dB range is linear in
    // its normalised value.
    // The left gain is what the person moved; the left channel is measured.
    juce::RangedAudioParameter* gainParameter = nullptr;
    for (auto* p : gain->getParameters())
        if (p->getName (100) == "Left")
            gainParameter = dynamic_cast<juce::RangedAudioParameter*> (p);
    ASSERT_NE (gainParameter, nullptr);
    EXPECT_TRUE (gainPath.endsWith ("/Left"));
    ProcessorTestSupport::prepare (*processor, rate, block);

    auto levelAt = [&] (float knob)
    {
        macros().setMacroHostValue (0, knob);
        const auto out = ProcessorTestSupport::render (*processor, 8 * block, block, ProcessorTestSupport::notesOn ({69}));
        return TestAudio::toDecibels (TestAudio::rms (out.getReadPointer (0, 4 * block), 4 * block));
    };

    // The level with the gain at 0 dB is the reference.
    macros().getMacro (0)->links[0]->enabled.store (false);
    gainParameter->setValueNotifyingHost (gainParameter->convertTo0to1 (0.0f));
    const auto reference = levelAt (0.0f);
    macros().getMacro (0)->links[0]->enabled.store (true);

    struct Case
    {
        float knob;
        double decibels;
    };

    // A straight line in dB from -24 to +12.
    for (auto c : {Case{0.0f, -24.0}, Case{0.5f, -6.0}, Case{1.0f, 12.0}})
    {
        SCOPED_TRACE (c.knob);
        EXPECT_NEAR (gainParameter->convertFrom0to1 (link.curve.getValue (c.knob)), c.decibels, 0.01);
        EXPECT_NEAR (levelAt (c.knob) - reference, c.decibels, 0.1);
    }

    mainEditor->closeAllPluginWindows();
    processor->editorBeingDeleted (mainEditor.get());
    mainEditor.reset();
}

// The engine drops links on its own (invalid links, a reset macro) and tells
// the window by an event that comes later: until then the window and its rows
// go on drawing the links they show.
TEST_F (MacroLinksEditorTest, LinksTheEngineDropsStayDrawableUntilTheWindowHears)
{
    addLink ("inst/9/mixLevel").curve.setStartValue (0.4f);
    auto& e = openEditor();
    ASSERT_EQ (e.getSelectedLink(), 0);
    auto* shown = e.curveEditor.getCurve();
    ASSERT_NE (shown, nullptr);

    macros().removeUnresolvableLinks();
    EXPECT_TRUE (links().isEmpty());
    EXPECT_NEAR (shown->getValue (0.0f), 0.4f, 1e-5f);
    e.createComponentSnapshot (e.getLocalBounds());

    pumpMessages();
    EXPECT_EQ (e.getSelectedLink(), -1);
    EXPECT_EQ (e.curveEditor.getCurve(), nullptr);
    e.refresh (false, false);
    EXPECT_EQ (e.listBox.getComponentForRowNumber (0), nullptr);
}

TEST_F (MacroLinksEditorTest, TheMacroSliderDragsAsOneHostGestureAndFollowsTheHostsAutomation)
{
    auto& e = openEditor();
    addLink (cutoffPath());
    e.refresh (true, true);
    juce::AudioProcessorParameter& parameter = *macros().getMacro (0)->hostParameter;
    const auto index = juce::String (parameter.getParameterIndex());
    HostGestureRecorder host (*processor);

    // Pressed at its left end and dragged to the middle.
    const auto area = e.getLocalArea (&e.macroSlider, e.macroSlider.getLocalBounds());
    mouse->press ({area.getX() + 2, area.getCentreY()});
    mouse->drag (area.getCentre() - juce::Point<int> (40, 0));
    mouse->drag (area.getCentre());
    mouse->release (area.getCentre());

    auto events = host.take();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front(), "begin " + index);
    EXPECT_EQ (events.back(), "end " + index);
    EXPECT_EQ (std::count (events.begin(), events.end(), "begin " + index), 1);
    EXPECT_NEAR (parameter.getValue(), 0.5f, 0.05f);
    EXPECT_NEAR (normalised (cutoffPath()), parameter.getValue(), 1.0e-4f) << "the link moved its target";

    // Automation from the host's thread reaches the slider on the message
    // thread, and goes no further back than the host's own change.
    std::thread automation ([&parameter]
                            { parameter.setValueNotifyingHost (0.8f); });
    automation.join();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return std::abs (e.macroSlider.getValue() - 0.8) < 1.0e-6; },
                                      2000));
    EXPECT_EQ (host.take(), std::vector<juce::String>{"value " + index});
}

//==============================================================================
// A person opens a macro's links from the footer (Alt and a click on its
// knob), links the knob's Cutoff, and saves the link's curve from the curve
// editor's menu: the chooser opens in the presets folder's "Macro Link
// Curves" and the file holds the curve. A new shape drawn, the preset
// loaded from the same folder puts the saved one back.
TEST_F (MacroLinksEditorTest, TheLinkWindowsCurvePresetsOpenInTheMacroLinkCurvesFolder)
{
    setNormalised (cutoffPath(), 0.25f);
    std::unique_ptr<PlexaEditor> mainEditor (dynamic_cast<PlexaEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (mainEditor, nullptr);
    {
        MouseDriver editorMouse (*mainEditor);
        const auto centreIn = [&] (juce::Component& c)
        { return mainEditor->getLocalPoint (&c, c.getLocalBounds().getCentre()); };

        auto& strip = mainEditor->getIconStrip();
        editorMouse.click (centreIn (strip.macroKnobsButton));
        pumpMessages();
        auto& knob = mainEditor->getFooter().getMacroKnobs().getKnob (0);
        ASSERT_TRUE (knob.isShowing());
        editorMouse.click (centreIn (knob), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    }

    auto* window = mainEditor->getMacroLinksWindows().getWindow (0);
    ASSERT_NE (window, nullptr);
    auto& c = window->content;
    MouseDriver windowMouse (*window);
    const auto centreIn = [&] (juce::Component& component)
    { return window->getLocalPoint (&component, component.getLocalBounds().getCentre()); };

    ui.menuAnswers = {leafItem (cutoffPath())};
    windowMouse.click (centreIn (c.addButton));
    ASSERT_EQ (c.getLinks().size(), 1);
    auto& link = *c.getLinks()[0];
    ASSERT_EQ (c.curveEditor.getCurve(), &link.curve);
    ASSERT_NEAR (link.curve.getValue (1.0f), 0.25f, 1e-5f);

    const auto folder = settings->getDataDirectory().getChildFile ("Presets").getChildFile ("Macro Link Curves");
    const auto file = folder.getChildFile ("Quarter.curve");
    const auto right = juce::ModifierKeys::rightButtonModifier;

    ui.menuAnswers = {PiecewiseCurveEditor::saveItem};
    ui.fileAnswers = {file};
    windowMouse.click (centreIn (c.curveEditor), right);
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().kind, "save");
    EXPECT_EQ (ui.shown.back().title, "Save new Curve preset file");
    EXPECT_EQ (ui.shown.back().text, folder.getFullPathName());
    EXPECT_EQ (ui.shown.back().patterns, "*.curve");
    EXPECT_TRUE (folder.isDirectory());
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr) << "nothing saved in " << file.getFullPathName();
    EXPECT_EQ (saved->getTagName(), "curve");
    ASSERT_NE (saved->getChildElement (saved->getNumChildElements() - 1), nullptr);
    EXPECT_NEAR (saved->getChildElement (saved->getNumChildElements() - 1)->getDoubleAttribute ("fyMax"), 0.25, 1e-5);

    // The end point dragged to the top: a new shape.
    const auto end = window->getLocalPoint (&c.curveEditor, c.curveEditor.getPointPosition (1).roundToInt());
    const auto top = juce::Point<int> (end.x, window->getLocalPoint (&c.curveEditor, juce::Point<int>()).y);
    windowMouse.press (end);
    windowMouse.drag (top);
    windowMouse.release (top);
    ASSERT_NEAR (link.curve.getValue (1.0f), 1.0f, 1e-5f);

    ui.menuAnswers = {PiecewiseCurveEditor::loadItem};
    ui.fileAnswers = {file};
    windowMouse.click (centreIn (c.curveEditor), right);
    EXPECT_EQ (ui.shown.back().kind, "open");
    EXPECT_EQ (ui.shown.back().title, "Load Curve preset file");
    EXPECT_EQ (ui.shown.back().text, folder.getFullPathName());
    EXPECT_NEAR (link.curve.getValue (1.0f), 0.25f, 1e-5f);
    EXPECT_NEAR (link.table.get (MacroLink::tableSize - 1), 0.25f, 1e-5f);
}
