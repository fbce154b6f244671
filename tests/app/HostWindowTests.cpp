// The main window, its content and the editor's size, and the device set-up
// restored at start and stored at quit.
#include "HostWindowTestSupport.h"
#include "XMapWatch.h"
#include "common/TestPlugins.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/toolkit/WindowPlacement.h"

#include <algorithm>
#include <atomic>

TEST_F (HostWindowTest, OneResizableWindowHoldsTheEditor)
{
    auto& w = openWindow();

    EXPECT_TRUE (w.isVisible());
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_TRUE (w.isResizable());
    EXPECT_EQ (w.getContentComponent(), &holder());
    EXPECT_EQ (holder().getNumChildComponents(), 1);
    EXPECT_EQ (holder().getChildComponent (0), &editor());
    EXPECT_EQ (processor.getActiveEditor(), &editor());
    EXPECT_TRUE (editor().hasTransportPanel());

    // The editor asks for "windowWidth" x "windowHeight" (1260 x 690 with
    // the browser opening at start); the holder adds the window's border and
    // the editor fills it; the window adds its 2-pixel frame.
    EXPECT_EQ (editor().getBounds(), juce::Rectangle<int> (0, 0, 1264, 694));
    EXPECT_EQ (holder().getWidth(), 1264);
    EXPECT_EQ (w.getWidth(), 1268);
    EXPECT_EQ (w.getHeight(), 698);
    EXPECT_EQ (holder().getBoundsInParent().getPosition(), juce::Point<int> (2, 2));

    auto* constrainer = w.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 900);
    EXPECT_EQ (constrainer->getMinimumHeight(), 400);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2400);

    w.setBoundsConstrained ({10, 10, 300, 100});
    EXPECT_EQ (w.getWidth(), 900);
    EXPECT_EQ (w.getHeight(), 400);
    EXPECT_EQ (editor().getWidth(), 896);

    w.setBoundsConstrained ({10, 10, 5000, 5000});
    EXPECT_EQ (w.getWidth(), 2800);
    EXPECT_EQ (w.getHeight(), 2400);
}

// The window shows up once, holding the editor at its size: never first as
// an empty window of the framework's minimum size that the editor fills later.
TEST_F (HostWindowTest, TheWindowAppearsWithTheEditorInIt)
{
    XMapWatch watch;
    auto& w = openWindow();
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);

    const auto handle = (std::uintptr_t) peer->getNativeHandle();
    const auto appearances = watch.appearancesUntil (handle, 5000);
    ASSERT_TRUE (std::any_of (appearances.begin(), appearances.end(), [handle] (auto& a)
                              { return a.window == handle; }));

    // Nothing else came and went on the screen meanwhile.
    for (const auto& a : appearances)
        EXPECT_EQ (juce::Point<int> (a.width, a.height), peer->getBounds().getBottomRight() - peer->getBounds().getPosition());
}

// The first window shows its picture from the moment it is mapped, before
// the message loop has turned once after it: the editor's background, never
// the black (or whatever lay below) of a window nothing has painted yet.
TEST_F (HostWindowTest, TheFirstWindowShowsItsPictureWhenItIsMapped)
{
    XMapWatch watch;
    auto loading = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", *settings, [] {});
    auto* peer = loading->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (std::uintptr_t) peer->getNativeHandle();
    const auto appearances = watch.appearancesUntil (handle, 5000);
    const auto appeared = std::find_if (appearances.begin(), appearances.end(), [handle] (auto& a)
                                        { return a.window == handle; });
    ASSERT_NE (appeared, appearances.end());
    EXPECT_EQ (appeared->pixel, juce::Colour (PlexaEditor::backgroundColour).getARGB() & 0xffffffu);
}

