// The standalone program driven from outside over UDP loopback by a real
// OSC peer (Debian's liblo tools): once as the program's objects in this
// process on the test sound card, where the sound can be measured, and once
// as the program itself in a process of its own; and the program's window
// closed and its quit confirmed as a person does it.
#include "HostWindowTestSupport.h"
#include "ProgramWindows.h"
#include "common/TestAudio.h"
#include "common/TestPrograms.h"
#include "engine/layers/LayerProcessor.h"

#include <cmath>
#include <csignal>

namespace
{
// Note 60 of the default patch's Sine Wave Synth.
constexpr double middleC = 261.6255653;

// The first output channel from now on: skipMs of it dropped (ramps and
// fades settle there), then numSamples.
std::vector<float> recordFromNow (TestAudioDevice& device, int skipMs, int numSamples)
{
    const auto firstBlock = device.getNumBlocksRendered();
    const auto skip = (size_t) (TestAudioDevice::sampleRate * skipMs / 1000);
    std::vector<float> output;

    const auto complete = runMessageLoopUntil ([&]
                                               {
                                                   output = device.getOutputSince (firstBlock);
                                                   return output.size() >= skip + (size_t) numSamples; },
                                               eventTimeoutMs);
    EXPECT_TRUE (complete);

    if (output.size() < skip + (size_t) numSamples)
        return {};

    return {output.begin() + (std::ptrdiff_t) skip, output.begin() + (std::ptrdiff_t) (skip + (size_t) numSamples)};
}

double rmsOf (const std::vector<float>& samples)
{
    return TestAudio::rms (samples.data(), (int) samples.size());
}
} // namespace

