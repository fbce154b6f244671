#pragma once

#include "hosting/MyKnownPluginList.h"
#include "hosting/PluginScanState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class UiServices;

// The scan side of the known-plug-in list page: the only places that start
// a scan, the reload of the known list once the scanner is done, the last
// scanned folders per format and the crash list. The page owns one and
// forwards its menu items, its file drops and its scan-state display to it.
//
// Construction looks at the scan state once (busy display, or a reload
// when no scanner runs), applies the crash list to the known list's
// blacklist and deletes the file, then follows the scan state's broadcasts.
//
// Message thread only.
class PluginScanOperations : private juce::ChangeListener
{
public:
    // Called at each look at the scan state: true while the scanner runs
    // (the page shows its busy text and advances the dots), false once it
    // does not (the page hides the busy text; the list has been reloaded).
    using ScanDisplay = std::function<void (bool scannerRunning)>;

    PluginScanOperations (juce::AudioPluginFormatManager& formatManager,
                          juce::MyKnownPluginList& list,
                          const juce::File& crashListFile,
                          juce::PropertiesFile* pluginListFile,
                          PluginScanState& scanState,
                          UiServices& ui,
                          ScanDisplay showScanState = {});
    ~PluginScanOperations() override;

    // Called as a format scan starts, after the folders were chosen: the
    // page hides its "Operations..." button until the scan has ended.
    std::function<void()> onScanStarting;

    //==========================================================================
    // Offers the format's last scanned folders (or its defaults) in the
    // folder editor, stores what the user leaves there and starts the
    // scanner on them. Refused with a message while a scan runs or when the
    // scanner program is missing.
    void scanFormatWithScanner (juce::AudioPluginFormat& format);

    // Asks for plug-in files or folders, then scans them through the
    // scanner. The menu's "directly" choice (useScanner false) scans in the
    // scanner too: no choice loads a plug-in into this process, where one
    // that crashes would end the program and lose the patch. A chooser
    // closed without a choice starts nothing.
    void scanFilesWithScanner (bool useScanner);

    // Dropped files and folders are scanned through the scanner.
    void filesDropped (const juce::StringArray& files, int x, int y);

    // The folders last scanned for the format: key "lastPluginScanPath_" +
    // the format's name, the format's defaults when absent. A key holding
    // only white space is removed.
    static juce::FileSearchPath getLastSearchPath (juce::PropertiesFile& file, juce::AudioPluginFormat& format);
    // Stores the folders (an empty list removes the key) and saves the file
    // at once.
    static void setLastSearchPath (juce::PropertiesFile& file, juce::AudioPluginFormat& format, const juce::FileSearchPath& path);

    // Adds every line of the crash list to the blacklist, then deletes it.
    void applyCrashList();

    // The look at the scan state that each of its broadcasts triggers.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Shown when a scan cannot start because the scanner program is missing.
    static constexpr const char* supportAddress = "support@corvantis.example";

private:
    juce::AudioPluginFormatManager& formatManager;
    juce::MyKnownPluginList& list;
    juce::File crashListFile;
    juce::PropertiesFile* pluginListFile;
    PluginScanState& scanState;
    // The page's: its questions, refusals and the scan's own alerts.
    UiServices& ui;
    ScanDisplay showScanState;

    bool refuseWhileScanning();
    bool refuseWithoutScanner();
    void startFileScan (const juce::StringArray& paths);
    void reloadKnownList();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanOperations)
};
