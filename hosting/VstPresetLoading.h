// How the AAX build's older engine loads a ".vstpreset" file into a VST3
// plug-in of a slot: it reads no chunk list, but takes the length-prefixed
// data just behind the file's 48-byte header as the plug-in's component
// state and hands it over through the framework's VST3 state form.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace VstPresetLoading
{
// The 32-bit little-endian length L at offset 48 (0 when fewer than 4 bytes
// are there), then the bytes from offset 52. A file shorter than L announces
// gives what it has, with that count as the length: nothing is read past its
// end.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& fileData);

// The framework's VST3 host state: "VST3PluginState" with the component state
// as "IComponent" and an empty "IEditController", as binary XML.
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState);

// Reads the file (false when it cannot be read or is larger than a patch may
// be) and gives the plug-in the state. A plug-in that rejects it keeps what
// its own restore leaves.
bool loadFile (juce::AudioProcessor& plugin, const juce::File& file);
} // namespace VstPresetLoading
