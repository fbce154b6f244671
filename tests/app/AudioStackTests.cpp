// The standalone program as the Linux audio stack sees it: its name as a
// JACK client (under Debian's jackd2 with the dummy driver, which needs no
// sound card) and MIDI inputs that appear while it runs (through the ALSA
// sequencer, where the machine has one).
#include "HostWindowTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestJackServer.h"
#include "common/TestPrograms.h"

#include "ProgramWindows.h"
#include "SoundServers.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The program's settings file with the output of that type as its device,
// as a run that chose it leaves it.
bool storeSetUp (const ScopedTestFolders& folders, const juce::String& type, const juce::String& output)
{
    juce::PropertiesFile settings (folders.getSettingsFolder().getChildFile ("Plexa.settings"), {});
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", type);
    setup.setAttribute ("audioOutputDeviceName", output);
    setup.setAttribute ("audioInputDeviceName", "");
    settings.setValue ("audioSetup", &setup);
    return settings.save();
}

// JACK's "system" output, as a run that chose it leaves it.
bool storeJackSetUp (const ScopedTestFolders& folders)
{
    return storeSetUp (folders, "JACK", "system");
}

// The program's engine and device manager in this process, on a device set-up
// stored as a run that chose it leaves it, with what the manager tells the
// user of servers that do not answer.
struct EngineOnStoredDevice
{
    EngineOnStoredDevice (UiServices& ui, const juce::String& type, const juce::String& output)
        : stored (store (type, output))
        , root (ui)
    {
        deviceManager.onServerNotAnswering = [this] (const juce::String& message)
        { told.add (message); };
        processor.getMidiDevicePoll().setDeviceManager (&deviceManager);
    }

    // Before the engine is made, which reads the set-up as it starts.
    bool store (const juce::String& type, const juce::String& output)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", type);
        setup.setAttribute ("audioOutputDeviceName", output);
        settings->setAudioSetup (&setup);
        return true;
    }

    juce::SharedResourcePointer<UserSettings> settings;
    const bool stored;
    TestProgramRoot root;
    PlexaProcessor processor{root, PlexaProcessor::Mode::standalone};
    StandaloneDeviceManager deviceManager;
    juce::StringArray told;
};

// The device set-up the program left in its settings file.
std::unique_ptr<juce::XmlElement> storedSetUp (const ScopedTestFolders& folders)
{
    juce::PropertiesFile settings (folders.getSettingsFolder().getChildFile ("Plexa.settings"), {});
    return settings.getXmlValue ("audioSetup");
}

// The close button of the program's window, then Return in "Are you sure?"
// until the program has ended (or timeoutMs passed).
void closeAndConfirm (ProgramWindows& windows, unsigned long window, TestProgram& program, int timeoutMs)
{
    windows.askToClose (window);
    const auto question = windows.waitForWindow ("Are you sure?", timeoutMs);
    ASSERT_TRUE (question.has_value()) << program.getLog();

    for (int waited = 0; program.isRunning() && waited < timeoutMs; waited += 10)
    {
        if (waited % 500 == 0)
            windows.pressReturn (question->window);

        juce::Thread::sleep (10);
    }
}
} // namespace

TEST_F (AppTest, TheProgramAppearsToJackAsPlexa)
{
    if (! TestProgram::isInstalled ("jackd") || ! TestProgram::isInstalled ("jack_lsp"))
        GTEST_SKIP() << "JACK is not installed (Debian's jackd2): the program's JACK client name is not tested";

    TestJackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();

    // The program opens JACK's output at start, as a stored device set-up
    // tells it to.
    ASSERT_TRUE (storeJackSetUp (folders));

    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {}));
    EXPECT_TRUE (jack.waitForPort ("Plexa:out_1", 20000)) << program.getLog() << jack.listPorts().joinIntoString ("\n");

    const auto ports = jack.listPorts();
    EXPECT_TRUE (ports.contains ("Plexa:out_2")) << ports.joinIntoString ("\n");
    EXPECT_FALSE (ports.joinIntoString ("\n").contains ("JUCE")) << ports.joinIntoString ("\n");

    ASSERT_TRUE (program.stop (SIGINT, 20000)) << program.getLog();
    EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();
}

