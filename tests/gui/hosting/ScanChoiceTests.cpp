// Every way a person starts or stops a scan from the known-plug-in list
// page, with the real scanner: no choice can end the program or lose the
// unsaved patch, a chooser closed with nothing chosen scans nothing, and a
// stopped scan leaves no scanner process behind, not even a zombie.
#include "HostingGuiTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/hosting/MyPluginListComponent.h"
#include "hosting/PluginScanProtocol.h"
#include "hosting/scanner/VeltropScanner.h"
#include "toolkit/ToolkitTestSupport.h"

#include <unistd.h>

namespace
{
class ScanChoiceTest : public HostingEditorTest
{
protected:
    // The known-plug-in page, opened from the icon strip as a person does.
    juce::MyPluginListComponent& openListPage()
    {
        auto& pluginsButton = editor->getIconStrip().pluginsButton;
        mouse->click (editor->getLocalPoint (&pluginsButton, pluginsButton.getLocalBounds().getCentre()));
        auto* page = editor->getBody().getPluginListPage();
        EXPECT_NE (page, nullptr);
        return *page;
    }

    void click (juce::Component& c) { mouse->click (editor->getLocalPoint (&c, c.getLocalBounds().getCentre())); }

    // The services that answer; a test may install others.
    ScriptedUiServices* services = &ui;

    // The page's Operations menu, answered with item.
    void chooseOperation (juce::MyPluginListComponent& page, int item)
    {
        services->menuAnswers = {item};
        click (page.getOperationsButton());
    }

    bool isListed (const juce::String& file)
    {
        for (const auto& type : manager->knownList.getTypes())
            if (type.fileOrIdentifier == file)
                return true;

        return false;
    }

    // The scanner processes of this program, running or ended and not yet
    // collected. Only the scanner's count: the framework starts a helper of
    // its own when it opens the display ("gsettings", asked for the display
    // scale), which it leaves uncollected when it answers late on a loaded
    // machine.
    juce::StringArray children()
    {
        // The kernel keeps the first 15 characters of a program's name.
        const auto scannerName = scanState().getScannerProgram().getFileName().substring (0, 15);
        juce::StringArray scanners;

        for (const auto& child : childProcessesOf ((int) ::getpid()))
            if (child.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false) == scannerName)
                scanners.add (child);

        return scanners;
    }
};

// Any window of that title, so a chooser of another kind is found too (and
// a test of it fails rather than waits for ever).
juce::ResizableWindow* findDialog (const juce::String& title)
{
    return findWindowTitled<juce::ResizableWindow> (title);
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    return findButtonWithText (root, text);
}

// The scripted services, but with the framework's own file chooser, which a
// test drives with the mouse.
class RealChooserUiServices : public ScriptedUiServices
{
public:
    juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override
    {
        shown.push_back ({"openMany", title, initial.getFullPathName(), patterns});
        return real->chooseFilesToOpen (title, initial, patterns);
    }

private:
    std::unique_ptr<UiServices> real = createJuceUiServices();
};
} // namespace

