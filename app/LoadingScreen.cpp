// The framework paints into an image and hands it to the X server, which
// sees it only once the connection's requests are flushed; that is asked in
// the window system's own terms, declared with its own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "LoadingScreen.h"

#include "gui/main/PlexaEditor.h"

#include <algorithm>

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
        XSetWindowBackground (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), ((unsigned long) colour.getRed() << 16) | ((unsigned long) colour.getGreen() << 8) | colour.getBlue());
    }

    window.setVisible (true);

    if (peer != nullptr)
        peer->performAnyPendingRepaintsNow();

    flushToWindowSystem();
}

void LoadingScreen::learnFrame (juce::Component& window, int timeoutMs)
{
    using juce::X11Symbols;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* peer = window.getPeer();

    if (display == nullptr || peer == nullptr || peer->getFrameSizeIfPresent())
        return;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = X11Symbols::getInstance();
        const auto request = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_REQUEST_FRAME_EXTENTS");
        const auto supported = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_SUPPORTED");
        const auto root = x->xDefaultRootWindow (display);

        if (request == None || supported == None)
            return;

        // Only a window manager that says it answers is asked: without one,
        // the wait would be for nothing.
        const juce::XWindowSystemUtilities::GetXProperty atoms (display, root, supported, 0, 1024, false, XA_ATOM);
        const auto* first = reinterpret_cast<const Atom*> (atoms.data);

        if (! atoms.success || first == nullptr || std::find (first, first + atoms.numItems, request) == first + atoms.numItems)
            return;

        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        event.xclient.message_type = request;
        event.xclient.format = 32;
        x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        x->xFlush (display);
    }

    // The answer is a property of the window, which the framework reads
    // when its change is delivered.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! peer->getFrameSizeIfPresent() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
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
