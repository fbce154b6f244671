// The main editor's bars as a person uses them: the icon strip (pages,
// footer, panic, CPU meters), the header (patch stepping over a real preset
// database, INIT, the save flows and their file names, the events it
// follows), the body's plug-in pages, the patch metadata display with its
// variation and "links.txt" link, and the local-content viewer. Driven by
// mouse events through the editor and checked on the engine afterwards.
#include "ProcessorTestSupport.h"
#include "common/TestMessageLoop.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/PresetMetadataDialog.h"
#include "presets/BrowserFixture.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace ProcessorTestSupport;
using Bounds = juce::Rectangle<int>;
constexpr auto left = juce::ModifierKeys::leftButtonModifier;
const juce::ModifierKeys altClick (left | juce::ModifierKeys::altModifier);

class EditorBarsTest : public BrowserFixture
{
protected:
    std::unique_ptr<ProgramRoot> root;
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
    // The generated patches by name, with their number of instrument
    // layers.
    std::map<juce::String, int> layersOfPatch;

    void SetUp() override
    {
        settings->setAutoOpenBrowser (true);
        settings->setWindowWidth (1260);
        settings->setWindowHeight (690);
        settings->setSidebarFraction (0.22);
        settings->setShowCpuMetersByDefault (true);
        settings->setStartInAccordionMode (false);
        settings->setWarnAboutChanges (true);
        root = std::make_unique<TestProgramRoot> (ui);
        processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::plugin);
    }

    void TearDown() override
    {
        closeEditor();
        processor.reset();
        root.reset();
    }

    // Real patches saved by the processor into library: each with 1 to 3
    // instrument layers, so a load shows on the engine.
    void makeLibrary (const juce::String& library, const juce::StringArray& names)
    {
        for (int i = 0; i < names.size(); ++i)
        {
            processor->getPatchState().initPatch (false);
            const auto layers = 1 + (int) layersOfPatch.size() % 3;
            while (processor->getLayers().getInstrumentLayers().size() < layers)
                ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);

            processor->getPatchState().getMetadata().name = names[i];
            processor->getPatchState().getMetadata().library = library;
            ASSERT_TRUE (processor->getPatchFiles().savePatchStateToFile (libraries().getChildFile (library + "/Patches/" + names[i] + ".plexa")));
            layersOfPatch[names[i]] = layers;
        }
    }

    void makeLibraries()
    {
        makeLibrary ("Keys", {"Amber", "Brass", "Cello", "Drone"});
        makeLibrary ("Pads", {"Ether", "Fog", "Glow"});
        makeLibrary ("Solo", {"Hum"});
        runRebuild();
        processor->getPatchState().initPatch (false);
        processor->getPatchFiles().setCurrentPatchFile ({});
    }

    PlexaEditor& openEditor()
    {
        return openEditorWindow (*processor, editor, mouse);
    }

    void closeEditor() { closeEditorWindow (*processor, editor, mouse); }

    void click (juce::Component& c, juce::ModifierKeys mods = left)
    {
        mouse->click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre()), mods);
        pumpMessages();
    }

    HeaderComponent& header() { return editor->getHeader(); }
    IconStrip& strip() { return editor->getIconStrip(); }
    PresetChooser& chooser() { return editor->getSidebar().getBrowser().getChooser(); }

    void showLibrary (const juce::String& library)
    {
        auto& selector = editor->getSidebar().getBrowser().getSelector();
        selector.libraryCombo.setSelectedItemIndex (selector.libraryNames.indexOf (library) + 1, juce::sendNotificationSync);
        pumpMessages();
    }

    // The patch now loaded is the chooser's selected row, with its layers.
    void expectLoadedSelectedRow()
    {
        const auto row = chooser().getListBox().getSelectedRow();
        ASSERT_GE (row, 0);
        const auto name = chooser().items[row].name;
        EXPECT_EQ (processor->getPatchState().getMetadata().name, name);
        EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), layersOfPatch[name]) << name;
        EXPECT_EQ (processor->getPatchState().getPatchRowId(), chooser().items[row].rowId);
    }
};
} // namespace

