// The standalone program driven from outside over UDP loopback by a real
// OSC peer (Debian's liblo tools): once as the program's objects in this
// process on the test sound card, where the sound can be measured, and once
// as the program itself in a process of its own.
#include "HostWindowTestSupport.h"
#include "common/TestAudio.h"

#include <csignal>

namespace
{
// Note 60 of the default patch's Sine Wave Synth.
constexpr double middleC = 261.6255653;
} // namespace

TEST_F (HostWindowTest, RemoteControlOverLoopback)
{
    const auto port = findFreeUdpPort();
    openWindow ({"oscPort=" + juce::String (port)});
    ASSERT_EQ (holder().getOscServer().getConnectedPort(), port);
    ASSERT_TRUE (waitForAudio());

    OscDump peer;
    ASSERT_TRUE (oscsend (port, {"/hello/127.0.0.1", "i", juce::String (peer.getPort())}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! holder().getOscServer().getReplyTarget().disabled; },
                                      5000));

    // A note injected as OSC-MIDI sounds from the device: the transport is
    // the device's callback and takes OSC-MIDI into the next block.
    const auto firstBlock = testDevice()->getNumBlocksRendered();
    ASSERT_TRUE (oscsend (port, {"/midi", "m", "00643C90"}));

    const auto sampleRate = TestAudioDevice::sampleRate;
    const auto measured = (int) sampleRate / 5;
    std::vector<float> output;

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          output = testDevice()->getOutputSince (firstBlock);
                                          const auto onset = TestAudio::firstSampleAbove (output.data(), (int) output.size(), 0.01f);
                                          return onset >= 0 && (int) output.size() >= onset + measured; },
                                      5000));

    const auto onset = TestAudio::firstSampleAbove (output.data(), (int) output.size(), 0.01f);
    EXPECT_NEAR (TestAudio::measureFrequency (output.data() + onset, measured, sampleRate), middleC, 0.5);
    EXPECT_TRUE (processor.transport.isPlaying());

    // After a patch load the peer hears "/presetLoaded". The processor
    // cannot load patch files yet; the event every load sends stands in.
    processor.eventBroadcaster.sendEvent (PlexaProcessor::eventPatchLoaded);
    ASSERT_TRUE (peer.waitForMessages (1));
    EXPECT_EQ (peer.getMessages(), juce::StringArray{"/presetLoaded i 0"});

    // "/goodbye": no more replies.
    ASSERT_TRUE (oscsend (port, {"/goodbye", "i", "0"}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return holder().getOscServer().getReplyTarget().port == -1; },
                                      5000));
    processor.eventBroadcaster.sendEvent (PlexaProcessor::eventPatchLoaded);
    pumpMessages();
    juce::Thread::sleep (200);
    EXPECT_EQ (peer.getMessages().size(), 1);
}

TEST_F (AppTest, TheProgramRunsWithoutASoundCardAndTakesOsc)
{
    const auto port = findFreeUdpPort();
    const auto pidFile = folders.getRoot().getChildFile ("plexa.pid");
    const auto logFile = folders.getRoot().getChildFile ("plexa.log");

    // The program is started through a shell that writes its process id and
    // then becomes the program, so that the test can stop exactly it.
    const auto command = "echo $$ > " + pidFile.getFullPathName().quoted ('\'')
                         + "; exec " + juce::String (PLEXA_APP_PATH).quoted ('\'')
                         + " oscPort=" + juce::String (port)
                         + " > " + logFile.getFullPathName().quoted ('\'') + " 2>&1";

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray{"sh", "-c", command}, 0));

    // Running and listening: the port cannot be bound by anyone else.
    const auto listening = runMessageLoopUntil ([port]
                                                {
                                                    juce::DatagramSocket probe (false);
                                                    probe.setEnablePortReuse (false);
                                                    return ! probe.bindToPort (port); },
                                                20000);
    ASSERT_TRUE (listening) << logFile.loadFileAsString();

    OscDump peer;
    EXPECT_TRUE (oscsend (port, {"/hello/127.0.0.1", "i", juce::String (peer.getPort())}));
    EXPECT_TRUE (oscsend (port, {"/midi", "m", "00643C90"}));
    EXPECT_TRUE (oscsend (port, {"/midi", "m", "00003C80"}));
    EXPECT_TRUE (oscsend (port, {"/no/such/path", "f", "0.5"}));
    juce::Thread::sleep (300);
    EXPECT_TRUE (program.isRunning()) << logFile.loadFileAsString();

    // An interrupt ends the program through its normal shutdown.
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGINT), 0);
    ASSERT_TRUE (program.waitForProcessToFinish (20000)) << logFile.loadFileAsString();
    EXPECT_EQ (program.getExitCode(), 0u) << logFile.loadFileAsString();

    // Its settings are where the test put them; no device was chosen, so
    // "audioSetup" was not written.
    const auto settingsFile = folders.getSettingsFolder().getChildFile ("Plexa.settings");
    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("audioSetup"));
}