TEST_F (HostWindowTest, AMidiInputPluggedInAfterStartIsPlayed)
{
    // A virtual port of the ALSA sequencer appears to the program as any
    // newly plugged-in MIDI keyboard does (as one of the snd-virmidi module
    // would); both need the sequencer device.
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq): MIDI inputs plugged in after start are not tested";

    ASSERT_TRUE (settings->getDoMidiDevicePolling());
    openWindow();
    ASSERT_TRUE (waitForAudio());
    ASSERT_TRUE (processor.getMidiDevicePoll().isRunning());

    const juce::String portName ("Plexa Test Keys");
    auto keys = juce::MidiOutput::createNewDevice (portName);

    if (keys == nullptr)
        GTEST_SKIP() << "the ALSA sequencer does not give this process a virtual port: MIDI inputs plugged in after start are not tested";

    juce::String identifier;
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        if (input.name == portName)
            identifier = input.identifier;

    ASSERT_TRUE (identifier.isNotEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return deviceManager.isMidiInputDeviceEnabled (identifier); },
                                      5000))
        << "the program's look at the MIDI inputs, once a second, enables the new one";

    // A note played on it sounds (the default patch's Sine Wave Synth).
    auto& device = *testDevice();
    const auto firstBlock = device.getNumBlocksRendered();
    keys->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          const auto output = device.getOutputSince (firstBlock);
                                          return TestAudio::peak (output.data(), (int) output.size()) > 0.01f; },
                                      5000));

    keys->sendMessageNow (juce::MidiMessage::noteOff (1, 60));
}

TEST_F (AppTest, TheSettingsPageChoosesJacksDummyDeviceAndANoteSoundsThroughIt)
{
    if (! TestProgram::isInstalled ("jackd") || ! TestProgram::isInstalled ("jack_lsp"))
        GTEST_SKIP() << "JACK is not installed (Debian's jackd2): choosing a JACK device on the settings page is not tested";

    TestJackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();

    // The program's own device types (ALSA and JACK), no stored set-up.
    juce::SharedResourcePointer<UserSettings> settings;
    TestProgramRoot root (ui);
    PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
    juce::AudioDeviceManager deviceManager;
    processor.getMidiDevicePoll().setDeviceManager (&deviceManager);
    auto window = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", processor, juce::StringArray{});
    auto& editor = *window->getHolder().getEditor();

    editor.showPage (PlexaEditor::settingsPage);
    auto& page = editor.getBody().getSettingsPage();
    ASSERT_NE (page.findControl ("Change..."), nullptr);
    juce::Component::SafePointer<juce::DialogWindow> dialog (page.showAudioMidiSettings());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio/MIDI Settings");

    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);

    // With a JACK server running the program opens it by default; the user
    // here comes from ALSA (which has no card on a test machine), and the
    // dialog shows that.
    deviceManager.setCurrentAudioDeviceType ("ALSA", false);
    ASSERT_NE (deviceManager.getCurrentAudioDeviceType(), "JACK");
    pumpMessages();

    // The first box of the selector picks the device type.
    juce::ComboBox* typeBox = nullptr;
    for (auto* child : selector->getChildren())
        if ((typeBox = dynamic_cast<juce::ComboBox*> (child)) != nullptr)
            break;
    ASSERT_NE (typeBox, nullptr);
    ASSERT_EQ (typeBox->getText(), "ALSA");

    auto jackItem = -1;
    for (int i = 0; i < typeBox->getNumItems(); ++i)
        if (typeBox->getItemText (i) == "JACK")
            jackItem = i;
    ASSERT_GE (jackItem, 0) << "the program is built with JACK";

    typeBox->setSelectedItemIndex (jackItem, juce::sendNotificationSync);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return deviceManager.getCurrentAudioDevice() != nullptr
                                               && deviceManager.getCurrentAudioDeviceType() == "JACK"
                                               && processor.getTransport().isDeviceRunning(); },
                                      10000))
        << deviceManager.getCurrentAudioDeviceType() << jack.getLog();

    // A key played on screen sounds through the JACK device (the default
    // patch's Sine Wave Synth drives the master meter).
    auto& keys = processor.getMidiInput().getState().keyboardState;
    keys.noteOn (1, 60, 0.8f);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return processor.getRenderMeters().getMasterMeterGain (false) > 0.01f; },
                                      5000));
    keys.noteOff (1, 60, 0.0f);
    auto state = deviceManager.createStateXml();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");

    // The dialog deletes itself once closed.
    EXPECT_TRUE (closeSettingsDialogAndWindow (dialog, window, processor));

    // The window leaves the choice in "audioSetup".
    const auto stored = settings->getAudioSetup();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    settings->getSettingsFile().removeValue ("audioSetup");
}