TEST_F (HostWindowTest, RevertedEditorSizeReachesTheWindow)
{
    struct Case
    {
        bool autoOpenBrowser;
        int width, height;
    };

    for (auto c : {Case{true, 1265, 690}, Case{false, 980, 690}})
    {
        settings->setAutoOpenBrowser (c.autoOpenBrowser);
        auto& w = openWindow();

        // Through the Operations menu.
        ui.menuAnswers = {PlexaEditor::revertWindowSizeItem};
        editor().showOperationsMenu();
        ASSERT_FALSE (ui.shown.empty());
        EXPECT_TRUE (ui.shown.back().text.contains ("Revert to default window size"));

        // The editor asked for the size plus the border; once the window has
        // followed, the editor has exactly the default size inside it.
        pumpMessages();
        EXPECT_EQ (editor().getWidth(), c.width) << c.autoOpenBrowser;
        EXPECT_EQ (editor().getHeight(), c.height);
        EXPECT_EQ (holder().getWidth(), c.width);
        EXPECT_EQ (w.getWidth(), c.width + 4);
        EXPECT_EQ (w.getHeight(), c.height + 4);

        closeWindow();
    }
}

TEST_F (HostWindowTest, GuiScaleFactorScalesTheDesktop)
{
    auto& desktop = juce::Desktop::getInstance();
    ASSERT_EQ (desktop.getGlobalScaleFactor(), 1.0f);

    // At start: a different factor is applied, an equal one changes nothing.
    settings->setGuiScaleFactor (1.0);
    StandaloneHostApp::applyGuiScaleFactor (*settings);
    EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.0f);

    settings->setGuiScaleFactor (1.5);
    StandaloneHostApp::applyGuiScaleFactor (*settings);
    EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.5f);
    desktop.setGlobalScaleFactor (1.0f);
    settings->setGuiScaleFactor (1.0);

    // While running: the editor follows the setting and keeps its size in
    // the new scale; the window keeps its size around it as far as the
    // screen, smaller in the new scale, lets it (1268 x 698 at 1.25 is wider
    // than a 1280-pixel screen), and the editor fills what the window has.
    auto& w = openWindow();
    const auto bounds = w.getBounds();
    const auto editorBounds = editor().getBounds();

    settings->setGuiScaleFactor (1.25);
    EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.25f);
    pumpMessages();
    using Window = StandaloneHostApp::StandaloneHostWindow;
    const auto room = juce::BorderSize<int> (Window::titleBarRoom, Window::edgeRoom, Window::edgeRoom, Window::edgeRoom)
                          .subtractedFrom (WindowPlacement::usableScreenArea (w.getScreenBounds().getCentre()));
    EXPECT_TRUE (room.contains (w.getBounds())) << w.getBounds().toString() << " on " << room.toString();
    EXPECT_EQ (w.getBounds().getWidth(), juce::jmin (bounds.getWidth(), room.getWidth()));
    EXPECT_EQ (w.getBounds().getHeight(), juce::jmin (bounds.getHeight(), room.getHeight()));
    EXPECT_EQ (editor().getBounds(), editorBounds.withSize (editorBounds.getWidth() - (bounds.getWidth() - w.getWidth()), editorBounds.getHeight() - (bounds.getHeight() - w.getHeight())));

    settings->setGuiScaleFactor (1.0);
    EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
    desktop.setGlobalScaleFactor (1.0f);
}

TEST_F (HostWindowTest, FirstStartOpensTheDefaultOutputAndStoresNothing)
{
    ASSERT_EQ (settings->getAudioSetup(), nullptr);

    openWindow();
    ASSERT_TRUE (waitForAudio());

    auto* device = testDevice();
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_TRUE (holder().isDeviceSetupRestored());

    // Nothing was chosen during the run.
    closeWindow();
    EXPECT_EQ (settings->getAudioSetup(), nullptr);
    EXPECT_FALSE (processor.getTransport().isDeviceRunning());
}