//==============================================================================
TEST_F (EditorBarsTest, IconStripLaysItsButtonsAndMetersOutByTheStripSize)
{
    openEditor();
    auto& s = strip();
    const auto w = s.getWidth();
    ASSERT_EQ (s.getHeight(), 28);

    // Buttons 23 px square at y 3; the middle block 66 px wide.
    const auto x0 = (w - 66) / 2;
    EXPECT_EQ (s.helpButton.getBounds(), Bounds (x0, 3, 23, 23));
    EXPECT_EQ (s.operationsButton.getBounds(), Bounds (x0 + 23, 3, 20, 23));
    EXPECT_EQ (s.panicButton.getBounds(), Bounds (x0 + 43, 3, 23, 23));
    EXPECT_EQ (s.stopButton.getBounds(), Bounds (4, 3, 23, 23));
    EXPECT_EQ (s.midiFooterButton.getBounds(), Bounds (38, 3, 23, 23));
    EXPECT_EQ (s.macroKnobsButton.getBounds(), Bounds (61, 3, 23, 23));
    EXPECT_EQ (s.footerButton.getBounds(), Bounds (84, 3, 23, 23));
    EXPECT_EQ (s.accordionButton.getBounds(), Bounds (w - 16 - 23, 3, 23, 23));
    EXPECT_EQ (s.scrollingButton.getBounds(), Bounds (w - 16 - 46, 3, 23, 23));
    EXPECT_EQ (s.subsetsButton.getBounds(), Bounds (w - 16 - 115, 3, 23, 23));
    EXPECT_EQ (s.cpuMeter.getBounds(), Bounds (127, 13, x0 - 20 - 127, 3));
    EXPECT_EQ (s.proportionMeter.getBounds(), Bounds (x0 + 86, 13, w - 16 - 115 - 20 - (x0 + 86), 2));

    // A strip narrower than its buttons: the middle block stays whole and
    // centred (the edges cut it off); the buttons from the left and from the
    // right shrink to stay inside the strip and off each other; the meters,
    // with no room between them, are empty.
    juce::Component* sideButtons[] = {&s.stopButton, &s.midiFooterButton, &s.macroKnobsButton, &s.footerButton, &s.accordionButton, &s.scrollingButton, &s.settingsButton, &s.pluginsButton, &s.subsetsButton};

    for (auto width : {0, 30, 120})
    {
        SCOPED_TRACE (width);
        s.setSize (width, 28);
        EXPECT_EQ (s.helpButton.getBounds(), Bounds ((width - 66) / 2, 3, 23, 23));
        EXPECT_EQ (s.panicButton.getBounds(), Bounds ((width - 66) / 2 + 43, 3, 23, 23));
        EXPECT_EQ (s.cpuMeter.getWidth(), 0);
        EXPECT_EQ (s.proportionMeter.getWidth(), 0);

        for (auto* a : sideButtons)
        {
            if (a->getBounds().isEmpty())
                continue;

            EXPECT_TRUE (s.getLocalBounds().contains (a->getBounds())) << a->getBounds().toString();

            for (auto* b : sideButtons)
                if (a != b)
                    EXPECT_FALSE (a->getBounds().intersects (b->getBounds())) << a->getBounds().toString() << " / " << b->getBounds().toString();
        }
    }
}

TEST_F (EditorBarsTest, IconStripGesturesSwitchPagesAndTheFooter)
{
    auto& e = openEditor();
    e.createTransportPanel (processor->getTransport());
    auto& body = e.getBody();
    auto& footer = e.getFooter();

    struct Step
    {
        const char* what;
        IconButton IconStrip::*button;
        int page, footerMode;
        bool footerShown, sidebarShown;
    };

    const Step steps[] = {
        {"settings", &IconStrip::settingsButton, PlexaEditor::settingsPage, 0, false, false},
        {"settings again returns", &IconStrip::settingsButton, PlexaEditor::scrollingPage, 0, false, true},
        {"accordion", &IconStrip::accordionButton, PlexaEditor::accordionPage, 0, false, true},
        {"accordion again stays", &IconStrip::accordionButton, PlexaEditor::accordionPage, 0, false, true},
        {"macro knobs", &IconStrip::macroKnobsButton, PlexaEditor::accordionPage, FooterComponent::macroKnobsMode, true, true},
        {"transport switches", &IconStrip::footerButton, PlexaEditor::accordionPage, FooterComponent::transportMode, true, true},
        {"transport again hides", &IconStrip::footerButton, PlexaEditor::accordionPage, FooterComponent::noPanel, false, true},
        {"MIDI display", &IconStrip::midiFooterButton, PlexaEditor::accordionPage, FooterComponent::midiDisplayMode, true, true},
        {"known plug-ins hides the footer", &IconStrip::pluginsButton, PlexaEditor::knownPluginsPage, FooterComponent::noPanel, false, false},
        {"subsets", &IconStrip::subsetsButton, PlexaEditor::pluginSubsetsPage, FooterComponent::noPanel, false, false},
        {"subsets again returns", &IconStrip::subsetsButton, PlexaEditor::accordionPage, FooterComponent::noPanel, false, true},
        {"scrolling", &IconStrip::scrollingButton, PlexaEditor::scrollingPage, FooterComponent::noPanel, false, true},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        click (strip().*step.button);
        EXPECT_EQ (e.getCurrentPage(), step.page);
        EXPECT_EQ (footer.isVisible(), step.footerShown);
        EXPECT_EQ (footer.getMode(), step.footerMode);
        EXPECT_EQ (e.isSidebarVisible(), step.sidebarShown);
        EXPECT_EQ (footer.getMidiDisplay().isVisible(), step.footerMode == FooterComponent::midiDisplayMode);
        EXPECT_EQ (footer.getMacroKnobs().isVisible(), step.footerMode == FooterComponent::macroKnobsMode);

        // Only the shown page's button is lit; a plug-in page exists only
        // while shown.
        EXPECT_EQ (strip().settingsButton.getToggleState(), step.page == PlexaEditor::settingsPage);
        EXPECT_EQ (strip().accordionButton.getToggleState(), step.page == PlexaEditor::accordionPage);
        EXPECT_EQ (body.getPluginListPage() != nullptr, step.page == PlexaEditor::knownPluginsPage);
        EXPECT_EQ (body.getSubsetPage() != nullptr, step.page == PlexaEditor::pluginSubsetsPage);
        EXPECT_EQ (e.getLayerStack().isVisible(), step.page < 2);
        EXPECT_EQ (header().getHeight(), step.page < 2 ? 112 : 68);
    }

    // Stop latched notes stops the internal transport.
    processor->getTransport().setPlaying (true);
    ASSERT_TRUE (processor->getTransport().isPlaying());
    click (strip().stopButton);
    EXPECT_FALSE (processor->getTransport().isPlaying());
}

