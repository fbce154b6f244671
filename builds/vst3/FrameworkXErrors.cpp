// The framework's window system is declared with the window system's own
// headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "FrameworkXErrors.h"

#include <atomic>

#include <dlfcn.h>

namespace FrameworkXErrors
{
namespace
{
int numAttachedViews = 0;
// Set while views are attached.
std::atomic<::Display*> frameworkDisplay{nullptr};

// Where the handler passes errors on, one entry per place the handler has in
// the process's chain, the lowest first: links[k] is the handler that was
// current when the handler went in for the k-th time. Above a lower place
// there is a host's handler that passes errors on to it again; each nested
// call of the handler on a thread goes one place further down.
constexpr int maxLinks = 16;
std::atomic<XErrorHandler> links[maxLinks]{};
std::atomic<int> numLinks{0};
thread_local int depth = 0;

bool isPinned = false;

int handle (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == frameworkDisplay.load())
        return 0;

    const auto index = numLinks.load() - 1 - depth;

    if (index < 0)
        return 0;

    const auto next = links[index].load();

    if (next == nullptr)
        return 0;

    ++depth;
    const auto result = next (display, event);
    --depth;
    return result;
}

// From now on a host's dlclose leaves the module loaded.
void pinModule()
{
    if (isPinned)
        return;

    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&handle), &info) != 0 && info.dli_fname != nullptr)
        isPinned = dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
} // namespace

::Display* getFrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

void noteFrameworkDisplay()
{
    if (numAttachedViews > 0)
        frameworkDisplay.store (getFrameworkDisplay());
}

void viewAttached()
{
    if (numAttachedViews++ > 0)
    {
        noteFrameworkDisplay();
        return;
    }

    noteFrameworkDisplay();
    auto& x = *juce::X11Symbols::getInstance();
    const auto previous = x.xSetErrorHandler (handle);

    // The handler is still on top from an earlier view: a host put it back.
    if (previous == handle)
        return;

    const auto n = numLinks.load();

    if (n < maxLinks)
    {
        links[n].store (previous);
        numLinks.store (n + 1);
    }
    else
    {
        x.xSetErrorHandler (previous);
    }
}

void viewRemoved()
{
    // What the server still has to say about the removal reaches the handler
    // first.
    if (auto* display = getFrameworkDisplay())
        juce::X11Symbols::getInstance()->xSync (display, False);

    if (--numAttachedViews > 0)
        return;

    frameworkDisplay.store (nullptr);
    const auto n = numLinks.load();

    if (n == 0)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    const auto current = x.xSetErrorHandler (links[n - 1].load());

    if (current == handle)
    {
        numLinks.store (n - 1);
        return;
    }

    // A host's handler lies over this one and may pass errors on to it.
    x.xSetErrorHandler (current);
    pinModule();
}
} // namespace FrameworkXErrors
