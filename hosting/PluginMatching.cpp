/*
 * Decides whether an installed plug-in can stand for one a saved description names, and orders
 * descriptions for display. pluginsMatch first applies tests that can reject a pair, then accepts
 * it on equal descriptive names or on a row of the exception table. The table is constant and is
 * scanned twice with different questions: once for whether the maker's name may be ignored, once
 * for whether the pair is a known rename. The two prefix helpers compare names character by
 * character, ignoring case.
 */
#include "hosting/PluginMatching.h"

namespace
{
// The plug-ins the matching rules know by name: makers whose names are
// spelled differently across versions (no manufacturer test for them) and
// plug-ins that were renamed. A rename row matches when the installed type
// has the row's descriptive name (and manufacturer, when given) and the
// saved description has the row's saved descriptive name.
enum class ExceptionKind
{
    noManufacturerTestForSavedManufacturer,
    noManufacturerTestForSavedNamePrefix,
    noManufacturerTestForSavedDescriptiveName,
    renamed,
    savedManufacturerComparesNamesWithoutBlanks
};

struct MatchingException
{
    ExceptionKind kind;
    const char* text; // the saved manufacturer, name prefix or descriptive name; for renames the saved descriptive name
    // Every renamed row must set this, since isKnownRename compares it without a null check; rows
    // of the other kinds leave it null and never have it read.
    const char* installedDescriptiveName = nullptr;
    const char* installedManufacturer = nullptr;
};

// clang-format off
const MatchingException matchingExceptions[] = {
    { ExceptionKind::noManufacturerTestForSavedManufacturer,    "Datsounds" },
    { ExceptionKind::noManufacturerTestForSavedNamePrefix,      "BlueARP" },
    { ExceptionKind::noManufacturerTestForSavedNamePrefix,      "Dragonfly" },
    { ExceptionKind::noManufacturerTestForSavedDescriptiveName, "Vital" },

    { ExceptionKind::renamed, "VeroRid",        "VERORid" },
    { ExceptionKind::renamed, "GrooveBox",      "VERORid" },
    { ExceptionKind::renamed, "OP-Xa V",        "OP-Xa V",        "Arturia" },
    { ExceptionKind::renamed, "OB-Xa V",        "OP-Xa V",        "Arturia" },
    { ExceptionKind::savedManufacturerComparesNamesWithoutBlanks, "mda" },
    { ExceptionKind::renamed, "DragonflyER",    "Dragonfly ER" },
    { ExceptionKind::renamed, "DragonflyHall",  "Dragonfly Hall" },
    { ExceptionKind::renamed, "DragonflyPlate", "Dragonfly Plate" },
    { ExceptionKind::renamed, "DragonflyRoom",  "Dragonfly Room" },
};
// clang-format on

bool skipsManufacturerTest (const juce::PluginDescription& saved)
{
    // Only the saved side is looked at, and the comparisons are exact in case: a saved name
    // "Dragonfly Hall" skips the test, "dragonfly hall" does not.
    for (auto& exception : matchingExceptions)
    {
        switch (exception.kind)
        {
            case ExceptionKind::noManufacturerTestForSavedManufacturer:
                if (saved.manufacturerName == exception.text)
                    return true;
                break;
            case ExceptionKind::noManufacturerTestForSavedNamePrefix:
                if (saved.name.startsWith (exception.text))
                    return true;
                break;
            case ExceptionKind::noManufacturerTestForSavedDescriptiveName:
                if (saved.descriptiveName == exception.text)
                    return true;
                break;
            // These kinds don't lift the manufacturer test, so a pair they cover must still pass
            // it unless another row exempts the saved description.
            case ExceptionKind::renamed:
            case ExceptionKind::savedManufacturerComparesNamesWithoutBlanks:
                break;
        }
    }

    return false;
}

// The instrument flag is not compared here. That is why the row with "OP-Xa V" on both sides has
// an effect: it accepts an Arturia pair whose flags differ, which plain equality in pluginsMatch
// turns down.
bool isKnownRename (const juce::PluginDescription& installed, const juce::PluginDescription& saved)
{
    for (auto& exception : matchingExceptions)
    {
        switch (exception.kind)
        {
            case ExceptionKind::renamed:
                if (installed.descriptiveName == exception.installedDescriptiveName
                    && (exception.installedManufacturer == nullptr || installed.manufacturerName == exception.installedManufacturer)
                    && saved.descriptiveName == exception.text)
                    return true;
                break;
            case ExceptionKind::savedManufacturerComparesNamesWithoutBlanks:
                // With the saved maker "mda", the names "mda Piano" and "mdaPiano" agree once
                // spaces are removed; case still counts.
                if (saved.manufacturerName == exception.text
                    && installed.name.removeCharacters (" ") == saved.name.removeCharacters (" "))
                    return true;
                break;
            case ExceptionKind::noManufacturerTestForSavedManufacturer:
            case ExceptionKind::noManufacturerTestForSavedNamePrefix:
            case ExceptionKind::noManufacturerTestForSavedDescriptiveName:
                break;
        }
    }

    return false;
}

bool sameIgnoringCase (juce::juce_wchar a, juce::juce_wchar b)
{
    return a == b || juce::CharacterFunctions::toUpperCase (a) == juce::CharacterFunctions::toUpperCase (b);
}
} // namespace

// Running out of either string ends the comparison as a success, so "Art" agrees with "Arturia"
// and an empty string agrees with anything.
bool equalsIgnoreCaseUpTo (int n, const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();

    for (int i = 0; i < n && ! pa.isEmpty() && ! pb.isEmpty(); ++i)
        if (! sameIgnoringCase (pa.getAndAdvance(), pb.getAndAdvance()))
            return false;

    return true;
}

int commonPrefixLengthIgnoreCase (const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();
    int length = 0;

    // Both pointers advance even on the pair that differs, but that pair isn't counted: "Dragonfly
    // ER" and "DragonflyER" give 9.
    while (! pa.isEmpty() && ! pb.isEmpty() && sameIgnoringCase (pa.getAndAdvance(), pb.getAndAdvance()))
        ++length;

    return length;
}

// The arguments are not interchangeable, because the exceptions are keyed on the saved
// description.
bool pluginsMatch (const juce::PluginDescription& installed, const juce::PluginDescription& saved)
{
    // An entry without a name is damaged; it names no plug-in.
    if (saved.name.isEmpty() || installed.pluginFormatName != saved.pluginFormatName)
        return false;

    // Five characters let longer forms of a maker's name agree, and a missing name on either side
    // passes.
    if (! skipsManufacturerTest (saved) && ! equalsIgnoreCaseUpTo (5, installed.manufacturerName, saved.manufacturerName))
        return false;

    if (installed.isInstrument == saved.isInstrument && installed.descriptiveName == saved.descriptiveName)
        return true;

    return isKnownRename (installed, saved);
}

int comparePluginDescriptions (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    // Natural order puts "Synth 2" before "Synth 10". The format name decides only between equal
    // names, and 0 means both agree.
    auto result = a.descriptiveName.compareNatural (b.descriptiveName, false);
    return result != 0 ? result : a.pluginFormatName.compare (b.pluginFormatName);
}
