#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Typing into an editor that a host embeds in a window of its own. Some
// hosts keep the window system's keyboard focus on their window and move it
// back there at once when the embedded window takes it (Ardour on X11 does);
// the framework then refuses to focus a component of ours, or loses the
// focus again a moment later, while the keys still arrive at the embedded
// window whenever the pointer is over it. They then reach only the window's
// top-level component, which ignores them.
//
// This hands such keys to where a focus would have sent them: the name
// editor of a label that is open, else the component the person last clicked
// that takes keyboard focus, and up through its parents until one uses the
// key. A click elsewhere closes an open name editor that has no focus, as
// losing the focus would. While the framework holds a focus inside the
// window, it delivers the keys itself and this does nothing.
//
// Message thread only. The owner calls attach() whenever the component's
// parents change (the host's wrapper adds it to its window after it is made).
class HostKeyboard : private juce::MouseListener, private juce::KeyListener
{
public:
    explicit HostKeyboard (juce::Component& editor);
    ~HostKeyboard() override;

    void attach();

    // The component keys go to while the framework holds no focus here
    // (nullptr when they go nowhere).
    juce::Component* getTypingTarget() const;

private:
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    bool frameworkHasFocusHere() const;
    juce::Label* findOpenLabelEditor (juce::Component& within) const;

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> topLevel;
    juce::Component::SafePointer<juce::Component> clicked;

    JUCE_DECLARE_NON_COPYABLE (HostKeyboard)
};
