#pragma once

#include "core/UserSettings.h"
#include "platform/UiServices.h"
#include "presets/ContentPackage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The extraction of one content package behind a modal progress window with
// a Cancel button. The package is extracted aside and moved into place only
// when every entry has been extracted, so Cancel (or a failure) leaves the
// libraries as they were.
class LibraryUnzipper : public juce::ThreadWithProgressWindow
{
public:
    LibraryUnzipper();
    ~LibraryUnzipper() override;

    // Runs the extraction of package into target (staging beside it in
    // stagingParent) and returns when it is over; false when the user
    // cancelled. success, patchesInstalled, installedLibraryNames and
    // errorText tell the rest.
    bool runModal (const ContentPackage& package, const juce::File& target, const juce::File& stagingParent);

    void run() override;

    bool success = false;
    bool patchesInstalled = false;
    juce::StringArray installedLibraryNames;
    // Why the extraction failed; empty after success or a cancel.
    juce::String errorText;

    // Tests: called on the worker thread before each entry's progress.
    std::function<void (const juce::String& status)> onProgress;

private:
    const ContentPackage* package = nullptr;
    juce::File target, stagingParent;

    JUCE_DECLARE_NON_COPYABLE (LibraryUnzipper)
};

// "1000.0 Megabytes", "1.00 Gigabytes".
juce::String formatByteSize (juce::int64 bytes);

// The file-drop target of the main editor and the installer of content
// packages: a dropped ".vesk" package is installed here; a dropped file with
// one of the extra extensions goes to patchFileDropped. Installation checks
// the package and the disk space, asks, extracts behind a progress window
// and then tells the owner which libraries arrived. Message thread only.
class DroppedFilesHandler : public juce::FileDragAndDropTarget
{
public:
    // Installs into the data folder of settings and asks through ui (an
    // editor's root's), which outlive the handler.
    DroppedFilesHandler (UserSettings& settings, UiServices& ui);
    ~DroppedFilesHandler() override;

    UiServices& getInstallUi() const noexcept { return ui; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The whole installation, with its questions and messages; returns when
    // it is over.
    void installContentPackage (const juce::String& packagePath);

    virtual void patchFileDropped (const juce::String& path);
    virtual void patchesInstalled (bool patchesWereInstalled);
    virtual void librariesInstalled (const juce::StringArray& libraryNames);

    // Further endings that count as droppable patch files (case-sensitive).
    juce::StringArray extraExtensions;

    // Bytes the user may still write on the volume that holds folder, 0
    // when unknown. Tests replace the query with their own.
    static juce::int64 getFreeSpace (const juce::File& folder);
    using FreeSpaceQuery = std::function<juce::int64 (const juce::File&)>;
    static void setFreeSpaceQuery (FreeSpaceQuery query);

    // The question before a package that unpacks to far more than its size
    // (ContentPackage::isUnusuallyLarge) is installed.
    static constexpr const char* unusuallyLargeTitle = "Unusually large content";

    // Where "More information (web page)..." leads.
    static constexpr const char* dataFolderHelpUrl = "https://corvantis.example/plexa/manual/settings#data-folder";

private:
    UserSettings& settings;
    UiServices& ui;

    JUCE_DECLARE_NON_COPYABLE (DroppedFilesHandler)
};
