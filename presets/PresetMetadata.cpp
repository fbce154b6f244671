/*
 * Moves a patch's descriptive record between its XML element and the fields of PresetMetadata, and
 * finds the files that the record names. Reading and writing both go through the attributes of
 * PatchSchema::metadata(), so a new stored field needs a line in readFromXml as well as in
 * writeToXml. The two file lookups share one walk below the libraries folder, which starts from
 * the record's library. Variation names do not come from the XML: the caller passes their file to
 * loadVariationNames.
 */
#include "PresetMetadata.h"

#include "core/OutsideNumbers.h"
#include "core/PatchSchema.h"
#include "platform/PlatformPaths.h"

namespace
{
// Resolves a stored file name below <librariesFolder>/<library>/<kindFolder>.
// Names are looked up ignoring case, "\" counts as a separator and ".."
// climbs, but the result must stay inside the libraries folder.
juce::File resolveLibraryFile (const juce::File& librariesFolder,
                               const juce::String& library,
                               const juce::String& kindFolder,
                               const juce::String& storedPath)
{
    // Refused before any lookup: an absolute stored path must not replace the walk that starts at
    // the library's folder.
    if (librariesFolder == juce::File() || storedPath.trim().isEmpty()
        || ! PlatformPaths::isSafeName (library) || PlatformPaths::isNativeAbsolute (storedPath))
        return {};

    auto current = PlatformPaths::findChildIgnoringCase (librariesFolder, library);
    current = PlatformPaths::findChildIgnoringCase (current, kindFolder);

    // From <Libraries>/A/Key Zones, "../../B/z" climbs to A, then to the libraries folder, and
    // goes down again to <Libraries>/B/z.
    for (auto& name : PlatformPaths::splitStoredPath (storedPath))
        current = name == ".." ? current.getParentDirectory()
                               : PlatformPaths::findChildIgnoringCase (current, name);

    // Only the end of the walk is checked, since ".." may pass through the libraries folder on the
    // way. A path that ends on that folder itself, such as "../.." from a kind folder, names no
    // file and is refused too.
    if (current == librariesFolder || ! PlatformPaths::isInside (librariesFolder, current))
        return {};

    return current;
}
} // namespace

void PresetMetadata::reset()
{
    name = defaultName;
    library = {};
    category = {};
    tags = {};
    genre = {};
    author = {};
    comment = {};
    hasBpmData = true;
    masterFxLocked = false;
    image = {};
    clearVariations();
    keyZonesFilePath = {};
}

void PresetMetadata::clearVariations()
{
    variationsFilePath = {};
    variationNames.clear();
    variation = 0.0f;
}

bool PresetMetadata::readFromXml (const juce::XmlElement& patchRoot)
{
    const juce::XmlElement* element = nullptr;

    for (auto* child : patchRoot.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (elementName))
        {
            element = child;
            break;
        }
    }

    if (element == nullptr)
    {
        reset();
        return true;
    }

    const auto& schema = PatchSchema::metadata();
    const auto values = PatchSchema::read (schema, *element);

    // Tested before the first assignment, so that a refused element leaves the record whole and
    // not half overwritten.
    if (values.get (schema.formatVersion) != currentFormatVersion)
        return false;

    // Only the name has a default of its own here; the other fields take whatever the schema's
    // values hold.
    name = values.isGiven (schema.name) ? values.get (schema.name) : juce::String (defaultName);
    library = values.get (schema.library);
    category = values.get (schema.category);
    tags = values.get (schema.tags);
    genre = values.get (schema.genre);
    author = values.get (schema.author);
    comment = values.get (schema.comment);
    hasBpmData = values.get (schema.hasBpmData);
    masterFxLocked = values.get (schema.masterFxLocked);
    variationsFilePath = values.get (schema.variationsFilePath);
    variation = (float) values.get (schema.variation);
    keyZonesFilePath = values.get (schema.keyZonesFilePath);
    return true;
}

std::unique_ptr<juce::XmlElement> PresetMetadata::writeToXml() const
{
    const auto& schema = PatchSchema::metadata();
    PatchSchema::Values values (schema);
    // Must be the version readFromXml accepts, or the patches written here could not be read back.
    values.set (schema.formatVersion, juce::String (currentFormatVersion));
    values.set (schema.name, name);
    values.set (schema.library, library);
    values.set (schema.category, category);
    values.set (schema.tags, tags);
    values.set (schema.genre, genre);
    values.set (schema.author, author);
    values.set (schema.comment, comment);
    values.set (schema.hasBpmData, hasBpmData);
    values.set (schema.masterFxLocked, masterFxLocked);
    values.set (schema.variationsFilePath, variationsFilePath);
    values.set (schema.variation, (double) variation);
    values.set (schema.keyZonesFilePath, keyZonesFilePath);

    auto element = std::make_unique<juce::XmlElement> (schema.tag);
    PatchSchema::write (values, *element);
    return element;
}

juce::File PresetMetadata::getVariationsFile (const juce::File& librariesFolder) const
{
    return resolveLibraryFile (librariesFolder, library, "Media", variationsFilePath);
}

juce::File PresetMetadata::getKeyZonesFile (const juce::File& librariesFolder) const
{
    return resolveLibraryFile (librariesFolder, library, "Key Zones", keyZonesFilePath);
}

bool PresetMetadata::loadVariationNames (const juce::File& file)
{
    // Emptied before the file is tested, so a failed load does not leave the names of an earlier
    // file behind.
    variationNames.clear();

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    // Trimming serves only the blank test; a kept line keeps its outer spaces. Blank lines take no
    // index: "A", "", "B" puts B at index 1.
    for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        if (line.trim().isNotEmpty())
            variationNames.add (line);

    return ! variationNames.isEmpty();
}
