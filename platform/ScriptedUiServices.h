#pragma once

#include "UiServices.h"

#include <deque>
#include <vector>

// UiServices for tests: records every alert, question and menu, and answers
// from queues the test fills. An empty queue answers "Cancel", 0 or no file.
class ScriptedUiServices final : public UiServices
{
public:
    struct Shown
    {
        juce::String kind; // "alert", "warning", "okCancel", "yesNoCancel", "menu", "open", "save", "folder"
        juce::String title;
        juce::String text;
    };

    std::vector<Shown> shown;

    std::deque<bool> okCancelAnswers;
    std::deque<int> yesNoCancelAnswers;
    std::deque<int> menuAnswers;
    std::deque<juce::File> fileAnswers;

    juce::String clipboard;
    int waitCursorDepth = 0;
    juce::StringArray openedUrls;
    juce::Array<juce::File> revealedFiles;

    // The titles of everything shown, in order.
    juce::StringArray titles() const;

    void showAlert (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText) override;
    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText) override;
    int askYesNoCancel (const juce::String& title,
                        const juce::String& message,
                        const juce::String& yesText,
                        const juce::String& noText,
                        const juce::String& cancelText) override;
    int showMenu (const juce::PopupMenu& menu) override;
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    juce::File chooseFolder (const juce::String& title, const juce::File& initial) override;
    void copyTextToClipboard (const juce::String& text) override;
    juce::String getTextFromClipboard() override;
    void setWaitCursor (bool showWaitCursor) override;
    bool openUrl (const juce::String& url) override;
    void revealFile (const juce::File& file) override;

private:
    juce::File nextFile (const juce::String& kind, const juce::String& title);
};
