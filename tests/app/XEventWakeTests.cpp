// X events that a round trip on the framework's connection read into Xlib's
// queue reach their window although nothing arrives on the connection after
// them: a close request, a click. A plug-in's views hold the hook only while
// they are open, and leave Xlib nothing of theirs.

// The test framework first: the window system's headers define None.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "AppTestSupport.h"
#include "ProgramWindows.h"
#include "platform/XEventWake.h"

#include <algorithm>
#include <dlfcn.h>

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

using WireToEvent = Bool (*) (Display*, XEvent*, void*);
using SetWireToEvent = WireToEvent (*) (Display*, int, WireToEvent);

// Stands for an extension's converter that an extension (initialised on
// first use) puts over the hook.
Bool extensionConverter (Display*, XEvent*, void*) { return False; }

// The converters of the framework's connection that lie in this program
// (the hook's), and whether the one an extension put in stayed.
struct Converters
{
    int inThisProgram = 0;
    bool extensionsStayed = true;
};

constexpr int extensionEvent = 100;

Converters readConverters()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto setConverter = reinterpret_cast<SetWireToEvent> (::dlsym (RTLD_DEFAULT, "XESetWireToEvent"));
    Dl_info program{};
    ::dladdr (reinterpret_cast<void*> (&readConverters), &program);
    Converters found;
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    for (int type = 2; type <= 127; ++type)
    {
        if (type == GenericEvent)
            continue;

        // Asked for with Xlib's own, then put back.
        const auto current = setConverter (display, type, nullptr);
        setConverter (display, type, current);

        if (type == extensionEvent)
        {
            found.extensionsStayed = current == extensionConverter;

            if (current == extensionConverter)
                continue;
        }

        Dl_info where{};

        if (::dladdr (reinterpret_cast<void*> (current), &where) != 0 && where.dli_fname == program.dli_fname)
            ++found.inThisProgram;
    }

    return found;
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

// A plug-in's views in any order: the hook is on the framework's connection
// while any is open; with the last one closed every converter is Xlib's
// again (one an extension put over the hook meanwhile stays), and the wake
// descriptor is off the loop and closed. A module unloaded then leaves Xlib
// nothing that points into it.
TEST_F (AppTest, APluginsViewsHoldTheHookWhileOpenAndLeaveXlibItsOwnConvertersWithTheLast)
{
    ProgramWindows other;

    if (! other.isOpen())
        GTEST_SKIP() << "no X display";

    XEventWake::remove();
    const auto setConverter = reinterpret_cast<SetWireToEvent> (::dlsym (RTLD_DEFAULT, "XESetWireToEvent"));
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto fdsBefore = juce::LinuxEventLoopInternal::getRegisteredFds();
    ASSERT_EQ (readConverters().inThisProgram, 0);
    WireToEvent xlibsOwn = nullptr;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        xlibsOwn = setConverter (display, extensionEvent, nullptr);
        setConverter (display, extensionEvent, xlibsOwn);
    }

    for (const auto numViews : {1, 2, 3})
    {
        for (const auto extensionComesMeanwhile : {false, true})
        {
            SCOPED_TRACE (std::to_string (numViews) + (extensionComesMeanwhile ? " views, an extension's converter put over the hook" : " views"));
            for (int view = 0; view < numViews; ++view)
            {
                XEventWake::viewOpened();
                EXPECT_GT (readConverters().inThisProgram, 0);
                EXPECT_GT (juce::LinuxEventLoopInternal::getRegisteredFds().size(), fdsBefore.size());
            }

            if (extensionComesMeanwhile)
            {
                const juce::XWindowSystemUtilities::ScopedXLock lock;
                setConverter (display, extensionEvent, extensionConverter);
            }

            for (int view = 0; view < numViews; ++view)
            {
                XEventWake::viewClosed();
                const auto open = numViews - 1 - view;

                if (open > 0)
                    EXPECT_GT (readConverters().inThisProgram, 0) << open << " views still open";
            }

            const auto converters = readConverters();
            EXPECT_EQ (converters.inThisProgram, 0) << "converters of the hook's left with Xlib after the last view";
            EXPECT_TRUE (! extensionComesMeanwhile || converters.extensionsStayed) << "the hook took an extension's converter out";
            EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds(), fdsBefore) << "the wake descriptor stays on the loop";

            if (extensionComesMeanwhile)
            {
                const juce::XWindowSystemUtilities::ScopedXLock lock;
                setConverter (display, extensionEvent, xlibsOwn);
            }
        }
    }

    // A view closed more often than opened takes nothing further.
    XEventWake::viewClosed();
    XEventWake::viewOpened();
    EXPECT_GT (readConverters().inThisProgram, 0);
    XEventWake::viewClosed();
    EXPECT_EQ (readConverters().inThisProgram, 0);
}