TEST_F (EditorBarsTest, OnlyAShownMidiDisplayFollowsTheInput)
{
    openEditor();
    auto& display = editor->getFooter().getMidiDisplay();
    auto& state = processor->getMidiInput().getState();
    auto blockEnded = [this]
    { processor->getBroadcasters().loads.sendSynchronousChangeMessage(); };

    // The macro knobs shown: a pitch bend from the input is not drawn.
    click (strip().macroKnobsButton);
    state.pitchBend = -0.5f;
    blockEnded();
    EXPECT_FLOAT_EQ (display.pitchBendBar.getValue(), 0.0f);

    click (strip().midiFooterButton);
    blockEnded();
    EXPECT_FLOAT_EQ (display.pitchBendBar.getValue(), -0.5f);

    // Hidden with the footer: not drawn either.
    click (strip().midiFooterButton);
    state.pitchBend = 0.25f;
    blockEnded();
    EXPECT_FLOAT_EQ (display.pitchBendBar.getValue(), -0.5f);
}

TEST_F (EditorBarsTest, PanicResetsTheGraphsAMomentLaterEvenWithTheEditorGone)
{
    prepare (*processor, 44100.0, 512);
    auto& probe = addProbeToLayer (*processor->getLayers().getInstrumentLayers()[0]);
    auto renderBlock = [&]
    {
        render (*processor, 512, 512);
        return probe.lastMidiEvents.load();
    };
    // Blocks (and messages) run until the layer has seen this many events
    // in all, or for a minute (a guard far beyond the panic's 100 ms).
    auto renderUntil = [&] (int total)
    {
        auto events = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (events < total && juce::Time::getMillisecondCounter() < deadline)
        {
            pumpMessages();
            events += renderBlock();

            if (events < total)
                juce::Thread::sleep (1); // the next block's poll
        }

        return events;
    };

    openEditor();
    ASSERT_EQ (renderBlock(), 0);

    // Each layer's notes go off at once (its own all-notes-off on every
    // channel); the processor's all-notes-off with the graph reset follows
    // 100 ms later: 16 more.
    click (strip().panicButton);
    auto events = renderBlock();
    EXPECT_GE (events, 16);
    events += renderUntil (32 - events);
    EXPECT_EQ (events, 32);
    EXPECT_EQ (renderBlock(), 0);

    // The second step belongs to the engine: an editor closed at once
    // leaves nothing behind that could fire into it, and the reset comes.
    click (strip().panicButton);
    closeEditor();
    EXPECT_EQ (renderUntil (32), 32);
    EXPECT_EQ (renderBlock(), 0);
}

TEST_F (EditorBarsTest, CpuMetersFollowTheLoadOnlyWhileShown)
{
    prepare (*processor, 44100.0, 512);
    // An instrument that takes over five times as long as its block: the
    // instrument stage carries nearly all of the load, with room for a busy
    // machine to hold up the block's other work for 15 ms.
    auto& probe = addProbeToLayer (*processor->getLayers().getInstrumentLayers()[0]);
    probe.onProcess = []
    { juce::Thread::sleep (60); };
    auto& e = openEditor();
    auto& s = strip();
    auto meterMessage = [&]
    { processor->getBroadcasters().meters.sendSynchronousChangeMessage(); };

    // Below a total of 0.1 the split keeps its last values, inactive.
    meterMessage();
    EXPECT_FALSE (s.proportionMeter.isValid());

    render (*processor, 512, 512);
    meterMessage();
    EXPECT_FLOAT_EQ (s.cpuMeter.getLoad(), juce::jmin (1.5f, (float) processor->getRenderMeters().getCpuLoad()));
    EXPECT_GT (s.cpuMeter.getLoad(), 1.0f);
    ASSERT_TRUE (s.proportionMeter.isValid());
    EXPECT_GT (s.proportionMeter.getProportions()[1], 0.8f);

    // Hidden through the Operations button with Alt: no updates.
    click (s.operationsButton, altClick);
    ASSERT_FALSE (s.cpuMeter.isVisible());
    EXPECT_FALSE (e.areCpuMetersShown());
    s.cpuMeter.setLoad (0.25f);
    render (*processor, 512, 512);
    meterMessage();
    EXPECT_FLOAT_EQ (s.cpuMeter.getLoad(), 0.25f);

    click (s.operationsButton, altClick);
    meterMessage();
    EXPECT_GT (s.cpuMeter.getLoad(), 1.0f);
}

