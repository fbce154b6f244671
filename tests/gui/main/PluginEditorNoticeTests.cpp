// A plug-in instance's editor inside a host asks and tells inside itself: a
// host may stop the message thread or hold its own lock while it attaches
// the editor or calls the plug-in, so neither the editor's construction nor
// a host's call may run a modal loop or open a window. The first-run
// questions wait in a panel the user answers when they choose (once per
// process, however many editors open); what a host's state load raised is
// kept by the processor and shown by the editor as a notice.
#include "builtins/framework/SineWaveSynth.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunPanel.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Closes every modal component the message loop meets, counting them, so
// that code which must not run a modal loop fails its test instead of
// waiting for a person.
struct ModalLoopWatch final : juce::Timer
{
    ModalLoopWatch() { startTimer (10); }
    ~ModalLoopWatch() override
    {
        stopTimer();
        closeAll();
    }

    void timerCallback() override { closeAll(); }

    void closeAll()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        while (auto* component = modal.getModalComponent (0))
        {
            ++seen;
            component->exitModalState (0);
        }
    }

    int seen = 0;
};

int numModalComponents()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

int numWindows()
{
    return juce::Desktop::getInstance().getNumComponents();
}

// The free space every first-run question here sees: enough.
struct EnoughFreeSpace
{
    EnoughFreeSpace()
    {
        DroppedFilesHandler::setFreeSpaceQuery ([] (const juce::File&)
                                                { return FirstRunSetup::recommendedFreeSpace; });
    }
    ~EnoughFreeSpace() { DroppedFilesHandler::setFreeSpaceQuery ({}); }
};

// A plug-in's editor as a host opens it (in a window of its own here, so
// that clicks reach it), closed as a host closes it.
struct HostedEditor
{
    explicit HostedEditor (PlexaProcessor& p)
        : processor (p)
    {
        openEditorWindow (processor, editor, mouse);
    }

    ~HostedEditor() { closeEditorWindow (processor, editor, mouse); }

    void click (juce::Button& button)
    {
        ASSERT_TRUE (button.isShowing()) << button.getButtonText();
        mouse->click (editor->getLocalPoint (&button, button.getLocalBounds().getCentre()));
    }

    // Clicks the button of that text on a panel.
    void click (MessagePanel& panel, const juce::String& text)
    {
        const auto position = panel.getButtonTexts().indexOf (text) + 1;
        ASSERT_GT (position, 0) << text.toStdString() << " is not among " << panel.getButtonTexts().joinIntoString ("|").toStdString();
        click (*panel.getButton (position));
    }

    PlexaProcessor& processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
};

// A plug-in instance on fresh folders (or those of an earlier start), with
// scripted questions and choosers.
struct PluginRig
{
    explicit PluginRig (ScopedTestFolders::Start start = ScopedTestFolders::firstStart)
        : folders (start)
    {
        ignoreHarmlessXErrors();
    }

    juce::File defaultFolder() const { return settings->getDefaultDataDirectory(); }

    // The kinds of everything the scripted services were asked, in order.
    juce::StringArray kindsShown() const
    {
        juce::StringArray kinds;
        for (auto& s : ui.shown)
            kinds.add (s.kind);
        return kinds;
    }

    ScopedTestFolders folders;
    EnoughFreeSpace freeSpace;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    TestProgramRoot root{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    PlexaProcessor processor{root, PlexaProcessor::Mode::plugin};
};

// A state of instruments built-in Sine Wave Synths.
juce::MemoryBlock stateWithInstruments (int instruments)
{
    juce::XmlElement patch ("PlexaPreset");
    patch.setAttribute ("formatVersion", "0.3");
    auto* metadata = patch.createNewChildElement ("PresetMetadata");
    metadata->setAttribute ("formatVersion", "0.1");
    metadata->setAttribute ("name", "Many");

    for (int i = 0; i < instruments; ++i)
        patch.createNewChildElement ("Layer")->createNewChildElement ("Instrument")->addChildElement (SineWaveSynth::getDescription().createXml().release());

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (patch, data);
    return data;
}
} // namespace