// "Select and scan directly..." on plug-ins whose entry points crash (a VST2
// and a VST3), beside one that loads: the scan runs in the scanner program,
// the program lives on with its unsaved patch, the crashing ones are
// blacklisted and the good one is listed.
TEST_F (ScanChoiceTest, ScanningDirectlyNeverEndsTheProgramNorLosesThePatch)
{
    installScanner();
    auto folder = makePluginFolder ("Chosen Plugins", {{"Crash.so", "misbehaving/vst2/PlexaTestCrashOnLoad.so"}, {"PlexaTestCrashOnLoad.vst3", "misbehaving/vst3/PlexaTestCrashOnLoad.vst3"}, {"Tone.so", "vst2/PlexaTestTone.so"}});
    const auto crashVst2 = folder.getChildFile ("Crash.so").getFullPathName();
    const auto crashVst3 = folder.getChildFile ("PlexaTestCrashOnLoad.vst3").getFullPathName();
    const auto tone = folder.getChildFile ("Tone.so").getFullPathName();

    // Unsaved work: a titled layer.
    auto& layer = *processor->getLayers().getInstrumentLayers()[0];
    layer.setTitle ("Unsaved evening piano");

    auto& page = openListPage();

    for (auto item : {juce::MyPluginListComponent::scanFilesDirectlyItem, juce::MyPluginListComponent::scanFilesItem})
    {
        SCOPED_TRACE (item == juce::MyPluginListComponent::scanFilesItem ? "through the scanner" : "directly");
        manager->knownList.clearBlacklistedFiles();
        pumpMessages();

        ui.multipleFileAnswers.push_back ({juce::File (crashVst2), juce::File (crashVst3), juce::File (tone)});
        chooseOperation (page, item);
        ASSERT_TRUE (scanState().scanning) << ui.titles().joinIntoString (", ");
        EXPECT_EQ (scanState().commandLine, (juce::StringArray{scanState().getScannerProgram().getFullPathName(), crashVst2, crashVst3, tone}));
        ASSERT_TRUE (waitForScanToFinish (60000));

        // Still here, with the patch as it was.
        EXPECT_EQ (processor->getLayers().getInstrumentLayers().size(), 1);
        EXPECT_EQ (processor->getLayers().getInstrumentLayers()[0], &layer);
        EXPECT_EQ (layer.getTitle (false), "Unsaved evening piano");
        EXPECT_TRUE (editor->isVisible());

        auto blacklist = manager->knownList.getBlacklistedFiles();
        EXPECT_TRUE (blacklist.contains (crashVst2)) << blacklist.joinIntoString (", ");
        EXPECT_TRUE (blacklist.contains (crashVst3)) << blacklist.joinIntoString (", ");
        EXPECT_TRUE (isListed (tone));
        EXPECT_TRUE (children().isEmpty()) << children().joinIntoString ("\n");
    }
}

// Both file choices with the framework's chooser: Open with nothing picked
// (the chooser shows "/") does nothing, and closing the chooser then scans
// nothing; picking a file enables Open and scans that file.
TEST_F (ScanChoiceTest, AScanNeedsAChosenFileOrFolder)
{
    RealChooserUiServices realChooser;
    UiServices::ScopedInstall useRealChooser{realChooser};
    services = &realChooser;
    installScanner();
    auto folder = makePluginFolder ("One Plugin", {{"Tone.so", "vst2/PlexaTestTone.so"}});
    const auto tone = folder.getChildFile ("Tone.so");

    auto& page = openListPage();
    const juce::String title ("Select plug-in file(s) to scan");

    for (auto item : {juce::MyPluginListComponent::scanFilesItem, juce::MyPluginListComponent::scanFilesDirectlyItem})
    {
        SCOPED_TRACE (item == juce::MyPluginListComponent::scanFilesItem ? "through the scanner" : "directly");
        bool openWasEnabled = true, stayedOpen = false;
        std::unique_ptr<MouseDriver> dialogMouse;

        auto clickIn = [&] (juce::ResizableWindow& dialog, juce::Component& target)
        {
            if (dialogMouse == nullptr)
                dialogMouse = std::make_unique<MouseDriver> (dialog, MouseDriver::WhereItIs{});
            dialogMouse->click (dialog.getLocalPoint (&target, target.getLocalBounds().getCentre()));
        };

        ModalScript steps ({[&]
                            {
                                auto* dialog = findDialog (title);
                                auto* open = dialog != nullptr ? findButton (*dialog, "Open") : nullptr;
                                if (open == nullptr)
                                    return false;
                                openWasEnabled = open->isEnabled();
                                clickIn (*dialog, *open);
                                return true;
                            },
                            [&]
                            {
                                // Done once the chooser has left its loop; a
                                // click a busy machine lost is given again.
                                auto* dialog = findDialog (title);
                                auto* cancel = dialog != nullptr ? findButton (*dialog, "Cancel") : nullptr;
                                stayedOpen = stayedOpen || cancel != nullptr;
                                if (cancel != nullptr)
                                    clickIn (*dialog, *cancel);
                                else if (dialog != nullptr)
                                    dialog->exitModalState (0);
                                if (dialog != nullptr && dialog->isCurrentlyModal (false))
                                    return false;
                                dialogMouse.reset();
                                return true;
                            }});
        chooseOperation (page, item);

        EXPECT_TRUE (steps.allDone());
        EXPECT_FALSE (openWasEnabled);
        EXPECT_TRUE (stayedOpen) << "Open closed the chooser with nothing chosen";
        EXPECT_FALSE (scanState().scanning);
        EXPECT_EQ (scanState().scannerProcess, nullptr);
        EXPECT_TRUE (children().isEmpty()) << children().joinIntoString ("\n");
    }

    // A file picked in the list is what Open gives.
    bool openEnabledAfterPick = false;
    std::unique_ptr<MouseDriver> dialogMouse;
    ModalScript steps ({[&]
                        {
                            auto* dialog = findDialog (title);
                            auto* browser = dialog != nullptr ? findChildOfType<juce::FileBrowserComponent> (*dialog) : nullptr;
                            if (browser == nullptr)
                                return false;
                            browser->setRoot (folder);
                            return true;
                        },
                        [&]
                        {
                            // A pick the list has not taken yet (it may still
                            // be filling) is made again; Open is clicked once
                            // the pick enabled it, until the chooser leaves
                            // its loop.
                            auto* dialog = findDialog (title);
                            if (dialog == nullptr)
                                return false;
                            auto* list = findChildOfType<juce::FileListComponent> (*dialog);
                            auto* open = findButton (*dialog, "Open");
                            if (list == nullptr || static_cast<juce::ListBox*> (list)->getModel()->getNumRows() != 1)
                                return false;
                            if (dialogMouse == nullptr)
                                dialogMouse = std::make_unique<MouseDriver> (*dialog, MouseDriver::WhereItIs{});
                            if (! open->isEnabled())
                            {
                                dialogMouse->click (dialog->getLocalPoint (list, list->getRowPosition (0, true).getCentre()));
                                return false;
                            }
                            openEnabledAfterPick = true;
                            dialogMouse->click (dialog->getLocalPoint (open, open->getLocalBounds().getCentre()));
                            if (dialog->isCurrentlyModal (false))
                                return false;
                            dialogMouse.reset();
                            return true;
                        }});
    chooseOperation (page, juce::MyPluginListComponent::scanFilesDirectlyItem);

    EXPECT_TRUE (openEnabledAfterPick);
    ASSERT_TRUE (scanState().scanning);
    EXPECT_EQ (scanState().commandLine, (juce::StringArray{scanState().getScannerProgram().getFullPathName(), tone.getFullPathName()}));
    ASSERT_TRUE (waitForScanToFinish (30000));
    EXPECT_TRUE (isListed (tone.getFullPathName()));
}