namespace
{
// The program with JACK's "system" as its stored device, on a JACK server of
// the test's own, its windows watched; a close request and Return in "Are
// you sure?" end it, and the stored device is still JACK's "system".
class JackProgramTest : public AppTest
{
protected:
    void SetUp() override
    {
        if (! TestProgram::isInstalled ("jackd") || ! TestProgram::isInstalled ("jack_lsp"))
            GTEST_SKIP() << "JACK is not installed (Debian's jackd2): a server that does not answer is not tested";

        if (! windows.isOpen())
            GTEST_SKIP() << "no X display";

        ASSERT_TRUE (jack.start()) << jack.getLog();
        ASSERT_TRUE (storeJackSetUp (folders));
    }

    // The program started, and its main window.
    std::optional<ProgramWindows::Mapped> startProgram()
    {
        if (! program.start (PLEXA_APP_PATH, {}))
            return {};

        return windows.waitForWindow ("Plexa", 20000);
    }

    void quitAndExpectTheStoredDevice (unsigned long window)
    {
        closeAndConfirm (windows, window, program, 60000);
        ASSERT_FALSE (program.isRunning()) << program.getLog();
        EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();

        const auto stored = storedSetUp (folders);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "system");
    }

    ProgramWindows windows;
    TestJackServer jack;
    // Goes before the server.
    TestProgram program;
};
} // namespace

// A JACK server that is there but answers no client (its process stopped)
// as the stored device: the program comes up all the same, says which
// server did not answer, takes a close request and ends; the stored device
// is kept for the next start.
TEST_F (JackProgramTest, AJackServerThatDoesNotAnswerHoldsUpNeitherTheStartNorTheQuitAndTheStoredDeviceIsKept)
{
    const auto notAnswering = jack.stopAnswering();
    const auto window = startProgram();
    ASSERT_TRUE (window.has_value()) << program.getLog();

    const auto alert = windows.waitForWindow (StandaloneDeviceManager::notAnsweringTitle, 60000);
    ASSERT_TRUE (alert.has_value()) << program.getLog();
    EXPECT_TRUE (program.getLog().contains ("\"" + jack.getName() + "\" did not answer")) << program.getLog();

    // OK in the message, then the quit.
    for (int waited = 0; windows.findWindow (StandaloneDeviceManager::notAnsweringTitle).has_value() && waited < 20000; waited += 10)
    {
        if (waited % 500 == 0)
            windows.pressReturn (alert->window);

        juce::Thread::sleep (10);
    }

    quitAndExpectTheStoredDevice (window->window);
}

// The JACK server answers slowly as the program starts on it (stopped for a
// second once the program has gone on without its answer): the answers that
// came late are taken up, once. JACK's own event monitor sees the program's
// client registered once and no port of it taken away; the program plays
// and nobody is told of a server that does not answer.
TEST_F (JackProgramTest, AJackServerThatAnswersSlowlyAtTheStartIsOpenedOnceWhenItAnswers)
{
    if (! TestProgram::isInstalled ("jack_evmon") || ! TestProgram::isInstalled ("stdbuf"))
        GTEST_SKIP() << "jack_evmon (Debian's jackd2) or stdbuf is not installed";

    TestProgram events;
    ASSERT_TRUE (events.start ("stdbuf", {"-oL", "jack_evmon"}));

    for (int waited = 0; ! events.getLog().contains ("Graph reordered") && waited < 20000; waited += 10)
        juce::Thread::sleep (10);

    ASSERT_TRUE (events.getLog().contains ("Graph reordered")) << events.getLog();

    {
        const auto notAnswering = jack.stopAnswering();
        ASSERT_TRUE (program.start (PLEXA_APP_PATH, {}));

        for (int waited = 0; ! program.getLog().contains ("The server behind JACK has not answered") && waited < 20000; waited += 10)
            juce::Thread::sleep (10);

        ASSERT_TRUE (program.getLog().contains ("The server behind JACK has not answered")) << program.getLog();
        juce::Thread::sleep (1000);
    }

    // On a failure: whether the program's calls reached the server (the
    // monitor sees each client come) and where the server and the program
    // wait.
    const auto state = [&]
    {
        return program.getLog() + "\nJACK's event monitor:\n" + events.getLog() + "\n"
               + jack.describeWaits ({program.getPid(), events.getPid()});
    };

    const auto window = windows.waitForWindow ("Plexa", 20000);
    ASSERT_TRUE (window.has_value()) << state();
    ASSERT_TRUE (jack.waitForConnection ("Plexa:out_2", "system:playback_2", 20000)) << state();
    EXPECT_TRUE (program.getLog().contains ("late; taken up")) << state();
    EXPECT_FALSE (program.getLog().contains ("did not answer")) << state();

    // What the monitor saw while the program started and played.
    ASSERT_TRUE (events.stop (SIGINT, 10000));
    const auto seen = juce::StringArray::fromLines (events.getLog());
    auto clientsRegistered = 0, portsUnregistered = 0;

    for (const auto& line : seen)
    {
        clientsRegistered += line == "Client Plexa registered" ? 1 : 0;
        portsUnregistered += line.startsWith ("Port") && line.contains ("unregistered") ? 1 : 0;
    }

    EXPECT_EQ (clientsRegistered, 1) << events.getLog();
    EXPECT_EQ (portsUnregistered, 0) << events.getLog();

    quitAndExpectTheStoredDevice (window->window);
}

