#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/XEventWake.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// Xlib's converter of an event from the wire into the queue (the wire's
// event is xEvent, which only the converters read).
using WireToEvent = Bool (*) (Display*, XEvent*, void*);
using SetWireToEvent = WireToEvent (*) (Display*, int, WireToEvent);

// Every event number Xlib converts through a converter of its own: the
// core events and the extensions' (up to 127); GenericEvent goes another way
// and the framework asks for none.
constexpr int firstEvent = 2;
constexpr int lastEvent = 127;

std::atomic<Display*> display{nullptr};
int wakeFd = -1;
// A loop may still hold the callback it copied while remove() closes the
// descriptor on another thread (a host's UI thread while the plug-in's own
// message thread runs): the number is never read once closed.
std::mutex wakeFdLock;
int numOpenViews = 0;
std::atomic<bool> wakePending{false};
std::atomic<int> numWakes{0};
std::array<WireToEvent, lastEvent + 1> converters{};

SetWireToEvent findSetConverter()
{
    // The library the framework loaded for itself.
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    auto* setConverter = library != nullptr ? reinterpret_cast<SetWireToEvent> (::dlsym (library, "XESetWireToEvent")) : nullptr;

    if (library != nullptr)
        ::dlclose (library);

    return setConverter;
}

::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

void postWake()
{
    if (! wakePending.exchange (true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
    }
}

// Any thread that reads from the connection, under its lock: one byte on
// the wake descriptor until the loop has taken it.
Bool queueAndWake (Display* from, XEvent* event, void* wire)
{
    const auto type = *static_cast<const unsigned char*> (wire) & 0x7f;
    const auto convert = converters[(size_t) type];
    const auto converted = convert != nullptr ? convert (from, event, wire) : False;

    if (from == display)
        postWake();

    return converted;
}

// Message thread: the framework's X callback handles every event queued,
// however it got there (it reads until Xlib's queue is empty).
void handleWake()
{
    {
        const std::lock_guard<std::mutex> guard (wakeFdLock);

        if (wakeFd < 0)
            return;

        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (wakeFd, &count, sizeof (count));
    }

    wakePending.store (false);

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() != display.load())
        return;

    int queued = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued (display.load(), QueuedAlready);
    }

    if (queued > 0)
    {
        ++numWakes;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display.load()));
    }
}
} // namespace

namespace XEventWake
{
bool install()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* framework = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (framework == nullptr)
        return false;

    const auto setConverter = findSetConverter();

    if (setConverter == nullptr)
        return false;

    if (wakeFd < 0)
    {
        const std::lock_guard<std::mutex> guard (wakeFdLock);
        wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    if (wakeFd < 0)
        return false;

    // The framework makes its event loop and its connection anew when it
    // starts again (a new display may even lie where the old one lay).
    const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();

    if (std::find (registered.begin(), registered.end(), wakeFd) == registered.end())
        juce::LinuxEventLoop::registerFdCallback (wakeFd, [] (int)
                                                  { handleWake(); });

    // No other thread reads events while the converters change hands.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    display = framework;

    for (int type = firstEvent; type <= lastEvent; ++type)
    {
        if (type == GenericEvent)
            continue;

        // Each converter is asked for with the one it replaces; one already
        // replaced stays so.
        const auto original = setConverter (framework, type, queueAndWake);

        if (original != queueAndWake)
            converters[(size_t) type] = original;
    }

    // Read before the hook went in: nothing would tell the loop of them.
    if (juce::X11Symbols::getInstance()->xEventsQueued (framework, QueuedAlready) > 0)
        postWake();

    return true;
}

void remove()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* installedOn = display.load();
    const auto setConverter = findSetConverter();

    // A connection the framework has closed took the hook with it.
    if (installedOn != nullptr && setConverter != nullptr && installedOn == frameworkDisplay())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        for (int type = firstEvent; type <= lastEvent; ++type)
        {
            const auto original = converters[(size_t) type];

            if (original == nullptr)
                continue;

            const auto current = setConverter (installedOn, type, original);

            if (current != queueAndWake)
                setConverter (installedOn, type, current);
        }
    }

    display = nullptr;
    converters = {};

    if (wakeFd >= 0)
    {
        const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();

        if (std::find (registered.begin(), registered.end(), wakeFd) != registered.end())
            juce::LinuxEventLoop::unregisterFdCallback (wakeFd);

        const std::lock_guard<std::mutex> guard (wakeFdLock);
        ::close (wakeFd);
        wakeFd = -1;
    }

    wakePending.store (false);
}

void viewOpened()
{
    ++numOpenViews;
    install();
}

void viewClosed()
{
    if (numOpenViews > 0 && --numOpenViews == 0)
        remove();
}

int getNumWakes() noexcept { return numWakes.load(); }
} // namespace XEventWake
