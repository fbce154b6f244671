#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The size a resizable editor shows a host that embeds it in a window of its
// own. Some hosts read the editor's size once, right after they attach it,
// and keep that as the smallest size of their window for good: later resizes
// the editor asks for move the window, but never below that size, and the
// person cannot drag it smaller either (Ardour 7 on X11 does this). So the
// editor takes its minimum size while the host attaches it and asks for the
// size it had once the host's loop turns again, which such hosts honour as a
// resize of their window.
//
// Message thread only. The owner calls attach() whenever the editor's parents
// change (the host's wrapper puts it on the desktop when it attaches it), and
// handleUpdateNowIfNeeded() before anything that reads or changes its size
// in a message posted before the attachment.
class HostWindowSize : public juce::AsyncUpdater
{
public:
    // limits: the editor's own, whose minimum it shows the host.
    HostWindowSize (juce::Component& editor, const juce::ComponentBoundsConstrainer& limits);
    ~HostWindowSize() override;

    void attach();

private:
    void handleAsyncUpdate() override;

    juce::Component& editor;
    const juce::ComponentBoundsConstrainer& limits;
    bool attached = false;
    juce::Rectangle<int> fullSize;

    JUCE_DECLARE_NON_COPYABLE (HostWindowSize)
};
