#pragma once

#include <juce_core/juce_core.h>

// Element names shared by the layers' element writers (LayerXml.cpp) and
// the layer loaders (PatchLayerLoading.cpp); the attributes are the
// elements' schemas (PatchSchema).
namespace LayerXml
{
constexpr const char* instrumentLayerTag = "Layer";
constexpr const char* midiLayerTag = "MidiLane";
constexpr const char* audioLayerTag = "AudioFxLane";

constexpr const char* instrumentTag = "Instrument";
constexpr const char* velocityCurveTag = "MidiVelCurve";
constexpr const char* midiInsertsTag = "MidiInserts";
constexpr const char* audioInsertsTag = "AudioInserts";
constexpr const char* insertTag = "InsertEffect";
constexpr const char* pluginTag = "PLUGIN";

// ARGB as lower-case hexadecimal without "0x" or leading zeros.
inline juce::String colourToText (juce::uint32 colour)
{
    return juce::String::toHexString ((int) colour);
}
} // namespace LayerXml