//==============================================================================
// With the desktop's own services, as inside a host: making the editor on
// fresh folders runs no modal loop and opens no window; the questions wait
// in the editor, and nothing is created before the user answers.
TEST (PluginEditorFirstRun, ConstructionRunsNoModalLoopAndOpensNoWindow)
{
    ignoreHarmlessXErrors();
    ScopedTestFolders folders (ScopedTestFolders::firstStart);
    EnoughFreeSpace freeSpace;
    juce::SharedResourcePointer<UserSettings> settings;
    PlexaProcessor processor (ProgramRoot::shareProcessWide(), PlexaProcessor::Mode::plugin);

    ModalLoopWatch watch;
    const auto windowsBefore = numWindows();
    std::unique_ptr<PlexaEditor> editor (dynamic_cast<PlexaEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (watch.seen, 0) << "a modal loop ran while the editor was made";

    pumpMessages();
    EXPECT_EQ (watch.seen, 0) << "a modal loop ran after the editor was made";
    EXPECT_EQ (numModalComponents(), 0);
    EXPECT_EQ (numWindows(), windowsBefore) << "a window opened";

    auto* panel = editor->getFirstRunPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getParentComponent(), editor.get());
    EXPECT_EQ (panel->getTitle(), "Hello and welcome to Plexa!");
    EXPECT_EQ (panel->getText(), FirstRunSetup::dataFolderQuestion (settings->getDefaultDataDirectory()).message);
    EXPECT_EQ (panel->getButtonTexts(), juce::StringArray ({"Use default location", "Let me choose", "Later"}));
    EXPECT_FALSE (settings->getSettingsFile().containsKey ("dataDirectoryPath")) << "nothing is stored before the user answers";

    // Centred over the editor, and whole with every button at the smallest
    // size a host may give it.
    for (auto size : {juce::Point<int> (1260, 690), juce::Point<int> (PlexaEditor::minWidth, PlexaEditor::minHeight)})
    {
        editor->setSize (size.x, size.y);
        EXPECT_EQ (panel->getBounds().getCentre(), editor->getLocalBounds().getCentre());
        EXPECT_TRUE (editor->getLocalBounds().contains (panel->getBounds()));

        for (int i = 1; i <= panel->getNumButtons(); ++i)
        {
            EXPECT_TRUE (panel->getLocalBounds().contains (panel->getButton (i)->getBounds()));
            EXPECT_GT (panel->getButton (i)->getWidth(), 0);
        }
    }

    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

// The panel's buttons, clicked as a person does: each answer does what the
// modal questions' answers do, the choosers answer later through the
// message loop, and no question is ever asked modally.
TEST (PluginEditorFirstRun, ThePanelsButtonsSetTheDataFolderAndStartTheInstallation)
{
    struct Case
    {
        const char* what;
        juce::StringArray clicks;         // on the welcome, then the offer
        const char* chosenFolder;         // "Let me choose": below the root; empty cancels
        const char* expectedFolder;       // below the root; empty: the default
        juce::StringArray expectedTitles; // what the scripted services were asked
        bool expectOffer;                 // the factory-content question came
    };

    const Case cases[] = {
        {"default, then I have it", {"Use default location", "I have it"}, "", "", {"Choose the \"Plexa Factory Content.vesk\" file", "Cannot install Plexa content"}, true},
        {"chosen, then download", {"Let me choose", "Download it now", "OK"}, "Chosen/Plexa", "Chosen/Plexa", {"Choose location of Plexa data folder", "Choose the \"Plexa Factory Content.vesk\" file", "Cannot install Plexa content"}, true},
        {"chooser cancelled keeps the default", {"Let me choose", "Later"}, "", "", {"Choose location of Plexa data folder"}, true},
        {"later keeps the default and asks nothing more", {"Later"}, "", "", {}, false},
        {"a folder that cannot be made", {"Let me choose", "OK"}, "blocked/Plexa", nullptr, {"Choose location of Plexa data folder"}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginRig rig;
        rig.folders.getRoot().getChildFile ("blocked").replaceWithText ("a file, not a folder");
        const auto dataBefore = rig.settings->getDataDirectoryPath();

        // The chosen folder (or a cancel), then a file that is no package.
        if (c.clicks.contains ("Let me choose"))
            rig.ui.fileAnswers.push_back (juce::String (c.chosenFolder).isEmpty() ? juce::File() : rig.folders.getRoot().getChildFile (c.chosenFolder));

        const auto notAPackage = rig.folders.getRoot().getChildFile ("Plexa Factory Content.vesk");
        notAPackage.replaceWithText ("not a zip");
        rig.ui.fileAnswers.push_back (notAPackage);

        ModalLoopWatch watch;
        HostedEditor hosted (rig.processor);
        auto* panel = hosted.editor->getFirstRunPanel();
        ASSERT_NE (panel, nullptr);
        auto offered = false;

        for (const auto& text : c.clicks)
        {
            hosted.click (*panel, text);
            pumpMessages();
            offered = offered || panel->getTitle() == "Install Plexa Factory Content";

            if (text == "Download it now")
            {
                EXPECT_EQ (rig.ui.clipboard, FirstRunSetup::factoryContentUrl());
                EXPECT_EQ (rig.ui.openedUrls, juce::StringArray (FirstRunSetup::factoryContentUrl()));
                EXPECT_EQ (panel->getTitle(), "Check your web browser");
                EXPECT_EQ (panel->getText(), FirstRunSetup::downloadStartedNotice().message);
                EXPECT_EQ (panel->getButtonTexts(), juce::StringArray ({"OK", "Later"}));
            }

            if (text == "Let me choose" && c.expectedFolder == nullptr)
            {
                EXPECT_EQ (panel->getTitle(), "Could not create data folder");
                EXPECT_TRUE (panel->isWarning());
            }
        }

        EXPECT_EQ (offered, c.expectOffer);
        EXPECT_EQ (rig.ui.titles(), c.expectedTitles);
        EXPECT_FALSE (rig.kindsShown().contains ("choice") || rig.kindsShown().contains ("choiceWarning")) << "a question was asked modally";
        EXPECT_FALSE (rig.kindsShown().contains ("folder") || rig.kindsShown().contains ("open")) << "a chooser waited";
        EXPECT_EQ (watch.seen, 0);
        EXPECT_EQ (hosted.editor->getFirstRunPanel(), nullptr) << "the panel is closed once answered";

        if (c.expectedFolder == nullptr)
        {
            EXPECT_EQ (rig.settings->getDataDirectoryPath(), dataBefore);
            continue;
        }

        const auto expected = juce::String (c.expectedFolder).isEmpty() ? rig.defaultFolder() : rig.folders.getRoot().getChildFile (c.expectedFolder);
        EXPECT_TRUE (expected.getChildFile ("Libraries").isDirectory());
        EXPECT_EQ (rig.settings->getSettingsFile().getValue ("dataDirectoryPath"), expected.getFullPathName());

        if (rig.kindsShown().contains ("folderAsync"))
        {
            EXPECT_EQ (rig.ui.shown[0].kind, "folderAsync");
            EXPECT_EQ (rig.ui.shown[0].text, rig.defaultFolder().getFullPathName()) << "the chooser opens at the default";
        }

        if (const auto index = rig.ui.titles().indexOf ("Choose the \"Plexa Factory Content.vesk\" file"); index >= 0)
        {
            EXPECT_EQ (rig.ui.shown[(size_t) index].kind, "openAsync");
            EXPECT_EQ (rig.ui.shown[(size_t) index].patterns, "*.vesk");
        }
    }
}

// The questions are put once per process: a second editor, of the same
// instance or another, asks nothing while one shows them or after they were
// answered or dismissed; an editor closed before that leaves them to the
// next one, which asks only what is still open.
TEST (PluginEditorFirstRun, ASecondEditorDoesNotAskAgain)
{
    PluginRig rig;
    PlexaProcessor other (rig.root, PlexaProcessor::Mode::plugin);

    {
        HostedEditor first (rig.processor);
        ASSERT_NE (first.editor->getFirstRunPanel(), nullptr);

        HostedEditor second (other);
        EXPECT_EQ (second.editor->getFirstRunPanel(), nullptr) << "one editor shows the questions at a time";
    }

    // The first editor was closed unanswered: the next one asks.
    {
        HostedEditor again (other);
        auto* panel = again.editor->getFirstRunPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getTitle(), "Hello and welcome to Plexa!");
        again.click (*panel, "Use default location");
        pumpMessages();
        EXPECT_EQ (panel->getTitle(), "Install Plexa Factory Content");
    }

    // The data folder is settled; the offer is still open.
    {
        HostedEditor again (rig.processor);
        auto* panel = again.editor->getFirstRunPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getTitle(), "Install Plexa Factory Content");
        again.click (*panel, "Later");
        pumpMessages();
        EXPECT_EQ (again.editor->getFirstRunPanel(), nullptr);
    }

    for (auto* processor : {&rig.processor, &other})
    {
        HostedEditor again (*processor);
        EXPECT_EQ (again.editor->getFirstRunPanel(), nullptr) << "dismissed in one editor, asked in none";
    }

    EXPECT_TRUE (rig.ui.shown.empty());
}

