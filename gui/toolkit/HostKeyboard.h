#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Typing into an editor that a host embeds in a window of its own, where the
// framework's idea of the focused component goes wrong in two ways.
//
// Some hosts take the window system's keyboard focus to their own window
// when the person reaches for the editor (Ardour on X11 does), and the
// editor's window takes it back on the click. The framework then gives the
// focus to the component that held it when the window lost it, over the
// field the person just clicked or the name editor the click opened, and
// the keys go there. This gives the focus back to the one the person chose.
//
// Others may keep the keyboard focus on their window for good. The keys
// still arrive at the embedded window while the pointer is over it, but the
// framework focuses nothing there (or a leftover) and they go nowhere. While
// the window lacks the focus, this hands the keys to the name editor of a
// label that is open, else the component last clicked that takes keyboard
// focus, and up through its parents until one uses the key; any other
// component the framework focuses meanwhile gives the focus up again, and a
// click elsewhere closes an open name editor, as losing the focus would.
//
// Message thread only. The owner calls attach() whenever the component's
// parents change (the host's wrapper adds it to its window after it is made).
class HostKeyboard : private juce::MouseListener, private juce::KeyListener, private juce::FocusChangeListener
{
public:
    explicit HostKeyboard (juce::Component& editor);
    ~HostKeyboard() override;

    void attach();

    // The component keys go to while the window lacks the keyboard focus
    // (nullptr when they go nowhere).
    juce::Component* getTypingTarget() const;

private:
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focused) override;

    bool hostKeepsFocus() const;
    bool isInEditor (const juce::Component* c) const;
    juce::Label* findOpenLabelEditor (juce::Component& within) const;

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> topLevel;
    juce::Component::SafePointer<juce::Component> clicked;
    juce::Component::SafePointer<juce::Component> lastSeenFocus, staleFocus;

    JUCE_DECLARE_NON_COPYABLE (HostKeyboard)
};