TEST_F (EditorBarsTest, AQuietPatchRepaintsNothingOnMeterTicks)
{
    settings->setShowCpuMetersByDefault (false);

    while (processor->getLayers().getInstrumentLayers().size() < 16)
        ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);

    prepare (*processor, 44100.0, 512);
    openEditor();
    auto meterTick = [&]
    {
        render (*processor, 512, 512);
        processor->getBroadcasters().meters.sendSynchronousChangeMessage();
    };

    // The first tick brings the meters to silence; after it nothing moves.
    meterTick();
    RepaintCounter repaints (*editor);

    for (int i = 0; i < 10; ++i)
        meterTick();

    EXPECT_EQ (repaints.getCount(), 0);

    // A meter that moves still shows it.
    processor->getLayers().getInstrumentLayers()[3]->meterLeft.store (0.5f);
    processor->getBroadcasters().meters.sendSynchronousChangeMessage();
    EXPECT_GT (repaints.getCount(), 0);
}

//==============================================================================
TEST_F (EditorBarsTest, HeaderLaysOutItsColumnsAndThePageTitle)
{
    auto& e = openEditor();
    auto& h = header();
    const auto w = h.getWidth();
    ASSERT_EQ (h.getHeight(), 112);

    EXPECT_EQ (h.layersButton.getBounds(), Bounds (0, 82, 120, 30));
    EXPECT_EQ (h.browseButton.getBounds(), Bounds (w - 90, 0, 90, 27));
    EXPECT_EQ (h.initButton.getBounds(), Bounds (w - 90, 29, 90, 27));
    EXPECT_EQ (h.revertButton.getBounds(), Bounds (w - 90, 58, 90, 27));
    EXPECT_EQ (h.saveButton.getBounds(), Bounds (w - 90, 87, 90, 25));

    // The middle: inner width from x 130; the arrows at its right end.
    const auto mi = w - 120 - 90 - 4 - 16;
    const auto ax = 130 + mi - 34;
    EXPECT_EQ (h.previousButton.getBounds(), Bounds (ax, 8, 34, 37));
    EXPECT_EQ (h.randomButton.getBounds(), Bounds (ax, 47, 34, 18));
    EXPECT_EQ (h.nextButton.getBounds(), Bounds (ax, 67, 34, 37));
    EXPECT_EQ (h.gainSlider.getBounds(), Bounds (ax - 20, 8, 12, 96));
    EXPECT_EQ (h.gainReadout.getBounds(), Bounds (ax - 124, 8, 96, 96));
    EXPECT_EQ (h.getMetadataDisplay().getBounds(), Bounds (130, 8, ax - 28 - 130, 96));

    // The Global Gain slider belongs to the host in a plug-in.
    EXPECT_FALSE (h.gainSlider.isEnabled());
    EXPECT_TRUE (h.revertButton.isEnabled() == processor->getPatchFiles().canRevertOrRecall());

    e.showPage (PlexaEditor::settingsPage);
    ASSERT_EQ (h.getHeight(), 68);
    const auto wide = h.getWidth();
    EXPECT_FALSE (h.saveButton.isVisible());
    EXPECT_FALSE (h.getMetadataDisplay().isVisible());
    EXPECT_TRUE (h.closeButton.isVisible());
    EXPECT_EQ (h.closeButton.getBounds(), Bounds (wide - 130 + 8, 33, 84, 68 - 41));
    EXPECT_EQ (h.titleLabel.getBounds(), Bounds (158, 25, wide - 130 - 158, 43));
    EXPECT_FALSE (h.setPageTitle ("Known Plug-ins")) << "a title replacing a title changes no controls";

    click (h.closeButton);
    EXPECT_TRUE (h.saveButton.isVisible());
    EXPECT_FALSE (h.closeButton.isVisible());
    EXPECT_EQ (h.getHeight(), 112);
}

TEST_F (EditorBarsTest, TheStandaloneGlobalGainSavesItsLevelAsTheDefault)
{
    processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::standalone);
    openEditor();
    auto& slider = header().gainSlider;
    ASSERT_TRUE (slider.isEnabled());

    auto& gain = processor->getMasterVolume();
    gain.setValue (0.25f, false);
    ui.menuAnswers = {ParameterSlider::extraItem};
    click (slider, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (ui.shown.back().text.contains ("Save as Default"));
    EXPECT_NEAR (settings->getAttenuationDb(), gain.getMinValue() + (gain.getMaxValue() - gain.getMinValue()) * 0.25f, 1.0e-4);
}

TEST_F (EditorBarsTest, TheGainReadOutShowsOnlyWhileTheGainChanges)
{
    processor = std::make_unique<PlexaProcessor> (*root, PlexaProcessor::Mode::standalone);
    auto& e = openEditor();
    auto& h = header();
    EXPECT_FALSE (h.gainReadout.isVisible()) << "no box before Global Gain is touched";

    // A turn of the wheel over the slider shows the new level.
    const auto before = processor->getMasterVolume().getValue();
    mouse->wheel (e.getLocalPoint (&h.gainSlider, h.gainSlider.getLocalBounds().getCentre()), 1.0f);
    pumpMessages();
    EXPECT_NE (processor->getMasterVolume().getValue(), before);
    EXPECT_TRUE (h.gainReadout.isVisible());
    EXPECT_EQ (h.gainReadout.getText(), h.gainSlider.getValueText());

    // Gone once the mouse leaves the slider.
    mouse->move (e.getLocalPoint (&h.browseButton, h.browseButton.getLocalBounds().getCentre()));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! h.gainReadout.isVisible(); },
                                      2000));

    // The pages without the patch controls never show it.
    for (auto page : {PlexaEditor::settingsPage, PlexaEditor::knownPluginsPage})
    {
        e.showPage (page);
        pumpMessages();
        EXPECT_FALSE (h.gainReadout.isVisible()) << page;
        e.returnToPreviousPage();
    }
}

