#include "hosting/PluginScanOperations.h"

#include "core/PropertiesFiles.h"
#include "core/UserSettings.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/UiServices.h"

namespace
{
juce::String lastScanPathKey (juce::AudioPluginFormat& format)
{
    return PluginScanProtocol::lastScanPathKeyPrefix + format.getName();
}
} // namespace

PluginScanOperations::PluginScanOperations (juce::AudioPluginFormatManager& manager,
                                            juce::MyKnownPluginList& knownList,
                                            const juce::File& crashList,
                                            juce::PropertiesFile* listFile,
                                            PluginScanState& state,
                                            UiServices& uiToUse,
                                            ScanDisplay display)
    : formatManager (manager)
    , list (knownList)
    , crashListFile (crashList)
    , pluginListFile (listFile)
    , scanState (state)
    , ui (uiToUse)
    , showScanState (std::move (display))
{
    // The first look may reload the known list from the file, which
    // replaces the blacklist: the crash list comes after it, or its entries
    // would be lost whenever the file does not hold them yet.
    changeListenerCallback (nullptr);
    applyCrashList();
    scanState.addChangeListener (this);
}

PluginScanOperations::~PluginScanOperations()
{
    scanState.removeChangeListener (this);
}

//==============================================================================
bool PluginScanOperations::refuseWhileScanning()
{
    if (! scanState.scanning)
        return false;

    ui.showAlert (UiServices::AlertKind::warning,
                  "Plug-in scan running",
                  "A plug-in scan has already been started by another instance of Plexa.");
    return true;
}

bool PluginScanOperations::refuseWithoutScanner()
{
    auto program = scanState.getScannerProgram();

    if (program.getFullPathName().isNotEmpty() && program.existsAsFile())
        return false;

    ui.showAlert (UiServices::AlertKind::warning,
                  "Missing helper program",
                  "An important file \"Veltrop\" is missing from the Plexa program folder. "
                  "Plexa cannot scan your plug-ins without it. "
                  "This may indicate a problem with your Plexa installation. "
                  "Please write to "
                      + juce::String (supportAddress) + " for help.");
    return true;
}

void PluginScanOperations::scanFormatWithScanner (juce::AudioPluginFormat& format)
{
    // The scanner takes a format only through its record.
    auto* record = PluginFormats::of (format);

    if (record == nullptr || ! record->isScanned())
    {
        ui.showAlert (UiServices::AlertKind::warning, "Plug-in format not scanned", PluginFormats::refusalFor (format.getName()) + ": its plug-ins cannot be scanned.");
        return;
    }

    if (refuseWhileScanning())
        return;

    auto path = format.getDefaultLocationsToSearch();

    if (pluginListFile != nullptr)
        path = getLastSearchPath (*pluginListFile, format);

    // Every format that scans folders lets the user choose them first.
    if (format.canScanForPlugins()
        && ! ui.editSearchPath ("Select folders to scan...", path, "Scan", "Cancel"))
        return;

    if (refuseWithoutScanner())
        return;

    if (onScanStarting != nullptr)
        onScanStarting();

    if (pluginListFile != nullptr)
        setLastSearchPath (*pluginListFile, format, path);

    scanState.scanLabel = format.getName();
    scanState.commandLine = PluginScanProtocol::makeFormatCommandLine (scanState.getScannerProgram(), format.getName(), path);
    scanState.startScan (ui);
}

void PluginScanOperations::scanFilesWithScanner (bool)
{
    // A chooser closed with nothing chosen gives nothing: the folder it
    // showed is no choice (scanning it would be scanning "/").
    auto chosen = ui.chooseFilesToOpen ("Select plug-in file(s) to scan",
                                        juce::File ("/"),
                                        PluginFormats::scannedFilePatterns());

    juce::StringArray paths;

    for (auto& file : chosen)
        if (file != juce::File())
            paths.add (file.getFullPathName());

    if (paths.isEmpty())
        return;

    // Both choices of the menu scan in the scanner program. Examining a
    // plug-in loads it, and one whose entry point crashes or hangs would
    // take this process, and the unsaved patch, with it.
    startFileScan (paths);
}

void PluginScanOperations::filesDropped (const juce::StringArray& files, int, int)
{
    startFileScan (files);
}

void PluginScanOperations::startFileScan (const juce::StringArray& paths)
{
    // Like a format scan, a file scan never runs beside another one and
    // never retries a scanner that is not there.
    if (refuseWhileScanning() || refuseWithoutScanner())
        return;

    scanState.scanLabel = PluginScanProtocol::fileScanLabel;
    scanState.commandLine = PluginScanProtocol::makeFileListCommandLine (scanState.getScannerProgram(), paths);
    scanState.startScan (ui);
}

//==============================================================================
juce::FileSearchPath PluginScanOperations::getLastSearchPath (juce::PropertiesFile& file, juce::AudioPluginFormat& format)
{
    auto key = lastScanPathKey (format);

    if (file.containsKey (key) && file.getValue (key).trim().isEmpty())
    {
        // Gone from this copy at once; never saved from it, which could put
        // back an older known list, but removed from the file itself.
        file.removeValue (key);
        file.setNeedsToBeSaved (false);

        UserSettings::updatePluginListFile (file, [&] (juce::PropertiesFile& onDisk, bool readable)
                                            {
                                                if (! readable || ! onDisk.containsKey (key) || onDisk.getValue (key).trim().isNotEmpty())
                                                    return false;

                                                onDisk.removeValue (key);
                                                return true; });
    }

    return juce::FileSearchPath (file.getValue (key, format.getDefaultLocationsToSearch().toString()));
}

void PluginScanOperations::setLastSearchPath (juce::PropertiesFile& file, juce::AudioPluginFormat& format, const juce::FileSearchPath& path)
{
    auto key = lastScanPathKey (format);

    // Written into the file as it is now: a save of this process's copy
    // would put back an older known list over what the scanner stored.
    UserSettings::updatePluginListFile (file, [&] (juce::PropertiesFile& onDisk, bool readable)
                                        {
                                            if (! readable)
                                                return false;

                                            if (path.getNumPaths() == 0)
                                            {
                                                if (! onDisk.containsKey (key))
                                                    return false;

                                                onDisk.removeValue (key);
                                                return true;
                                            }

                                            onDisk.setValue (key, path.toString());
                                            return true; });
}

//==============================================================================
void PluginScanOperations::applyCrashList()
{
    juce::StringArray lines;
    crashListFile.readLines (lines);

    for (auto& line : lines)
        if (line.trim().isNotEmpty())
            list.addToBlacklist (line);

    crashListFile.deleteFile();
}

void PluginScanOperations::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (scanState.isScannerRunning() && ! scanState.finished)
    {
        if (showScanState != nullptr)
            showScanState (true);

        return;
    }

    if (showScanState != nullptr)
        showScanState (false);

    reloadKnownList();
}

void PluginScanOperations::reloadKnownList()
{
    if (pluginListFile == nullptr)
        return;

    {
        // What this process held of the file is dropped: the scanner's copy
        // on disk is the one that counts.
        const juce::ScopedLock lock (pluginListFile->getLock());
        PropertiesFiles::reload (*pluginListFile, UserSettings::getPluginListFileOptions());
    }

    if (auto stored = PropertiesFiles::getXmlValue (*pluginListFile, PluginScanProtocol::pluginListKey))
        list.recreateFromXml (*stored);

    if (const auto refused = list.takeRefusals(); refused.isNotEmpty())
        ui.showAlert (UiServices::AlertKind::warning, juce::MyKnownPluginList::refusalsTitle, refused);
}
