// The embedding windows are found and sized in the window system's own
// terms, declared with its own headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/toolkit/PluginEditorViews.h"

#include "platform/EmbeddingPosts.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <vector>

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Follows one editor until it is deleted, and goes with it. The framework
// reparents each embedding window into the editor's window and from then on
// resizes it only in the window system, so the component, and the window
// inside it that holds the view, keep their old size. Nothing the framework
// offers ties an embedding window to its editor: they are found where the
// framework put them.
class EmbeddingSizes final : private juce::ComponentListener
{
public:
    explicit EmbeddingSizes (juce::Component& editorToFollow)
        : editor (editorToFollow)
    {
        editor.addComponentListener (this);
    }

private:
    ~EmbeddingSizes() override { editor.removeComponentListener (this); }

    void componentChildrenChanged (juce::Component&) override { fit(); }
    void componentParentHierarchyChanged (juce::Component&) override { fit(); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            fit();
    }

    void componentBeingDeleted (juce::Component&) override { delete this; }

    // The editor's area in its window's physical pixels.
    static juce::Rectangle<int> physicalArea (juce::Component& component, juce::ComponentPeer& peer)
    {
        auto& top = peer.getComponent();
        return (top.getLocalArea (&component, component.getLocalBounds()).toDouble() * peer.getPlatformScaleFactor()
                * (double) top.getDesktopScaleFactor())
            .toNearestInt();
    }

    // Every embedding window on the desktop whose native window the framework
    // has placed, through the window it made for it, at the editor's place in
    // the editor's window.
    void fit()
    {
        auto* peer = editor.getPeer();
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (peer == nullptr || display == nullptr)
            return;

        const auto area = physicalArea (editor, *peer);
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        auto& desktop = juce::Desktop::getInstance();
        std::vector<juce::Component::SafePointer<juce::XEmbedComponent>> shownHere;

        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;

            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* embedding = dynamic_cast<juce::XEmbedComponent*> (desktop.getComponent (i));
                auto* embeddingPeer = embedding != nullptr ? embedding->getPeer() : nullptr;

                if (embeddingPeer == nullptr)
                    continue;

                const auto holder = (::Window) EmbeddingPosts::parentWindowOf ((unsigned long) (juce::pointer_sized_uint) embeddingPeer->getNativeHandle());
                XWindowAttributes attributes{};

                if (holder != 0 && (::Window) EmbeddingPosts::parentWindowOf (holder) == window
                    && juce::X11Symbols::getInstance()->xGetWindowAttributes (display, holder, &attributes)
                    && juce::Point<int> (attributes.x, attributes.y) == area.getPosition())
                    shownHere.emplace_back (embedding);
            }
        }

        // Resizing one may run the framework's listeners, which may delete
        // another.
        for (auto& embedding : shownHere)
        {
            if (embedding == nullptr)
                continue;

            // The framework gives the editor the embedding window's size again,
            // converted with the program's scale counted once more than its
            // windows count it: while that scale is not the editor window's,
            // following the editor would grow both without end, so the window
            // only leaves the 1 x 1 pixel it starts at.
            const auto scale = embedding->getPeer()->getPlatformScaleFactor() * (double) embedding->getDesktopScaleFactor();

            if (! juce::approximatelyEqual (scale, peer->getPlatformScaleFactor() * (double) peer->getComponent().getDesktopScaleFactor()))
            {
                if (embedding->getWidth() <= 1 && embedding->getHeight() <= 1)
                    embedding->setSize (editor.getWidth(), editor.getHeight());

                continue;
            }

            embedding->setSize (juce::jmax (1, juce::roundToInt (area.getWidth() / scale)), juce::jmax (1, juce::roundToInt (area.getHeight() / scale)));
        }
    }

    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (EmbeddingSizes)
};
#endif
} // namespace

namespace PluginEditorViews
{
juce::AudioProcessorEditor* createOwnEditor (juce::AudioProcessor& plugin)
{
    auto* editor = plugin.createEditorIfNeeded();

#if JUCE_LINUX || JUCE_BSD
    if (editor != nullptr)
        new EmbeddingSizes (*editor);
#endif

    return editor;
}
} // namespace PluginEditorViews
