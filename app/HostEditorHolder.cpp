/*
 * Ties the editor, the OSC server and the audio and MIDI devices to one processor for as long as
 * the window's content exists. The constructor makes the editor, merges stored settings with the
 * command line, connects OSC and then restores the devices; the destructor undoes this, with the
 * listeners going first. Afterwards change messages drive it: one from the editor resizes the
 * holder, one from the device manager renews the transport's MIDI output and the audio state.
 * deviceSetupRestored links the two halves, as it permits silent blocks and decides whether the
 * set-up is stored at the end.
 */
#include "HostEditorHolder.h"

#include "CommandLine.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"

HostEditorHolder::HostEditorHolder (PlexaProcessor& processorToHold, const juce::StringArray& arguments)
    : processor (processorToHold)
    , deviceCallback (processorToHold.getTransport())
    , oscServer (processorToHold, &processorToHold.getTransport(), &networkParams)
{
    setOpaque (true);

    auto* created = processor.createEditorIfNeeded();
    // From here the holder owns the editor, while the processor still keeps its own pointer to it;
    // the destructor has to clear both.
    editor.reset (dynamic_cast<PlexaEditor*> (created));
    jassert (editor != nullptr && editor.get() == created);

    editor->createTransportPanel (processor.getTransport());

    auto& settings = processor.getRoot().getSettings();
    // Stored values first, then the arguments over them, and OSC only after both: the server was
    // given a pointer to networkParams at construction, when nothing had been loaded into it yet.
    settings.getNetworkParams (networkParams);
    CommandLine::applyArguments (arguments, networkParams);

    if (networkParams.oscConnectAtStartup
        && networkParams.oscPort >= OscServer::minPort
        && networkParams.oscPort <= OscServer::maxPort)
        oscServer.connect();

    addAndMakeVisible (*editor);
    editor->addChangeListener (this);

    const auto border = processor.isPluginInstance() ? 0 : 2 * PlexaEditor::windowBorder;
    setSize (editor->getWidth() + border, editor->getHeight() + border);

    if (auto* deviceManager = getDeviceManager())
        deviceManager->addChangeListener (this);

    restoreAudioDeviceSetup();
}

HostEditorHolder::~HostEditorHolder()
{
    // Both listeners go before anything is taken down, so no change message can reach a holder
    // whose editor or devices are half gone.
    if (auto* deviceManager = getDeviceManager())
        deviceManager->removeChangeListener (this);

    editor->removeChangeListener (this);

    if (deviceSetupRestored)
        saveAudioDeviceSetup();

    // The output belongs to the device manager; nothing uses it past this
    // holder.
    setTransportMidiOutput (nullptr);

    // The processor must forget its active editor before the object is deleted, or it would be
    // left with a dangling pointer.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

juce::AudioDeviceManager* HostEditorHolder::getDeviceManager() const noexcept
{
    return processor.getMidiDevicePoll().getDeviceManager();
}

//==============================================================================
void HostEditorHolder::restoreAudioDeviceSetup()
{
    auto* deviceManager = getDeviceManager();

    if (deviceManager == nullptr)
        return;

    auto& settings = processor.getRoot().getSettings();
    const auto stored = settings.getAudioSetup();
    // A missing element or one with another tag becomes a null set-up, for which initialise picks
    // the default devices. setup points into stored, so stored has to live until that call
    // returns.
    const auto* setup = stored != nullptr && stored->hasTagName ("DEVICESETUP") ? stored.get() : nullptr;

    // Without a sound card (or with a stored device that is gone) this opens
    // nothing and says why; the program then runs without audio, which is
    // not an error.
    juce::ignoreUnused (deviceManager->initialise (0, numOutputChannels, setup, true));

    deviceManager->addAudioCallback (&deviceCallback);

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        deviceManager->addMidiInputDeviceCallback (input.identifier, &processor.getTransport());

    // Set before showAudioOutputState, which reads it: with the flag still false, silent blocks
    // would not start on a machine without a device.
    deviceSetupRestored = true;
    showAudioOutputState();
}

void HostEditorHolder::saveAudioDeviceSetup()
{
    auto* deviceManager = getDeviceManager();

    if (deviceManager == nullptr)
        return;

    // The device manager returns null when no set-up was explicitly chosen or restored; the
    // settings then keep what they held.
    if (auto state = deviceManager->createStateXml())
    {
        auto& settings = processor.getRoot().getSettings();
        settings.setAudioSetup (state.get());
    }

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        deviceManager->removeMidiInputDeviceCallback (input.identifier, &processor.getTransport());

    deviceManager->removeAudioCallback (&deviceCallback);
    // With no device open, the transport is being fed by the silent-block timer, which removing
    // the callback does not end; this stops it and tells the transport so.
    deviceCallback.setIdle (false);
    // Keeps the destructor from storing a second time after an explicit call, and later change
    // messages from starting silent blocks again.
    deviceSetupRestored = false;
}

//==============================================================================
void HostEditorHolder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PlexaEditor::backgroundColour));
}

void HostEditorHolder::resized()
{
    if (editor != nullptr)
        editor->setBounds (0, 0, getWidth(), getHeight());
}

void HostEditorHolder::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == editor.get())
    {
        // setSize leads to resized, which gives the editor the size it already has, so the
        // exchange ends there. The holder has its new size before its own listeners are told.
        setSize (editor->getWidth(), editor->getHeight());
        sendChangeMessage();
        return;
    }

    // Any other source is the device manager, whose message does not say what changed, so the MIDI
    // output and the audio state are both renewed.
    if (auto* deviceManager = getDeviceManager())
        setTransportMidiOutput (deviceManager->getDefaultMidiOutput());

    showAudioOutputState();
}

void HostEditorHolder::showAudioOutputState()
{
    auto* deviceManager = getDeviceManager();
    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
    // A device without active output channels counts as not playing and brings up the notice, yet
    // it does not bring silent blocks: those need the absence of any device.
    const auto playing = device != nullptr && ! device->getActiveOutputChannels().isZero();

    // Only while the transport is this window's to drive.
    deviceCallback.setIdle (deviceSetupRestored && device == nullptr);
    editor->setAudioOutputNotice (playing ? juce::String() : juce::String (noAudioOutputText));
}

void HostEditorHolder::setTransportMidiOutput (juce::MidiOutput* output)
{
    // The device manager deletes its old output right after announcing the
    // new one. The transport sends from inside the device callback, which
    // runs under the device manager's callback lock: once the new output is
    // set under that lock, no block still holds the old one.
    if (auto* deviceManager = getDeviceManager())
    {
        const juce::ScopedLock sl (deviceManager->getAudioCallbackLock());
        processor.getTransport().setMidiOutput (output);
    }
    else
    {
        processor.getTransport().setMidiOutput (output);
    }
}