TEST_F (EditorBarsTest, NextPreviousAndRandomStepThroughTheListedLibrary)
{
    makeLibraries();
    openEditor();
    showLibrary ("Keys");
    ASSERT_EQ (chooser().items.size(), 4);

    // Next from no selection loads the first row; next wraps around, and
    // so does previous.
    struct Step
    {
        SimpleButtonWithIcon HeaderComponent::*button;
        int row;
    };
    const Step steps[] = {{&HeaderComponent::nextButton, 0},
                          {&HeaderComponent::nextButton, 1},
                          {&HeaderComponent::previousButton, 0},
                          {&HeaderComponent::previousButton, 3},
                          {&HeaderComponent::nextButton, 0}};

    for (const auto& step : steps)
    {
        click (header().*step.button);
        EXPECT_EQ (chooser().getListBox().getSelectedRow(), step.row);
        expectLoadedSelectedRow();
    }

    // Random never loads the selected row again, and reaches every other.
    chooser().getRandomEngine().seed (3);
    juce::StringArray seen;
    for (int i = 0; i < 24; ++i)
    {
        const auto before = chooser().getListBox().getSelectedRow();
        click (header().randomButton);
        EXPECT_NE (chooser().getListBox().getSelectedRow(), before);
        expectLoadedSelectedRow();
        seen.addIfNotAlreadyThere (processor->getPatchState().getMetadata().name);
    }
    EXPECT_EQ (seen.size(), 4);

    // A library of one row: random loads that row again and returns.
    showLibrary ("Solo");
    ASSERT_EQ (chooser().items.size(), 1);
    for (int i = 0; i < 3; ++i)
    {
        click (header().randomButton);
        expectLoadedSelectedRow();
        EXPECT_EQ (processor->getPatchState().getMetadata().name, "Hum");
    }

    // A changed patch the user keeps: stepping does nothing.
    ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    const auto layers = processor->getLayers().getInstrumentLayers().size();
    showLibrary ("Pads");
    ui.okCancelAnswers = {false};
    click (header().nextButton);
    EXPECT_EQ (ui.shown.back().title, "Are you sure?");
    EXPECT_EQ (processor->getPatchState().getMetadata().name, "Hum");
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), layers);

    // An empty list: nothing.
    ui.okCancelAnswers = {true};
    chooser().clearItems();
    click (header().randomButton);
    EXPECT_EQ (processor->getPatchState().getMetadata().name, "Hum");
}

TEST_F (EditorBarsTest, InitRevertAndTheRebuildEvents)
{
    makeLibraries();
    openEditor();
    showLibrary ("Pads");
    click (header().nextButton);
    ASSERT_EQ (processor->getPatchState().getMetadata().name, "Ether");
    EXPECT_TRUE (header().revertButton.isEnabled()) << "a loaded patch has a file to revert to";
    ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);

    // Alt-INIT keeps the first instrument layer only.
    ui.okCancelAnswers = {true};
    click (header().initButton, altClick);
    EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (processor->getPatchState().getMetadata().name, "Ether");

    // INIT: a new patch, no file, no selection.
    ui.okCancelAnswers = {true};
    click (header().initButton);
    EXPECT_NE (processor->getPatchState().getMetadata().name, "Ether");
    EXPECT_EQ (chooser().getListBox().getSelectedRow(), -1);
    EXPECT_TRUE (processor->getPatchFiles().getCurrentPatchFile() == juce::File());

    // While the database rebuilds, the patch buttons rest; Browse and
    // Layers stay.
    db().startThread();
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! header().saveButton.isEnabled(); },
                                      5000));
    for (auto* b : std::initializer_list<juce::Component*>{&header().nextButton, &header().randomButton, &header().previousButton, &header().initButton, &header().revertButton})
        EXPECT_FALSE (b->isEnabled());
    EXPECT_TRUE (header().browseButton.isEnabled());
    EXPECT_TRUE (header().layersButton.isEnabled());
    ASSERT_TRUE (db().waitForThreadToExit (30000));
    pumpMessages();
    pumpMessages();
    EXPECT_TRUE (header().saveButton.isEnabled());
    EXPECT_TRUE (header().nextButton.isEnabled());
    EXPECT_EQ (header().revertButton.isEnabled(), processor->getPatchFiles().canRevertOrRecall());
}

