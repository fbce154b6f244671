#include "core/PropertiesFiles.h"

#include "core/OutsideXml.h"

#include <cstring>
#include <optional>

namespace
{
const juce::Identifier fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

// What the framework's own form of the file would be.
juce::XmlElement::TextFormat frameworkFormat()
{
    return {};
}

bool looksLikeXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

struct Contents
{
    juce::StringPairArray values;
    bool isFrameworkForm = false; // and the framework may parse it itself
};

std::optional<Contents> readContents (const juce::File& file, juce::String& refusal)
{
    juce::String error;
    auto xml = OutsideXml::read (file, &error);

    if (xml == nullptr)
    {
        refusal = error;
        return std::nullopt;
    }

    if (! xml->hasTagName (fileTag))
    {
        refusal = "the file " + file.getFullPathName() + " is not a settings file";
        return std::nullopt;
    }

    Contents contents;
    juce::MemoryBlock onDisk;
    file.loadFileAsData (onDisk);
    const auto framework = xml->toString (frameworkFormat());
    contents.isFrameworkForm = onDisk.getSize() == framework.getNumBytesAsUTF8()
                               && std::memcmp (onDisk.getData(), framework.toRawUTF8(), onDisk.getSize()) == 0;

    for (auto* element : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        if (auto* child = element->getFirstChildElement())
        {
            contents.values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            continue;
        }

        const auto value = element->getStringAttribute (valueAttribute);

        if (! looksLikeXml (value))
        {
            contents.values.set (name, value);
            continue;
        }

        // The framework would parse this text again, so it gets the text
        // its own writer makes of it, or nothing.
        contents.isFrameworkForm = false;

        if (auto parsed = OutsideXml::parse (value, "the value \"" + name + "\" of the file " + file.getFullPathName(), &error))
            contents.values.set (name, parsed->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            refusal = error;
    }

    return contents;
}

void fill (juce::PropertiesFile& properties, const Contents& contents)
{
    const juce::ScopedLock lock (properties.getLock());
    auto& all = properties.getAllProperties();
    all.clear();

    for (int i = 0; i < contents.values.size(); ++i)
        all.set (contents.values.getAllKeys()[i], contents.values.getAllValues()[i]);

    properties.setNeedsToBeSaved (false);
}

std::unique_ptr<juce::InterProcessLock::ScopedLockType> lockFor (const juce::PropertiesFile::Options& options)
{
    if (options.processLock == nullptr)
        return nullptr;

    return std::make_unique<juce::InterProcessLock::ScopedLockType> (*options.processLock);
}
} // namespace

namespace PropertiesFiles
{
std::unique_ptr<juce::PropertiesFile> open (const juce::File& file, const juce::PropertiesFile::Options& options, juce::String* refusal)
{
    const auto lock = lockFor (options);

    // A file set aside below while the framework's object was made, by a
    // process that ended before it could put it back, is the file.
    const auto aside = file.getSiblingFile (file.getFileName() + ".opening");

    if (! file.exists() && aside.existsAsFile())
        aside.moveFileTo (file);

    if (! file.existsAsFile() || file.getSize() == 0)
        return std::make_unique<juce::PropertiesFile> (file, options);

    juce::String problem;
    const auto contents = readContents (file, problem);

    if (refusal != nullptr)
        *refusal = problem;

    if (contents && contents->isFrameworkForm)
        return std::make_unique<juce::PropertiesFile> (file, options);

    // The properties file reads its file as it is made: it meets none.
    aside.deleteFile();

    if (! file.moveFileTo (aside))
    {
        if (refusal != nullptr)
            *refusal = "the file " + file.getFullPathName() + " could not be opened";

        // Read-only: nothing of it reaches the framework, and saves fail.
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }

    auto properties = std::make_unique<juce::PropertiesFile> (file, options);
    aside.moveFileTo (file);

    if (contents)
        fill (*properties, *contents);

    return properties;
}

void reload (juce::PropertiesFile& properties, const juce::PropertiesFile::Options& options, juce::String* refusal)
{
    const auto lock = lockFor (options);
    const auto file = properties.getFile();
    juce::String problem;
    const auto contents = file.existsAsFile() && file.getSize() > 0 ? readContents (file, problem) : std::optional<Contents> (Contents{});

    if (refusal != nullptr)
        *refusal = problem;

    fill (properties, contents ? *contents : Contents{});
}

std::unique_ptr<juce::XmlElement> getXmlValue (const juce::PropertiesFile& properties, juce::StringRef key, juce::String* error)
{
    const auto value = properties.getValue (key);

    if (value.isEmpty())
        return nullptr;

    return OutsideXml::parse (value, "the value \"" + juce::String (key) + "\" of the file " + properties.getFile().getFullPathName(), error);
}
} // namespace PropertiesFiles
