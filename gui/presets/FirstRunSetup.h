#pragma once

#include "core/UserSettings.h"
#include "platform/UiServices.h"

class DroppedFilesHandler;

// The two steps that set up the content on a program's first start: the
// data folder, then the factory content. The standalone program asks them
// with modal windows (the functions below namespace FirstRunSetup); a
// plug-in's editor asks them inside itself (FirstRunPanel), where nothing
// may wait for the user. Both forms take their texts and their work from
// here.
namespace FirstRunSetup
{
// Below this the welcome message advises another drive.
constexpr juce::int64 recommendedFreeSpace = 21474836480; // 20 GiB

constexpr const char* factoryContentPackageName = "Plexa Factory Content.vesk";

// The factory content package the build makes and the installation puts in
// the program folder (whether or not it is there).
juce::File shippedFactoryContent();
// Where the factory content package can be had: the program's own copy, as
// a file address (the content has no web site of its own).
juce::String factoryContentUrl();
constexpr const char* factoryContentPatterns = "*.vesk";

constexpr const char* dataFolderChooserTitle = "Choose location of Plexa data folder";
constexpr const char* dataFolderFailedTitle = "Could not create data folder";

// A question as the user sees it; its answers are the buttons' positions
// (1, 2, ...), 0 when it was closed otherwise.
struct Question
{
    UiServices::AlertKind kind = UiServices::AlertKind::info;
    juce::String title, message;
    juce::StringArray buttons;
};

// The welcome: the data folder offered as the default (a warning when its
// drive has less than recommendedFreeSpace free).
constexpr int useDefaultFolder = 1, chooseOtherFolder = 2;
Question dataFolderQuestion (const juce::File& defaultFolder);

// The offer can be answered now, put off until the next start ("Later") or
// declined for good ("Don't ask again", kept in the settings).
constexpr const char* laterText = "Later";
constexpr const char* neverAgainText = "Don't ask again";
constexpr int haveFactoryContent = 1, downloadFactoryContent = 2, factoryContentLater = 3, declineFactoryContent = 4;
Question factoryContentQuestion();
// After the download has been started: "Check your web browser".
Question downloadStartedNotice();
juce::String factoryContentChooserTitle();

// What this process has settled of the questions, for one settings object (a
// new one, as tests make, starts afresh): the in-editor form asks each once.
// The settings file's absence tells a first start for the whole life of the
// settings object, so without this a second editor would ask for the data
// folder again. The modal form asks as it is called, and settles the data
// folder for the in-editor form (an embedded instance's editor inside the
// standalone program). Message thread.
struct Session
{
    const void* holder = nullptr; // the panel that shows the questions now
    bool dataFolderSettled = false;
    bool factoryContentSettled = false;
};
Session& sessionOf (UserSettings& settings);

// Whether the steps have anything to ask: the data folder on a first start
// (no settings file yet), the factory content while the standard library is
// missing.
bool isDataFolderDue (const UserSettings& settings);
// The in-editor form asks until a data folder is stored: a host's plug-in
// scan writes the settings file before any editor opens.
bool isDataFolderUnchosen (const UserSettings& settings);
bool isFactoryContentMissing (const UserSettings& settings);
// Missing, and not declined for good.
bool isFactoryContentOfferDue (const UserSettings& settings);
// What the answer to the offer keeps for later starts: "Don't ask again"
// declines for good; the other answers keep nothing.
void rememberFactoryContentAnswer (UserSettings& settings, int answer);

// Creates folder with its "Libraries" folder, stores it as the data folder
// and creates its samples folder; on failure the settings are unchanged.
juce::Result createDataFolder (UserSettings& settings, const juce::File& folder);

// Copies the download address to the clipboard and opens it in the browser.
void startFactoryContentDownload (UiServices& ui);
// Where the chooser of the package opens: beside the program when an
// installation ships it there, else the system's default place.
juce::File factoryContentChooserFolder();
} // namespace FirstRunSetup

// When no settings file existed yet: lets the user confirm or choose the data
// folder, creates it with its "Libraries" folder and stores it. False only
// when the folder could not be created (the settings are then unchanged).
// Modal: the standalone program's.
bool chooseDataFolderOnFirstRun (UserSettings& settings, UiServices& ui);

// When the standard library is missing and the offer was not declined for
// good: asks for the factory content package (offering its download, to put
// it off, or to decline it for good) and installs the chosen file. Modal: the
// standalone program's.
void offerFactoryContentInstall (UserSettings& settings, DroppedFilesHandler& installer);
