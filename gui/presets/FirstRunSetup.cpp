/*
 * Holds the first-run questions, the tests for whether they are due, and the actions that follow
 * an answer. FirstRunPanel uses these pieces one by one from its own steps, while the two
 * functions at the end run them in sequence for a program that may block on its windows. Lasting
 * answers go into the settings; what has been asked in this process is kept in the session that
 * sessionOf returns. The data folder comes before the factory content, whose test looks in the
 * libraries folder.
 */
#include "FirstRunSetup.h"

#include "DroppedFilesHandler.h"
#include "platform/PlatformFolders.h"
#include "presets/ContentPackage.h"

namespace FirstRunSetup
{
Question dataFolderQuestion (const juce::File& defaultFolder)
{
    // Free space that is unknown counts as 0 and so gives the warning text. Exactly the
    // recommended amount is enough.
    const auto lowSpace = DroppedFilesHandler::getFreeSpace (defaultFolder) < recommendedFreeSpace;

    auto message = juce::String ("You need to choose where you'd like Plexa's content to live on your system.\n")
                   + "The default location is \"" + defaultFolder.getFullPathName() + "\"";
    message += lowSpace ? ", on your primary disk - drive, but that drive has less than 20 GB free space, so if possible, you should choose a location on a different drive which has more free space."
                        : ", on your primary disk-drive. The drive has enough free space, but you might prefer a different location";

    return {lowSpace ? UiServices::AlertKind::warning : UiServices::AlertKind::info,
            "Hello and welcome to Plexa!",
            message,
            {"Use default location", "Let me choose"}};
}

// It brings its own "Later" in third place, so a caller must not add another. The answers are
// compared by position, so a new button order needs the matching constants changed.
Question factoryContentQuestion()
{
    return {UiServices::AlertKind::info,
            "Install Plexa Factory Content",
            juce::String ("Your Plexa installation is almost finished. Next, you need to locate the \"") + factoryContentPackageName
                + "\" file, which contains patches and samples.",
            {"I have it", "Download it now", laterText, neverAgainText}};
}

juce::File shippedFactoryContent()
{
    return PlatformFolders::getProgramFolder().getChildFile (factoryContentPackageName);
}

juce::String factoryContentUrl()
{
    return juce::URL (shippedFactoryContent()).toString (false);
}

// The text says that the address is already on the clipboard, so startFactoryContentDownload has
// to run before this is shown.
Question downloadStartedNotice()
{
    const auto url = factoryContentUrl();

    return {UiServices::AlertKind::info,
            "Check your web browser",
            juce::String ("Your web browser should be downloading ") + factoryContentPackageName + " now.\n\nIf not, open your browser and enter " + url
                + " to download manually.\n(That URL has already been copied to your computer's clipboard; ready to paste into your browser's address bar.)\n\n"
                  "Either way, WAIT FOR THE DOWNLOAD TO COMPLETE and then click OK below.",
            {"OK"}};
}

juce::String factoryContentChooserTitle()
{
    return juce::String ("Choose the \"") + factoryContentPackageName + "\" file";
}

// One session is kept for the whole process and belongs to the settings object asked about last.
// The weak reference turns null when that object is destroyed, so a new one at the same address
// still starts with a fresh session. Asking about a different object also starts afresh, and the
// earlier answers are dropped.
Session& sessionOf (UserSettings& settings)
{
    struct Held
    {
        juce::WeakReference<EventBroadcaster> settings;
        Session session;
    };

    static Held held;
    EventBroadcaster* const current = &settings;

    if (held.settings.get() != current)
        held = Held{current, {}};

    return held.session;
}

bool isDataFolderDue (const UserSettings& settings)
{
    return ! settings.getSettingsFileExisted();
}

// Wider than isDataFolderDue: it also covers a settings file that was there but stores no data
// folder. The panel asks in both cases, the blocking form in the first alone.
bool isDataFolderUnchosen (const UserSettings& settings)
{
    return isDataFolderDue (settings) || ! settings.isDataDirectoryStored();
}

bool isFactoryContentMissing (const UserSettings& settings)
{
    // The name alone decides; what the library holds is not checked.
    return ! settings.getLibrariesFolder().getChildFile (ContentPackage::standardLibraryName).exists();
}

bool isFactoryContentOfferDue (const UserSettings& settings)
{
    return isFactoryContentMissing (settings) && ! settings.getFactoryContentDeclined();
}

void rememberFactoryContentAnswer (UserSettings& settings, int answer)
{
    // Other answers store nothing, so the offer is due again at the next start while the library
    // is missing.
    if (answer == declineFactoryContent)
        settings.setFactoryContentDeclined (true);
}

juce::Result createDataFolder (UserSettings& settings, const juce::File& folder)
{
    // An existing folder is accepted as it is. On failure the settings are left untouched, as the
    // path is stored after this succeeds. The subfolders below are not checked: their failure does
    // not fail the setup.
    if (const auto result = folder.createDirectory(); result.failed())
        return result;

    folder.getChildFile ("Libraries").createDirectory();
    settings.setDataDirectoryPath (folder.getFullPathName());

    // The sampler's library menu offers this folder first: where a user's
    // own sample sets go, there from the first start. "Presets" is the other
    // folder the settings page looks for when a data folder is chosen, so a
    // folder made here is one it takes back.
    settings.getSamplesFolder().createDirectory();
    settings.getPresetsFolder().createDirectory();
    return juce::Result::ok();
}

void startFactoryContentDownload (UiServices& ui)
{
    const auto url = factoryContentUrl();
    // Copied first, so the address can be pasted even if no browser opens.
    ui.copyTextToClipboard (url);
    ui.openUrl (url);
}

juce::File factoryContentChooserFolder()
{
    const auto shipped = shippedFactoryContent();
    // The package itself, not its folder, when it lies beside the program; otherwise an empty
    // file, which names no starting place.
    return shipped.existsAsFile() ? shipped : juce::File();
}
} // namespace FirstRunSetup