namespace
{
// Counts the blocks a device hands it.
struct BlockCounter final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override { ++blocks; }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks{0};
};

// JACK's own event monitor (Debian's jackd2), line by line, once it is
// registered with the server.
struct JackEventMonitor
{
    bool start()
    {
        if (! monitor.start ("stdbuf", {"-oL", "jack_evmon"}))
            return false;

        for (int waited = 0; ! monitor.getLog().contains ("Graph reordered") && waited < 20000; waited += 10)
            juce::Thread::sleep (10);

        return monitor.getLog().contains ("Graph reordered");
    }

    // Stops it; what it saw.
    juce::StringArray stop()
    {
        monitor.stop (SIGINT, 10000);
        return juce::StringArray::fromLines (monitor.getLog());
    }

    static bool isInstalled() { return TestProgram::isInstalled ("jack_evmon") && TestProgram::isInstalled ("stdbuf"); }

    TestProgram monitor;
};
} // namespace

// The JACK server makes and opens the device chosen late (stopped for a
// second as it is asked): the message thread goes on meanwhile, with the
// device counted open; when the server answers, the device made and opened
// then is the one that plays, opened once (one client, no port taken away).
// Chosen something else meanwhile, the late device is closed once it has
// come, and nothing of it plays.
TEST_F (AppTest, ADeviceTheJackServerOpensLateIsTakenUpOnceOrClosedWhenChosenAway)
{
    if (! TestProgram::isInstalled ("jackd") || ! JackEventMonitor::isInstalled())
        GTEST_SKIP() << "JACK is not installed (Debian's jackd2): a server that answers late is not tested";

    for (const auto chosenAway : {false, true})
    {
        SCOPED_TRACE (chosenAway ? "chosen away" : "taken up");
        TestJackServer jack;
        ASSERT_TRUE (jack.start()) << jack.getLog();
        JackEventMonitor events;
        ASSERT_TRUE (events.start());

        BlockCounter counter;
        juce::StringArray told;
        StandaloneDeviceManager manager;
        manager.onServerNotAnswering = [&told] (const juce::String& message)
        { told.add (message); };
        // JACK lists its devices while its server answers (from the loop,
        // when that takes longer than the moment the manager waits).
        juce::AudioIODeviceType* jackType = nullptr;

        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                jackType = type;

        ASSERT_NE (jackType, nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return jackType->getDeviceNames (false).contains ("system"); },
                                          20000));
        // (A loaded machine's server may take longer than the time-out for
        // that list, which is told: this is about what follows.)
        told.clear();

        juce::XmlElement chosen ("DEVICESETUP");
        chosen.setAttribute ("deviceType", "JACK");
        chosen.setAttribute ("audioOutputDeviceName", "system");

        {
            const auto notAnswering = jack.stopAnswering();
            const auto asked = juce::Time::getMillisecondCounter();
            EXPECT_EQ (manager.initialise (0, 2, &chosen, false), juce::String());
            manager.addAudioCallback (&counter);
            EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 2000u);
            ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
            EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
            EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

            if (chosenAway)
                manager.closeAudioDevice();

            runMessageLoopUntil ([]
                                 { return false; },
                                 1000);
        }

        if (chosenAway)
        {
            // The late client comes and goes.
            EXPECT_TRUE (runMessageLoopUntil ([&]
                                              { return events.monitor.getLog().contains ("Client Plexa unregistered"); },
                                              20000))
                << events.monitor.getLog();
            EXPECT_EQ (counter.blocks.load(), 0);
        }
        else
        {
            EXPECT_TRUE (runMessageLoopUntil ([&]
                                              { return counter.blocks.load() > 10; },
                                              20000))
                << jack.getLog() << events.monitor.getLog();
            EXPECT_TRUE (jack.waitForConnection ("Plexa:out_2", "system:playback_2", 20000));
        }

        EXPECT_TRUE (told.isEmpty()) << told.joinIntoString ("\n");
        manager.removeAudioCallback (&counter);
        const auto seen = events.stop();
        auto clientsRegistered = 0, portsUnregistered = 0;

        for (const auto& line : seen)
        {
            clientsRegistered += line == "Client Plexa registered" ? 1 : 0;
            portsUnregistered += line.startsWith ("Port") && line.contains ("unregistered") ? 1 : 0;
        }

        EXPECT_EQ (clientsRegistered, 1) << seen.joinIntoString ("\n");

        if (! chosenAway)
            EXPECT_EQ (portsUnregistered, 0) << seen.joinIntoString ("\n");
    }
}

