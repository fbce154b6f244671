/*
 * Lays out a title, a scrolling read-only text and a row of reusable buttons, and reports clicks
 * by position. setMessage is the centre: it fills the texts, creates buttons only when there are
 * too few, hides the surplus and then lays out again. Since hidden buttons stay in the array,
 * numButtons and not the array's size says how many belong to the current message.
 */
#include "MessagePanel.h"

MessagePanel::MessagePanel()
{
    title.setFont (juce::Font (17.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, theme->textColour);
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);

    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setCaretVisible (false);
    text.setScrollbarsShown (true);
    text.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    text.setColour (juce::TextEditor::textColourId, theme->textColour);
    addAndMakeVisible (text);

    // Comes last because setting the size runs resized(), which places the children set up above.
    setSize (preferredWidth, preferredHeight);
}

MessagePanel::~MessagePanel() = default;

void MessagePanel::setMessage (const juce::String& newTitle, const juce::String& newText, const juce::StringArray& buttonTexts, bool isWarning)
{
    warning = isWarning;
    title.setText (newTitle, juce::dontSendNotification);
    text.setText (newText, false);
    text.moveCaretToTop (false);

    // The buttons are kept and given new texts: a message often follows
    // from a click on one of them, which must not be deleted while it calls.
    while (buttons.size() < buttonTexts.size())
    {
        auto* button = buttons.add (new juce::TextButton());
        // The size is read after the add, so the first button captures 1. Positions stay right
        // because buttons are neither removed nor reordered.
        button->onClick = [this, position = buttons.size()]
        {
            if (onButton != nullptr)
                onButton (position);
        };
        addChildComponent (button);
    }

    numButtons = buttonTexts.size();

    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* button = buttons.getUnchecked (i);
        // For a surplus button the index lies past the end of the array, which yields an empty
        // string.
        button->setButtonText (buttonTexts[i]);
        // Undoes an earlier setButtonsEnabled (false), so a new message starts with working
        // buttons.
        button->setEnabled (true);
        button->setVisible (i < numButtons);
    }

    // The panel's own size has not changed, so nothing else would place the new set of buttons.
    resized();
    repaint();
}

void MessagePanel::setButtonsEnabled (bool enabled)
{
    for (auto* button : buttons)
        button->setEnabled (enabled);
}

juce::StringArray MessagePanel::getButtonTexts() const
{
    juce::StringArray texts;

    for (int i = 0; i < numButtons; ++i)
        texts.add (buttons.getUnchecked (i)->getButtonText());

    return texts;
}

juce::Rectangle<int> MessagePanel::centredIn (juce::Rectangle<int> area)
{
    const auto inner = area.reduced (margin);
    return inner.withSizeKeepingCentre (juce::jmin (preferredWidth, inner.getWidth()), juce::jmin (preferredHeight, inner.getHeight()));
}

void MessagePanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (warning ? theme->orangeColour : theme->accentColour);
    // The 2 pixel line is centred on its path; moving the path in by 1 keeps the whole line inside
    // the bounds.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 2.0f);
}

void MessagePanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    title.setBounds (area.removeFromTop (titleHeight));

    auto row = area.removeFromBottom (buttonHeight);
    // The text gets what is left: at 520 by 250 the margins leave 218 in height, less 26, 28 and 8
    // makes 156.
    area.removeFromBottom (buttonGap);
    text.setBounds (area);

    // The buttons share the row from the right, each as wide as its text.
    for (int i = numButtons; --i >= 0;)
    {
        auto* button = buttons.getUnchecked (i);
        // Once the row is used up, the buttons further left shrink, down to no width, instead of
        // leaving the panel.
        const auto width = juce::jmin (row.getWidth(), button->getBestWidthForHeight (buttonHeight) + 16);
        button->setBounds (row.removeFromRight (width));
        row.removeFromRight (buttonGap);
    }
}