// A host's plug-in scan opens the settings (and so writes the settings
// file) before any editor opens. The first editor still asks for the data
// folder, as every editor does until one was stored; a settings file that
// names one asks nothing.
TEST (PluginEditorFirstRun, TheDataFolderIsAskedUntilOneIsStoredWhoeverWroteTheSettingsFile)
{
    ignoreHarmlessXErrors();
    ScopedTestFolders folders (ScopedTestFolders::firstStart);
    EnoughFreeSpace freeSpace;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);

    // The scan: an instance made and deleted, its settings saved.
    {
        juce::SharedResourcePointer<UserSettings> scanned;
        TestProgramRoot root (ui);
        PlexaProcessor scannedInstance (root, PlexaProcessor::Mode::plugin);
        scanned->getSettingsFile().saveIfNeeded();
    }

    const auto settingsFile = folders.getSettingsFolder().getChildFile ("Plexa.settings");
    ASSERT_TRUE (settingsFile.existsAsFile());

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        juce::SharedResourcePointer<UserSettings> settings;
        ASSERT_TRUE (settings->getSettingsFileExisted());
        TestProgramRoot root (ui);
        PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
        HostedEditor hosted (processor);
        auto* panel = hosted.editor->getFirstRunPanel();

        if (start == 0)
        {
            ASSERT_NE (panel, nullptr);
            EXPECT_EQ (panel->getTitle(), "Hello and welcome to Plexa!");
            EXPECT_FALSE (settings->isDataDirectoryStored());
            hosted.click (*panel, "Use default location");
            pumpMessages();
            EXPECT_TRUE (settings->isDataDirectoryStored());
            EXPECT_EQ (settings->getDataDirectory(), folders.getDataFolder());
        }
        else
        {
            EXPECT_TRUE (panel == nullptr || panel->getTitle() != "Hello and welcome to Plexa!") << "asked again after the folder was stored";
        }

        settings->getSettingsFile().saveIfNeeded();
    }

    EXPECT_TRUE (ui.shown.empty()) << "the questions are the editor's, never a window";
}

