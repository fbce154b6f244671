#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The standalone program's device manager: the framework's, whose "JACK"
// device type asks the JACK server everything that needs its answer (the
// scan for devices, making a client, opening, closing and deleting it) from
// a thread of its own and waits for that answer answerTimeoutMs at most. A
// server that is there but does not answer (hung, stopped) would otherwise
// hold the message thread for as long as it likes: at start, at every
// device change and at quit.
//
// A server that did not answer in time lists no devices and opens none
// until the call it left unanswered has ended; that call, and what it uses,
// is left to its thread, which ends with the process at the latest. Each
// time the server stops answering, onServerNotAnswering tells why on the
// message thread (and the log says so too). The stored set-up is the
// framework's concern as before: a device that could not be opened is not
// forgotten, and the framework opens the next device it can, as for a
// device that is gone.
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

    std::function<void (const juce::String& message)> onServerNotAnswering;

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE (StandaloneDeviceManager)
};
