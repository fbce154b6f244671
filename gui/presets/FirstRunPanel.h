#pragma once

#include "gui/presets/FirstRunSetup.h"
#include "gui/toolkit/MessagePanel.h"

class DroppedFilesHandler;

// The first-run steps inside a plug-in's editor: the same questions as the
// standalone program's modal windows (FirstRunSetup), as a panel the user
// answers when they choose. Inside a host nothing may wait for the user: a
// host may stop the message thread or hold its own lock while it attaches the
// editor, so the panel opens no window and its choosers do not block.
//
// Steps: the welcome (the data folder; on a first start only), then the
// factory content (while the standard library is missing and the offer was
// not declined for good), each with a "Later" button that closes the panel;
// the factory content also with "Don't ask again". Closing the welcome keeps
// the default folder, as closing its window does.
//
// The questions are put once per settings object, so once per process,
// however many editors the host makes: the editor that shows them holds them;
// each question, once answered or dismissed, is settled; an editor closed
// before that leaves the rest to the next editor that opens.
//
// Message thread only.
class FirstRunPanel : public MessagePanel
{
public:
    static constexpr const char* laterText = FirstRunSetup::laterText;

    enum class Step
    {
        dataFolder,
        dataFolderFailed,
        factoryContent,
        downloadStarted,
        choosing,
        finished
    };

    // The panel for an editor, null when there is nothing to ask or another
    // editor shows the questions. installer installs the chosen package.
    static std::unique_ptr<FirstRunPanel> createIfDue (UserSettings& settings, DroppedFilesHandler& installer);
    ~FirstRunPanel() override;

    Step getStep() const noexcept { return step; }

    // After the data folder has been created and stored.
    std::function<void()> onDataFolderReady;
    // Once there is nothing more to ask; the panel has hidden itself.
    std::function<void()> onFinished;

private:
    FirstRunPanel (UserSettings& settings, DroppedFilesHandler& installer, bool askDataFolder);

    void buttonPressed (int position);
    void showQuestion (Step newStep, const FirstRunSetup::Question& question, bool withLater);
    void useDataFolder (const juce::File& folder);
    void offerFactoryContentOrFinish();
    void chooseFactoryContent();
    void finish();

    UserSettings& settings;
    DroppedFilesHandler& installer;
    Step step = Step::finished;
    juce::File defaultFolder;

    JUCE_DECLARE_NON_COPYABLE (FirstRunPanel)
};