TEST_F (HostWindowTest, RemoteControlOverLoopback)
{
    const auto port = findFreeUdpPort();
    openWindow ({"oscPort=" + juce::String (port)});
    ASSERT_EQ (holder().getOscServer().getConnectedPort(), port);
    ASSERT_TRUE (waitForAudio());
    auto& device = *testDevice();

    OscDump peer;
    ASSERT_TRUE (oscsend (port, {"/hello/127.0.0.1", "i", juce::String (peer.getPort())}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! holder().getOscServer().getReplyTarget().disabled; },
                                      eventTimeoutMs));

    // A note injected as OSC-MIDI sounds from the device: the transport is
    // the device's callback and takes OSC-MIDI into the next block.
    const auto sampleRate = TestAudioDevice::sampleRate;
    const auto measured = (int) sampleRate / 5;
    const auto firstBlock = device.getNumBlocksRendered();
    ASSERT_TRUE (oscsend (port, {"/midi", "m", "00643C90"}));

    std::vector<float> output;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          output = device.getOutputSince (firstBlock);
                                          const auto onset = TestAudio::firstSampleAbove (output.data(), (int) output.size(), 0.01f);
                                          return onset >= 0 && (int) output.size() >= onset + measured; },
                                      eventTimeoutMs));

    const auto onset = TestAudio::firstSampleAbove (output.data(), (int) output.size(), 0.01f);
    EXPECT_NEAR (TestAudio::measureFrequency (output.data() + onset, measured, sampleRate), middleC, 0.5);
    EXPECT_TRUE (processor.getTransport().isPlaying());

    // The layer's level by path: -40 + 50 x 0.25 = -27.5 dB against the
    // default 0 dB, once the 0.1 s ramp has run.
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    const auto before = rmsOf (recordFromNow (device, 0, measured));
    ASSERT_TRUE (oscsend (port, {"/inst/1/mixLevel", "f", "0.25"}));
    ASSERT_TRUE (runMessageLoopUntil ([&layer]
                                      { return layer.mixLevel.getValue() == 0.25f; },
                                      eventTimeoutMs));
    const auto after = rmsOf (recordFromNow (device, 150, measured));
    EXPECT_NEAR (TestAudio::toDecibels (after / before), -27.5, 0.5);

    // Not a number: ignored (seen once the mute sent after them arrived).
    ASSERT_TRUE (oscsend (port, {"/inst/1/mixLevel", "f", "nan"}));
    ASSERT_TRUE (oscsend (port, {"/inst/1/mixLevel", "f", "inf"}));

    // Muting the layer by path silences it.
    ASSERT_TRUE (oscsend (port, {"/inst/1/mute", "f", "1"}));
    ASSERT_TRUE (runMessageLoopUntil ([&layer]
                                      { return layer.muteState.load() == LayerProcessor::muteStateMuted; },
                                      eventTimeoutMs));
    EXPECT_EQ (layer.mixLevel.getValue(), 0.25f);
    const auto muted = recordFromNow (device, 150, measured);
    EXPECT_LT (TestAudio::peak (muted.data(), (int) muted.size()), 1.0e-4f);

    // A macro knob by path, and the parameter it drives.
    processor.getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (&layer, "inst/1/panPos"));
    ASSERT_TRUE (oscsend (port, {"/macro/1", "f", "0.75"}));
    EXPECT_TRUE (runMessageLoopUntil ([&layer]
                                      { return std::abs (layer.panPos.getValue() - 0.75f) < 1.0e-5f; },
                                      eventTimeoutMs));
    EXPECT_EQ (processor.getMacroKnobs().getMacro (0)->value.load(), 0.75f);

    // INIT replaces the patch; the peer then hears "/presetLoaded".
    ASSERT_TRUE (oscsend (port, {"/init", "f", "1"}));
    ASSERT_TRUE (peer.waitForMessages (1));
    EXPECT_EQ (peer.getMessages(), juce::StringArray{"/presetLoaded i 0"});
    ASSERT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->muteState.load(), LayerProcessor::muteStatePlaying);

    // "/goodbye": no more replies.
    ASSERT_TRUE (oscsend (port, {"/goodbye", "i", "0"}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return holder().getOscServer().getReplyTarget().port == -1; },
                                      eventTimeoutMs));
    ASSERT_TRUE (oscsend (port, {"/init", "f", "1"}));

    // A second peer says hello and hears the next load: by then the first
    // would have heard the one before, had it still been answered.
    OscDump secondPeer;
    ASSERT_TRUE (oscsend (port, {"/hello/127.0.0.1", "i", juce::String (secondPeer.getPort())}));
    ASSERT_TRUE (oscsend (port, {"/init", "f", "1"}));
    ASSERT_TRUE (secondPeer.waitForMessages (1));
    EXPECT_EQ (peer.getMessages().size(), 1);
}

TEST_F (AppTest, TheProgramRunsWithoutASoundCardAndTakesOsc)
{
    const auto port = findFreeUdpPort();
    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {"oscPort=" + juce::String (port)}));

    // Running and listening: the port cannot be bound by anyone else.
    ASSERT_TRUE (waitUntilListening (port, 20000))
        << (program.isRunning() ? "still running" : "ended") << "; its output:\n"
        << program.getLog();

    OscDump peer;
    EXPECT_TRUE (oscsend (port, {"/hello/127.0.0.1", "i", juce::String (peer.getPort())}));
    EXPECT_TRUE (oscsend (port, {"/midi", "m", "00643C90"}));
    EXPECT_TRUE (oscsend (port, {"/midi", "m", "00003C80"}));
    EXPECT_TRUE (oscsend (port, {"/no/such/path", "f", "0.5"}));
    // A load after them answers the peer once the program took them all.
    EXPECT_TRUE (oscsend (port, {"/init", "f", "1"}));
    EXPECT_TRUE (peer.waitForMessages (1, 20000)) << program.getLog();
    EXPECT_TRUE (program.isRunning()) << program.getLog();

    // An interrupt ends the program through its normal shutdown.
    ASSERT_TRUE (program.stop (SIGINT, 20000)) << program.getLog();
    EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();

    // Its settings are where the test put them; no device was chosen, so
    // "audioSetup" was not written.
    const auto settingsFile = folders.getSettingsFolder().getChildFile ("Plexa.settings");
    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("audioSetup"));
}

