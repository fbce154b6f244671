#pragma once

#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A message shown inside a window instead of in a window of its own: a
// title, a text the user can read at leisure (and select, to copy an
// address), and a row of buttons. It waits for nobody: the owner hears the
// button that was pressed through onButton and decides what follows. This
// is how a plug-in's editor asks and tells, since inside a host no window
// may open from the host's calls and nothing may hold up the message thread.
//
// Message thread only.
class MessagePanel : public juce::Component
{
public:
    static constexpr int preferredWidth = 520, preferredHeight = 250;
    static constexpr int margin = 16, titleHeight = 26, buttonHeight = 28, buttonGap = 8;

    MessagePanel();
    ~MessagePanel() override;

    // Shows a message with these buttons (left to right); a warning is
    // framed in the theme's orange, anything else in its accent colour.
    void setMessage (const juce::String& title, const juce::String& text, const juce::StringArray& buttonTexts, bool isWarning);

    // Pressed buttons, by position from 1.
    std::function<void (int buttonPosition)> onButton;

    // While the owner waits for something else (a file chooser), the
    // buttons take no clicks.
    void setButtonsEnabled (bool enabled);

    // The bounds the panel takes, centred in area and kept inside it.
    static juce::Rectangle<int> centredIn (juce::Rectangle<int> area);

    juce::String getTitle() const { return title.getText(); }
    juce::String getText() const { return text.getText(); }
    bool isWarning() const noexcept { return warning; }
    int getNumButtons() const noexcept { return numButtons; }
    juce::TextButton* getButton (int position) const { return juce::isPositiveAndNotGreaterThan (position, numButtons) ? buttons[position - 1] : nullptr; }
    juce::StringArray getButtonTexts() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ThemeRef theme{*this};
    juce::Label title;
    juce::TextEditor text;
    juce::OwnedArray<juce::TextButton> buttons;
    int numButtons = 0;
    bool warning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessagePanel)
};
