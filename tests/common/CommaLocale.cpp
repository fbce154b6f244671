/*
 * Compiles a German locale with localedef once per process and switches LC_NUMERIC to it for the
 * lifetime of a scope. The constructor sets LOCPATH before it calls setlocale, which looks the
 * locale up there, and the destructor restores "C" and drops LOCPATH.
 */
#include "common/CommaLocale.h"

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>

namespace
{
constexpr const char* localeName = "de_DE.UTF-8";

// The folder holding the compiled locale, made on first use and removed when
// the process ends; empty when it could not be made.
juce::String compiledLocaleFolder()
{
    struct Folder
    {
        juce::File dir = juce::File::createTempFile ("plexa-locale");
        bool made = false;

        Folder()
        {
            juce::ChildProcess localedef;
            made = dir.createDirectory()
                   && localedef.start (juce::StringArray{"localedef", "-i", "de_DE", "-f", "UTF-8", dir.getChildFile (localeName).getFullPathName()})
                   && localedef.waitForProcessToFinish (60000) && localedef.getExitCode() == 0;
        }

        ~Folder() { dir.deleteRecursively(); }
    };

    static const Folder folder;
    return folder.made ? folder.dir.getFullPathName() : juce::String();
}
} // namespace

ScopedCommaLocale::ScopedCommaLocale()
{
    const auto folder = compiledLocaleFolder();

    if (folder.isEmpty())
        return;

    setenv ("LOCPATH", folder.toRawUTF8(), 1);
    // Both the switch and a reported decimal mark of a comma are needed, so isActive() doesn't
    // rest on the locale's name alone.
    active = std::setlocale (LC_NUMERIC, localeName) != nullptr
             && juce::String (std::localeconv()->decimal_point) == ",";
}

ScopedCommaLocale::~ScopedCommaLocale()
{
    std::setlocale (LC_NUMERIC, "C");
    unsetenv ("LOCPATH");
}