//==============================================================================
TEST_F (EditorBarsTest, SaveNamesAsTheirRulesSay)
{
    struct Case
    {
        const char* name;
        const char* safe;
    };

    for (auto c : {Case{"Lead: A/B?", "Lead_ A_B_"},
                   Case{"a\\b*c|d<e>f\"g", "a_b_c_d_e_f_g"},
                   Case{"Plain Pad 2", "Plain Pad 2"}})
        EXPECT_EQ (HeaderComponent::makeSafeName (c.name), c.safe) << c.name;

    const TemporaryFolder folder;
    folder.write ("Pad.plexa", "x");
    folder.write ("Pad 1.plexa", "x");
    folder.write ("Lead_ A.plexa", "x");

    struct AutomationCase
    {
        const char* name;
        const char* result;
    };

    for (auto c : {AutomationCase{"Bass 12", "Bass"},
                   AutomationCase{"Pad 12", "Pad 2"},
                   AutomationCase{"Pad", "Pad 2"},
                   AutomationCase{"Lead: A 7", "Lead_ A 1"},
                   AutomationCase{"2024 ", "Untitled"}})
        EXPECT_EQ (HeaderComponent::makeAutomationName (folder.getFile(), c.name), c.result) << c.name;
}

TEST_F (EditorBarsTest, SaveFlowsWriteUpdateAndSplitThePatch)
{
    makeLibraries();
    auto& e = openEditor();
    auto& metadata = processor->getPatchState().getMetadata();
    int dialogChoice = HeaderComponent::cancelSave;
    juce::String dialogLibrary;
    int dialogRuns = 0;
    header().showMetadataDialog = [&]
    {
        ++dialogRuns;
        if (dialogLibrary.isNotEmpty())
            metadata.library = dialogLibrary;
        return dialogChoice;
    };

    auto patchesOf = [this] (const juce::String& library)
    { return libraries().getChildFile (library + "/Patches").findChildFiles (juce::File::findFiles, false, "*.plexa").size(); };

    // Cancel writes nothing; Alt-click without a current file neither.
    metadata.name = "Pad 12";
    metadata.library = "Keys";
    click (header().saveButton);
    EXPECT_EQ (dialogRuns, 1);
    click (header().saveButton, altClick);
    EXPECT_EQ (dialogRuns, 1) << "Alt skips the dialog";
    EXPECT_EQ (patchesOf ("Keys"), 4);

    // "automationMode": Save As twice writes Pad and Pad 1 without a file
    // chooser, each a row of the database that becomes the current one.
    settings->getSettingsFile().setValue ("automationMode", true);
    dialogChoice = HeaderComponent::saveAsNew;
    click (header().saveButton);
    click (header().saveButton);
    EXPECT_TRUE (libraries().getChildFile ("Keys/Patches/Pad.plexa").existsAsFile());
    EXPECT_TRUE (libraries().getChildFile ("Keys/Patches/Pad 1.plexa").existsAsFile());
    EXPECT_EQ (metadata.name, "Pad 1");
    EXPECT_EQ (header().getMetadataDisplay().nameLabel.getText(), "    Pad 1");
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), db().getPresetRowID (libraries().getChildFile ("Keys/Patches/Pad 1.plexa")));
    EXPECT_EQ (sqlCount ("library = 'Keys'"), 6);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return chooser().getSelectedPresetId() == processor->getPatchState().getPatchRowId(); },
                                      10000))
        << "the new row is selected a moment later";
    settings->getSettingsFile().setValue ("automationMode", false);

    // Update rewrites the current file and its row.
    ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    const auto current = processor->getPatchFiles().getCurrentPatchFile();
    dialogChoice = HeaderComponent::updateSave;
    metadata.comment = "updated";
    click (header().saveButton);
    EXPECT_FALSE (processor->getPatchFiles().isPatchModified());
    EXPECT_EQ (sql ("SELECT comment FROM Presets WHERE name = 'Pad 1'"), "updated");
    EXPECT_TRUE (header().revertButton.isEnabled());

    // Update after the dialog changed the library saves a new file there,
    // through the file chooser in the new library's (new) folder.
    dialogLibrary = "Strings";
    const auto chosen = libraries().getChildFile ("Strings/Patches/Violin.plexa");
    ui.fileAnswers = {chosen};
    click (header().saveButton);
    EXPECT_EQ (ui.shown.back().title, "Save new Plexa preset file");
    EXPECT_TRUE (ui.shown.back().text.contains ("Strings"));
    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_EQ (processor->getPatchFiles().getCurrentPatchFile(), chosen);
    EXPECT_EQ (sqlCount ("library = 'Strings'"), 1);
    EXPECT_TRUE (current.existsAsFile());

    // Alt-click updates the current file without the dialog.
    dialogLibrary = {};
    const auto runs = dialogRuns;
    // Dated an hour back, so a new write shows in the file time at once.
    ASSERT_TRUE (chosen.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    const auto before = chosen.getLastModificationTime();
    click (header().saveButton, altClick);
    EXPECT_EQ (dialogRuns, runs);
    EXPECT_GT (chosen.getLastModificationTime(), before);

    // A dismissed chooser writes nothing.
    dialogChoice = HeaderComponent::saveAsNew;
    click (header().saveButton);
    EXPECT_EQ (patchesOf ("Strings"), 1);

    // Per-layer patches: one file per instrument layer and an alert.
    while (processor->getLayers().getInstrumentLayers().size() < 3)
        ASSERT_NE (processor->getLayerCommands().addInstrumentLayer(), nullptr);
    while (processor->getLayers().getInstrumentLayers().size() > 3)
        processor->getLayerCommands().deleteInstrumentLayer (processor->getLayers().getInstrumentLayers().size() - 1);
    dialogChoice = HeaderComponent::saveLayerPatches;
    ui.fileAnswers = {libraries().getChildFile ("Strings/Patches/Split.plexa")};
    click (header().saveButton);
    EXPECT_EQ (ui.shown.back().title, "Save completed");
    EXPECT_EQ (ui.shown.back().text, "3 Layer Presets saved");
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE (libraries().getChildFile ("Strings/Patches/Split L" + juce::String (n) + ".plexa").existsAsFile()) << n;
    EXPECT_EQ (sqlCount ("library = 'Strings'"), 4);
    EXPECT_EQ (e.getSidebar().getBrowser().isShowingBuildingOverlay(), false);
}

