#include "FirstRunSetup.h"

#include "DroppedFilesHandler.h"
#include "platform/PlatformFolders.h"
#include "platform/UiServices.h"
#include "presets/ContentPackage.h"

bool chooseDataFolderOnFirstRun (UserSettings& settings)
{
    if (settings.getSettingsFileExisted())
        return true;

    auto& ui = UiServices::get();
    auto folder = settings.getDefaultDataDirectory();
    const auto freeSpace = DroppedFilesHandler::getFreeSpace (folder);
    const auto lowSpace = freeSpace < FirstRunSetup::recommendedFreeSpace;

    auto message = juce::String ("You need to choose where you'd like Plexa's content to live on your system.\n")
                   + "The default location is \"" + folder.getFullPathName() + "\"";
    message += lowSpace ? ", on your primary disk - drive, but that drive has less than 20 GB free space, so if possible, you should choose a location on a different drive which has more free space."
                        : ", on your primary disk-drive. The drive has enough free space, but you might prefer a different location";

    const auto answer = ui.askChoice (lowSpace ? UiServices::AlertKind::warning : UiServices::AlertKind::info,
                                      "Hello and welcome to Plexa!",
                                      message,
                                      {"Use default location", "Let me choose"});
    if (answer == 2)
    {
        const auto chosen = ui.chooseFolder ("Choose location of Plexa data folder", folder);
        if (chosen != juce::File())
            folder = chosen;
    }

    if (const auto result = folder.createDirectory(); result.failed())
    {
        ui.showAlert (UiServices::AlertKind::warning, "Could not create data folder", result.getErrorMessage());
        return false;
    }

    folder.getChildFile ("Libraries").createDirectory();
    settings.setDataDirectoryPath (folder.getFullPathName());
    return true;
}

void offerFactoryContentInstall (UserSettings& settings, DroppedFilesHandler& installer)
{
    if (settings.getLibrariesFolder().getChildFile (ContentPackage::standardLibraryName).exists())
        return;

    auto& ui = UiServices::get();
    const juce::String packageName = "Plexa Factory Content.vesk";

    const auto answer = ui.askChoice (UiServices::AlertKind::info,
                                      "Install Plexa Factory Content",
                                      "Your Plexa installation is almost finished. Next, you need to locate the \"" + packageName
                                          + "\" file, which contains patches and samples.",
                                      {"I have it", "Download it now"});
    if (answer == 0)
        return;

    if (answer == 2)
    {
        const juce::String url (FirstRunSetup::factoryContentUrl);
        ui.copyTextToClipboard (url);
        ui.openUrl (url);
        ui.askChoice (UiServices::AlertKind::info,
                      "Check your web browser",
                      "Your web browser should be downloading " + packageName + " now.\n\nIf not, open your browser and enter " + url
                          + " to download manually.\n(That URL has already been copied to your computer's clipboard; ready to paste into your browser's address bar.)\n\n"
                            "Either way, WAIT FOR THE DOWNLOAD TO COMPLETE and then click OK below.",
                      {"OK"});
    }

    // An installation that ships the package beside the program opens the
    // chooser there.
    const auto shipped = PlatformFolders::getProgramFolder().getChildFile (packageName);
    const auto file = ui.chooseFileToOpen ("Choose the \"" + packageName + "\" file", shipped.existsAsFile() ? shipped : juce::File(), "*.vesk");

    if (file != juce::File())
        installer.installContentPackage (file.getFullPathName());
}
