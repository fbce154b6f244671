#include "gui/toolkit/HostKeyboard.h"

HostKeyboard::HostKeyboard (juce::Component& editorToServe)
    : editor (editorToServe)
{
    editor.addMouseListener (this, true);
}

HostKeyboard::~HostKeyboard()
{
    editor.removeMouseListener (this);

    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);
}

void HostKeyboard::attach()
{
    auto* newTop = editor.getTopLevelComponent();

    if (newTop == topLevel.getComponent())
        return;

    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);

    topLevel = newTop;
    topLevel->addKeyListener (this);
}

bool HostKeyboard::frameworkHasFocusHere() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &editor || editor.isParentOf (focused));
}

juce::Label* HostKeyboard::findOpenLabelEditor (juce::Component& within) const
{
    for (auto* child : within.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getCurrentTextEditor() != nullptr)
                return label;

        if (auto* found = findOpenLabelEditor (*child))
            return found;
    }

    return nullptr;
}

juce::Component* HostKeyboard::getTypingTarget() const
{
    if (auto* label = findOpenLabelEditor (editor))
        return label->getCurrentTextEditor();

    if (clicked != nullptr && clicked->isShowing())
        return clicked.getComponent();

    return nullptr;
}

void HostKeyboard::mouseDown (const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;

    // An open name editor without focus closes on a click outside it, as it
    // would when the click took its focus away.
    if (auto* label = findOpenLabelEditor (editor))
    {
        auto* nameEditor = label->getCurrentTextEditor();

        if (! nameEditor->hasKeyboardFocus (true) && source != nameEditor && ! nameEditor->isParentOf (source))
            label->hideEditor (label->doesLossOfFocusDiscardChanges());
    }

    juce::Component* wanted = source;

    while (wanted != nullptr && ! (wanted->getWantsKeyboardFocus() && wanted->isEnabled()))
        wanted = wanted == &editor ? nullptr : wanted->getParentComponent();

    // A click on something that takes no focus leaves it where it was.
    if (wanted == nullptr)
        return;

    clicked = wanted;

    // The framework kept its focus on another component, which would then
    // take the keys meant for this one.
    if (! wanted->hasKeyboardFocus (true) && frameworkHasFocusHere())
        juce::Component::getCurrentlyFocusedComponent()->giveAwayKeyboardFocus();
}

bool HostKeyboard::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (frameworkHasFocusHere())
        return false;

    const juce::Component::SafePointer<juce::Component> safeEditor (&editor);

    for (juce::Component::SafePointer<juce::Component> c (getTypingTarget()); c != nullptr && safeEditor != nullptr;)
    {
        if (c->keyPressed (key))
            return true;

        if (c == safeEditor)
            break;

        c = c->getParentComponent();
    }

    return false;
}
