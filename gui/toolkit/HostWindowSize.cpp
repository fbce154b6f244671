#include "gui/toolkit/HostWindowSize.h"

HostWindowSize::HostWindowSize (juce::Component& editorToSize, const juce::ComponentBoundsConstrainer& editorLimits)
    : editor (editorToSize)
    , limits (editorLimits)
{
}

HostWindowSize::~HostWindowSize()
{
    cancelPendingUpdate();
}

void HostWindowSize::attach()
{
    // Only a host's window holds the editor inside a component of its own;
    // an editor that is a window itself sizes that window directly.
    if (attached || editor.getParentComponent() == nullptr || editor.getPeer() == nullptr)
        return;

    attached = true;
    const auto minimum = juce::Rectangle<int> (limits.getMinimumWidth(), limits.getMinimumHeight());

    if (minimum.isEmpty() || (editor.getWidth() <= minimum.getWidth() && editor.getHeight() <= minimum.getHeight()))
        return;

    fullSize = editor.getLocalBounds();
    editor.setSize (minimum.getWidth(), minimum.getHeight());
    triggerAsyncUpdate();
}

void HostWindowSize::handleAsyncUpdate()
{
    editor.setSize (fullSize.getWidth(), fullSize.getHeight());
}
