/*
 * Gives tests throwaway folders and points the program's environment variables at them.
 * TestProcessFolder records its folder in a process-wide variable, which TemporaryFolder reads to
 * choose its parent, so the process folder must be made first. ScopedTestFolders combines a
 * TemporaryFolder with ScopedEnvironmentVariable objects that put the earlier values back, whereas
 * setTestFolderEnvironment changes the environment for good.
 */
#include "TestFolders.h"

#include "platform/PlatformPaths.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr const char* processFolderPrefix = "plexa-tests-";

// Built on first use. While it holds a default File, isDirectory() is false and TemporaryFolder
// falls back to the system's temporary folder.
juce::File& currentProcessFolder()
{
    static juce::File folder;
    return folder;
}

juce::File makeFolderIn (const juce::File& parent, const juce::String& prefix)
{
    // Prefix "plexa" gives a name such as "plexa-1f03a9c2"; the random part makes it unlikely that
    // two processes pick the same name between the check and the creation.
    auto folder = parent.getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false);
    folder.createDirectory();
    return folder;
}

// Signal 0 sends nothing and only checks that the process exists. A failure with EPERM means it
// runs under another user, so only ESRCH counts as ended. Zero and negative ids would address
// process groups, hence the first test.
bool processHasEnded (int pid)
{
    return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH;
}
} // namespace

TemporaryFolder::TemporaryFolder (const juce::String& prefix)
{
    const auto& processFolder = currentProcessFolder();
    folder = makeFolderIn (processFolder.isDirectory() ? processFolder : juce::File::getSpecialLocation (juce::File::tempDirectory), prefix);
}

TemporaryFolder::~TemporaryFolder()
{
    PlatformPaths::removeRecursively (folder);
}

juce::File TemporaryFolder::write (const juce::String& relativePath, const juce::String& text) const
{
    auto file = folder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

TestProcessFolder::TestProcessFolder()
{
    removeFoldersOfEndedProcesses();
    folder = makeFolderIn (juce::File::getSpecialLocation (juce::File::tempDirectory),
                           processFolderPrefix + juce::String ((int) ::getpid()));
    currentProcessFolder() = folder;
}

TestProcessFolder::~TestProcessFolder()
{
    // Cleared before the deletion, so that a TemporaryFolder made later does not take the
    // vanishing folder as its parent.
    currentProcessFolder() = juce::File();
    PlatformPaths::removeRecursively (folder);
    removeFoldersOfEndedProcesses();
}

void TestProcessFolder::removeFoldersOfEndedProcesses()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& entry : juce::RangedDirectoryIterator (temp, false, juce::String (processFolderPrefix) + "*", juce::File::findDirectories))
    {
        // "<process id>-<random>"; anything else is not ours to delete.
        const auto rest = entry.getFile().getFileName().fromFirstOccurrenceOf (processFolderPrefix, false, false);
        // For "plexa-tests-4711-9f3a" rest is "4711-9f3a" and pid is "4711".
        const auto pid = rest.upToFirstOccurrenceOf ("-", false, false);

        if (rest.contains ("-") && pid.isNotEmpty() && pid.containsOnly ("0123456789") && processHasEnded (pid.getIntValue()))
            PlatformPaths::removeRecursively (entry.getFile());
    }
}

void setTestFolderEnvironment (const juce::File& root)
{
    for (auto [variable, name] : {std::pair{"PLEXA_SETTINGS_DIR", "settings"},
                                  std::pair{"PLEXA_DATA_DIR", "data"},
                                  std::pair{"PLEXA_PROGRAM_DIR", "program"}})
    {
        auto folder = root.getChildFile (name);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
}

void markFirstRunDone (const juce::File& root)
{
    auto settingsFile = root.getChildFile ("settings/Plexa.settings");

    if (! settingsFile.existsAsFile())
    {
        settingsFile.getParentDirectory().createDirectory();
        juce::XmlElement properties ("PROPERTIES");
        auto* dataFolder = properties.createNewChildElement ("VALUE");
        dataFolder->setAttribute ("name", "dataDirectoryPath");
        dataFolder->setAttribute ("val", root.getChildFile ("data").getFullPathName());
        properties.writeTo (settingsFile);
    }

    auto standardLibrary = root.getChildFile ("data/Libraries/Plexa Standard Library");

    if (! standardLibrary.exists())
    {
        standardLibrary.getParentDirectory().createDirectory();
        standardLibrary.create();
    }
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const juce::String& value)
    : name (variableName)
{
    // The text is copied into previous before the variable changes, because setenv may invalidate
    // the pointer getenv returned. hadValue tells a variable that was unset from one that was set
    // but empty.
    auto* old = std::getenv (variableName);
    hadValue = old != nullptr;
    previous = hadValue ? juce::String::fromUTF8 (old) : juce::String();

    if (value.isEmpty())
        ::unsetenv (variableName);
    else
        ::setenv (variableName, value.toRawUTF8(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (hadValue)
        ::setenv (name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        ::unsetenv (name.toRawUTF8());
}

// root is declared before the variables, so its path exists when they are set, and on destruction
// they are restored before the folder is deleted.
ScopedTestFolders::ScopedTestFolders (Start start)
    : root ("plexa-folders")
    , settings ("PLEXA_SETTINGS_DIR", (root / "settings").getFullPathName())
    , data ("PLEXA_DATA_DIR", (root / "data").getFullPathName())
    , program ("PLEXA_PROGRAM_DIR", (root / "program").getFullPathName())
    , systemSoundFonts ("PLEXA_SYSTEM_SOUNDFONT_DIRS", (root / "system-soundfonts").getFullPathName())
{
    for (auto* name : {"settings", "data", "program"})
        (root / name).createDirectory();

    if (start == laterStart)
        markFirstRunDone (root.getFile());
}
