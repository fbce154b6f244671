#pragma once

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <mutex>
#include <vector>

// A sound card for tests: one stereo output device, "Test Output" of the
// type "Test Audio", at 48000 Hz in blocks of 256 samples. While started it
// calls its callback from a thread of its own at the pace of real time and
// keeps everything the callback wrote to the first output channel.
class TestAudioDevice final : public juce::AudioIODevice, private juce::Thread
{
public:
    static constexpr const char* typeName = "Test Audio";
    static constexpr const char* deviceName = "Test Output";
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    TestAudioDevice();
    ~TestAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {sampleRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // The number of blocks the callback has rendered so far.
    int getNumBlocksRendered() const noexcept { return blocksRendered.load(); }

    // The first output channel from the given block on.
    std::vector<float> getOutputSince (int firstBlock) const;

private:
    void run() override;

    bool opened = false;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::CriticalSection callbackLock;
    std::atomic<int> blocksRendered{0};
    mutable std::mutex outputMutex;
    std::vector<float> output;
};

class TestAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    TestAudioDeviceType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

    // Makes the test output come and go, as a USB sound card does, and tells
    // the device manager so.
    void setDevicePresent (bool present);

private:
    bool devicePresent = true;
};

// Sends one OSC message with Debian's liblo "oscsend" to 127.0.0.1:port:
// args are the address, the type tags and the values. True when it ran and
// succeeded.
bool oscsend (int port, const juce::StringArray& args);

// How long the OSC and audio tests wait for what they expect (a peer's
// process to start and send, a reply, a block with a note): long enough for
// a busy machine, and a wait that ends as soon as the event comes.
constexpr int eventTimeoutMs = 20000;

// Debian's liblo "oscdump" listening on a port of its own, its lines
// collected in a file. Stopped with this object.
class OscDump
{
public:
    OscDump();
    ~OscDump();

    int getPort() const noexcept { return port; }

    // The messages received so far, without their time tags
    // ("/presetLoaded i 0").
    juce::StringArray getMessages() const;

    // Runs the message loop until count messages arrived.
    bool waitForMessages (int count, int timeoutMs = eventTimeoutMs) const;

private:
    TemporaryFolder folder{"plexa-oscdump"};
    juce::File outputFile;
    int port = 0;
    juce::ChildProcess process;
};

// Fresh folders and scripted dialogs for each test. (No sound server of the
// machine's is reached: the test program's main keeps every test and the
// programs they start from them, see isolateFromTheMachine.)
class AppTest : public ::testing::Test
{
protected:
    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
};