TEST_F (EditorBarsTest, SaveGoesThroughTheMetadataDialog)
{
    ignoreHarmlessXErrors();
    makeLibraries();
    openEditor();
    auto& metadata = processor->getPatchState().getMetadata();
    metadata.name = "Warm Pad";
    metadata.library = "Keys";
    auto patchesOf = [this] (const juce::String& library)
    { return libraries().getChildFile (library + "/Patches").findChildFiles (juce::File::findFiles, false, "*.plexa").size(); };
    const auto keysBefore = patchesOf ("Keys");

    // Cancel: the typed name is dropped and nothing is written.
    juce::String shownName;
    ModalScript cancel ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        if (dialog == nullptr)
            return false;
        if (shownName.isEmpty())
            shownName = dialog->nameEditor.getText();
        dialog->nameEditor.setText ("Dropped");
        return clickInWindow (dialog->cancelButton); });
    click (header().saveButton);
    EXPECT_EQ (shownName, "Warm Pad");
    EXPECT_EQ (metadata.name, "Warm Pad");
    EXPECT_EQ (patchesOf ("Keys"), keysBefore);

    // Save As: the dialog's name becomes the patch's, the chosen file is
    // written and listed in the database.
    const auto chosen = libraries().getChildFile ("Keys/Patches/Night Pad.plexa");
    ui.fileAnswers = {chosen};
    ModalScript saveAs ([&]
                        {
        auto* dialog = findDialogContent<PresetMetadataDialog>();
        if (dialog == nullptr)
            return false;
        // Save As is enabled once the dialog has shown the patch's library.
        dialog->nameEditor.setText ("Night Pad");
        return clickInWindow (dialog->saveAsButton); });
    click (header().saveButton);
    EXPECT_EQ (metadata.name, "Night Pad");
    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_EQ (processor->getPatchFiles().getCurrentPatchFile(), chosen);
    EXPECT_EQ (sqlCount ("name = 'Night Pad' AND library = 'Keys'"), 1);
    EXPECT_EQ (header().getMetadataDisplay().nameLabel.getText(), "    Night Pad");
}

TEST_F (EditorBarsTest, DeleteThisPatchAsksThenRemovesTheFileAndItsRow)
{
    makeLibraries();
    auto& e = openEditor();
    const auto file = libraries().getChildFile ("Keys/Patches/Brass.plexa");
    const auto row = db().getPresetRowID (file);
    ASSERT_GE (row, 0);
    processor->getPatchFiles().setCurrentPatchFile (file);
    processor->getPatchState().setPatchRowId (row);

    // CANCEL keeps everything.
    ui.menuAnswers = {PlexaEditor::deletePatchItem};
    ui.okCancelAnswers = {false};
    e.patchChosen (row, file, juce::ModifierKeys::ctrlModifier);
    pumpMessages();
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().title, "Confirm delete operation");
    EXPECT_EQ (ui.shown.back().text, "Are you sure you want to delete \"Brass.plexa\"?");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (sqlCount ("name = 'Brass'"), 1);

    // DELETE removes the file and its row; the patch has no file or row.
    ui.menuAnswers = {PlexaEditor::deletePatchItem};
    ui.okCancelAnswers = {true};
    e.patchChosen (row, file, juce::ModifierKeys::ctrlModifier);
    pumpMessages();
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return sqlCount ("name = 'Brass'") == 0; },
                                      2000));
    EXPECT_EQ (processor->getPatchState().getPatchRowId(), -1);
    EXPECT_EQ (processor->getPatchFiles().getCurrentPatchFile(), juce::File());
    EXPECT_EQ (sqlCount ("library = 'Keys'"), 3);
}

