#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The standalone program's device manager, once the program has one, and the
// MIDI hot-plugging over it. Once a second the MIDI inputs present are
// compared with those of the last look: inputs that went away are disabled,
// new ones are enabled and routed to the callback. The first look therefore
// enables every input present.
//
// Message thread only.
class MidiDevicePoll final : private juce::Timer
{
public:
    using DeviceList = juce::Array<juce::MidiDeviceInfo>;

    // Polling only happens while there is a device manager and isWanted
    // answers true.
    MidiDevicePoll (juce::MidiInputCallback& callbackToUse, std::function<bool()> isWanted);

    ~MidiDevicePoll() override;

    static constexpr int intervalMs = 1000;

    // The program sets its device manager after the processor is made, and
    // clears it before the manager goes; each look reads it.
    void setDeviceManager (juce::AudioDeviceManager* manager) noexcept { deviceManager = manager; }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }

    void start() { startTimer (intervalMs); }
    void stop() { stopTimer(); }
    bool isRunning() const noexcept { return isTimerRunning(); }

    // One look, at the given list of inputs present.
    void poll (const DeviceList& devices);

    // The inputs seen by the last look that changed anything.
    const DeviceList& getLastMidiInputs() const noexcept { return lastMidiInputs; }

    struct Changes
    {
        DeviceList gone, added;
    };

    // Inputs are the same when both their name and identifier are.
    static Changes compare (const DeviceList& last, const DeviceList& now);

private:
    void timerCallback() override;

    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::MidiInputCallback& callback;
    std::function<bool()> wanted;
    DeviceList lastMidiInputs;
};