TEST_F (HostWindowTest, StoredDeviceSetupsAreRestoredAndStoredAgain)
{
    struct Case
    {
        const char* what;
        const char* stored;
    };

    const Case cases[] = {
        {"a stored set-up", R"(<DEVICESETUP deviceType="Test Audio" audioOutputDeviceName="Test Output" audioInputDeviceName="" audioDeviceRate="48000" audioDeviceBufferSize="256"/>)"},
        {"a device that is gone", R"(<DEVICESETUP deviceType="Test Audio" audioOutputDeviceName="Gone" audioInputDeviceName=""/>)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto atQuit = startAndQuitWith (c.stored);
        ASSERT_NE (atQuit, nullptr);
        EXPECT_EQ (atQuit->getTagName(), "DEVICESETUP");
        EXPECT_EQ (atQuit->getStringAttribute ("deviceType"), TestAudioDevice::typeName);

        deviceManager.closeAudioDevice();
    }
}

TEST_F (HostWindowTest, AnAudioSetupThatIsNoDeviceSetUpGivesTheDefaultsAndStays)
{
    // A fresh device manager: nothing was chosen or restored in it before.
    auto atQuit = startAndQuitWith ("<SOMETHING/>");
    ASSERT_NE (atQuit, nullptr);
    EXPECT_EQ (atQuit->getTagName(), "SOMETHING");
}

namespace
{
// Pixels of the notice's colour where the editor shows its notice.
int noticePixels (PlexaEditor& editor)
{
    for (auto* child : editor.getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);

        if (label == nullptr || label->getText() != editor.getAudioOutputNotice() || ! label->isVisible())
            continue;

        const auto snapshot = editor.createComponentSnapshot (label->getBounds());
        const auto notice = juce::Colour (PlexaEditor::audioNoticeColour);
        int count = 0;

        for (int y = 0; y < snapshot.getHeight(); ++y)
            for (int x = 0; x < snapshot.getWidth(); ++x)
            {
                const auto c = snapshot.getPixelAt (x, y);
                if (std::abs (c.getRed() - notice.getRed()) < 24 && std::abs (c.getGreen() - notice.getGreen()) < 24 && std::abs (c.getBlue() - notice.getBlue()) < 24)
                    ++count;
            }

        return count;
    }

    return 0;
}
} // namespace

TEST_F (HostWindowTest, TheWindowSaysWhenThereIsNoAudioOutput)
{
    // A sound card at start: nothing to say.
    openWindow();
    ASSERT_TRUE (waitForAudio());
    EXPECT_FALSE (editor().isAudioOutputNoticeShown());
    EXPECT_EQ (noticePixels (editor()), 0);

    // Unplugged during the run: the device manager closes it and the window
    // says so, in the header, beside the Operations button.
    testDeviceType->setDevicePresent (false);
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return editor().isAudioOutputNoticeShown(); },
                                      5000));
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (editor().getAudioOutputNotice(), HostEditorHolder::noAudioOutputText);
    EXPECT_GT (noticePixels (editor()), 20);

    // Beside the header's button column, not over Browse, and whole.
    auto& browse = editor().getHeader().browseButton;
    const auto browseArea = editor().getLocalArea (&browse, browse.getLocalBounds());

    for (auto* child : editor().getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == HostEditorHolder::noAudioOutputText)
        {
            EXPECT_FALSE (label->getBounds().intersects (browseArea)) << label->getBounds().toString();
            EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float) label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth());
        }

    // Plugged in again, nothing reopens it by itself; once a device is
    // chosen, the notice goes.
    testDeviceType->setDevicePresent (true);
    pumpMessages();
    EXPECT_TRUE (editor().isAudioOutputNoticeShown());

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = TestAudioDevice::deviceName;
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! editor().isAudioOutputNoticeShown(); },
                                      5000));
    EXPECT_TRUE (waitForAudio());
}

TEST_F (HostWindowTest, WithoutAnySoundCardTheWindowOpensAndSaysSo)
{
    testDeviceType->setDevicePresent (false);
    openWindow();

    EXPECT_TRUE (holder().isDeviceSetupRestored());
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (editor().isAudioOutputNoticeShown());

    // Nothing was chosen, so nothing is stored.
    closeWindow();
    EXPECT_EQ (settings->getAudioSetup(), nullptr);
}

namespace
{
// An insert that counts the blocks it is given.
class BlockCounter final : public StubProcessor
{
public:
    BlockCounter()
        : StubProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { blocks.fetch_add (1); }

    std::atomic<int> blocks{0};
};
} // namespace

