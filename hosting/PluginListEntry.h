#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A plug-in description with its position in the plug-in manager's allTypes:
// the element of the sorted type list, of subset selections and of the
// plug-in selector's list.
struct PluginListEntry
{
    juce::PluginDescription description;
    juce::int32 typeIndex = -1;
};
