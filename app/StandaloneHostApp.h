#pragma once

#include "core/UserSettings.h"
#include "engine/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class HostEditorHolder;

// The standalone program: one top-level processor fed by the computer's
// audio and MIDI devices, shown in one window. A second start of the program
// runs as a second, independent instance.
//
// Start: the composition root, the processor, then the device manager;
// initialise applies the "guiScaleFactor", gives the processor the device
// manager and opens the main window (whose content restores the devices and
// starts OSC). Quit (systemRequestedQuit) asks what the settings ask for.
// Shutdown deletes the window, then the device manager, the processor and
// the root go, in that order.
class StandaloneHostApp final : public juce::JUCEApplication
{
public:
    class StandaloneHostWindow;

    StandaloneHostApp();
    ~StandaloneHostApp() override;

    const juce::String getApplicationName() override { return "Plexa"; }
    const juce::String getApplicationVersion() override { return "1.10.2"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    // Sets the desktop's scale factor to "guiScaleFactor" when it differs
    // (NaN on either side counts as different).
    static void applyGuiScaleFactor (const UserSettings& settings);

private:
    juce::SharedResourcePointer<UserSettings> settings;
    // What the program's engines share; goes after them.
    ProgramRoot root;
    PlexaProcessor processor{root, PlexaProcessor::Mode::standalone};
    juce::AudioDeviceManager deviceManager;
    std::unique_ptr<StandaloneHostWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (StandaloneHostApp)
};

// The main window: a document window with the native title bar whose
// content is the HostEditorHolder, framed by a 2-pixel border, resizable
// from 900 x 400 to 2800 x 2400. It follows the holder's size whenever the
// holder announces a change.
class StandaloneHostApp::StandaloneHostWindow final : public juce::DocumentWindow, private juce::ChangeListener
{
public:
    static constexpr juce::uint32 backgroundColour = 0xffd3d3d3;
    static constexpr int border = 2;

    // Limits on the window's own size, inside the window manager's frame.
    // The framework takes a window's limits as those of its frame's outside,
    // in what it tells the window manager and in its own resizing, so plain
    // limits would let the window itself become smaller than its minimum by
    // the frame's size (898 x 375 under Openbox). These grow by the frame
    // once the window manager has said how wide it is.
    class SizeLimits final : public juce::ComponentBoundsConstrainer
    {
    public:
        SizeLimits (int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight);

        // Takes the frame the window manager put around the window.
        void followFrame (const juce::ComponentPeer* peer);

    private:
        const int minWidth, minHeight, maxWidth, maxHeight;
    };

    // arguments: the command line after the program path.
    StandaloneHostWindow (const juce::String& name,
                          PlexaProcessor& processor,
                          const juce::StringArray& arguments);
    ~StandaloneHostWindow() override;

    juce::BorderSize<int> getBorderThickness() override { return juce::BorderSize<int> (border); }

    // Asks the running application to quit (systemRequestedQuit).
    void closeButtonPressed() override;

    HostEditorHolder& getHolder() const noexcept { return *holder; }

    void moved() override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    SizeLimits sizeLimits;
    HostEditorHolder* holder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StandaloneHostWindow)
};
