#pragma once

#include "common/TestMessageLoop.h"
#include "gui/main/PlexaEditor.h"
#include "gui/presets/PresetChooser.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

// The first start's questions as a person meets them, for the tests and the
// benchmarks that go through it with the mouse.

// The scripted services (the file chooser, whose native dialog cannot be
// driven here, and the messages that wait for nobody), but with the
// framework's own question windows, which are answered with the mouse.
class RealQuestions final : public ScriptedUiServices
{
public:
    int askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts) override
    {
        ScriptedUiServices::askChoice (kind, title, message, buttonTexts);
        return real->askChoice (kind, title, message, buttonTexts);
    }

    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText) override
    {
        ScriptedUiServices::askOkCancel (title, message, okText, cancelText);
        return real->askOkCancel (title, message, okText, cancelText);
    }

private:
    std::unique_ptr<UiServices> real = createJuceUiServices();
};

// A step of a ModalScript: clicks the button of that text in the question
// window titled title once it shows; done when the window has left its loop
// (a click a busy machine lost is made again).
inline std::function<bool()> answerQuestion (const juce::String& title, const juce::String& text)
{
    return [title, text]
    {
        auto* window = findWindowTitled<juce::AlertWindow> (title);
        if (window == nullptr)
            return false;

        if (auto* button = findButtonWithText (*window, text))
            juce::ignoreUnused (clickInWindow (*button));

        return ! window->isCurrentlyModal (false);
    };
}

// The answers that lead a first start to the factory content: the default
// data folder, "I have it" and the installation's "OK".
inline std::vector<std::function<bool()>> answersToFactoryContent()
{
    return {answerQuestion ("Hello and welcome to Plexa!", "Use default location"),
            answerQuestion ("Install Plexa Factory Content", "I have it"),
            answerQuestion ("Install Plexa Content", "OK")};
}

// The chooser's row that lists the patch of that name, -1 when none does.
inline int rowOf (const PresetChooser& chooser, const juce::String& name)
{
    for (int i = 0; i < chooser.items.size(); ++i)
        if (chooser.items.getReference (i).name == name)
            return i;
    return -1;
}

// The middle of a row of the chooser's list (the framework's rows of 22
// pixels, from its top).
inline juce::Point<int> rowCentre (int row)
{
    return {100, 11 + 22 * row};
}

// The on-screen keyboard, which a first start shows in the footer.
inline MyMidiKeyboardComponent& onScreenKeyboard (PlexaEditor& editor)
{
    return editor.getFooter().getMidiDisplay().keyboard;
}

// Where a press plays key on the keyboard: low on its key, below the black
// keys.
inline juce::Point<int> keyPosition (PlexaEditor& editor, MyMidiKeyboardComponent& keyboard, int key)
{
    const auto area = keyboard.getRectangleForKey (key);
    return editor.getLocalPoint (&keyboard, area.getCentre().toInt().translated (0, (int) area.getHeight() / 3));
}
