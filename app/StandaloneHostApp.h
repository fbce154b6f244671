#pragma once

#include "StandaloneDeviceManager.h"
#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"
#include "platform/UiServices.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class HostEditorHolder;

// The standalone program: one top-level processor fed by the computer's
// audio and MIDI devices, shown in one window. A second start of the program
// runs as a second, independent instance.
//
// Start: the settings and the device manager; initialise applies the
// "guiScaleFactor" and puts the main window on the screen at once, at the
// editor's size, showing that the program is loading. Once its first picture
// is on the screen, the composition root (with the known-plug-in list) and
// the processor (with its patch) are made, the processor is given the device
// manager and the window's content becomes the editor (which restores the
// devices and starts OSC). Quit (systemRequestedQuit) asks what the settings
// ask for. Shutdown deletes the window, then the device manager, the
// processor and the root go, in that order.
class StandaloneHostApp final : public juce::JUCEApplication
{
public:
    class StandaloneHostWindow;

    // With the desktop's dialogs.
    StandaloneHostApp();
    // With these services (a test's), which outlive the application.
    explicit StandaloneHostApp (UiServices& ui);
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

    // Null until the window has shown that the program is loading.
    PlexaProcessor* getProcessor() const noexcept { return processor.get(); }

private:
    // The part of the start that comes after the window.
    void finishStart();

    // The program's settings and the desktop's dialogs, which its root
    // hands down to its engines and editor.
    UserSettings settings;
    const std::unique_ptr<UiServices> desktopUi;
    UiServices& ui;
    // What the program's engines share; goes after them.
    std::unique_ptr<ProgramRoot> root;
    std::unique_ptr<PlexaProcessor> processor;
    StandaloneDeviceManager deviceManager;
    std::unique_ptr<StandaloneHostWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (StandaloneHostApp)
};

// The main window: a document window with the native title bar whose
// content is the HostEditorHolder, framed by a 2-pixel border, resizable
// from 900 x 400 to 2800 x 2400. It follows the holder's size whenever the
// holder announces a change, and stays wholly on its screen with its frame
// (on a screen smaller than the editor it is smaller, and the editor lays
// itself out at its size).
class StandaloneHostApp::StandaloneHostWindow final : public juce::DocumentWindow, private juce::ChangeListener
{
public:
    static constexpr juce::uint32 backgroundColour = 0xffd3d3d3;
    static constexpr int border = 2;
    // Room on the screen for the window manager's frame until it tells its
    // size: its title bar above, its edges around.
    static constexpr int titleBarRoom = 40, edgeRoom = 2;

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

    // The window on the screen at once, at the editor's stored size, showing
    // that the program is loading; onShown runs once its first picture has
    // reached the screen. showEditor then replaces what it shows.
    StandaloneHostWindow (const juce::String& name, const UserSettings& settings, std::function<void()> onShown);

    // The window with processor's editor at once. arguments: the command
    // line after the program path.
    StandaloneHostWindow (const juce::String& name,
                          PlexaProcessor& processor,
                          const juce::StringArray& arguments);
    ~StandaloneHostWindow() override;

    // The editor holder of processor in place of the loading screen.
    void showEditor (PlexaProcessor& processor, const juce::StringArray& arguments);
    bool isLoading() const noexcept { return holder == nullptr; }

    juce::BorderSize<int> getBorderThickness() override { return juce::BorderSize<int> (border); }

    // Asks the running application to quit (systemRequestedQuit).
    void closeButtonPressed() override;

    // Once the editor shows.
    HostEditorHolder& getHolder() const noexcept { return *holder; }

    void moved() override;
    void resized() override;

private:
    explicit StandaloneHostWindow (const juce::String& name);
    void putOnDesktop();
    // Where the window may lie on the screen of screenArea.
    juce::Rectangle<int> screenRoom (juce::Rectangle<int> screenArea) const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void takeSize (juce::Point<int> size);

    SizeLimits sizeLimits;
    HostEditorHolder* holder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StandaloneHostWindow)
};
