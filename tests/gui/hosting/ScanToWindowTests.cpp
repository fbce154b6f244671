// The road a new user takes from the editor: the known-plug-in list page
// scans Debian's VST3 folder (the zam plug-ins) and a folder holding a
// plug-in that crashes whoever loads it; the plug-in selector, opened for a
// layer's insert, finds ZamEQ2 by typing and Return; its window opens, a
// parameter moved there reaches the engine's parameter path and its sound.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "core/ParameterAddressing.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/hosting/PluginSelector.h"
#include "gui/main/PlexaEditor.h"
#include "hosting/PluginScanProtocol.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{

class ScanToWindowTest : public HostingEditorTest
{
protected:
    // The output's level in dB while a note plays through the patch.
    float renderLevel()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double sum = 0.0;
        int count = 0;

        for (int block = 0; block < 40; ++block)
        {
            midi.clear();
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);

            // The first blocks let ramps and the note settle.
            if (block >= 20)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                count += buffer.getNumSamples();
            }
        }

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
        processor->processBlock (buffer, midi);
        return juce::Decibels::gainToDecibels ((float) std::sqrt (sum / juce::jmax (1, count)), -200.0f);
    }
};
} // namespace

TEST_F (ScanToWindowTest, ScanChooseOpenAndMoveAParameter)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamEq2Vst3, SystemPlugins::zamCompVst3);

    installScanner();
    auto crashFolder = makePluginFolder ("Crashing Plugins", {{"PlexaTestCrashOnLoad.vst3", "misbehaving/vst3/PlexaTestCrashOnLoad.vst3"}});
    const auto crashing = crashFolder.getChildFile ("PlexaTestCrashOnLoad.vst3").getFullPathName();
    // Copies of two of Debian's, so nothing else the machine has installed
    // is scanned (an absolute source is taken as it is).
    auto zamFolder = makePluginFolder ("Zam Plugins", {{"ZamEQ2.vst3", SystemPlugins::zamEq2Vst3.path}, {"ZamComp.vst3", SystemPlugins::zamCompVst3.path}});

    // The known-plug-in page, from the icon strip.
    auto& pluginsButton = editor->getIconStrip().pluginsButton;
    mouse->click (editor->getLocalPoint (&pluginsButton, pluginsButton.getLocalBounds().getCentre()));
    EXPECT_EQ (editor->getCurrentPage(), PlexaEditor::knownPluginsPage);
    EXPECT_TRUE (pluginsButton.getToggleState());
    auto* page = editor->getBody().getPluginListPage();
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->isShowing());
    EXPECT_EQ (page->getBounds(), editor->getBody().getLocalBounds());

    // Operations... > Scan for new or updated VST3 plug-ins, with both
    // folders in the folder window.
    const auto vst3Index = manager->formatManager.getFormats().indexOf (&format ("VST3"));
    ui.menuAnswers = {juce::MyPluginListComponent::scanFormatItem + vst3Index};
    ui.searchPathAnswers.push_back (zamFolder.getFullPathName() + ";" + crashFolder.getFullPathName());
    auto& operations = page->getOperationsButton();
    mouse->press (editor->getLocalPoint (&operations, operations.getLocalBounds().getCentre()));
    mouse->release (editor->getLocalPoint (&operations, operations.getLocalBounds().getCentre()));
    ASSERT_TRUE (scanState().scanning) << ui.titles().joinIntoString (", ");

    // Each look the state's timer takes while a scanner runs shows the busy
    // display, which the page has done by the time a message posted then
    // comes. (A scanner whose runs all end between two looks is never seen
    // running, on a fast machine, and shows no busy display.)
    struct BusyWatch final : juce::ChangeListener
    {
        BusyWatch (PluginScanState& s, juce::MyPluginListComponent& p)
            : state (s)
            , page (p)
        {
            state.addChangeListener (this);
        }
        ~BusyWatch() override { state.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (! state.isScannerRunning() || state.finished)
                return;

            ++looksWhileRunning;
            juce::MessageManager::callAsync ([this, alive = std::weak_ptr<bool> (token)]
                                             {
                                                 if (! alive.expired() && page.isShowingScanningPacifier())
                                                     ++shown; });
        }

        PluginScanState& state;
        juce::MyPluginListComponent& page;
        int looksWhileRunning = 0, shown = 0;
        std::shared_ptr<bool> token = std::make_shared<bool> (true);
    } busyWatch (scanState(), *page);

    ASSERT_TRUE (waitForScanToFinish (120000));
    pumpMessages();
    EXPECT_EQ (busyWatch.shown, busyWatch.looksWhileRunning) << "the busy display at each look while the scanner ran";

    // Both zam plug-ins are listed, the crashing one is blacklisted, and the
    // page is idle again.
    auto known = manager->knownList.getTypes();
    auto isKnown = [&] (const juce::String& name)
    {
        return std::any_of (known.begin(), known.end(), [&] (const juce::PluginDescription& d)
                            { return d.name == name && d.pluginFormatName == "VST3"; });
    };
    EXPECT_TRUE (isKnown ("ZamEQ2"));
    EXPECT_TRUE (isKnown ("ZamComp"));
    EXPECT_TRUE (manager->knownList.getBlacklistedFiles().contains (crashing));
    EXPECT_EQ (page->getCellText (page->getNumRows() - 1, 1), crashing);
    EXPECT_FALSE (page->isShowingScanningPacifier());
    EXPECT_TRUE (page->getOperationsButton().isVisible());

    // The button again leaves the page, which goes; the next page applies
    // the scanner's crash list and deletes it.
    mouse->click (editor->getLocalPoint (&pluginsButton, pluginsButton.getLocalBounds().getCentre()));
    EXPECT_NE (editor->getCurrentPage(), PlexaEditor::knownPluginsPage);
    EXPECT_EQ (editor->getBody().getPluginListPage(), nullptr);
    EXPECT_TRUE (PluginScanProtocol::getCrashListFile (folders.getSettingsFolder()).existsAsFile());
    editor->showPage (PlexaEditor::knownPluginsPage);
    EXPECT_FALSE (PluginScanProtocol::getCrashListFile (folders.getSettingsFolder()).exists());
    editor->showPage (PlexaEditor::scrollingPage);

    // The selector for an insert of the first layer: type, Return.
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    auto* layer = processor->getLayers().getInstrumentLayers()[0];
    ASSERT_NE (layer, nullptr);

    processor->getLayerPlugins().chooseAudioEffectToAdd (*layer, editor->getScreenBounds().withSize (40, 20));
    auto* selector = findOpenEditor<PluginSelector>();
    ASSERT_NE (selector, nullptr);
    typeText (selector->searchEditor, "zameq2 vst3");
    pumpMessages();
    ASSERT_EQ (selector->getShownTypes().size(), 1);
    pressKey (selector->searchEditor, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return layer->getInsertPlugin (false, 0) != nullptr; },
                                      10000));
    auto* eq = layer->getInsertPlugin (false, 0);
    EXPECT_EQ (eq->getName(), "ZamEQ2");

    // Its window opened with its own editor.
    auto* window = editor->getPluginWindow (eq);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getDesktopScaleFactor(), 1.0f);
    ASSERT_NE (window->getEditor(), nullptr);
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorEditor*> (window->getEditor()), eq->getActiveEditor());

    // A person moves the master gain up in the window.
    const auto& parameters = eq->getParameters();
    int gainIndex = -1;
    for (auto* parameter : parameters)
        if (parameter->getName (64).containsIgnoreCase ("master"))
            gainIndex = parameter->getParameterIndex();
    ASSERT_GE (gainIndex, 0);

    const auto levelBefore = renderLevel();
    auto* gain = parameters[gainIndex];
    gain->beginChangeGesture();
    gain->setValueNotifyingHost (1.0f);
    gain->endChangeGesture();

    int touched = -1;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return window->getLastTouchedParameter (touched) && touched == gainIndex; },
                                      2000));

    // The engine sees it: through the parameter's path, as macro links and
    // remote control reach it, and in the sound (12 dB more).
    const auto path = processor->getParameterPaths().getPathPrefix (eq) + "/" + getParameterPathName (eq, gainIndex);
    EXPECT_TRUE (path.startsWith ("inst/")) << path;
    EXPECT_NEAR (getParameterNormalisedValue (*processor, path), 1.0f, 1.0e-4f) << path;
    EXPECT_TRUE (getParameterValueText (*processor, path).startsWith ("12")) << getParameterValueText (*processor, path);
    const auto levelAfter = renderLevel();
    EXPECT_NEAR (levelAfter - levelBefore, 12.0f, 0.5f) << levelBefore << " dB before, " << levelAfter << " dB after";

    // Closing the window keeps the plug-in in its slot.
    window->closeButtonPressed();
    pumpMessages();
    EXPECT_EQ (editor->getPluginWindow (eq), nullptr);
    EXPECT_EQ (layer->getInsertPlugin (false, 0), eq);
    processor->releaseResources();
}