namespace
{
int ask (UiServices& ui, const FirstRunSetup::Question& question)
{
    return ui.askChoice (question.kind, question.title, question.message, question.buttons);
}
} // namespace

// Returns true also when there was nothing to ask, and false when the folder could not be created.
// A cancelled chooser keeps the default folder and counts as an answer.
bool chooseDataFolderOnFirstRun (UserSettings& settings, UiServices& ui)
{
    using namespace FirstRunSetup;

    if (! isDataFolderDue (settings))
        return true;

    // Set before the question, so a panel made later for the same settings does not repeat it,
    // whatever comes of the folder.
    sessionOf (settings).dataFolderSettled = true;
    auto folder = settings.getDefaultDataDirectory();

    if (ask (ui, dataFolderQuestion (folder)) == chooseOtherFolder)
    {
        const auto chosen = ui.chooseFolder (dataFolderChooserTitle, folder);
        if (chosen != juce::File())
            folder = chosen;
    }

    if (const auto result = createDataFolder (settings, folder); result.failed())
    {
        ui.showAlert (UiServices::AlertKind::warning, dataFolderFailedTitle, result.getErrorMessage());
        return false;
    }

    return true;
}

void offerFactoryContentInstall (UserSettings& settings, DroppedFilesHandler& installer)
{
    using namespace FirstRunSetup;

    if (! isFactoryContentOfferDue (settings))
        return;

    auto& ui = installer.getInstallUi();
    const auto answer = ask (ui, factoryContentQuestion());
    rememberFactoryContentAnswer (settings, answer);

    // Escape, "Later" and "Don't ask again" end the offer here.
    if (answer != haveFactoryContent && answer != downloadFactoryContent)
        return;

    if (answer == downloadFactoryContent)
    {
        startFactoryContentDownload (ui);
        ask (ui, downloadStartedNotice());
    }

    const auto file = ui.chooseFileToOpen (factoryContentChooserTitle(), factoryContentChooserFolder(), factoryContentPatterns);

    if (file != juce::File())
        installer.installContentPackage (file.getFullPathName());
}
