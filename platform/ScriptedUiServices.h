#pragma once

#include "UiServices.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// UiServices for tests: records every alert, question and menu, and answers
// from queues the test fills. An empty queue answers "Cancel", 0 or no file.
class ScriptedUiServices : public UiServices
{
public:
    struct Shown
    {
        juce::String kind; // "alert", "warning", "okCancel", "yesNoCancel", "choice", "choiceWarning", "menu", "open", "save", "folder", "openMany", "searchPath", "openAsync", "folderAsync"
        juce::String title;
        juce::String text;     // for a file chooser, the folder it opens in
        juce::String patterns; // a file chooser's
    };

    std::vector<Shown> shown;
    // A copy of each menu shown, for what its text leaves out (enabled and
    // ticked items).
    std::vector<std::shared_ptr<const juce::PopupMenu>> menus;

    std::deque<bool> okCancelAnswers;
    std::deque<int> yesNoCancelAnswers;
    std::deque<int> menuAnswers;
    // Answers of askChoice (button positions from 1); the button texts are
    // recorded as the shown patterns, joined by "|".
    std::deque<int> choiceAnswers;
    // Answers of every chooser of one file or folder, the asynchronous ones
    // too (theirs arrive through the message loop, as a real chooser's do).
    std::deque<juce::File> fileAnswers;
    std::deque<juce::Array<juce::File>> multipleFileAnswers;
    // The folder lists a user leaves in the search-path editor, as text;
    // an empty optional presses Cancel. The offered list is recorded as the
    // shown text.
    std::deque<std::optional<juce::String>> searchPathAnswers;

    juce::String clipboard;
    int waitCursorDepth = 0;
    juce::StringArray openedUrls;
    juce::Array<juce::File> revealedFiles;

    // The titles of everything shown, in order.
    juce::StringArray titles() const;

    bool askOkCancel (const juce::String& title, const juce::String& message, const juce::String& okText, const juce::String& cancelText) override;
    int askYesNoCancel (const juce::String& title,
                        const juce::String& message,
                        const juce::String& yesText,
                        const juce::String& noText,
                        const juce::String& cancelText) override;
    int askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts) override;
    using UiServices::showMenu;
    int showMenu (const juce::PopupMenu& menu) override;
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    juce::File chooseFileToSave (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    juce::File chooseFolder (const juce::String& title, const juce::File& initial) override;
    void chooseFileToOpenAsync (const juce::String& title, const juce::File& initial, const juce::String& patterns, ChosenFileCallback callback) override;
    void chooseFolderAsync (const juce::String& title, const juce::File& initial, ChosenFileCallback callback) override;
    juce::Array<juce::File> chooseFilesToOpen (const juce::String& title, const juce::File& initial, const juce::String& patterns) override;
    bool editSearchPath (const juce::String& title, juce::FileSearchPath& path, const juce::String& okText, const juce::String& cancelText) override;
    void copyTextToClipboard (const juce::String& text) override;
    juce::String getTextFromClipboard() override;
    void setWaitCursor (bool showWaitCursor) override;
    bool openUrl (const juce::String& url) override;
    void revealFile (const juce::File& file) override;

protected:
    void showAlertWindow (AlertKind kind, const juce::String& title, const juce::String& message, const juce::String& buttonText) override;

private:
    juce::File nextFile (const juce::String& kind, const juce::String& title, const juce::File& initial, const juce::String& patterns = {});
};
