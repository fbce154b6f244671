#pragma once

#include "core/PatchSchema.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

// The descriptive record of one patch, stored in the patch as the element
// "PresetMetadata" (format version "0.1"): name, library, category, tags,
// genre, author, comment, two flags, the variations and key-zone file names
// and the current variation value. The multi-item texts (category, tags,
// genre, author) hold items separated by "," or ";"; their users split them.
//
// A plain record copied by value. A newly made record has every text empty,
// the name included; reset() gives the defaults of a new patch.
struct PresetMetadata
{
    static constexpr const char* elementName = PatchSchema::Tags::metadata;
    static constexpr const char* currentFormatVersion = "0.1";
    static constexpr const char* defaultName = "Untitled";

    juce::String name;
    juce::String library;
    juce::String category;
    juce::String tags;
    juce::String genre;
    juce::String author;
    juce::String comment;
    bool hasBpmData = true;
    bool masterFxLocked = false;
    // A file name inside <Libraries>/<library>/Media.
    juce::String variationsFilePath;
    float variation = 0.0f;
    // A file name inside <Libraries>/<library>/Key Zones; the standard
    // library's zone files are reached by climbing out of it ("../..").
    juce::String keyZonesFilePath;

    // Neither is stored in XML: the library's media image of the patch and
    // the names read from the variations file.
    juce::Image image;
    juce::StringArray variationNames;

    // Every field back to the defaults of a new patch.
    void reset();

    // Empties variationsFilePath and variationNames, variation becomes 0.
    void clearVariations();

    // Fills the record from the first child of patchRoot named
    // "PresetMetadata" (tag matched ignoring case). Without one the record is
    // reset and the result is true. With a formatVersion other than "0.1"
    // nothing changes and the result is false. image and variationNames are
    // never touched.
    bool readFromXml (const juce::XmlElement& patchRoot);

    // A new "PresetMetadata" element with every stored attribute, empty ones
    // included.
    std::unique_ptr<juce::XmlElement> writeToXml() const;

    // The variations file and the key-zone file of the patch, resolved below
    // the libraries folder. An invalid File when the name or the library is
    // empty, or when the stored name would lead outside the libraries folder.
    juce::File getVariationsFile (const juce::File& librariesFolder) const;
    juce::File getKeyZonesFile (const juce::File& librariesFolder) const;

    // Replaces variationNames with the non-blank lines of file; true when
    // there is at least one. A missing file or a folder gives none.
    bool loadVariationNames (const juce::File& file);
};
