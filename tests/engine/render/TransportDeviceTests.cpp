// The transport as the standalone program's audio-device and MIDI-input
// callback, driven the way a device drives it (no sound card needed).
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Device buffers: every input holds 0.5, every output starts with junk, so a
// channel that is neither written nor cleared shows.
struct DeviceBuffers
{
    DeviceBuffers (int numInputs, int numOutputs, int numBlocks)
        : input (numInputs, block)
        , output (numOutputs, block * numBlocks)
    {
        for (int c = 0; c < numInputs; ++c)
            juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.5f, block);
    }

    // Runs one device block into block number b of the output.
    void run (Transport& transport, int b)
    {
        std::vector<float*> out;

        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            out.push_back (output.getWritePointer (c, b * block));
            juce::FloatVectorOperations::fill (out.back(), 9.0f, block);
        }

        transport.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), input.getNumChannels(), out.data(), (int) out.size(), block, {});
    }

    juce::AudioBuffer<float> input, output;
};

juce::MidiMessage stamped (juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    return message;
}
} // namespace

TEST (TransportDevice, ADeviceStartPreparesTheProcessorAndItsBlocksPlayDeviceMidi)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    FakeAudioDevice device (2, 4);

    transport.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (transport.isDeviceRunning());
    EXPECT_EQ (processor.getSampleRate(), rate);
    EXPECT_EQ (processor.getBlockSize(), block);
    EXPECT_EQ (transport.getDeviceSampleRate(), rate);
    EXPECT_EQ (transport.playHead.secondsPerSample, 1.0 / rate);

    // A key on a MIDI device: it sounds, and (trigger mode 1) it starts the
    // clock, which runs while the key is down.
    transport.handleIncomingMidiMessage (nullptr, stamped (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100)));

    constexpr int numBlocks = 40;
    DeviceBuffers buffers (2, 4, numBlocks);

    for (int b = 0; b < numBlocks; ++b)
        buffers.run (transport, b);

    const auto tail = block * 10;
    const auto* left = buffers.output.getReadPointer (0, tail);
    EXPECT_NEAR (TestAudio::measureFrequency (left, block * numBlocks - tail, rate), 440.0, 1.0);
    EXPECT_GT (TestAudio::rms (left, block * numBlocks - tail), 0.05f);

    // The processor has no inputs: nothing of the device's inputs reaches
    // an output, and the outputs it does not have are silent.
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (buffers.output.getMagnitude (c, 0, block * numBlocks), 0.0f) << "output " << c;

    EXPECT_TRUE (transport.isPlaying());
    EXPECT_EQ (transport.playHead.getTimeInSamples(), (juce::int64) block * numBlocks);

    transport.audioDeviceStopped();
    EXPECT_FALSE (transport.isDeviceRunning());
    EXPECT_EQ (transport.getDeviceSampleRate(), 0.0);
}

TEST (TransportDevice, ASuspendedProcessorIsSilentWhileTheClockRunsOn)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    FakeAudioDevice device (0, 2);
    transport.audioDeviceAboutToStart (&device);
    transport.setTriggerMode (Transport::manualStartStop);
    transport.setPlaying (true);

    transport.injectMidiMessage ("Keys", stamped (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100)));
    processor.suspendProcessing (true);

    DeviceBuffers buffers (0, 2, 4);

    for (int b = 0; b < 4; ++b)
        buffers.run (transport, b);

    EXPECT_EQ (buffers.output.getMagnitude (0, 4 * block), 0.0f);
    EXPECT_EQ (transport.playHead.getTimeInSamples(), 4 * block);

    processor.suspendProcessing (false);
    transport.audioDeviceStopped();
}

