/*
 * Builds the small call-out popups that edit one text, number or parameter, and the title and
 * close button they share with other popups. PopupEditor lays out the controls and launchInBox
 * hands it to a call-out box that owns it from then on. Return calls the derived class's
 * returnKeyPressed, which passes the text on and then dismisses the box. The value popup also
 * listens to a broadcaster, so a played note can fill in the number.
 */
#include "gui/toolkit/PopupEditors.h"

#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/ValueBoxes.h"

namespace
{
constexpr int focusCommand = 1;

// An X and a transparent square that gives the glyph its 24 x 24 box.
constexpr const char* closeGlyph = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                   R"(<path d="M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z"/>)"
                                   R"(<path d="M0 0h24v24H0z" fill="none"/></svg>)";
} // namespace

//==============================================================================
void setCloseGlyph (juce::DrawableButton& button, juce::Colour colour)
{
    // If the glyph can't be parsed or drawn, the button simply keeps the images it had.
    if (auto svg = juce::XmlDocument::parse (closeGlyph))
    {
        if (auto glyph = juce::Drawable::createFromSVG (*svg))
        {
            // The X has no fill of its own and so is drawn in black, SVG's default, which is the
            // colour replaced here. The button copies the drawable, so the glyph may go at the end
            // of this block.
            glyph->replaceColour (juce::Colours::black, colour);
            button.setImages (glyph.get());
        }
    }
}

// box is a reference to the caller's pointer and not a copy, because popups call this before their
// box exists. The click handler keeps that reference, so the pointer passed in must be a variable
// that lives as long as the button, such as a member of the popup.
void addPopupHead (juce::Component& popup,
                   juce::DrawableButton& closeButton,
                   juce::Colour glyphColour,
                   juce::Label& titleLabel,
                   const juce::String& title,
                   juce::CallOutBox* const& box)
{
    setCloseGlyph (closeButton, glyphColour);
    closeButton.onClick = [&box]
    {
        if (box != nullptr)
            box->dismiss();
    };
    popup.addAndMakeVisible (closeButton);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    popup.addAndMakeVisible (titleLabel);
}

//==============================================================================
PopupEditor::PopupEditor (const juce::String& title, const juce::String& text)
{
    setCloseGlyph (closeButton, theme->textColour);
    closeButton.onClick = [this]
    { dismiss(); };
    addAndMakeVisible (closeButton);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    textEditor.setMultiLine (false);
    textEditor.setPasswordCharacter (0);
    textEditor.setJustification (juce::Justification::centred);
    textEditor.setText (text, false);
    // The call is made when the key is pressed, long after construction, so it reaches the derived
    // class's version.
    textEditor.onReturnKey = [this]
    { returnKeyPressed(); };
    addAndMakeVisible (textEditor);

    // Once the box is on the screen the old value is selected, so typing
    // replaces it.
    postCommandMessage (focusCommand);
}

PopupEditor::~PopupEditor() = default;

void PopupEditor::handleCommandMessage (int commandId)
{
    if (commandId != focusCommand)
        return;

    textEditor.grabKeyboardFocus();
    textEditor.selectAll();
}

void PopupEditor::resized()
{
    closeButton.setBounds (getWidth() - juce::jmin (20, getWidth()), 0, juce::jmin (20, getWidth()), juce::jmin (20, getHeight()));

    // At 200 x 80 the content is 180 x 60 from (10, 10): the title takes y 10 to 30 and the text
    // field y 46 to 70. In a lower popup the title gets its height first and the field what
    // remains.
    auto content = getLocalBounds().reduced (10);
    titleLabel.setBounds (content.removeFromTop (juce::jmin (20, content.getHeight())));
    textEditor.setBounds (content.removeFromBottom (juce::jmin (24, content.getHeight())));
}

void PopupEditor::dismiss()
{
    if (callOutBox != nullptr)
        callOutBox->dismiss();
}

EditorResources* PopupEditor::getCarriedResources() const noexcept
{
    // The box is launched without a parent component, so the popup is outside its target's
    // component tree and has to reach the editor's resources through the target.
    return launchedFor != nullptr ? EditorResources::find (*launchedFor) : nullptr;
}

