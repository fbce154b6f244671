// The transport as the standalone program's audio-device and MIDI-input
// callback, driven the way a device drives it (no sound card needed).
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// A device that exists only to describe itself to the callback.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (int numInputs, int numOutputs)
        : juce::AudioIODevice ("Fake", "Test")
    {
        inputs.setRange (0, numInputs, true);
        outputs.setRange (0, numOutputs, true);
    }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    juce::BigInteger inputs, outputs;
};

// Device buffers: every input holds 0.5, every output starts with junk, so a
// channel that is neither written nor cleared shows.
struct DeviceBuffers
{
    DeviceBuffers (int numInputs, int numOutputs, int numBlocks)
        : input (numInputs, block), output (numOutputs, block * numBlocks)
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

        transport.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), input.getNumChannels(), out.data(),
                                                    (int) out.size(), block, {});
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
    return { name, identifier };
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

    const std::vector<Case> cases {
        { "first look", {}, { a, b }, {}, { a, b } },
        { "unchanged", { a, b }, { a, b }, {}, {} },
        { "reordered only", { a, b }, { b, a }, {}, {} },
        { "one unplugged", { a, b }, { b }, { a }, {} },
        { "same name, new identifier", { a }, { aElsewhere }, { a }, { aElsewhere } },
        { "all gone", { a, b }, {}, { a, b }, {} },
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

    const MidiDevicePoll::DeviceList present { midiInput ("Keys", "no-such-port:1") };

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
