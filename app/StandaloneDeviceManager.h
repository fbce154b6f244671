#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The standalone program's device manager: the framework's, whose "JACK"
// and "ALSA" device types ask everything that may wait on a server's answer
// (the scan for devices, making a device, opening, closing and deleting it)
// on a thread of their own, one call after the other. The message thread
// waits answerGraceMs for an answer at most, so the window paints and takes
// input whatever a server does: a JACK server that is there but does not
// answer (hung, stopped), or a sound server that an ALSA device such as
// "default" goes through.
//
// A call that answers later is taken up when it ends, once, as if it had
// answered in time: a device being made or opened meanwhile stands as the
// device asked for (the framework counts it open) and plays when its server
// has opened it; a scan lists its devices then, and the device last chosen
// is opened if it is of that type and nothing newer was asked for. A device
// the framework let go meanwhile (a newer choice, the quit) goes on the
// calls' thread when its calls have ended, unused.
//
// A call still unanswered answerTimeoutMs after it was asked is a server
// that does not answer: onServerNotAnswering tells which, once, on the
// message thread (and the log says so too); the calls still waiting are
// given up (a device that was to open does not, and the manager closes it);
// and the type lists no devices and opens none until every call it asked
// has ended (each type on its own). A scan given up so is still taken up
// when it ends, as one that came late. The set-up last chosen is kept: a device
// that could not be opened is not forgotten.
//
// Message thread only, as the framework's device manager.
class StandaloneDeviceManager final : public juce::AudioDeviceManager
{
public:
    static constexpr int answerTimeoutMs = 5000;
    static constexpr int answerGraceMs = 200;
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
    // A late scan of that type: the device last chosen opened, when nothing
    // newer was asked for.
    void takeUpLateScan (const juce::String& typeName);
    // A device of this manager's that its server opened (error empty) or
    // failed (notAnswered: in time) after the framework counted it open.
    void takeUpLateDevice (juce::AudioIODevice& device, const juce::String& error, bool notAnswered);

    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneDeviceManager)
};
