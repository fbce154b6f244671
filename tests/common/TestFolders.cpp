#include "TestFolders.h"

#include <cstdlib>

TemporaryFolder::TemporaryFolder (const juce::String& prefix)
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false);
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

juce::File TemporaryFolder::write (const juce::String& relativePath, const juce::String& text) const
{
    auto file = folder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

void setTestFolderEnvironment (const juce::File& root)
{
    for (auto [variable, name] : { std::pair { "PLEXA_SETTINGS_DIR", "settings" },
                                   std::pair { "PLEXA_DATA_DIR", "data" },
                                   std::pair { "PLEXA_PROGRAM_DIR", "program" } })
    {
        auto folder = root.getChildFile (name);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const juce::String& value)
    : name (variableName)
{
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

ScopedTestFolders::ScopedTestFolders()
    : root ("plexa-folders")
    , settings ("PLEXA_SETTINGS_DIR", (root / "settings").getFullPathName())
    , data ("PLEXA_DATA_DIR", (root / "data").getFullPathName())
    , program ("PLEXA_PROGRAM_DIR", (root / "program").getFullPathName())
{
    for (auto* name : { "settings", "data", "program" })
        (root / name).createDirectory();
}
