#pragma once

#include "engine/render/DescribedAudioDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// The standalone program's audio callback in front of the processor's
// Transport. While a device plays it passes the device's calls straight on.
// While none plays it stands in for one: it prepares the Transport as for a
// stereo device and renders silent blocks from a message-thread timer at
// about the real-time pace. Hosted plug-ins take the edits made in their
// windows into their processors only while they receive blocks, so without
// these a state saved with no device running would hold the values from
// before the edits.
//
// setIdle runs on the message thread; the device's calls come from whichever
// thread the device manager uses. A device that starts ends the silent blocks
// first, so the Transport never has two devices at once.
class IdleDeviceRender final : public juce::AudioIODeviceCallback, private juce::Timer
{
public:
    static constexpr double idleSampleRate = 44100.0;
    static constexpr int idleBlockSize = 512;

    explicit IdleDeviceRender (juce::AudioIODeviceCallback& target);
    ~IdleDeviceRender() override;

    // Message thread: silent blocks on (unless a device plays) or off.
    void setIdle (bool shouldRenderSilence);
    bool isRenderingSilence() const;
    int getNumSilentBlocks() const noexcept { return numSilentBlocks.load(); }

    //==========================================================================
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs,
                                           int numInputs,
                                           float* const* outputs,
                                           int numOutputs,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

private:
    void timerCallback() override;
    // Under the lock.
    void stopSilence();

    juce::AudioIODeviceCallback& target;
    std::unique_ptr<DescribedAudioDevice> standIn;
    juce::CriticalSection lock;
    bool silenceRunning = false, devicePlaying = false;
    juce::AudioBuffer<float> silence;
    double lastRenderMs = 0.0, owedSamples = 0.0;
    std::atomic<int> numSilentBlocks{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdleDeviceRender)
};
