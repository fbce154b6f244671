#pragma once

#include "AppTestSupport.h"
#include "app/HostEditorHolder.h"
#include "app/StandaloneHostApp.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"

// The type box of the audio settings set to type, as a click on it would.
inline bool chooseDeviceType (juce::AudioDeviceSelectorComponent& selector, const juce::String& type)
{
    for (auto* child : selector.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i) == type)
                    box->setSelectedItemIndex (i, juce::sendNotificationSync);

            return box->getText() == type;
        }
    }

    return false;
}

// Closes the audio settings dialog (it deletes itself once closed), then the
// window, and takes the device manager from the MIDI poll, in that order: the
// dialog's selector still listens to the device manager while it lives.
inline bool closeSettingsDialogAndWindow (juce::Component::SafePointer<juce::DialogWindow>& dialog,
                                          std::unique_ptr<StandaloneHostApp::StandaloneHostWindow>& window,
                                          PlexaProcessor& processor)
{
    if (dialog != nullptr)
        dialog->exitModalState (0);

    const auto closed = runMessageLoopUntil ([&]
                                             { return dialog == nullptr; },
                                             2000);
    window.reset();
    processor.getMidiDevicePoll().setDeviceManager (nullptr);
    return closed;
}

// The standalone program's objects as its application makes them, on the
// test sound card: a standalone processor, a device manager that knows only
// TestAudioDeviceType, and the main window on demand.
class HostWindowTest : public AppTest
{
protected:
    TestProgramRoot root{ui};
    PlexaProcessor processor{root, PlexaProcessor::Mode::standalone};
    juce::AudioDeviceManager deviceManager;
    std::unique_ptr<StandaloneHostApp::StandaloneHostWindow> window;
    juce::SharedResourcePointer<UserSettings> settings;

    TestAudioDeviceType* testDeviceType = nullptr;

    void SetUp() override
    {
        auto type = std::make_unique<TestAudioDeviceType>();
        testDeviceType = type.get();
        deviceManager.addAudioDeviceType (std::move (type));
        processor.getMidiDevicePoll().setDeviceManager (&deviceManager);
    }

    void TearDown() override
    {
        closeWindow();
        processor.getMidiDevicePoll().setDeviceManager (nullptr);
    }

    StandaloneHostApp::StandaloneHostWindow& openWindow (const juce::StringArray& arguments = {})
    {
        window = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", processor, arguments);
        return *window;
    }

    void closeWindow() { window.reset(); }

    HostEditorHolder& holder() const { return window->getHolder(); }
    PlexaEditor& editor() const { return *holder().getEditor(); }

    TestAudioDevice* testDevice() const { return dynamic_cast<TestAudioDevice*> (deviceManager.getCurrentAudioDevice()); }

    // Stores "audioSetup", runs the window until the test device plays, and
    // returns "audioSetup" as the window left it at quit.
    std::unique_ptr<juce::XmlElement> startAndQuitWith (const juce::String& storedSetup)
    {
        auto stored = juce::parseXML (storedSetup);
        EXPECT_NE (stored, nullptr);
        settings->setAudioSetup (stored.get());

        openWindow();
        EXPECT_TRUE (waitForAudio());
        EXPECT_NE (testDevice(), nullptr);
        if (auto* device = testDevice())
            EXPECT_EQ (device->getName(), TestAudioDevice::deviceName);

        closeWindow();
        return settings->getAudioSetup();
    }

    // Waits until the test device has rendered blocks through the transport.
    bool waitForAudio (int blocks = 4)
    {
        return runMessageLoopUntil ([this, blocks]
                                    {
                                        auto* device = testDevice();
                                        return device != nullptr && processor.getTransport().isDeviceRunning() && device->getNumBlocksRendered() >= blocks; },
                                    eventTimeoutMs);
    }
};
