// X events that a round trip on the framework's connection read into Xlib's
// queue reach their window although nothing arrives on the connection after
// them: a close request, a click.

// The test framework first: the window system's headers define None.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "AppTestSupport.h"
#include "ProgramWindows.h"
#include "platform/XEventWake.h"

namespace
{
constexpr const char* title = "Queued events";

class CountingWindow final : public juce::DocumentWindow
{
public:
    CountingWindow()
        : juce::DocumentWindow (title, juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        content.setSize (300, 200);
        setContentNonOwned (&content, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }

    ~CountingWindow() override { clearContentComponent(); }

    void closeButtonPressed() override { ++closeRequests; }

    struct Content final : juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override { ++clicks; }
        int clicks = 0;
    };

    Content content;
    int closeRequests = 0;
};

// The ways the framework's own code asks the server something on the
// message thread, each reading whatever events came before the answer.
enum class RoundTrip
{
    sync,
    mousePosition,
    windowGeometry
};

void askTheServer (RoundTrip kind, juce::Component& window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    switch (kind)
    {
        case RoundTrip::sync:
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (display, False);
            break;
        }
        case RoundTrip::mousePosition:
            (void) juce::Desktop::getMousePosition();
            break;
        case RoundTrip::windowGeometry:
            (void) juce::XWindowSystem::getInstance()->getBorderSize ((::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
            break;
    }
}

int numQueuedOnTheFrameworksConnection()
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (juce::XWindowSystem::getInstance()->getDisplay(), QueuedAlready);
}
} // namespace

TEST_F (AppTest, EventsARoundTripReadAheadReachTheirWindowWithNothingArrivingAfterThem)
{
    ProgramWindows other;

    if (! other.isOpen())
        GTEST_SKIP() << "no X display";

    ASSERT_TRUE (XEventWake::install());
    const auto wakesBefore = XEventWake::getNumWakes();

    // The framework takes part in the close protocol only when its atoms
    // existed as it opened its connection (this watch makes them, but an
    // earlier test of this process may have opened it before).
    const auto takesCloseRequests = juce::XWindowSystem::getInstance()->getAtoms().protocolList[juce::XWindowSystemUtilities::Atoms::DELETE_WINDOW] != 0;

    for (const auto roundTrip : {RoundTrip::sync, RoundTrip::mousePosition, RoundTrip::windowGeometry})
    {
        for (const auto closeRequest : {true, false})
        {
            if (closeRequest && ! takesCloseRequests)
                continue;

            SCOPED_TRACE ((closeRequest ? "close request, round trip " : "click, round trip ") + std::to_string ((int) roundTrip));

            CountingWindow window;
            const auto mapped = other.waitForWindow (title, 20000);
            ASSERT_TRUE (mapped.has_value());

            // Painted, and nothing more to come from the server.
            ASSERT_TRUE (waitForTimerPeriods (50, 6));

            if (closeRequest)
                other.askToClose (mapped->window);
            else
                other.click (mapped->window, 150, 100);

            // The other connection's request was handled before this one's
            // question, so its event comes before the answer.
            other.boundsOf (mapped->window);
            askTheServer (roundTrip, window);
            ASSERT_GT (numQueuedOnTheFrameworksConnection(), 0);

            EXPECT_TRUE (runMessageLoopUntil ([&]
                                              { return (closeRequest ? window.closeRequests : window.content.clicks) == 1; },
                                              10000));
        }
    }

    EXPECT_GT (XEventWake::getNumWakes(), wakesBefore);
}
