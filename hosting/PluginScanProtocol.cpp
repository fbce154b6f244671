/*
 * Builds and reads the command lines and small text files through which the host and the scanner
 * talk. The two make functions put the scanner's path first, and parseCommandLine expects the
 * arguments that follow it. The status and progress files share one layout: a first line of fixed
 * form, then a file name taken verbatim to the end of the text. Each writer here goes through
 * writeTextFile, so its layout and the matching reader's must change together.
 */
#include "hosting/PluginScanProtocol.h"

#include "hosting/PluginFormats.h"

namespace
{
// Each end is handled on its own, so a quote at only one end goes too, and at most one is removed
// per end. A path that is just one quote becomes empty.
juce::String withoutDelimitingQuotes (juce::String path)
{
    if (path.startsWithChar ('"'))
        path = path.substring (1);

    if (path.endsWithChar ('"'))
        path = path.dropLastCharacters (1);

    return path;
}
} // namespace

juce::StringArray PluginScanProtocol::getFormatNames()
{
    return PluginFormats::scannedFormatNames();
}

juce::File PluginScanProtocol::getResultFile (const juce::File& settingsFolder)
{
    return settingsFolder.getChildFile (resultFileName);
}

juce::File PluginScanProtocol::getCrashListFile (const juce::File& settingsFolder)
{
    return settingsFolder.getChildFile (crashListFileName);
}

juce::File PluginScanProtocol::getProgressFile (const juce::File& settingsFolder)
{
    return settingsFolder.getChildFile (progressFileName);
}

juce::File PluginScanProtocol::getStatusFile (const juce::File& settingsFolder)
{
    return settingsFolder.getChildFile (statusFileName);
}

juce::File PluginScanProtocol::getLv2BundlesFile (const juce::File& settingsFolder)
{
    return settingsFolder.getChildFile (lv2BundlesFileName);
}

bool PluginScanProtocol::writeStatus (const juce::File& statusFile, const Status& status)
{
    return writeTextFile (statusFile, juce::String (status.filesDone) + " " + juce::String (status.filesFound) + "\n" + status.currentFile);
}

bool PluginScanProtocol::readStatus (const juce::File& statusFile, Status& status)
{
    // A missing file loads as empty text, which has no line end and is refused below.
    const auto text = statusFile.loadFileAsString();
    const auto counts = text.upToFirstOccurrenceOf ("\n", false, false).trim();

    juce::StringArray numbers;
    numbers.addTokens (counts, " ", {});

    // The digit check also rules out a minus sign. With "3 12" and a line end, the counts become 3
    // done and 12 found.
    if (! text.containsChar ('\n') || numbers.size() != 2 || ! counts.containsOnly ("0123456789 "))
        return false;

    status.filesDone = numbers[0].getIntValue();
    status.filesFound = numbers[1].getIntValue();
    // Not trimmed, so spaces and line ends that belong to the name survive.
    status.currentFile = text.fromFirstOccurrenceOf ("\n", false, false);
    // More files done than found is refused: "12 12" passes, "13 12" does not. The status has
    // already been filled in by then, so its values count only when this returns true.
    return status.filesDone >= 0 && status.filesDone <= status.filesFound;
}

bool PluginScanProtocol::writeProgress (const juce::File& progressFile, const juce::String& formatName, const juce::String& file)
{
    // The format name must not hold a line end, because readProgressFile cuts at the first one.
    return writeTextFile (progressFile, formatName + "\n" + file);
}

juce::String PluginScanProtocol::readProgressFile (const juce::File& progressFile)
{
    // Files written before names could hold line ends have the same form.
    auto text = progressFile.loadFileAsString();
    return text.containsChar ('\n') ? text.fromFirstOccurrenceOf ("\n", false, false) : juce::String();
}

int PluginScanProtocol::getPluginTimeoutFromEnvironment()
{
    auto value = juce::SystemStats::getEnvironmentVariable (timeoutVariable, {}).trim();
    auto milliseconds = value.getIntValue();

    // getIntValue alone would read "500ms" as 500; the digit check sends such text to the default,
    // as an unset variable or "0" does.
    return value.containsOnly ("0123456789") && value.isNotEmpty() && milliseconds > 0 ? milliseconds : defaultPluginTimeoutMs;
}

bool PluginScanProtocol::writeTextFile (const juce::File& file, const juce::String& text)
{
    // The framework writes the text to a temporary sibling and renames it
    // over the file.
    return file.replaceWithText (text, false, false, nullptr);
}

//==============================================================================
juce::StringArray PluginScanProtocol::makeFormatCommandLine (const juce::File& scanner,
                                                             const juce::String& formatName,
                                                             const juce::FileSearchPath& folders)
{
    // The folder list keeps its place even when empty; parseCommandLine reads an empty one and an
    // absent one alike.
    return {scanner.getFullPathName(), formatName, folders.toString()};
}

juce::StringArray PluginScanProtocol::makeFileListCommandLine (const juce::File& scanner, const juce::StringArray& paths)
{
    juce::StringArray arguments{scanner.getFullPathName()};

    for (auto& path : paths)
        arguments.add (withoutDelimitingQuotes (path));

    return arguments;
}

PluginScanProtocol::Command PluginScanProtocol::parseCommandLine (const juce::StringArray& arguments, const juce::StringArray& formatNames)
{
    Command command;

    if (arguments.isEmpty())
        return command;

    // Runs before either kind of scan is considered, so one option anywhere makes the whole
    // command invalid.
    for (auto& argument : arguments)
        if (argument.startsWithChar ('-'))
            return command;

    // With three or more arguments a leading format name is treated as a path, and since it is not
    // an absolute one the command ends up invalid.
    if (arguments.size() <= 2 && formatNames.contains (arguments[0]))
    {
        command.kind = Command::Kind::formatScan;
        command.formatName = arguments[0];
        // StringArray gives an empty string for an index past its end, so a format name alone
        // yields an empty folder list.
        command.folders = juce::FileSearchPath (arguments[1]);
        return command;
    }

    command.kind = Command::Kind::fileScan;

    for (auto& argument : arguments)
    {
        auto path = withoutDelimitingQuotes (argument);

        if (path.isEmpty())
            continue;

        // The host passes full paths only; anything else is not a command
        // it would give.
        if (! juce::File::isAbsolutePath (path))
        {
            // One bad path voids the whole command: the emptied list turns the kind to invalid
            // below, and leaving the loop keeps later paths from refilling it.
            command.files.clear();
            break;
        }

        command.files.add (path);
    }

    // Also reached when every argument was empty and therefore skipped.
    if (command.files.isEmpty())
        command.kind = Command::Kind::invalid;

    return command;
}