//==============================================================================
TEST_F (EditorBarsTest, PatchLinksFollowLinksTxt)
{
    const auto media = libraries().getChildFile ("Keys/Media");
    EXPECT_TRUE (PresetMetadataComponent::findPatchLink (media, "Keys", "Bass 1").isEmpty()) << "no media folder";
    ASSERT_TRUE (media.createDirectory());
    EXPECT_TRUE (PresetMetadataComponent::findPatchLink (media, "Keys", "Bass 1").isEmpty()) << "no links.txt";

    media.getChildFile ("links.txt").replaceWithText ("# Bass* http://ignored.example/\n"
                                                      "Solo\n"
                                                      "Bass* https://example.com/patch?\n"
                                                      "  \"Lead Pad\"   lead.png  \n"
                                                      "Str?ngs http://example.com/strings\n"
                                                      "Escape ../../secret.png\n"
                                                      "* https://example.com/all\n");

    struct Case
    {
        const char* patch;
        const char* link;
    };

    for (auto c : {Case{"Bass 1", "https://example.com/patch?library=Keys&patch=Bass%201"},
                   Case{"lead pad", nullptr},
                   Case{"Strings", "http://example.com/strings"},
                   Case{"Escape", ""},
                   Case{"Solo", "https://example.com/all"}})
    {
        const auto url = PresetMetadataComponent::findPatchLink (media, "Keys", c.patch);

        if (c.link == nullptr)
        {
            ASSERT_TRUE (url.isLocalFile()) << c.patch;
            EXPECT_EQ (url.getLocalFile(), media.getChildFile ("lead.png"));
        }
        else
        {
            EXPECT_EQ (url.toString (true), c.link) << c.patch;
        }
    }
}

TEST_F (EditorBarsTest, MetadataDisplayShowsThePatchAndOpensItsLinkInTheViewer)
{
    // A library with a picture the patch links to and a text page.
    const auto media = libraries().getChildFile ("Keys/Media");
    ASSERT_TRUE (media.createDirectory());
    juce::Image picture (juce::Image::RGB, 40, 30, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    {
        juce::FileOutputStream out (media.getChildFile ("lead.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    const auto page = media.getChildFile ("notes.html");
    page.replaceWithText ("<html><head><title>Notes</title></head><body>Play it softly.</body></html>");
    media.getChildFile ("links.txt").replaceWithText ("\"Lead Pad\" lead.png\nNotes notes.html\n");

    auto& metadata = processor->getPatchState().getMetadata();
    metadata.name = "Lead Pad";
    metadata.library = "Keys";
    metadata.author = "ada";
    metadata.comment = "Warm and wide.";
    metadata.variationNames = {"Soft", "Medium", "Hard"};
    metadata.variation = 0.5f;
    auto& e = openEditor();
    auto& display = header().getMetadataDisplay();
    display.update();

    EXPECT_EQ (display.nameLabel.getText(), "    Lead Pad");
    EXPECT_EQ (display.libraryValue.getText(), "KEYS");
    EXPECT_EQ (display.authorValue.getText(), "ADA");
    EXPECT_EQ (display.comment.getText(), "Warm and wide.");
    EXPECT_EQ (display.variationLabel.getText(), "Medium");
    EXPECT_GT (display.variationLabel.getX(), 30);

    // The variation follows the processor's event.
    metadata.variation = 0.8f;
    processor->getBroadcasters().events.sendSynchronousEvent (EngineEvents::variationChanged);
    EXPECT_EQ (display.variationLabel.getText(), "Hard");

    // The picture's square at the right; a click shows the linked picture
    // over the whole editor, a click on it closes it.
    const auto s = juce::jmin (display.getWidth(), display.getHeight());
    EXPECT_EQ (display.image.getBounds(), Bounds (display.getWidth() - s, 0, s, display.getHeight()));
    ASSERT_TRUE (display.image.isEnabled());
    click (display.image);
    ASSERT_TRUE (e.isLocalContentShown());
    auto& viewer = e.getLocalContentViewer();
    EXPECT_EQ (viewer.getBounds(), e.getLocalBounds());
    EXPECT_TRUE (viewer.imageView.isVisible());
    EXPECT_EQ (viewer.imageView.getImage().getWidth(), 40);
    click (viewer);
    EXPECT_FALSE (e.isLocalContentShown());

    // A document that is no picture is a page below the buttons, closed by
    // CLOSE. Outside the standalone program (here, as in a host) no web
    // view is started, whose forked copy of the process could hang the
    // message thread: the page shows as its text.
    metadata.name = "Notes";
    processor->getBroadcasters().events.sendSynchronousEvent (EngineEvents::patchLoaded);
    click (display.image);
    ASSERT_TRUE (e.isLocalContentShown());
    EXPECT_FALSE (viewer.imageView.isVisible());
    EXPECT_EQ (viewer.getWebView(), nullptr);
    EXPECT_TRUE (viewer.pageView.isVisible());
    EXPECT_EQ (viewer.pageView.getText(), page.loadFileAsString());
    EXPECT_EQ (viewer.pageView.getBounds(), Bounds (0, 30, e.getWidth(), e.getHeight() - 30));
    EXPECT_FALSE (viewer.backButton.isEnabled()) << "no page history without a web view";
    EXPECT_EQ (viewer.closeButton.getBounds(), Bounds (3 + e.getWidth() - 6 - 100, 3, 100, 24));
    click (viewer.closeButton);
    EXPECT_FALSE (e.isLocalContentShown());

    // No matching line: no link, clicks do nothing.
    metadata.name = "Other";
    processor->getBroadcasters().events.sendSynchronousEvent (EngineEvents::patchLoaded);
    EXPECT_FALSE (display.image.isEnabled());
}