TEST (TransportDevice, WithoutARunningDeviceMidiDrivesTheTriggerLogicAtOnce)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    transport.setTriggerMode (Transport::midiLatch);

    transport.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_TRUE (transport.isPlaying());

    transport.injectMidiMessage (Transport::oscMidiSourceName, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    EXPECT_FALSE (transport.isPlaying());

    // While a device runs the same message waits for the audio thread.
    FakeAudioDevice device (0, 2);
    transport.audioDeviceAboutToStart (&device);
    transport.injectMidiMessage (Transport::oscMidiSourceName, stamped (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)));
    EXPECT_FALSE (transport.isPlaying());

    DeviceBuffers buffers (0, 2, 1);
    buffers.run (transport, 0);
    EXPECT_TRUE (transport.isPlaying());

    transport.audioDeviceStopped();
}

// MIDI that device and OSC threads hand the transport while the audio thread
// stays away for longer than 32 blocks (the framework's collector dropped
// whatever was older than that, and put OSC's 1 ms stamps there): the next
// blocks play every message once and in order, whatever its stamp said.
TEST (TransportDevice, MidiWaitingWhileTheAudioThreadStaysAwayPlaysOnceAndInOrder)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    auto recorder = std::make_unique<LayerTestPlugins::StateRecorder>();
    auto& received = recorder->receivedMidi;
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (recorder), 1.0f, 0.5f));

    FakeAudioDevice device (0, 2);
    transport.audioDeviceAboutToStart (&device);
    DeviceBuffers buffers (0, 2, 1);
    buffers.run (transport, 0);
    received.clear();

    // More than one block takes (they go on in the next), from a device's
    // thread as its input stamps them, as the OSC server stamps them, and
    // without a time.
    constexpr int numMessages = 500;
    juce::StringArray sent;

    std::thread sender ([&]
                        {
                            for (int i = 0; i < numMessages; ++i)
                            {
                                const auto note = (i / 2) % 128;
                                auto message = i % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                                          : juce::MidiMessage::noteOff (1, note);
                                sent.add (juce::String::toHexString (message.getRawData(), 2));

                                switch (i % 3)
                                {
                                    case 0:
                                        message.setTimeStamp (juce::Time::getMillisecondCounter() * 0.001);
                                        transport.handleIncomingMidiMessage (nullptr, message);
                                        break;
                                    case 1:
                                        message.setTimeStamp (0.001);
                                        transport.injectMidiMessage (Transport::oscMidiSourceName, message);
                                        break;
                                    default:
                                        message.setTimeStamp (0.0);
                                        transport.injectMidiMessage ("Keys", message);
                                        break;
                                }
                            } });
    sender.join();

    // The audio thread stays away for 40 blocks' time (or longer, on a busy
    // machine): what is waited for is the clock passing that point.
    const auto awayUntil = juce::Time::getMillisecondCounterHiRes() + 40 * 1000.0 * block / rate;

    while (juce::Time::getMillisecondCounterHiRes() < awayUntil)
        juce::Thread::sleep (1);

    for (int b = 0; b < 3; ++b)
        buffers.run (transport, 0);

    juce::StringArray heard;

    for (const auto& message : received)
        heard.add (juce::String::toHexString (message.getRawData(), 2));

    EXPECT_EQ (heard.size(), numMessages);
    EXPECT_EQ (heard.joinIntoString (", ").toStdString(), sent.joinIntoString (", ").toStdString());
    EXPECT_EQ (transport.getNumDroppedBlockMessages(), 0);
    EXPECT_EQ (transport.getNumDroppedTriggerMessages(), 0);

    transport.audioDeviceStopped();
}

