#pragma once

#include <juce_core/juce_core.h>

class PlexaProcessor;

// The factory library's patches and layer presets, each made on a real
// engine by the PatchBuilder: the instruments' voices, the velocity curves,
// levels and effects of every patch, and its metadata.
namespace FactoryPatches
{
// The library's name in the patches' metadata and the sampler's and phrase
// player's references.
constexpr const char* libraryName = "Plexa Standard Library";
constexpr const char* author = "Plexa Factory";

// Builds every patch on processor (whose settings have the library's data
// folder) and saves it below libraryFolder's "Patches", with the layer
// presets below "Presets/Layer Presets". False, with the reason, when a
// patch could not be made as described or was not written.
bool writeAll (PlexaProcessor& processor, const juce::File& libraryFolder, juce::String& error);
} // namespace FactoryPatches