// The close button, then Return in "Are you sure?": the program shows its
// window, loads (its OSC port opens with the editor), asks, and ends through
// its normal shutdown, which writes the device set-up back.
TEST_F (AppTest, OkInTheQuitQuestionEndsTheProgramAfterItStoredTheDeviceSetUp)
{
    ProgramWindows windows;

    if (! windows.isOpen())
        GTEST_SKIP() << "no X display";

    {
        // Stored by an earlier run; the device is not there now.
        juce::SharedResourcePointer<UserSettings> settings;
        const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Gone Card" audioDeviceRate="48000"/>)");
        settings->setAudioSetup (setup.get());
    }

    const auto port = findFreeUdpPort();
    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {"oscPort=" + juce::String (port)}));

    const auto window = windows.waitForWindow ("Plexa", 20000);
    ASSERT_TRUE (window.has_value()) << program.getLog();
    ASSERT_TRUE (waitUntilListening (port, 20000)) << program.getLog();

    windows.askToClose (window->window);
    const auto question = windows.waitForWindow ("Are you sure?", 20000);
    ASSERT_TRUE (question.has_value()) << program.getLog();

    // Until the question takes keys: each press either reaches it or
    // nothing.
    for (int waited = 0; program.isRunning() && waited < 20000; waited += 10)
    {
        if (waited % 500 == 0)
            windows.pressReturn (question->window);

        juce::Thread::sleep (10);
    }

    ASSERT_FALSE (program.isRunning()) << program.getLog();
    EXPECT_EQ (program.getExitCode(), 0u) << program.getLog();

    const auto written = juce::parseXML (folders.getSettingsFolder().getChildFile ("Plexa.settings"));
    ASSERT_NE (written, nullptr);
    const auto* audioSetup = written->getChildByAttribute ("name", "audioSetup");
    ASSERT_NE (audioSetup, nullptr) << written->toString();
    const auto* setup = audioSetup->getChildByName ("DEVICESETUP");
    ASSERT_NE (setup, nullptr) << written->toString();
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Gone Card");
}

namespace
{
// An X server of the test's own with a screen of the given size, for a
// program started on it (what the test's own display is does not change).
class SmallDisplay
{
public:
    explicit SmallDisplay (const juce::String& screen)
    {
        const auto numberFile = folder.getFile().getChildFile ("number");

        // The server writes its display number once it takes connections.
        if (! server.start (juce::StringArray{"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3>'" + numberFile.getFullPathName() + "' 2>/dev/null"}, 0))
            return;

        runMessageLoopUntil ([&]
                             { return numberFile.loadFileAsString().trim().isNotEmpty() || ! server.isRunning(); },
                             20000);
        const auto number = numberFile.loadFileAsString().trim();

        if (number.isNotEmpty())
            name = ":" + number;
    }

    ~SmallDisplay()
    {
        if (server.isRunning())
            server.kill();
    }

    bool isRunning() const { return name.isNotEmpty(); }
    const juce::String& getName() const noexcept { return name; }

private:
    TemporaryFolder folder{"plexa-display"};
    juce::ChildProcess server;
    juce::String name;
};

// A 1024 x 768 screen of its own, the display of the programs started while
// it lives, and their windows on it.
struct SmallScreen
{
    SmallDisplay display{"1024x768x24"};
    const ScopedEnvironmentVariable onDisplay{"DISPLAY", display.getName()};
    ProgramWindows windows;
};
} // namespace

