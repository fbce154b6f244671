#pragma once

#include "core/PatchSchema.h"

#include <juce_core/juce_core.h>

// Element names shared by the layers' element writers (LayerXml.cpp) and
// the layer loaders (PatchLayerLoading.cpp); the attributes are the
// elements' schemas (PatchSchema).
namespace LayerXml
{
constexpr const char* instrumentLayerTag = PatchSchema::Tags::instrumentLayer;
constexpr const char* midiLayerTag = PatchSchema::Tags::midiLayer;
constexpr const char* audioLayerTag = PatchSchema::Tags::audioLayer;

constexpr const char* instrumentTag = PatchSchema::Tags::instrument;
constexpr const char* velocityCurveTag = "MidiVelCurve";
constexpr const char* midiInsertsTag = "MidiInserts";
constexpr const char* audioInsertsTag = "AudioInserts";
constexpr const char* insertTag = PatchSchema::Tags::insert;
constexpr const char* pluginTag = "PLUGIN";

// ARGB as lower-case hexadecimal without "0x" or leading zeros.
inline juce::String colourToText (juce::uint32 colour)
{
    return juce::String::toHexString ((int) colour);
}
} // namespace LayerXml
