// The X event's own fields are read in the window system's terms.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/EmbeddingPosts.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <vector>

namespace
{
using Life = juce::Component::SafePointer<juce::Component>;

// The window whose ConfigureNotify the embedding is handling, while it does;
// 0 otherwise. Other threads post as they like meanwhile.
thread_local ::Window configuredWindow = 0;
int numDropped = 0;

void addEmbeddings (juce::Component& component, std::vector<Life>& lives)
{
    if (dynamic_cast<juce::XEmbedComponent*> (&component) != nullptr)
        lives.emplace_back (&component);

    for (auto* child : component.getChildren())
        addEmbeddings (*child, lives);
}

// The desktop component whose native window is this one.
juce::Component* componentOf (::Window window)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);

        if (auto* peer = component->getPeer(); peer != nullptr && (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
            return component;
    }

    return nullptr;
}

// What a call posted for an embedded window must find alive to run: the
// component the window belongs to when it is one of the program's (for an
// LV2 view, its own embedding, which the framework deletes together with
// the one that posts) and the embeddings of the window it is shown in,
// found up the window system's tree through the window of the embedding
// that holds it: the one that posts is among them. An embedded window shown
// in no window of the program ties its calls to every embedding.
std::vector<Life> livesFor (::Window window)
{
    std::vector<Life> lives;

    if (auto* own = componentOf (window))
        lives.emplace_back (own);

    for (auto shownIn = (::Window) EmbeddingPosts::parentWindowOf (window); shownIn != 0; shownIn = (::Window) EmbeddingPosts::parentWindowOf (shownIn))
    {
        if (auto* top = componentOf (shownIn))
        {
            addEmbeddings (*top, lives);
            return lives;
        }
    }

    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        addEmbeddings (*desktop.getComponent (i), lives);

    return lives;
}
} // namespace

bool realHandleXEmbedEvent (juce::ComponentPeer*, void*) __asm__("__real__ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv");
bool wrapHandleXEmbedEvent (juce::ComponentPeer*, void*) __asm__("__wrap__ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv");
bool realCallAsync (std::function<void()>) __asm__("__real__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE");
bool wrapCallAsync (std::function<void()>) __asm__("__wrap__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE");

bool wrapHandleXEmbedEvent (juce::ComponentPeer* peer, void* event)
{
    const auto* xEvent = static_cast<const XEvent*> (event);

    if (xEvent == nullptr || xEvent->type != ConfigureNotify)
        return realHandleXEmbedEvent (peer, event);

    const juce::ScopedValueSetter<::Window> handling (configuredWindow, xEvent->xany.window);
    return realHandleXEmbedEvent (peer, event);
}

bool wrapCallAsync (std::function<void()> call)
{
    if (configuredWindow == 0)
        return realCallAsync (std::move (call));

    return realCallAsync ([call = std::move (call), lives = livesFor (configuredWindow)]
                          {
                              for (auto& life : lives)
                              {
                                  if (life == nullptr)
                                  {
                                      ++numDropped;
                                      return;
                                  }
                              }

                              call(); });
}

namespace EmbeddingPosts
{
int getNumDropped() noexcept { return numDropped; }

unsigned long parentWindowOf (unsigned long window)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    if (! juce::X11Symbols::getInstance()->xQueryTree (display, (::Window) window, &root, &parent, &children, &numChildren))
        return 0;

    if (children != nullptr)
        juce::X11Symbols::getInstance()->xFree (children);

    return parent == root ? 0 : parent;
}
} // namespace EmbeddingPosts
