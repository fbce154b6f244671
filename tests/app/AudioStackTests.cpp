// The standalone program as the Linux audio stack sees it: its name as a
// JACK client (under Debian's jackd2 with the dummy driver, which needs no
// sound card) and MIDI inputs that appear while it runs (through the ALSA
// sequencer, where the machine has one).
#include "HostWindowTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestJackServer.h"
#include "common/TestPrograms.h"

#include <csignal>

TEST_F (AppTest, TheProgramAppearsToJackAsPlexa)
{
    if (! TestProgram::isInstalled ("jackd") || ! TestProgram::isInstalled ("jack_lsp"))
        GTEST_SKIP() << "JACK is not installed (Debian's jackd2): the program's JACK client name is not tested";

    TestJackServer jack;
    ASSERT_TRUE (jack.start()) << jack.getLog();

    // The program opens JACK's output at start, as a stored device set-up
    // tells it to.
    {
        juce::PropertiesFile settings (folders.getSettingsFolder().getChildFile ("Plexa.settings"), {});
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "");
        settings.setValue ("audioSetup", &setup);
        ASSERT_TRUE (settings.save());
    }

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
    dialog->exitModalState (0);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return dialog == nullptr; },
                                      2000));
    window.reset();
    processor.getMidiDevicePoll().setDeviceManager (nullptr);

    // The window leaves the choice in "audioSetup".
    const auto stored = settings->getAudioSetup();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    settings->getSettingsFile().removeValue ("audioSetup");
}