TEST_F (ScanToWindowTest, AnLv2ScanFromTheListPageListsThePluginsBlacklistsTheCrashingOneAndShowsTheirFolder)
{
    installScanner();
    auto folder = makePluginFolder ("LV2 Plugins", {{"PlexaTestGain.lv2", "lv2/PlexaTestGain.lv2"}, {"PlexaTestCrashOnLoad.lv2", "misbehaving/lv2/PlexaTestCrashOnLoad.lv2"}});
    const juce::String crashing ("urn:plexa:test:crash-on-load");

    auto& pluginsButton = editor->getIconStrip().pluginsButton;
    mouse->click (editor->getLocalPoint (&pluginsButton, pluginsButton.getLocalBounds().getCentre()));
    auto* page = editor->getBody().getPluginListPage();
    ASSERT_NE (page, nullptr);

    // Operations... > Scan for new or updated LV2 plug-ins: the folder
    // window offers the LV2 folders, and takes the test's.
    const auto lv2Index = manager->formatManager.getFormats().indexOf (&format ("LV2"));
    ASSERT_GE (lv2Index, 0);
    ui.menuAnswers = {juce::MyPluginListComponent::scanFormatItem + lv2Index};
    ui.searchPathAnswers.push_back (folder.getFullPathName());
    auto& operations = page->getOperationsButton();
    mouse->press (editor->getLocalPoint (&operations, operations.getLocalBounds().getCentre()));
    mouse->release (editor->getLocalPoint (&operations, operations.getLocalBounds().getCentre()));

    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
        items.add (it.getItem().text);
    EXPECT_TRUE (items.contains ("Scan for new or updated LV2 plug-ins")) << items.joinIntoString (", ");
    EXPECT_TRUE (items.contains ("Remove all LV2 plug-ins")) << items.joinIntoString (", ");
    ASSERT_TRUE (scanState().scanning) << ui.titles().joinIntoString (", ");
    EXPECT_EQ (scanState().scanLabel, "LV2");

    ASSERT_TRUE (waitForScanToFinish (120000));
    pumpMessages();

    // The gain's row: its name, format, category and maker; the crashing
    // plug-in's URI in the last, blacklisted row.
    int gainRow = -1;
    for (int row = 0; row < page->getNumRows(); ++row)
        if (page->getCellText (row, 1) == "PlexaTestGain")
            gainRow = row;
    ASSERT_GE (gainRow, 0);
    EXPECT_EQ (page->getCellText (gainRow, 2), "LV2");
    EXPECT_EQ (page->getCellText (gainRow, 4), "Plexa Tests");
    EXPECT_EQ (page->getCellText (page->getNumRows() - 1, 1), crashing);
    EXPECT_TRUE (manager->knownList.getBlacklistedFiles().contains (crashing));
    EXPECT_TRUE (page->getOperationsButton().isVisible());

    // Its row menu shows the folder that holds its bundle.
    ui.menuAnswers = {juce::MyPluginListComponent::showRowFolderItem};
    page->getTable().selectRow (gainRow);
    page->showRowMenu (gainRow);
    ASSERT_EQ (ui.revealedFiles.size(), 1);
    EXPECT_EQ (ui.revealedFiles[0], folder);
}
