#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One direction of a graph node's bus layout in the graph XML: an "INPUTS"
// or "OUTPUTS" element with one "BUS" per bus ("index", and "layout": the
// speaker-arrangement text, or "disabled" for a bus without channels).
namespace GraphBusLayoutXml
{
// A bus index beyond this in a saved graph is ignored: nothing asks a
// plug-in for more buses than that, whatever a file says.
constexpr int maxBusIndex = 63;

std::unique_ptr<juce::XmlElement> createBusLayoutXml (const juce::AudioProcessor::BusesLayout& layout, bool isInput);

// Reads the "INPUTS" (or "OUTPUTS") child of layoutElement into layout,
// asking plugin to add buses up to the highest index read and to remove
// those beyond it; stops where the plug-in refuses. Returns the indices of
// the "BUS" elements it ignored (negative or above maxBusIndex).
juce::Array<int> readBusLayoutFromXml (juce::AudioProcessor::BusesLayout& layout,
                                       juce::AudioProcessor& plugin,
                                       const juce::XmlElement& layoutElement,
                                       bool isInput);
} // namespace GraphBusLayoutXml
