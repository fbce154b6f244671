// The framework paints into an image and hands it to the X server, which
// sees it only once the connection's requests are flushed; that is asked in
// the window system's own terms, declared with its own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "LoadingScreen.h"

#include "gui/main/PlexaEditor.h"

namespace
{
// Waits until the X server has taken every request made so far (the map of
// the window and its first picture among them).
void flushToWindowSystem()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

LoadingScreen::LoadingScreen (int width, int height, std::function<void()> whenShown)
    : onShown (std::move (whenShown))
{
    setOpaque (true);
    setSize (width, height);
    startTimer (fallbackMs);
}

LoadingScreen::~LoadingScreen()
{
    cancelPendingUpdate();
}

void LoadingScreen::showWithPicture (juce::Component& window)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* peer = window.getPeer();

    if (display != nullptr && peer != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto colour = juce::Colour (PlexaEditor::backgroundColour);
        XSetWindowBackground (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                              ((unsigned long) colour.getRed() << 16) | ((unsigned long) colour.getGreen() << 8) | colour.getBlue());
    }

    window.setVisible (true);

    if (peer != nullptr)
        peer->performAnyPendingRepaintsNow();

    flushToWindowSystem();
}

void LoadingScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (PlexaEditor::backgroundColour));
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (juce::Font (18.0f));
    g.drawText (loadingText, getLocalBounds(), juce::Justification::centred, false);

    // The loading starts after this picture has been handed over.
    if (onShown)
        triggerAsyncUpdate();
}

void LoadingScreen::timerCallback()
{
    triggerAsyncUpdate();
}

void LoadingScreen::handleAsyncUpdate()
{
    stopTimer();

    if (! onShown)
        return;

    flushToWindowSystem();

    // The call may replace the window's content, and so delete this screen.
    const auto run = std::move (onShown);
    onShown = nullptr;
    run();
}
