#include "PresetMetadata.h"

#include "core/OutsideNumbers.h"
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
    if (librariesFolder == juce::File() || storedPath.trim().isEmpty()
        || ! PlatformPaths::isSafeName (library) || PlatformPaths::isNativeAbsolute (storedPath))
        return {};

    auto current = PlatformPaths::findChildIgnoringCase (librariesFolder, library);
    current = PlatformPaths::findChildIgnoringCase (current, kindFolder);

    for (auto& name : PlatformPaths::splitStoredPath (storedPath))
        current = name == ".." ? current.getParentDirectory()
                               : PlatformPaths::findChildIgnoringCase (current, name);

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

    if (element->getStringAttribute ("formatVersion") != currentFormatVersion)
        return false;

    name = element->getStringAttribute ("name", defaultName);
    library = element->getStringAttribute ("library");
    category = element->getStringAttribute ("category");
    tags = element->getStringAttribute ("tags");
    genre = element->getStringAttribute ("genre");
    author = element->getStringAttribute ("author");
    comment = element->getStringAttribute ("comment");
    hasBpmData = element->getBoolAttribute ("hasBpmData", false);
    masterFxLocked = element->getBoolAttribute ("masterFxLocked", false);
    variationsFilePath = element->getStringAttribute ("variationsFilePath");

    variation = OutsideNumbers::floatAttribute (*element, "variation", 0.0f);

    keyZonesFilePath = element->getStringAttribute ("keyZonesFilePath");
    return true;
}

std::unique_ptr<juce::XmlElement> PresetMetadata::writeToXml() const
{
    auto element = std::make_unique<juce::XmlElement> (elementName);
    element->setAttribute ("formatVersion", currentFormatVersion);
    element->setAttribute ("name", name);
    element->setAttribute ("library", library);
    element->setAttribute ("category", category);
    element->setAttribute ("tags", tags);
    element->setAttribute ("genre", genre);
    element->setAttribute ("author", author);
    element->setAttribute ("comment", comment);
    element->setAttribute ("hasBpmData", hasBpmData ? 1 : 0);
    element->setAttribute ("masterFxLocked", masterFxLocked ? 1 : 0);
    element->setAttribute ("variationsFilePath", variationsFilePath);
    element->setAttribute ("variation", (double) variation);
    element->setAttribute ("keyZonesFilePath", keyZonesFilePath);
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
    variationNames.clear();

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        if (line.trim().isNotEmpty())
            variationNames.add (line);

    return ! variationNames.isEmpty();
}