// A hosted plug-in takes what its window changed into its processor only
// with blocks: without a sound card the window renders silent ones, and a
// device that comes takes over from them.
TEST_F (HostWindowTest, WithoutASoundCardPlugInsStillReceiveSilentBlocks)
{
    testDeviceType->setDevicePresent (false);
    openWindow();
    ASSERT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);

    auto counter = std::make_unique<BlockCounter>();
    auto& blocks = counter->blocks;
    ASSERT_TRUE (processor.getLayers().getInstrumentLayers()[0]->addAudioInsert (std::move (counter), nullptr, false));

    EXPECT_TRUE (holder().getDeviceCallback().isRenderingSilence());
    const auto before = blocks.load();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return blocks.load() >= before + 10; },
                                      5000));

    // A device: the silent blocks stop and the device's blocks go on.
    testDeviceType->setDevicePresent (true);
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = TestAudioDevice::deviceName;
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (waitForAudio());
    EXPECT_FALSE (holder().getDeviceCallback().isRenderingSilence());
    const auto silentBlocks = holder().getDeviceCallback().getNumSilentBlocks();
    const auto withDevice = blocks.load();
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return blocks.load() >= withDevice + 10; },
                                      5000));
    EXPECT_EQ (holder().getDeviceCallback().getNumSilentBlocks(), silentBlocks);

    // Closing the window leaves nothing rendering.
    closeWindow();
    EXPECT_FALSE (processor.getTransport().isDeviceRunning());
}

TEST_F (HostWindowTest, OscConnectsOnlyWhenAsked)
{
    const auto port = findFreeUdpPort();

    openWindow();
    EXPECT_FALSE (holder().getOscServer().isConnected());
    closeWindow();

    // The command line asks.
    openWindow ({"oscPort=" + juce::String (port)});
    EXPECT_EQ (holder().getOscServer().getConnectedPort(), port);
    closeWindow();

    // The settings ask.
    NetworkParams stored;
    stored.oscPort = port;
    stored.oscConnectAtStartup = true;
    settings->setNetworkParams (stored);

    openWindow();
    EXPECT_EQ (holder().getOscServer().getConnectedPort(), port);
    EXPECT_TRUE (ui.shown.empty());
    closeWindow();

    // A stored port outside 1024..65535 is not even tried.
    stored.oscPort = 80;
    settings->setNetworkParams (stored);
    openWindow();
    EXPECT_FALSE (holder().getOscServer().isConnected());
    EXPECT_TRUE (ui.shown.empty());
}

namespace
{
StandaloneHostApp::StandaloneHostWindow* findMainWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<StandaloneHostApp::StandaloneHostWindow*> (desktop.getComponent (i)))
            return w;

    return nullptr;
}

// The application as the program runs it: initialised, then the message loop
// until the window holds the editor.
struct RunningApp
{
    // With the services the test installed.
    std::unique_ptr<StandaloneHostApp> app = std::make_unique<StandaloneHostApp> (UiServices::get());
    juce::Component::SafePointer<StandaloneHostApp::StandaloneHostWindow> window;

    bool start()
    {
        app->initialise ({});
        window = findMainWindow();
        return window != nullptr && runMessageLoopUntil ([this]
                                                         { return window != nullptr && ! window->isLoading(); },
                                                         eventTimeoutMs);
    }

    ~RunningApp()
    {
        app->shutdown();
        app.reset();
    }
};

juce::MemoryBlock stateOf (PlexaProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
} // namespace

TEST_F (AppTest, TheApplicationShowsItsWindowBeforeItLoadsAndAsksBeforeQuitting)
{
    auto app = std::make_unique<StandaloneHostApp> (ui);
    EXPECT_EQ (app->getApplicationName(), "Plexa");
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    const auto windows = juce::Desktop::getInstance().getNumComponents();
    app->initialise ({});

    // On the screen at the editor's size, before anything is loaded.
    juce::Component::SafePointer<StandaloneHostApp::StandaloneHostWindow> window (findMainWindow());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Plexa");
    EXPECT_TRUE (window->isOnDesktop() && window->isVisible());
    EXPECT_TRUE (window->isLoading());
    EXPECT_EQ (app->getProcessor(), nullptr);
    EXPECT_EQ (window->getWidth(), 1268);
    EXPECT_EQ (window->getHeight(), 698);

    // A close request while it loads asks as well; Cancel lets it load.
    ui.okCancelAnswers = {false};
    window->closeButtonPressed();
    EXPECT_EQ (ui.titles(), juce::StringArray{"Are you sure?"});
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    ASSERT_TRUE (runMessageLoopUntil ([&window]
                                      { return window != nullptr && ! window->isLoading(); },
                                      eventTimeoutMs));
    ASSERT_NE (app->getProcessor(), nullptr);
    EXPECT_NE (window->getHolder().getEditor(), nullptr);
    EXPECT_EQ (app->getProcessor()->getActiveEditor(), window->getHolder().getEditor());
    EXPECT_EQ (window->getWidth(), 1268);
    EXPECT_EQ (window->getHeight(), 698);

    // The close button asks; Cancel keeps the program running.
    ui.okCancelAnswers = {false};
    window->closeButtonPressed();
    EXPECT_EQ (ui.titles(), (juce::StringArray{"Are you sure?", "Are you sure?"}));
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    app->shutdown();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows);
    app.reset();
}

