#include "IdleDeviceRender.h"

namespace
{
// A tick renders what the time since the last one asks for, but never more
// than this many blocks: a message thread that was held up does not make up
// for it in one burst.
constexpr int maxBlocksPerTick = 4;
constexpr int tickMs = 20;
} // namespace

//==============================================================================
IdleDeviceRender::IdleDeviceRender (juce::AudioIODeviceCallback& targetToUse)
    : target (targetToUse)
    // What the Transport asks of a device when it starts: a stereo output
    // at the idle rate and block size, and no inputs.
    , standIn (std::make_unique<DescribedAudioDevice> ("No audio device", "Idle", 0, 2, idleSampleRate, idleBlockSize))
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
