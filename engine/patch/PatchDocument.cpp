/*
 * Converts between a patch element and a plain data object that owns deep copies of the element's
 * parts. Reading goes through a refusal check, a migration of older versions in a private copy,
 * then the sorting of children into slots by tag. Both ways of writing gather the children in one
 * fixed order and hand them to makeElement, which puts attributes and metadata in front; they
 * differ in copying the children or moving them out.
 */
#include "engine/patch/PatchDocument.h"

#include "core/XmlChildren.h"
#include "engine/layers/LayerXml.h"

#include <algorithm>

namespace
{
std::unique_ptr<juce::XmlElement> copyOf (const juce::XmlElement* element)
{
    return element != nullptr ? std::make_unique<juce::XmlElement> (*element) : nullptr;
}

// The version check without copying a current element.
juce::String findVersionRefusal (const juce::XmlElement& xml, const std::vector<PatchVersions::Step>& steps)
{
    if (xml.getStringAttribute (PatchSchema::patch().formatVersion.getName()) == PatchVersions::current)
        return {};

    // Only the root's attributes are copied, so layers with large plug-in states are not
    // duplicated for the check. The steps see no children here; a refusal that depends on children
    // can come only from the migration in fromXml.
    juce::XmlElement attributesOnly (xml.getTagName());

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        attributesOnly.setAttribute (xml.getAttributeName (i), xml.getAttributeValue (i));

    return PatchVersions::migrate (attributesOnly, steps);
}
} // namespace

PatchDocument::PatchDocument()
    : attributes (PatchSchema::patch())
{
    // Set at construction, so a document filled from the engine and written is not taken for an
    // older format when it is read back.
    attributes.set (PatchSchema::patch().formatVersion, juce::String (PatchVersions::current));
}

PatchDocument::PatchDocument (PatchDocument&&) noexcept = default;
PatchDocument& PatchDocument::operator= (PatchDocument&&) noexcept = default;
PatchDocument::~PatchDocument() = default;

bool PatchDocument::isLayerTag (const juce::String& tagName)
{
    return tagName == LayerXml::instrumentLayerTag || tagName == LayerXml::midiLayerTag || tagName == LayerXml::audioLayerTag;
}

juce::String PatchDocument::findRefusal (const juce::XmlElement* xml, const std::vector<PatchVersions::Step>& steps)
{
    if (xml == nullptr)
        return "getXmlFromBinary returned null (invalid data format)";

    if (! xml->hasTagName (tag))
        return "preset XML does not have expected tag name PlexaPreset";

    return findVersionRefusal (*xml, steps);
}

std::optional<PatchDocument> PatchDocument::fromXml (const juce::XmlElement* xml, juce::String& refusal, const std::vector<PatchVersions::Step>& steps)
{
    refusal = findRefusal (xml, steps);

    if (refusal.isNotEmpty())
        return std::nullopt;

    // Steps rewrite the element: an older one is migrated in a copy.
    std::unique_ptr<juce::XmlElement> migrated;

    if (xml->getStringAttribute (PatchSchema::patch().formatVersion.getName()) != PatchVersions::current)
    {
        migrated = copyOf (xml);

        if (refusal = PatchVersions::migrate (*migrated, steps); refusal.isNotEmpty())
            return std::nullopt;

        // From here xml points into migrated, which lives to the end of the function; what the
        // document keeps is copied out before then.
        xml = migrated.get();
    }

    PatchDocument document;
    document.attributes = PatchSchema::read (PatchSchema::patch(), *xml);

    // The member starts as true for documents that are not read from an element, so it is cleared
    // before the children are searched.
    document.hasMetadata = false;

    for (auto* child : xml->getChildIterator())
        document.hasMetadata = document.hasMetadata || child->getTagName().equalsIgnoreCase (metadataTag);

    // Resetting after a failed read keeps half-read fields out of the document.
    if (! (document.metadataReadable = document.metadata.readFromXml (*xml)))
        document.metadata.reset();

    // A repeated single element is ignored after its first occurrence, while layers and macros
    // keep all of theirs.
    auto keepFirst = [] (std::unique_ptr<juce::XmlElement>& slot, const juce::XmlElement& child)
    {
        if (slot == nullptr)
            slot = copyOf (&child);
    };

    for (auto* child : xml->getChildIterator())
    {
        const auto name = child->getTagName();

        if (isLayerTag (name))
            document.layers.push_back (copyOf (child));
        else if (name == macroTag)
            document.macros.push_back (copyOf (child));
        else if (name == transportTag)
            keepFirst (document.transport, *child);
        else if (name == mixOrbTag)
            keepFirst (document.mixOrb, *child);
        else if (name == panOrbTag)
            keepFirst (document.panOrb, *child);
        else if (name == keyZonesTag)
            keepFirst (document.keyZones, *child);
    }

    return document;
}

std::unique_ptr<juce::XmlElement> PatchDocument::toXml() const
{
    auto copy = [] (const std::unique_ptr<juce::XmlElement>& child)
    { return copyOf (child.get()); };
    XmlChildren::List children;
    // An empty slot goes in as null; makeElement takes the nulls out.
    children.push_back (copy (transport));

    for (const auto& layer : layers)
        children.push_back (copy (layer));

    for (const auto& macro : macros)
        children.push_back (copy (macro));

    for (const auto* slot : {&mixOrb, &panOrb, &keyZones})
        children.push_back (copy (*slot));

    return makeElement (std::move (children));
}

std::unique_ptr<juce::XmlElement> PatchDocument::takeXml()
{
    XmlChildren::List children;
    children.push_back (std::move (transport));

    for (auto& layer : layers)
        children.push_back (std::move (layer));

    for (auto& macro : macros)
        children.push_back (std::move (macro));

    for (auto* slot : {&mixOrb, &panOrb, &keyZones})
        children.push_back (std::move (*slot));

    // Moving left null pointers in both lists. Clearing them keeps later walks, which dereference
    // the entries, from meeting one.
    layers.clear();
    macros.clear();
    return makeElement (std::move (children));
}

std::unique_ptr<juce::XmlElement> PatchDocument::makeElement (std::vector<std::unique_ptr<juce::XmlElement>> children) const
{
    auto xml = std::make_unique<juce::XmlElement> (tag);
    PatchSchema::write (attributes, *xml);
    // The pointer is released because addChildElement takes ownership of it.
    xml->addChildElement (metadata.writeToXml().release());

    children.erase (std::remove (children.begin(), children.end(), nullptr), children.end());
    XmlChildren::appendAll (*xml, std::move (children));
    return xml;
}
