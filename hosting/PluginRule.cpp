/*
 * Loads the reuse rules as XML and tests a plug-in's description against one rule. Both loaders go
 * through loadRules, which returns the file's own XML when it parses and otherwise builds the
 * defaults, writes them to the file and returns them. PluginRule::fromXml turns one element into a
 * rule, and the constructor splits off the "%" marks once, so that matches only has to compare
 * text. An empty field means "anything" all the way from the defaults table through the XML to the
 * comparison.
 */
#include "hosting/PluginRule.h"
#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "hosting/PluginFormats.h"

namespace
{
// The rules a new installation starts with: built-ins are never taken over;
// a few instruments known to load slowly or hold large sample sets are.
struct DefaultRule
{
    // Chooses which set of defaults the row belongs to; it is not written to the XML, because deny
    // and accept rules live in separate files.
    bool accept;
    const char* format;
    const char* vendor;
    const char* name;
    const char* descName;
};

// clang-format off
const DefaultRule defaultRules[] = {
    // accept  format      vendor                 name        descName
    { false,   PluginFormats::builtIns().name, "", "",        "" },
    { true,    "",         "Spectrasonics",       "",         "" },
    { true,    "",         "Native Instruments%", "Kontakt%", "" },
    { true,    "",         "Native Instruments%", "Massive",  "" },
    { true,    "",         "Rhizomatic",          "Plasmonic", "" },
};
// clang-format on

std::unique_ptr<juce::XmlElement> createDefaultRules (bool accept)
{
    auto root = std::make_unique<juce::XmlElement> ("PluginRules");

    for (auto& rule : defaultRules)
    {
        if (rule.accept != accept)
            continue;

        auto* element = root->createNewChildElement ("PluginRule");

        // An empty column gets no attribute, and fromXml reads the absent attribute back as empty.
        // A "%" is written as it stands, since only the PluginRule constructor interprets it.
        for (auto [attribute, value] : {std::pair{"format", rule.format},
                                        std::pair{"vendor", rule.vendor},
                                        std::pair{"name", rule.name},
                                        std::pair{"descName", rule.descName}})
            if (*value != 0)
                element->setAttribute (attribute, value);
    }

    return root;
}

std::unique_ptr<juce::XmlElement> loadRules (const juce::File& file, bool accept)
{
    // A default-constructed File stands for no file: the defaults are returned and nothing is
    // written.
    if (file != juce::File() && file.existsAsFile())
    {
        if (auto parsed = OutsideXml::read (file))
            return parsed;

        // The copy has to come before the defaults are written below, which replaces the content
        // of this same file.
        file.copyFileTo (file.getSiblingFile (file.getFileName() + ".unreadable"));
    }

    auto defaults = createDefaultRules (accept);

    // A read-only folder leaves the defaults in force in memory all the same.
    if (file != juce::File())
        XmlWriter::writeToFile (*defaults, file);

    return defaults;
}

// Splits a trailing "%" off a value; returns whether there was one.
bool takePrefixMark (juce::String& value)
{
    // Takes off one mark: "Abc%" becomes "Abc", while "Abc%%" keeps a "%" as ordinary text. A lone
    // "%" becomes empty, which fieldMatches then lets match anything.
    if (! value.endsWithChar ('%'))
        return false;

    value = value.dropLastCharacters (1);
    return true;
}

bool fieldMatches (const juce::String& field, bool isPrefix, const juce::String& value)
{
    // Without this, an empty field that had no mark would match only plug-ins whose own value is
    // empty.
    if (field.isEmpty())
        return true;

    return isPrefix ? value.startsWith (field) : value == field;
}
} // namespace

PluginRule::PluginRule (const juce::String& formatText,
                        const juce::String& vendorText,
                        const juce::String& nameText,
                        const juce::String& descNameText)
    : format (formatText)
    , vendor (vendorText)
    , name (nameText)
    , descName (descNameText)
{
    vendorIsPrefix = takePrefixMark (vendor);
    nameIsPrefix = takePrefixMark (name);
    descNameIsPrefix = takePrefixMark (descName);
}

std::unique_ptr<PluginRule> PluginRule::fromXml (const juce::XmlElement& element)
{
    return std::make_unique<PluginRule> (element.getStringAttribute ("format"),
                                         element.getStringAttribute ("vendor"),
                                         element.getStringAttribute ("name"),
                                         element.getStringAttribute ("descName"));
}

// All four fields must agree, so a rule whose fields are all empty matches every plug-in.
bool PluginRule::matches (const juce::PluginDescription& description) const
{
    return (format.isEmpty() || description.pluginFormatName == format)
           && fieldMatches (vendor, vendorIsPrefix, description.manufacturerName)
           && fieldMatches (name, nameIsPrefix, description.name)
           && fieldMatches (descName, descNameIsPrefix, description.descriptiveName);
}

std::unique_ptr<juce::XmlElement> loadDenyRules (const juce::File& file)
{
    // The flag only picks the defaults; a file that parses is returned whatever rules it holds.
    return loadRules (file, false);
}

std::unique_ptr<juce::XmlElement> loadAcceptRules (const juce::File& file)
{
    return loadRules (file, true);
}
