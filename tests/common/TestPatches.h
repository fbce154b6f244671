#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// A patch file as tests and benchmarks need it: metadata and the plug-ins of
// its layers. Written as the framework's binary XML (what the program saves)
// or, with asText, as plain XML text.
struct TestPatch
{
    juce::String name, library, category, tags, genre, author, comment;
    juce::StringArray instruments;      // one "Layer" per instrument
    juce::StringArray midiEffects;      // the MIDI inserts of the first layer
    juce::StringArray audioEffects;     // the audio inserts of the first layer
    juce::StringArray midiLaneEffects;  // the inserts of one "MidiLane"
    juce::StringArray audioLaneEffects; // the audio inserts of one "AudioFxLane"
    bool asText = false;

    // The patch root "PlexaPreset" with its "PresetMetadata" and layers.
    std::unique_ptr<juce::XmlElement> toXml() const;

    // Writes the patch to file (creating its folder) and returns the file.
    juce::File writeTo (const juce::File& file) const;
};

// Writes xml the way the program saves patches
// (juce::AudioProcessor::copyXmlToBinary).
bool writeBinaryXml (const juce::XmlElement& xml, const juce::File& file);

// The framework's binary XML form (magic number, length, text, zero byte)
// around any bytes, as a host or a file may hand them back: hostile texts
// that no XML writer makes included.
juce::MemoryBlock binaryXmlOfText (const std::string& text);

// A link of knob (0-based) to path in a patch ("PlexaPreset"): the rising
// line, taken in 256 steps when stepped, or the falling one. False when the
// patch has no such knob.
[[nodiscard]] bool addKnobLink (juce::XmlElement& patch, int knob, const juce::String& path, bool stepped = false, bool falling = false);
