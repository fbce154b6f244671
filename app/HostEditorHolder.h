#pragma once

#include "IdleDeviceRender.h"
#include "OscServer.h"
#include "core/NetworkParams.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PlexaProcessor;
class PlexaEditor;

// The content of the standalone program's main window. It owns the
// processor's editor and the OSC server, reads the network settings and the
// command line, connects OSC when asked, restores the audio and MIDI device
// set-up ("audioSetup") at start and stores it at the end, and makes the
// processor's Transport the callback of the audio device and of the MIDI
// inputs (through IdleDeviceRender, which renders silent blocks while no
// device plays). It takes the editor's size whenever the editor changes it, and
// tells its own listeners (the window) so.
//
// The device manager is the one the application gave the processor
// (PlexaProcessor::deviceManager); it must outlive the holder.
//
// Message thread only.
class HostEditorHolder final : public juce::Component, public juce::ChangeBroadcaster, private juce::ChangeListener
{
public:
    static constexpr int numOutputChannels = 2;

    // Shown in the editor while no audio device plays (until the settings
    // page, where devices are chosen, exists).
    static constexpr const char* noAudioOutputText = "No audio output: no audio device could be opened";

    // arguments: the command line after the program path (key=value).
    HostEditorHolder (PlexaProcessor& processor, const juce::StringArray& arguments);
    ~HostEditorHolder() override;

    // Opens the devices from "audioSetup" (the default output with two
    // channels when it holds no "DEVICESETUP" element, or when the stored
    // device cannot be opened) and registers the transport as audio and
    // MIDI-input callback. Running without any audio device is not an error.
    void restoreAudioDeviceSetup();

    // Stores the set-up in "audioSetup" when one was chosen or restored, and
    // unregisters the transport.
    void saveAudioDeviceSetup();

    PlexaEditor* getEditor() const noexcept { return editor.get(); }
    OscServer& getOscServer() noexcept { return oscServer; }
    const NetworkParams& getNetworkParams() const noexcept { return networkParams; }
    bool isDeviceSetupRestored() const noexcept { return deviceSetupRestored; }
    const IdleDeviceRender& getDeviceCallback() const noexcept { return deviceCallback; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::AudioDeviceManager* getDeviceManager() const noexcept;
    void setTransportMidiOutput (juce::MidiOutput* output);
    void showAudioOutputState();

    PlexaProcessor& processor;
    IdleDeviceRender deviceCallback;
    bool deviceSetupRestored = false;
    NetworkParams networkParams;
    OscServer oscServer;
    std::unique_ptr<PlexaEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostEditorHolder)
};