TEST (TransportDevice, MalformedMidiFromOutsideIsDropped)
{
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    auto& transport = processor.getTransport();
    transport.setTriggerMode (Transport::midiLatch);

    // An OSC packet's bytes become a message as they come: a note number or
    // velocity with the top bit set, or no status byte at all.
    const juce::MidiMessage bad[] = {
        juce::MidiMessage (0x90, 0xc8, 100),
        juce::MidiMessage (0x90, 60, 0xff),
        juce::MidiMessage (0x3c, 0x40, 0x40),
    };

    for (const auto& message : bad)
    {
        transport.injectMidiMessage (Transport::oscMidiSourceName, message);
        transport.queueMidiForTrigger (message);
    }

    EXPECT_FALSE (transport.isPlaying());

    // None of them reaches a block either.
    FakeAudioDevice device (0, 2);
    transport.audioDeviceAboutToStart (&device);

    for (const auto& message : bad)
        transport.injectMidiMessage (Transport::oscMidiSourceName, stamped (message));

    DeviceBuffers buffers (0, 2, 8);

    for (int b = 0; b < 8; ++b)
        buffers.run (transport, b);

    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (buffers.output.getMagnitude (0, 8 * block), 0.0f);
    transport.audioDeviceStopped();
}

//==============================================================================
// MIDI hot-plugging of the standalone program.

namespace
{
juce::MidiDeviceInfo midiInput (const char* name, const char* identifier)
{
    return {name, identifier};
}
} // namespace

TEST (MidiDevicePollTest, ComparesInputsByNameAndIdentifier)
{
    const auto a = midiInput ("Keys", "hw:1"), b = midiInput ("Pads", "hw:2");
    const auto aElsewhere = midiInput ("Keys", "hw:3");

    struct Case
    {
        const char* what;
        MidiDevicePoll::DeviceList last, now, gone, added;
    };

    const std::vector<Case> cases{
        {"first look", {}, {a, b}, {}, {a, b}},
        {"unchanged", {a, b}, {a, b}, {}, {}},
        {"reordered only", {a, b}, {b, a}, {}, {}},
        {"one unplugged", {a, b}, {b}, {a}, {}},
        {"same name, new identifier", {a}, {aElsewhere}, {a}, {aElsewhere}},
        {"all gone", {a, b}, {}, {a, b}, {}},
    };

    for (const auto& c : cases)
    {
        const auto changes = MidiDevicePoll::compare (c.last, c.now);
        EXPECT_EQ (changes.gone, c.gone) << c.what;
        EXPECT_EQ (changes.added, c.added) << c.what;
    }
}

TEST (MidiDevicePollTest, OnlyTheStandaloneProcessorPollsAndOnlyWithADeviceManagerAndTheSetting)
{
    juce::SharedResourcePointer<UserSettings> settings;
    settings->setDoMidiDevicePolling (true);

    PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
    PlexaProcessor embedded (PlexaProcessor::Mode::embedded);
    PlexaProcessor standalone (PlexaProcessor::Mode::standalone);
    EXPECT_FALSE (plugin.getMidiDevicePoll().isRunning());
    EXPECT_FALSE (embedded.getMidiDevicePoll().isRunning());
    EXPECT_TRUE (standalone.getMidiDevicePoll().isRunning());

    const MidiDevicePoll::DeviceList present{midiInput ("Keys", "no-such-port:1")};

    // No device manager yet: the look changes nothing.
    standalone.getMidiDevicePoll().poll (present);
    EXPECT_TRUE (standalone.getMidiDevicePoll().getLastMidiInputs().isEmpty());

    juce::AudioDeviceManager devices;
    standalone.getMidiDevicePoll().setDeviceManager (&devices);

    settings->setDoMidiDevicePolling (false);
    standalone.getMidiDevicePoll().poll (present);
    EXPECT_TRUE (standalone.getMidiDevicePoll().getLastMidiInputs().isEmpty());

    // An input that cannot be opened stays disabled, but counts as seen, so
    // it is not tried again every second.
    settings->setDoMidiDevicePolling (true);
    standalone.getMidiDevicePoll().poll (present);
    EXPECT_EQ (standalone.getMidiDevicePoll().getLastMidiInputs(), present);
    EXPECT_FALSE (devices.isMidiInputDeviceEnabled ("no-such-port:1"));

    standalone.getMidiDevicePoll().poll ({});
    EXPECT_TRUE (standalone.getMidiDevicePoll().getLastMidiInputs().isEmpty());

    standalone.getMidiDevicePoll().setDeviceManager (nullptr);
}
