#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The standalone program's device manager: the framework's, whose "JACK"
// and "ALSA" device types ask everything that may wait on a server's answer
// (the scan for devices, making a device, opening, closing and deleting it)
// from a thread of their own and wait for that answer answerTimeoutMs at
// most. A JACK server that is there but does not answer (hung, stopped), or
// a sound server that an ALSA device such as "default" goes through, would
// otherwise hold the message thread for as long as it likes: at start, at
// every device change and at quit.
//
// A type whose server did not answer in time lists no devices and opens
// none until the call it left unanswered has ended (each type on its own);
// that call, and what it uses, is left to its thread, which ends with the
// process at the latest. Each time a server stops answering,
// onServerNotAnswering tells which on the message thread (and the log says
// so too). The stored set-up is the framework's concern as before: a device
// that could not be opened is not forgotten, and the framework opens the
// next device it can, as for a device that is gone.
//
// Message thread only, as the framework's device manager.
class StandaloneDeviceManager final : public juce::AudioDeviceManager
{
public:
    static constexpr int answerTimeoutMs = 5000;
    static constexpr const char* notAnsweringTitle = "Audio device not answering";

    StandaloneDeviceManager() = default;
    ~StandaloneDeviceManager() override;

    // The JACK server the program's clients ask for ("default" unless the
    // environment names one).
    static juce::String getJackServerName();

    // What the user is told when the JACK server did not answer in time.
    static juce::String describeNotAnswering();

    // What the user is told when the sound server behind an ALSA device did
    // not answer in time (deviceName empty: behind the scan for devices).
    static juce::String describeAlsaNotAnswering (const juce::String& deviceName);

    std::function<void (const juce::String& message)> onServerNotAnswering;

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE (StandaloneDeviceManager)
};
