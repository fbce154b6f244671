#pragma once

#include "core/PatchSchema.h"
#include "core/PatchVersions.h"
#include "presets/PresetMetadata.h"

#include <memory>
#include <optional>
#include <vector>

// A patch as data: the "PlexaPreset" element's own attributes (through its
// schema), its metadata, and the elements of its transport, layers, macro
// knobs, XY units and key zones, each as the services that own them write
// and read them. No processor: the writer fills one from the engine's
// services, the loader reads one (an element of an older format version is
// migrated first), and a document read from an element writes that element
// back byte for byte.
//
// Message thread or any other; a document belongs to whoever made it.
class PatchDocument
{
public:
    static constexpr const char* tag = PatchSchema::Tags::patch;
    static constexpr const char* metadataTag = PatchSchema::Tags::metadata;
    static constexpr const char* transportTag = PatchSchema::Tags::transport;
    static constexpr const char* macroTag = PatchSchema::Tags::macro;
    static constexpr const char* keyZonesTag = PatchSchema::Tags::keyZones;
    static constexpr const char* mixOrbTag = PatchSchema::Tags::mixOrb;
    static constexpr const char* panOrbTag = PatchSchema::Tags::panOrb;

    PatchDocument();
    PatchDocument (PatchDocument&&) noexcept;
    PatchDocument& operator= (PatchDocument&&) noexcept;
    ~PatchDocument();

    // "formatVersion", "showMidiLanes", "globalTranspose" and
    // "masterEffectsDisabled" (given only for a whole patch).
    PatchSchema::Values<PatchSchema::Patch> attributes;

    PresetMetadata metadata;
    // Whether the element held a "PresetMetadata" child (without one the
    // metadata is at its defaults).
    bool hasMetadata = true;
    // False when the element's metadata was of another format; metadata is
    // then at its defaults.
    bool metadataReadable = true;

    std::unique_ptr<juce::XmlElement> transport; // "bpmData"
    // "Layer", "MidiLane" and "AudioFxLane" elements in document order.
    std::vector<std::unique_ptr<juce::XmlElement>> layers;
    // "MacroParameter" elements, each with its "index".
    std::vector<std::unique_ptr<juce::XmlElement>> macros;
    std::unique_ptr<juce::XmlElement> mixOrb, panOrb, keyZones;

    // The document of a "PlexaPreset" element, migrated to the current
    // format version; nullopt with the reason in refusal when the element is
    // none, of another tag or of a version this program cannot read.
    // steps are the migration steps (PatchVersions::getSteps).
    static std::optional<PatchDocument> fromXml (const juce::XmlElement* xml, juce::String& refusal, const std::vector<PatchVersions::Step>& steps = PatchVersions::getSteps());

    // Why fromXml refuses the element; empty when it does not.
    static juce::String findRefusal (const juce::XmlElement* xml, const std::vector<PatchVersions::Step>& steps = PatchVersions::getSteps());

    // The element, children in the writer's order: metadata, transport,
    // layers, macros, XY units, key zones.
    std::unique_ptr<juce::XmlElement> toXml() const;
    // The same, taking the children out of the document (no copies of
    // plug-in states); the document is left without them.
    std::unique_ptr<juce::XmlElement> takeXml();

    static bool isLayerTag (const juce::String& tagName);

private:
    std::unique_ptr<juce::XmlElement> makeElement (std::vector<std::unique_ptr<juce::XmlElement>> children) const;
};
