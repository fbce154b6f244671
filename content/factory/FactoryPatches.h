#pragma once

#include <juce_core/juce_core.h>

class PlexaProcessor;

// The factory library's patches, layer presets, key-zone set and MIDI
// phrases. The patches are made as a user makes them: layers added to a
// real engine, their plug-ins set, macro knobs linked, and the patch saved
// by the engine's own writer, so every patch is one the program loads.
namespace FactoryPatches
{
// The library's name in the patches' metadata and the sampler's and phrase
// player's references.
constexpr const char* libraryName = "Plexa Standard Library";
constexpr const char* author = "Plexa Factory";

// Writes the key-zone set and the MIDI phrases into the library folder.
bool writeSupportFiles (const juce::File& libraryFolder, juce::String& error);

// Builds every patch on processor (whose settings have the library's data
// folder) and saves it below libraryFolder's "Patches", with the layer
// presets below "Presets/Layer Presets". False, with the reason, when a
// patch could not be made as described or was not written.
bool writeAll (PlexaProcessor& processor, const juce::File& libraryFolder, juce::String& error);
} // namespace FactoryPatches
