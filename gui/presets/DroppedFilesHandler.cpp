/*
 * Installs content packages that are dropped on an editor or given by path, and hands other
 * accepted files to a hook. installContentPackage does its checks and questions first; then a
 * LibraryUnzipper unpacks on a worker thread while the caller waits in runModal. The worker leaves
 * its outcome in the unzipper's public fields, which are read once the wait is over. After a
 * success the owner is told through the virtual librariesInstalled and patchesInstalled.
 */
#include "DroppedFilesHandler.h"

#include "platform/UiServices.h"

namespace
{
// One query for the whole process, made on first use. While it is empty, getFreeSpace asks the
// volume itself, so setting an empty query brings that back.
DroppedFilesHandler::FreeSpaceQuery& freeSpaceQuery()
{
    static DroppedFilesHandler::FreeSpaceQuery query;
    return query;
}
} // namespace

//==============================================================================
LibraryUnzipper::LibraryUnzipper()
    : juce::ThreadWithProgressWindow ("Installing new Plexa content", true, true, 10000, "Cancel")
{
}

LibraryUnzipper::~LibraryUnzipper() = default;

// Keeps a pointer to the package, not a copy. That is enough because runThread returns after the
// worker has ended, but the package must live until then.
bool LibraryUnzipper::runModal (const ContentPackage& packageToInstall, const juce::File& targetFolder, const juce::File& stagingFolderParent)
{
    package = &packageToInstall;
    target = targetFolder;
    stagingParent = stagingFolderParent;
    return runThread (juce::Thread::Priority::normal);
}

void LibraryUnzipper::run()
{
    success = false;
    errorText.clear();

    ContentPackage::Progress progress;
    progress.shouldStop = [this]
    { return threadShouldExit(); };
    progress.update = [this] (double fraction, const juce::String& status)
    {
        setProgress (fraction);
        setStatusMessage (status);

        if (onProgress)
            onProgress (status);
    };

    juce::String error;
    const auto outcome = package->install (target, stagingParent, progress, error);

    // An outcome that is neither installed nor failed, as after a cancel, changes nothing here:
    // success stays false and errorText empty, which the installer takes as an ending that needs
    // no message.
    if (outcome == ContentPackage::Outcome::installed)
    {
        success = true;
        patchesInstalled = package->hasPatches();
        installedLibraryNames = package->getLibraryNames();
    }
    else if (outcome == ContentPackage::Outcome::failed)
    {
        errorText = error;
    }
}

//==============================================================================
juce::String formatByteSize (juce::int64 bytes)
{
    // The shift divides by 1048576 and drops the remainder, while the step to gigabytes divides by
    // 1000. So 1000 megabytes stay "1000.0 Megabytes", and 1536 become 1.536, shown as "1.54
    // Gigabytes".
    const auto megabytes = bytes >> 20;

    if (megabytes <= 1000)
        return juce::String ((double) megabytes, 1) + " Megabytes";

    return juce::String ((double) megabytes * 0.001, 2) + " Gigabytes";
}

//==============================================================================
DroppedFilesHandler::DroppedFilesHandler (UserSettings& settingsToUse, UiServices& uiToUse)
    : settings (settingsToUse)
    , ui (uiToUse)
{
}

DroppedFilesHandler::~DroppedFilesHandler() = default;

bool DroppedFilesHandler::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Several files at once are declined, even when one of them is a package. The endings below
    // are compared with case, so a package ending in capitals is declined too.
    if (files.size() != 1)
        return false;

    if (files[0].endsWith (ContentPackage::fileExtension))
        return true;

    for (const auto& extension : extraExtensions)
        if (files[0].endsWith (extension))
            return true;

    return false;
}

void DroppedFilesHandler::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (path.endsWith (ContentPackage::fileExtension))
            installContentPackage (path);

        for (const auto& extension : extraExtensions)
            if (path.endsWith (extension))
                patchFileDropped (path);
    }
}

