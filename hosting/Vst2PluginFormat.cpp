/*
 * Extends JUCE's own default list with two folders, each added only when not yet there; an empty
 * VST_PATH counts as unset.
 */
#include "hosting/Vst2PluginFormat.h"

juce::FileSearchPath Vst2PluginFormat::getDefaultLocationsToSearch()
{
    auto paths = juce::VSTPluginFormat::getDefaultLocationsToSearch();

    if (juce::SystemStats::getEnvironmentVariable ("VST_PATH", {}).isEmpty())
    {
        paths.addIfNotAlreadyThere (juce::File ("/usr/lib/lxvst"));
        paths.addIfNotAlreadyThere (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lxvst"));
    }

    return paths;
}
