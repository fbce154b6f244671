#include "engine/render/MidiDevicePoll.h"

MidiDevicePoll::MidiDevicePoll (juce::MidiInputCallback& callbackToUse, std::function<bool()> isWanted)
    : callback (callbackToUse)
    , wanted (std::move (isWanted))
{
}

MidiDevicePoll::~MidiDevicePoll()
{
    stopTimer();
}

MidiDevicePoll::Changes MidiDevicePoll::compare (const DeviceList& last, const DeviceList& now)
{
    Changes changes;

    for (const auto& device : last)
        if (! now.contains (device))
            changes.gone.add (device);

    for (const auto& device : now)
        if (! last.contains (device))
            changes.added.add (device);

    return changes;
}

void MidiDevicePoll::poll (const DeviceList& devices)
{
    if (deviceManager == nullptr || ! wanted())
        return;

    // Same count and, position by position, the same inputs: nothing to do.
    if (devices == lastMidiInputs)
        return;

    const auto changes = compare (lastMidiInputs, devices);

    for (const auto& device : changes.gone)
    {
        deviceManager->removeMidiInputDeviceCallback (device.identifier, &callback);
        deviceManager->setMidiInputDeviceEnabled (device.identifier, false);
    }

    // An input that cannot be opened stays disabled; the device manager
    // says why, and the callback is only added to inputs that opened.
    for (const auto& device : changes.added)
    {
        deviceManager->setMidiInputDeviceEnabled (device.identifier, true);
        deviceManager->addMidiInputDeviceCallback (device.identifier, &callback);
    }

    lastMidiInputs = devices;
}

void MidiDevicePoll::timerCallback()
{
    if (deviceManager == nullptr || ! wanted())
        return;

    poll (juce::MidiInput::getAvailableDevices());
}
