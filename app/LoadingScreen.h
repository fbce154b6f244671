#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the standalone program's main window shows from the moment it is on
// the screen until the processor and its editor are made: the editor's
// background and loadingText. It runs onShown once, as soon as its first
// picture has reached the window system (or after fallbackMs when nothing
// asks for a picture, as for a window that starts minimised), so the person
// sees the window before the program loads what takes the time. onShown may
// delete the screen.
//
// Message thread only.
class LoadingScreen final : public juce::Component, private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr const char* loadingText = "Loading...";
    static constexpr int fallbackMs = 250;

    LoadingScreen (int width, int height, std::function<void()> onShown);
    ~LoadingScreen() override;

    // Shows window (on the desktop, its content this screen) with its
    // picture from the moment it is mapped: the window system fills it with
    // the screen's background until the first paint, which follows the map
    // at once, so it never shows black.
    static void showWithPicture (juce::Component& window);

    // Asks the window manager for the frame it will put around window (on
    // the desktop, not yet shown) and waits up to timeoutMs for its answer,
    // so that the window can be placed whole, frame and all, before its
    // first picture. Returns at once where no window manager takes the
    // question.
    static void learnFrame (juce::Component& window, int timeoutMs = frameTimeoutMs);
    static constexpr int frameTimeoutMs = 1000;

    void paint (juce::Graphics& g) override;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    std::function<void()> onShown;

    JUCE_DECLARE_NON_COPYABLE (LoadingScreen)
};