// The server stops answering while the program plays through it: the quit
// (which closes the program's JACK client) still ends the program.
TEST_F (JackProgramTest, TheProgramEndsWhenItsJackServerStoppedAnsweringWhileItPlayed)
{
    const auto window = startProgram();
    ASSERT_TRUE (window.has_value()) << program.getLog();
    // Playing: its client made, activated and connected (the last thing
    // opening it asks of the server).
    ASSERT_TRUE (jack.waitForConnection ("Plexa:out_2", "system:playback_2", 20000)) << program.getLog();

    const auto notAnswering = jack.stopAnswering();
    quitAndExpectTheStoredDevice (window->window);
}

// Device changes on the settings page while the JACK device plays and its
// server stops answering: leaving JACK for ALSA (which closes the JACK
// client) and coming back to it each end, JACK is told once as not
// answering, and once the server answers again it plays again.
TEST_F (AppTest, DeviceChangesInTheSettingsDialogEndWhileTheJackServerDoesNotAnswer)
{
    if (! TestProgram::isInstalled ("jackd") || ! TestProgram::isInstalled ("jack_lsp"))
        GTEST_SKIP() << "JACK is not installed (Debian's jackd2): a server that stops answering is not tested";

    TestJackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();

    EngineOnStoredDevice engine (ui, "JACK", "system");
    auto& settings = engine.settings;
    auto& processor = engine.processor;
    auto& deviceManager = engine.deviceManager;
    const auto& told = engine.told;
    auto window = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", processor, juce::StringArray{});
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return deviceManager.getCurrentAudioDeviceType() == "JACK"
                                               && processor.getTransport().isDeviceRunning(); },
                                      20000));

    auto& page = window->getHolder().getEditor()->getBody().getSettingsPage();
    juce::Component::SafePointer<juce::DialogWindow> dialog (page.showAudioMidiSettings());
    ASSERT_NE (dialog, nullptr);
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);

    auto notAnswering = jack.stopAnswering();
    ASSERT_TRUE (chooseDeviceType (*selector, "ALSA"));
    ASSERT_TRUE (chooseDeviceType (*selector, "JACK"));
    pumpMessages();
    // Told once it has not answered for the time-out, from the message loop;
    // the device asked for meanwhile is given up then.
    runMessageLoopUntil ([&]
                         { return ! told.isEmpty(); },
                         20000);
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (told.size(), 1);
    EXPECT_TRUE (told[0].contains ("\"" + jack.getName() + "\"")) << told[0];

    // Once the call the server left unanswered has ended, JACK is asked
    // again: a new scan lists its device and it plays.
    notAnswering.reset();
    juce::AudioIODeviceType* jackType = nullptr;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jackType = type;
    ASSERT_NE (jackType, nullptr);

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          jackType->scanForDevices();
                                          auto setup = deviceManager.getAudioDeviceSetup();
                                          setup.outputDeviceName = "system";
                                          deviceManager.setAudioDeviceSetup (setup, true);
                                          return deviceManager.getCurrentAudioDevice() != nullptr
                                                 && processor.getTransport().isDeviceRunning(); },
                                      30000));
    EXPECT_EQ (told.size(), 1);

    closeSettingsDialogAndWindow (dialog, window, processor);
    settings->getSettingsFile().removeValue ("audioSetup");
}

