#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class EngineRoot;
class LayerProcessor;
struct LayerPluginInfo;

// The name and the format of a slot's plug-in: as the layer made it, or as
// the plug-in says without a record.
namespace SlotPlugin
{
juce::String nameOf (const LayerPluginInfo* info, const juce::AudioProcessor* plugin);
juce::String formatOf (const LayerPluginInfo* info, const juce::AudioProcessor* plugin);
} // namespace SlotPlugin

// The state operations of a layer's plug-in: the clipboard, plugin-state
// files in "Plugin States", and the VST 2 program and bank files and VST 3
// preset files that the plug-in reads itself. Each asks for its file through
// the root's UI services and reports what failed there. A null plug-in is
// left alone. Message thread only.
class PluginStateOperations
{
public:
    PluginStateOperations (EngineRoot& root, const LayerProcessor& layer);

    void copyState (juce::AudioProcessor* plugin);
    void pasteState (juce::AudioProcessor* plugin);
    void saveStateFile (juce::AudioProcessor* plugin);
    void loadStateFile (juce::AudioProcessor* plugin);
    void loadFxbFile (juce::AudioProcessor* plugin);
    void loadFxpFile (juce::AudioProcessor* plugin);
    void loadVst3PresetFile (juce::AudioProcessor* plugin);

private:
    EngineRoot& root;
    const LayerProcessor& layer;
};
