#include "IdleDeviceRender.h"

namespace
{
// A tick renders what the time since the last one asks for, but never more
// than this many blocks: a message thread that was held up does not make up
// for it in one burst.
constexpr int maxBlocksPerTick = 4;
constexpr int tickMs = 20;
} // namespace

// What the Transport asks of a device when it starts: a stereo output at the
// idle rate and block size, and no inputs.
class IdleDeviceRender::StandInDevice final : public juce::AudioIODevice
{
public:
    StandInDevice()
        : juce::AudioIODevice ("No audio device", "Idle")
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { idleSampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { idleBlockSize }; }
    int getDefaultBufferSize() override { return idleBlockSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return idleBlockSize; }
    double getCurrentSampleRate() override { return idleSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

//==============================================================================
IdleDeviceRender::IdleDeviceRender (juce::AudioIODeviceCallback& targetToUse)
    : target (targetToUse)
    , standIn (std::make_unique<StandInDevice>())
    , silence (2, idleBlockSize)
{
}

IdleDeviceRender::~IdleDeviceRender()
{
    setIdle (false);
}

void IdleDeviceRender::setIdle (bool shouldRenderSilence)
{
    const juce::ScopedLock sl (lock);

    if (! shouldRenderSilence || devicePlaying)
    {
        stopSilence();
        return;
    }

    if (silenceRunning)
        return;

    target.audioDeviceAboutToStart (standIn.get());
    silenceRunning = true;
    lastRenderMs = juce::Time::getMillisecondCounterHiRes();
    owedSamples = 0.0;
    startTimer (tickMs);
}

bool IdleDeviceRender::isRenderingSilence() const
{
    const juce::ScopedLock sl (lock);
    return silenceRunning;
}

void IdleDeviceRender::stopSilence()
{
    if (! silenceRunning)
        return;

    stopTimer();
    silenceRunning = false;
    target.audioDeviceStopped();
}

void IdleDeviceRender::timerCallback()
{
    const juce::ScopedLock sl (lock);

    if (! silenceRunning)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    owedSamples = juce::jmin (owedSamples + (now - lastRenderMs) * 0.001 * idleSampleRate, (double) (maxBlocksPerTick * idleBlockSize));
    lastRenderMs = now;

    while (owedSamples >= idleBlockSize)
    {
        owedSamples -= idleBlockSize;
        silence.clear();
        target.audioDeviceIOCallbackWithContext (nullptr, 0, silence.getArrayOfWritePointers(), silence.getNumChannels(), idleBlockSize, {});
        numSilentBlocks.fetch_add (1);
    }
}

//==============================================================================
void IdleDeviceRender::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    {
        const juce::ScopedLock sl (lock);
        stopSilence();
        devicePlaying = true;
    }

    target.audioDeviceAboutToStart (device);
}

void IdleDeviceRender::audioDeviceStopped()
{
    {
        const juce::ScopedLock sl (lock);
        devicePlaying = false;
    }

    // The silent blocks come back when the window learns that nothing plays
    // (the device manager's change message).
    target.audioDeviceStopped();
}

void IdleDeviceRender::audioDeviceError (const juce::String& message)
{
    target.audioDeviceError (message);
}

void IdleDeviceRender::audioDeviceIOCallbackWithContext (const float* const* inputs,
                                                         int numInputs,
                                                         float* const* outputs,
                                                         int numOutputs,
                                                         int numSamples,
                                                         const juce::AudioIODeviceCallbackContext& context)
{
    // The device's thread: only the pass-through, nothing else.
    target.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}
