#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a layer knows about one of its plug-ins beyond the instance: the
// description it was made from (what a saved layer writes back) and its
// kind, which tells the engine where it must reach into the plug-in (an
// embedded engine has layers and macros of its own).
struct LayerPluginInfo
{
    enum Kind
    {
        ordinary = 0,  // checked: any other plug-in
        unchecked = 1, // made without the check (a stand-in, or not from the known list)
        embeddedEngine = 2,
        wrapper = 3 // the wrapper plug-in "Plexshell"
    };

    // checkKind false gives kind 1 whatever the plug-in is.
    LayerPluginInfo (const juce::AudioProcessor* plugin, const juce::PluginDescription& description, bool checkKind);

    juce::PluginDescription description;
    int kind = unchecked;

    // A plug-in that could not be made has a stand-in in its slot. The
    // patch keeps what it stored for the missing plug-in (its state as
    // base64 text and its program), and a save writes that back rather
    // than the stand-in's state, so the patch still works where the plug-in
    // exists.
    bool isStandIn = false;
    juce::String standInSavedState;
    int standInSavedProgram = 0;

    JUCE_LEAK_DETECTOR (LayerPluginInfo)
};
