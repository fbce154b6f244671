#pragma once

#include <juce_core/juce_core.h>

// Nothing is saved that will not load: a patch or layer preset is checked
// against what its readers refuse (the size limit, the XML limits, the inserts
// a layer loads) before a byte of it is written, so a save that would be lost
// on the next load is refused instead and the file it would have replaced
// stays as it was.
//
// Any thread; the element belongs to the caller.
namespace PatchSaveCheck
{
// Why a "PlexaPreset" element, or one layer's element, written as numBytes
// bytes would not load again, in a sentence for the user that names the
// layers and plug-ins whose states make it too large; empty when it would
// load. what names the file ("the patch", "the layer preset").
juce::String findRefusal (const juce::XmlElement& element, size_t numBytes, const juce::String& what);
} // namespace PatchSaveCheck