// On a 1024 x 768 screen (smaller than the editor's 1264 x 694 with its
// border and the window manager's frame) the program's main window lies
// wholly on the screen with room for the frame, its title bar and buttons
// above it, from its first picture to the loaded editor; the editor lays
// itself out in what is left.
TEST_F (AppTest, OnASmallScreenTheMainWindowLiesWhollyOnIt)
{
    if (! TestProgram::isInstalled ("Xvfb"))
        GTEST_SKIP() << "no Xvfb";

    SmallScreen small;
    ASSERT_TRUE (small.windows.isOpen());
    auto& windows = small.windows;
    const auto screen = windows.screen();
    ASSERT_EQ (screen.width, 1024);

    const auto port = findFreeUdpPort();
    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {"oscPort=" + juce::String (port)}));
    const auto window = windows.waitForWindow ("Plexa", 20000);
    ASSERT_TRUE (window.has_value()) << program.getLog();

    const auto expectOnScreen = [&] (const char* when)
    {
        const auto bounds = windows.boundsOf (window->window);
        ASSERT_TRUE (bounds.has_value()) << when;
        SCOPED_TRACE (when);
        using Window = StandaloneHostApp::StandaloneHostWindow;
        EXPECT_GE (bounds->x, Window::edgeRoom);
        EXPECT_GE (bounds->y, Window::titleBarRoom);
        EXPECT_LE (bounds->x + bounds->width, screen.width - Window::edgeRoom);
        EXPECT_LE (bounds->y + bounds->height, screen.height - Window::edgeRoom);
        EXPECT_GE (bounds->width, PlexaEditor::minWidth);
    };

    expectOnScreen ("loading");
    ASSERT_TRUE (waitUntilListening (port, 20000)) << program.getLog();
    runMessageLoopUntil ([]
                         { return false; },
                         300);
    expectOnScreen ("loaded");
    EXPECT_TRUE (program.stop (SIGKILL, 5000));
}

// The same screen under a window manager (openbox), on a first start: the
// manager draws its frame where the window asks to be, so a window placed
// before it knows that frame lies partly below the screen. The main window,
// frame and all, lies wholly on the screen from the moment it is shown
// until the welcome question is up.
TEST_F (AppTest, OnASmallScreenAFirstStartsWindowIsWholeInItsFrameFromItsFirstPicture)
{
    if (! TestProgram::isInstalled ("Xvfb") || ! TestProgram::isInstalled ("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox";

    SmallScreen small;
    ASSERT_TRUE (small.windows.isOpen());
    auto& windows = small.windows;
    const auto screen = windows.screen();
    ASSERT_EQ (screen.width, 1024);

    TestProgram manager;
    ASSERT_TRUE (manager.start ("openbox", {}));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return windows.hasWindowManager(); },
                                      20000))
        << manager.getLog();

    // No settings file yet: the welcome question comes.
    ScopedTestFolders fresh{ScopedTestFolders::firstStart};
    TestProgram program;
    ASSERT_TRUE (program.start (PLEXA_APP_PATH, {}));

    std::vector<ProgramWindows::Bounds> frames;
    bool sawWindow = false, sawWelcome = false;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          if (const auto window = windows.findWindow ("Plexa"))
                                          {
                                              sawWindow = true;
                                              if (const auto frame = windows.frameOf (*window))
                                                  frames.push_back (*frame);
                                          }
                                          sawWelcome = windows.findWindow ("Hello and welcome to Plexa!").has_value();
                                          return ! frames.empty() && sawWelcome; },
                                      30000))
        << "main window " << (sawWindow ? "made" : "never made") << ", " << frames.size() << " framed pictures, welcome question "
        << (sawWelcome ? "up" : "not up") << ", program " << (program.isRunning() ? "running" : "ended") << "\n"
        << program.getLog();

    for (const auto& frame : frames)
    {
        EXPECT_GE (frame.x, 0);
        EXPECT_GE (frame.y, 0);
        EXPECT_LE (frame.x + frame.width, screen.width);
        EXPECT_LE (frame.y + frame.height, screen.height);
    }

    EXPECT_TRUE (program.stop (SIGKILL, 5000));
    EXPECT_TRUE (manager.stop (SIGTERM, 5000));
}
