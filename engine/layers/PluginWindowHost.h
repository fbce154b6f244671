#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class LayerProcessor;

// What the processor's editor does for the engine: it opens the window of a
// plug-in in a layer slot, or brings it to the front when it is open, and
// closes them all. The main editor implements it; the processor finds it as
// its active editor.
class PluginWindowHost
{
public:
    virtual ~PluginWindowHost() = default;

    virtual void showPluginWindow (LayerProcessor* layer, juce::AudioProcessor* plugin) = 0;

    // Before a patch from the history replaces the current one.
    virtual void closeAllPluginWindows() {}
};