// ALSA's "default" device goes through a sound server that never answers,
// and it is the stored device: the program comes up, says once which server
// did not answer, takes a close request and ends; the stored device is kept.
TEST_F (AppTest, ASoundServerBehindAlsasDefaultThatDoesNotAnswerHoldsUpNeitherTheStartNorTheQuit)
{
    if (! SilentSoundServer::hasPulsePlugin())
        GTEST_SKIP() << "ALSA's PulseAudio plug-in is not installed (Debian's libasound2-plugins)";

    ProgramWindows windows;

    if (! windows.isOpen())
        GTEST_SKIP() << "no X display";

    SilentSoundServer server;
    ASSERT_TRUE (server.isListening());
    ASSERT_TRUE (storeSetUp (folders, "ALSA", "Default ALSA Output"));

    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {}));
    // The plug-in gives up on its server after 30 s, each time it is asked.
    const auto window = windows.waitForWindow ("Plexa", 25000);
    ASSERT_TRUE (window.has_value()) << program.getLog();

    const auto alert = windows.waitForWindow (StandaloneDeviceManager::notAnsweringTitle, 25000);
    ASSERT_TRUE (alert.has_value()) << program.getLog();
    EXPECT_TRUE (program.getLog().contains ("The sound server that ALSA's")) << program.getLog();

    for (int waited = 0; windows.findWindow (StandaloneDeviceManager::notAnsweringTitle).has_value() && waited < 20000; waited += 10)
    {
        if (waited % 500 == 0)
            windows.pressReturn (alert->window);

        juce::Thread::sleep (10);
    }

    closeAndConfirm (windows, window->window, program, 25000);
    ASSERT_FALSE (program.isRunning()) << program.getLog();
    EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();
    // Told once, whatever the program asked of ALSA after.
    const auto log = program.getLog();
    EXPECT_EQ (log.indexOf ("The sound server that ALSA's"), log.lastIndexOf ("The sound server that ALSA's")) << log;

    const auto stored = storedSetUp (folders);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "Default ALSA Output");
}

// The stored device is ALSA's "default", which goes through a sound server
// that never answers: the window comes up (ALSA's scan waits for the server
// 5 s at most, and says so once), and device changes in the settings dialog,
// to JACK and back to ALSA, each end without waiting for the server again.
TEST_F (AppTest, DeviceChangesInTheSettingsDialogEndWhileTheSoundServerBehindAlsaDoesNotAnswer)
{
    if (! SilentSoundServer::hasPulsePlugin())
        GTEST_SKIP() << "ALSA's PulseAudio plug-in is not installed (Debian's libasound2-plugins)";

    SilentSoundServer server;
    ASSERT_TRUE (server.isListening());
    AlsaConfigurationReread reread;

    EngineOnStoredDevice engine (ui, "ALSA", "Default ALSA Output");
    auto& settings = engine.settings;
    auto& processor = engine.processor;
    auto& deviceManager = engine.deviceManager;
    const auto& told = engine.told;

    // Each step is timed: the plug-in itself waits 30 s for its server, and
    // asked on the message thread each would take at least that.
    const auto start = juce::Time::getMillisecondCounter();
    const auto secondsSince = [] (juce::uint32 then)
    { return (double) (juce::Time::getMillisecondCounter() - then) / 1000.0; };

    auto window = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", processor, juce::StringArray{});
    pumpMessages();
    EXPECT_LT (secondsSince (start), 20.0);
    runMessageLoopUntil ([&]
                         { return ! told.isEmpty(); },
                         20000);
    ASSERT_EQ (told.size(), 1);
    EXPECT_TRUE (told[0].startsWith ("The sound server that ALSA's")) << told[0];

    auto& page = window->getHolder().getEditor()->getBody().getSettingsPage();
    juce::Component::SafePointer<juce::DialogWindow> dialog (page.showAudioMidiSettings());
    ASSERT_NE (dialog, nullptr);
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);

    for (const auto* type : {"JACK", "ALSA", "JACK", "ALSA"})
    {
        const auto changed = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (chooseDeviceType (*selector, type)) << type;
        pumpMessages();
        EXPECT_LT (secondsSince (changed), 20.0) << type;
    }

    EXPECT_EQ (told.size(), 1) << told.joinIntoString ("\n");

    closeSettingsDialogAndWindow (dialog, window, processor);

    // What is stored is the last choice the framework could carry out: JACK
    // (with no server, no device). The last, ALSA, asked again for the
    // device ALSA was asked for at the start, which its server now leaves
    // unlisted.
    const auto stored = settings->getAudioSetup();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    settings->getSettingsFile().removeValue ("audioSetup");
}