// What the program loads once its window shows, the known-plug-in list and
// the patch, is what it loaded when it made them before the window.
TEST_F (AppTest, WhatLoadsAfterTheWindowIsWhatLoadedBeforeIt)
{
    juce::PluginDescription stored;
    stored.name = stored.descriptiveName = "Stored Delay";
    stored.pluginFormatName = "VST3";
    stored.manufacturerName = "Acme Audio";
    stored.category = "Fx";
    stored.fileOrIdentifier = "/nowhere/Stored Delay.vst3";
    stored.uniqueId = stored.deprecatedUid = 0x1234;
    {
        juce::KnownPluginList list;
        list.addType (stored);
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file (folders.getSettingsFolder().getChildFile ("PluginList.xml"), options);
        const auto xml = list.createXml();
        file.setValue ("pluginList", xml.get());
        ASSERT_TRUE (file.save());
    }

    // As the program made them before its window: root, then processor.
    juce::MemoryBlock stateBefore;
    std::unique_ptr<juce::XmlElement> listBefore;
    {
        TestProgramRoot root (ui);
        PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
        stateBefore = stateOf (processor);
        listBefore = root.getPluginManager().knownList.createXml();
    }
    ASSERT_NE (listBefore, nullptr);
    ASSERT_NE (listBefore->getChildByAttribute ("name", "Stored Delay"), nullptr);

    RunningApp running;
    ASSERT_TRUE (running.start());
    auto* processor = running.app->getProcessor();
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (stateOf (*processor), stateBefore);
    EXPECT_FALSE (processor->getPatchFiles().isPatchModified());
    const auto listAfter = processor->getRoot().getPluginManager().knownList.createXml();
    ASSERT_NE (listAfter, nullptr);
    EXPECT_TRUE (listAfter->isEquivalentTo (listBefore.get(), false)) << listAfter->toString() << "\n"
                                                                      << listBefore->toString();
}

// The shutdown that follows the quit stores the device set-up and every
// setting changed while the program ran (the quit after OK in "Are you
// sure?" is AppEndToEndTests', as a person asks it of the program).
TEST_F (AppTest, TheShutdownAfterTheQuitStoresTheDevicesAndTheSettings)
{
    const auto settingsFile = folders.getSettingsFolder().getChildFile ("Plexa.settings");
    {
        // A set-up stored by an earlier run, whose device is not there now.
        juce::SharedResourcePointer<UserSettings> settings;
        const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Card" audioDeviceRate="48000"/>)");
        settings->setAudioSetup (setup.get());
    }

    {
        RunningApp running;
        ASSERT_TRUE (running.start());
        ASSERT_TRUE (running.window->getHolder().isDeviceSetupRestored());

        // Changed while it runs, due to be saved later than the quit comes.
        ASSERT_NE (running.app->getProcessor(), nullptr);
        running.app->getProcessor()->getRoot().getSettings().setWindowHeight (777);
    }

    // On disk, as the next start reads it.
    const auto written = juce::parseXML (settingsFile);
    ASSERT_NE (written, nullptr);
    const auto* height = written->getChildByAttribute ("name", "windowHeight");
    ASSERT_NE (height, nullptr) << written->toString();
    EXPECT_EQ (height->getIntAttribute ("val"), 777);
    const auto* audioSetup = written->getChildByAttribute ("name", "audioSetup");
    ASSERT_NE (audioSetup, nullptr) << written->toString();
    const auto* setup = audioSetup->getChildByName ("DEVICESETUP");
    ASSERT_NE (setup, nullptr) << written->toString();
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Gone Card");
}