void PopupEditor::launchInBox (std::unique_ptr<PopupEditor> editor, juce::Component* target)
{
    const auto area = target != nullptr ? target->getScreenBounds() : juce::Rectangle<int>();
    auto* shown = editor.get();
    // Set before the launch, so that a search for resources made while the box takes the popup in
    // already finds the target's.
    shown->launchedFor = target;
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (editor), area, nullptr);
    box.setLookAndFeel (shown->theme->lookAndFeel.get());
    shown->callOutBox = &box;
}

//==============================================================================
PopupStringEditor::PopupStringEditor (const juce::String& title, const juce::String& initialText)
    : PopupEditor (title, initialText)
{
}

PopupStringEditor* PopupStringEditor::show (const juce::String& what, const juce::String& initialText, juce::Component* target, std::function<void (const juce::String&)> onEnter)
{
    std::unique_ptr<PopupStringEditor> editor (new PopupStringEditor ("Edit " + what + " below and hit Enter", initialText));
    editor->onEnter = std::move (onEnter);
    return launch (std::move (editor), target, 300, 80);
}

void PopupStringEditor::returnKeyPressed()
{
    // The text is passed on as typed, an empty one included, and before the box is dismissed.
    if (onEnter)
        onEnter (textEditor.getText());

    dismiss();
}

//==============================================================================
PopupValueEditor::PopupValueEditor (NumberBox* numberBox, const juce::String& title, EventBroadcaster* source)
    : PopupEditor (title, numberBox != nullptr ? numberBox->getButtonText() : juce::String())
    , box (numberBox)
    , noteSource (source)
{
    if (source != nullptr)
        source->addListener (this);
}

PopupValueEditor::~PopupValueEditor()
{
    // Looked up again through noteSource, and left alone if that no longer gives a broadcaster.
    if (auto* source = noteSource.get())
        source->removeListener (this);
}

PopupValueEditor* PopupValueEditor::show (NumberBox* numberBox, const juce::String& title, EventBroadcaster* source)
{
    return launch (std::unique_ptr<PopupValueEditor> (new PopupValueEditor (numberBox, title, source)), numberBox, 200, 80);
}

void PopupValueEditor::returnKeyPressed()
{
    if (box != nullptr)
    {
        // Setting the value can run other code, so box is tested again before it is read. The
        // field then shows the number box's own wording of the value it took.
        box->setValueFromText (textEditor.getText());

        if (box != nullptr)
            textEditor.setText (box->getButtonText(), false);
    }

    dismiss();
}

void PopupValueEditor::eventReceived (EventBroadcaster* source, int eventId)
{
    // Only played notes; the bus's other events share it.
    if (source != noteSource.get() || eventId < 0 || eventId >= 128 || box == nullptr)
        return;

    // The event id is the note number and becomes the value as it is: note 60 sets 60. The popup
    // stays open, so a later note replaces an earlier one.
    box->setValue (eventId);

    if (box != nullptr)
        textEditor.setText (box->getButtonText(), false);
}

//==============================================================================
PopupParameterEditor::PopupParameterEditor (MyParameter* p, const juce::String& title)
    : PopupEditor (title, p != nullptr ? BasicKnob::formatGeneral (p->getDenormalisedValue()) : juce::String())
    , parameter (p)
{
}

PopupParameterEditor* PopupParameterEditor::show (MyParameter* p, juce::Component* target, const juce::String& title)
{
    return launch (std::unique_ptr<PopupParameterEditor> (new PopupParameterEditor (p, title)), target, 200, 80);
}

void PopupParameterEditor::returnKeyPressed()
{
    // The typed number is in the parameter's own units and is normalised before it is set. The
    // parameter is fetched again afterwards, since setting it may run code that removes it. With
    // no parameter, Return just closes the popup.
    if (auto* p = parameter.get())
    {
        p->setValue (p->normalise ((float) BasicKnob::readNumber (textEditor.getText())), true);

        if ((p = parameter.get()) != nullptr)
            textEditor.setText (BasicKnob::formatGeneral (p->getDenormalisedValue()), false);
    }

    dismiss();
}