// "FORCE SCAN STOP" while the scanner waits for a plug-in that hangs: at
// once the page is idle and this program has no child process left, running
// or ended and uncollected; nothing starts the scanner again.
TEST_F (ScanChoiceTest, StoppingAScanEndsAndCollectsItsScannerAtOnce)
{
    installScanner();
    auto folder = makePluginFolder ("Slow Plugins", {{"a Tone.so", "vst2/PlexaTestTone.so"}, {"b Hang.so", "misbehaving/vst2/PlexaTestHangOnLoad.so"}});
    const auto hanging = folder.getChildFile ("b Hang.so").getFullPathName();
    auto& page = openListPage();

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ui.multipleFileAnswers.push_back ({folder});
        chooseOperation (page, juce::MyPluginListComponent::scanFilesItem);
        ASSERT_TRUE (scanState().scanning);

        // The first round stops the scanner deep in the hanging plug-in, the
        // others as soon as the page shows the scan.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return page.getForceStopButton().isShowing()
                                                   && (round > 0 || page.getProgressText().getText().endsWith (hanging)); },
                                          20000))
            << page.getProgressText().getText();
        ASSERT_FALSE (children().isEmpty());

        click (page.getForceStopButton());

        EXPECT_TRUE (children().isEmpty()) << children().joinIntoString ("\n");
        EXPECT_FALSE (scanState().scanning);
        EXPECT_FALSE (scanState().isScannerRunning());
        pumpMessages();
        EXPECT_FALSE (page.isShowingScanningPacifier());
        EXPECT_TRUE (page.getOperationsButton().isShowing());

        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
        EXPECT_TRUE (children().isEmpty()) << children().joinIntoString ("\n");
    }
}
