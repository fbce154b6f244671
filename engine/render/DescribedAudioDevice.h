#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// An audio device that only describes itself to a callback (the Transport):
// its channels, rate and block size, always open and playing. Whoever holds
// it calls the callback itself: the standalone program's silent blocks while
// no real device plays, and the tests that drive the Transport as a device
// would.
class DescribedAudioDevice : public juce::AudioIODevice
{
public:
    DescribedAudioDevice (const juce::String& deviceName, const juce::String& typeName, int numInputs, int numOutputs, double sampleRate, int blockSize);

    // "Left" and "Right" for a stereo side, numbers otherwise.
    juce::StringArray getOutputChannelNames() override { return namesOf (numOutputs); }
    juce::StringArray getInputChannelNames() override { return namesOf (numInputs); }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {block}; }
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

private:
    static juce::StringArray namesOf (int numChannels);

    const int numInputs, numOutputs;
    juce::BigInteger inputs, outputs;
    const double rate;
    const int block;
};
