#include "gui/toolkit/HostKeyboard.h"

HostKeyboard::HostKeyboard (juce::Component& editorToServe)
    : editor (editorToServe)
{
    editor.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

HostKeyboard::~HostKeyboard()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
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

bool HostKeyboard::hostKeepsFocus() const
{
    auto* peer = editor.getPeer();
    return peer != nullptr && ! peer->isFocused();
}

bool HostKeyboard::isInEditor (const juce::Component* c) const
{
    return c != nullptr && (c == &editor || editor.isParentOf (c));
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
    if (wanted != nullptr)
        clicked = wanted;

    // When the window gets the keyboard focus back after this click, the
    // framework hands it to the component that held it when the window lost
    // it, over the one the person chose now.
    staleFocus = lastSeenFocus != wanted ? lastSeenFocus : nullptr;
}

void HostKeyboard::globalFocusChanged (juce::Component* focused)
{
    const auto restored = focused != nullptr && focused == staleFocus.getComponent();

    // What the framework restores is the last component that held the focus.
    if (focused != nullptr)
        lastSeenFocus = focused;

    if (! isInEditor (focused))
        return;

    auto* target = getTypingTarget();

    if (target == nullptr || focused == target || target->isParentOf (focused))
        return;

    // An open name editor holds the editor modal and wants the focus.
    if (findOpenLabelEditor (editor) != nullptr && ! hostKeepsFocus())
    {
        staleFocus = nullptr;
        target->grabKeyboardFocus();
        return;
    }

    if (restored)
    {
        staleFocus = nullptr;

        if (! hostKeepsFocus())
        {
            target->grabKeyboardFocus();
            return;
        }
    }

    // Without the window's keyboard focus any focus here is a leftover that
    // would take the keys meant for the target.
    if (hostKeepsFocus())
        focused->giveAwayKeyboardFocus();
}

bool HostKeyboard::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* target = getTypingTarget();

    // The framework offered the key to the target already.
    if (target == nullptr || (focused != nullptr && (focused == target || target->isParentOf (focused))))
        return false;

    // An open name editor holds the editor modal: the keys are meant for it
    // wherever the framework's focus went. Otherwise, with the window's
    // keyboard focus and a focus here, the framework delivered the key where
    // it belongs.
    if (findOpenLabelEditor (editor) == nullptr && ! hostKeepsFocus() && isInEditor (focused))
        return false;

    // A name editor without focus takes each key as the end of the edit, so
    // it takes the focus first where the window lets it.
    if (! hostKeepsFocus())
        target->grabKeyboardFocus();

    const juce::Component::SafePointer<juce::Component> safeEditor (&editor);

    for (juce::Component::SafePointer<juce::Component> c (target); c != nullptr && safeEditor != nullptr;)
    {
        if (c->keyPressed (key))
            return true;

        if (c == safeEditor)
            break;

        c = c->getParentComponent();
    }

    return false;
}
