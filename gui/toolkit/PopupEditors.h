#pragma once

#include "core/EventBus.h"
#include "core/MyParameter.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NumberBox;

// The close button of a popup: an X in colour on the button's background.
void setCloseGlyph (juce::DrawableButton& button, juce::Colour colour);

// The head of a popup in a call-out box: the close button (dismissing the
// box that box points to when clicked, if any) and the centred title, both
// added to popup.
void addPopupHead (juce::Component& popup,
                   juce::DrawableButton& closeButton,
                   juce::Colour glyphColour,
                   juce::Label& titleLabel,
                   const juce::String& title,
                   juce::CallOutBox* const& box);

// Small editors that pop up in a call-out box pointing at the control that
// opened them: a title, a text field with the old value selected, a close
// button. Enter applies the text and closes; the close button or a click
// outside closes without applying. Each is made by its show function and
// owned by its call-out box, which deletes it when it closes.
//
// The control and the value an editor works on may be deleted while it is
// open (a layer removed by a patch load); it holds them weakly and Enter then
// only closes it. Message thread only.
class PopupEditor : public juce::Component, public EditorResources::Carrier
{
public:
    ~PopupEditor() override;

    void resized() override;

    juce::Label titleLabel;
    juce::TextEditor textEditor;
    juce::DrawableButton closeButton{"closeButton", juce::DrawableButton::ImageOnButtonBackground};

    // The box that owns this editor (set when it is launched).
    juce::CallOutBox* callOutBox = nullptr;

    // Closes the call-out box, which then deletes this editor.
    void dismiss();

    // Floating on the desktop, it shows the resources of the editor of the
    // component it was launched for.
    EditorResources* getCarriedResources() const noexcept override;

protected:
    PopupEditor (const juce::String& title, const juce::String& text);

    // Sets the size and hands the editor to a call-out box pointing at
    // target. Returns the editor, which the box owns.
    template <typename Editor>
    static Editor* launch (std::unique_ptr<Editor> editor, juce::Component* target, int width, int height);

    virtual void returnKeyPressed() = 0;

    ThemeRef theme{*this};

private:
    juce::Component::SafePointer<juce::Component> launchedFor;

    void handleCommandMessage (int commandId) override;
    static void launchInBox (std::unique_ptr<PopupEditor> editor, juce::Component* target);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupEditor)
};

template <typename Editor>
Editor* PopupEditor::launch (std::unique_ptr<Editor> editor, juce::Component* target, int width, int height)
{
    auto* shown = editor.get();
    shown->setSize (width, height);
    launchInBox (std::move (editor), target);
    return shown;
}

// Free text: the tempo box's tempo, the names of plug-in subsets.
class PopupStringEditor : public PopupEditor
{
public:
    // Titled "Edit " + what + " below and hit Enter"; onEnter gets the text
    // (an empty callback makes Enter only close).
    static PopupStringEditor* show (const juce::String& what,
                                    const juce::String& initialText,
                                    juce::Component* target,
                                    std::function<void (const juce::String&)> onEnter);

    std::function<void (const juce::String&)> onEnter;

private:
    PopupStringEditor (const juce::String& title, const juce::String& initialText);

    void returnKeyPressed() override;
};

// The value of a NumberBox or NoteBox, typed by the box's rules. With a note
// source (the processor's event bus), each note played is entered at once and
// the editor stays open, so notes can be tried before Enter.
class PopupValueEditor : public PopupEditor, private EventListener
{
public:
    static PopupValueEditor* show (NumberBox* box, const juce::String& title, EventBroadcaster* noteSource);

    ~PopupValueEditor() override;

private:
    PopupValueEditor (NumberBox* box, const juce::String& title, EventBroadcaster* noteSource);

    void returnKeyPressed() override;
    void eventReceived (EventBroadcaster* source, int eventId) override;

    juce::Component::SafePointer<NumberBox> box;
    juce::WeakReference<EventBroadcaster> noteSource;
};

// The plain value of a parameter (a slider's "Edit value"), shown in its
// shortest form; a text without a number counts as 0.
class PopupParameterEditor : public PopupEditor
{
public:
    static PopupParameterEditor* show (MyParameter* parameter, juce::Component* target, const juce::String& title);

private:
    PopupParameterEditor (MyParameter* parameter, const juce::String& title);

    void returnKeyPressed() override;

    juce::WeakReference<MyParameter> parameter;
};