// These three do nothing by default, so an owner overrides just the ones it needs.
void DroppedFilesHandler::patchFileDropped (const juce::String&) {}
void DroppedFilesHandler::patchesInstalled (bool) {}
void DroppedFilesHandler::librariesInstalled (const juce::StringArray&) {}

juce::int64 DroppedFilesHandler::getFreeSpace (const juce::File& folder)
{
    if (freeSpaceQuery())
        return freeSpaceQuery() (folder);

    return folder.getBytesFreeOnVolume();
}

void DroppedFilesHandler::setFreeSpaceQuery (FreeSpaceQuery query)
{
    freeSpaceQuery() = std::move (query);
}

void DroppedFilesHandler::installContentPackage (const juce::String& packagePath)
{
    const juce::File packageFile (packagePath);
    const auto packageName = packageFile.getFileNameWithoutExtension();
    ContentPackage package (packageFile);

    // Packages come from anywhere: one that could write outside the data
    // folder, or is no archive at all, is refused before any question.
    if (! package.isValid())
    {
        ui.showAlert (UiServices::AlertKind::warning,
                      "Cannot install Plexa content",
                      "\"" + packageName + "\" cannot be installed. " + package.getRefusal());
        return;
    }

    const auto dataFolder = juce::File (settings.getDataDirectoryPath());
    // The standard library goes into the libraries folder and other packages into the data folder.
    // The free space is measured for that target, while the staging below is in the data folder in
    // both cases.
    const auto target = package.isStandardLibraryPackage() ? settings.getLibrariesFolder() : dataFolder;
    const auto size = package.getEntriesSize();
    const auto freeSpace = getFreeSpace (target);

    // Exactly enough space passes. An unknown amount counts as 0 bytes, so a package with any
    // content stops here.
    if (freeSpace < size)
    {
        const auto answer = ui.askChoice (UiServices::AlertKind::warning,
                                          "Insufficient disk space",
                                          "\"" + packageName + "\" requires " + formatByteSize (size)
                                              + " of disk space, but the drive on which your Plexa data folder currently resides has only "
                                              + formatByteSize (freeSpace)
                                              + " available. You must either delete other files to free up space, or move your Plexa data folder to another drive.",
                                          {"OK", "More information (web page)..."});
        // Choices count from 1, so 2 is the web page button. Either answer ends the installation.
        if (answer == 2)
            ui.openUrl (dataFolderHelpUrl);
        return;
    }

    // Many times larger unpacked than packed, or plainly huge: a damaged or
    // made-up package fills the disk and keeps the installer busy for
    // hours. Real ones of that size are rare enough to be worth a question.
    if (package.isUnusuallyLarge()
        && ! ui.askOkCancel (unusuallyLargeTitle,
                             "\"" + packageName + "\" (" + juce::File::descriptionOfSizeInBytes (packageFile.getSize()) + ") unpacks to "
                                 + formatByteSize (package.getUnpackedSize())
                                 + ", far more than content packages usually do. A damaged or made-up package can fill the disk and keep the installer busy for a long time. Install it anyway?",
                             "Install anyway",
                             "Cancel"))
        return;

    if (! ui.askOkCancel ("Install Plexa Content", "Do you want to install " + packageName + "?"))
        return;

    LibraryUnzipper unzipper;
    // The returned bool can be ignored: success is false after a cancel as well as after a
    // failure, and errorText tells the two apart.
    unzipper.runModal (package, target, dataFolder);

    if (! unzipper.success)
    {
        if (unzipper.errorText.isNotEmpty())
            ui.showAlert (UiServices::AlertKind::info, "Error unpacking file", unzipper.errorText);
        return;
    }

    librariesInstalled (unzipper.installedLibraryNames);
    ui.showAlert (UiServices::AlertKind::info, "New content installed successfully", packageName + " installation done.");
    // Called for packages without patches too, with false.
    patchesInstalled (unzipper.patchesInstalled);
}
