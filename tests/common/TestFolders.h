#pragma once

#include <juce_core/juce_core.h>

// A folder under the system's temporary folder (inside the test process's
// folder while there is one) that is deleted with this object.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const juce::String& prefix = "plexa");
    ~TemporaryFolder();

    const juce::File& getFile() const noexcept { return folder; }
    juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    // Writes text to a file below the folder (creating its parents).
    juce::File write (const juce::String& relativePath, const juce::String& text) const;

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

// The one folder of a test process, "plexa-tests-<process id>-<random>" in
// the system's temporary folder: every TemporaryFolder made while it exists
// lies inside it, and it goes with this object, so nothing is left behind
// whatever a test forgot. A process that crashes or is killed (a time-out)
// cannot delete its folder, and programs a test started may still write into
// it after it is gone; so the folders of test processes that no longer run are
// deleted when the next test process starts and ends.
class TestProcessFolder
{
public:
    TestProcessFolder();
    ~TestProcessFolder();

    const juce::File& getFile() const noexcept { return folder; }

    static void removeFoldersOfEndedProcesses();

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TestProcessFolder)
};

// Points PLEXA_SETTINGS_DIR, PLEXA_DATA_DIR and PLEXA_PROGRAM_DIR at
// "settings", "data" and "program" below root (created).
void setTestFolderEnvironment (const juce::File& root);

// Makes the folders below root look like those of a program that has been
// started before: a settings file that names the data folder ("data"), and
// something at the standard library's place (a file, so that no list of
// libraries shows it). An editor
// made on them then asks neither for the data folder nor for the factory
// content. Call it before the settings are opened.
void markFirstRunDone (const juce::File& root);

// Sets an environment variable for the life of this object.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const juce::String& value);
    ~ScopedEnvironmentVariable();

private:
    juce::String name;
    bool hadValue;
    juce::String previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

// A temporary root with "settings", "data" and "program" folders that
// PLEXA_SETTINGS_DIR, PLEXA_DATA_DIR and PLEXA_PROGRAM_DIR point at for the
// life of this object, so a test can create the process-wide objects on a
// fresh set of folders. The system's SoundFont folders are one folder of the
// root's (PLEXA_SYSTEM_SOUNDFONT_DIRS), there only once a test makes it.
class ScopedTestFolders
{
public:
    enum Start
    {
        firstStart,
        laterStart // see markFirstRunDone
    };

    explicit ScopedTestFolders (Start start = firstStart);

    const juce::File& getRoot() const noexcept { return root.getFile(); }
    juce::File getSettingsFolder() const { return root / "settings"; }
    juce::File getDataFolder() const { return root / "data"; }
    juce::File getProgramFolder() const { return root / "program"; }
    juce::File getSystemSoundFontFolder() const { return root / "system-soundfonts"; }

private:
    TemporaryFolder root;
    ScopedEnvironmentVariable settings, data, program, systemSoundFonts;
    JUCE_DECLARE_NON_COPYABLE (ScopedTestFolders)
};