//==============================================================================
// With the desktop's own services, as inside a host: a state with more
// layers than the limit, set from a host's thread, opens no window during
// the call; the editor shows the alert afterwards inside itself, when it
// opens or at once when it is open.
TEST (PluginEditorAlerts, AStateLoadsAlertIsShownInsideTheEditorAfterTheCall)
{
    ignoreHarmlessXErrors();
    ScopedTestFolders folders (ScopedTestFolders::laterStart);
    // The plug-ins' root owns the settings its instances follow.
    const auto root = ProgramRoot::shareProcessWide();
    root->getSettings().getSettingsFile().setValue ("threadPoolSize", 2);
    PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
    ModalLoopWatch watch;
    const auto windowsBefore = numWindows();
    const auto state = stateWithInstruments (4);

    // From a host's thread, while the message loop runs as a host's would.
    std::atomic<bool> returned{false};
    auto modalDuringCall = 0, windowsDuringCall = 0;
    std::thread host ([&]
                      {
                          processor.setStateInformation (state.getData(), (int) state.getSize());
                          returned = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          modalDuringCall = juce::jmax (modalDuringCall, numModalComponents());
                                          windowsDuringCall = juce::jmax (windowsDuringCall, numWindows() - windowsBefore);
                                          return returned.load(); },
                                      10000));
    host.join();
    pumpMessages();

    EXPECT_LE (processor.getLayers().getNumLayers(), 2) << "the state was loaded up to the limit";
    EXPECT_GT (processor.getLayers().getInstrumentLayers().size(), 0);
    EXPECT_EQ (modalDuringCall, 0);
    EXPECT_EQ (windowsDuringCall, 0);
    EXPECT_EQ (numWindows(), windowsBefore) << "a window opened";
    EXPECT_EQ (watch.seen, 0);

    {
        HostedEditor hosted (processor);
        auto* notice = hosted.editor->getAlertNotice();
        ASSERT_NE (notice, nullptr) << "the editor shows what the load raised";
        EXPECT_EQ (notice->getParentComponent(), hosted.editor.get());
        EXPECT_EQ (notice->getTitle(), "Layer limit reached");
        EXPECT_TRUE (notice->getText().startsWith ("To create more than 2 layers"));
        EXPECT_EQ (notice->getButtonTexts(), juce::StringArray ("OK"));
        hosted.click (*notice, "OK");
        EXPECT_EQ (hosted.editor->getAlertNotice(), nullptr);

        // With the editor open, the notice follows the call at once.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (numModalComponents(), 0);
        pumpMessages();
        ASSERT_NE (hosted.editor->getAlertNotice(), nullptr);
        EXPECT_EQ (hosted.editor->getAlertNotice()->getTitle(), "Layer limit reached");
        hosted.click (*hosted.editor->getAlertNotice(), "OK");
    }

    EXPECT_EQ (watch.seen, 0);
}
