#include "core/PropertiesFiles.h"

#include "core/OutsideXml.h"
#include "core/XmlWriter.h"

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
    // The framework's own reading writes each value's element on one line:
    // a tree that writer crashes on is read here, however the file looks.
    const auto framework = XmlWriter::toText (*xml, frameworkFormat());
    contents.isFrameworkForm = onDisk.getSize() == framework.getNumBytesAsUTF8()
                               && std::memcmp (onDisk.getData(), framework.toRawUTF8(), onDisk.getSize()) == 0
                               && ! XmlWriter::hasElementAfterText (*xml);

    for (auto* element : xml->getChildWithTagNameIterator (valueTag.toString()))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        if (auto* child = element->getFirstChildElement())
        {
            contents.values.set (name, XmlWriter::toSingleLine (*child));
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
            contents.values.set (name, XmlWriter::toSingleLine (*parsed));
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

// A properties file that saves through PropertiesFiles::save: the
// framework's own saves (its timer, its destructor) would parse every value
// with its parser and write with its writer. The change notice and the
// delay before a save are the framework's.
class CheckedFile : public juce::PropertiesFile
{
public:
    CheckedFile (const juce::File& file, const Options& o)
        : juce::PropertiesFile (file, o)
        , options (o)
    {
        saveTimer.owner = this;
    }

    ~CheckedFile() override
    {
        saveTimer.stopTimer();
        PropertiesFiles::saveIfNeeded (*this);

        // Whatever that gave: the framework's destructor saves nothing.
        setNeedsToBeSaved (false);
    }

    const Options options;

protected:
    void propertyChanged() override
    {
        sendChangeMessage();
        setNeedsToBeSaved (true);

        if (options.millisecondsBeforeSaving > 0)
            saveTimer.startTimer (options.millisecondsBeforeSaving);
        else if (options.millisecondsBeforeSaving == 0)
            PropertiesFiles::saveIfNeeded (*this);
    }

private:
    struct SaveTimer : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            PropertiesFiles::saveIfNeeded (*owner);
        }

        CheckedFile* owner = nullptr;
    };

    SaveTimer saveTimer;
};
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
        return std::make_unique<CheckedFile> (file, options);

    juce::String problem;
    const auto contents = readContents (file, problem);

    if (refusal != nullptr)
        *refusal = problem;

    if (contents && contents->isFrameworkForm)
        return std::make_unique<CheckedFile> (file, options);

    // The properties file reads its file as it is made: it meets none.
    aside.deleteFile();

    if (! file.moveFileTo (aside))
    {
        if (refusal != nullptr)
            *refusal = "the file " + file.getFullPathName() + " could not be opened";

        // Read-only: nothing of it reaches the framework, and saves fail.
        return std::make_unique<CheckedFile> (juce::File(), options);
    }

    auto properties = std::make_unique<CheckedFile> (file, options);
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

void setXmlValue (juce::PropertiesFile& properties, juce::StringRef key, const juce::XmlElement* xml)
{
    properties.setValue (key, xml == nullptr ? juce::var() : juce::var (XmlWriter::toSingleLine (*xml)));
}

bool save (juce::PropertiesFile& properties)
{
    const auto* checked = dynamic_cast<const CheckedFile*> (&properties);
    const auto file = properties.getFile();

    if ((checked != nullptr && checked->options.doNotSave) || file == juce::File() || file.isDirectory()
        || ! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement document (fileTag);

    {
        const juce::ScopedLock lock (properties.getLock());
        const auto& all = properties.getAllProperties();

        for (int i = 0; i < all.size(); ++i)
        {
            auto* element = document.createNewChildElement (valueTag);
            const auto& name = all.getAllKeys()[i];
            const auto& value = all.getAllValues()[i];
            element->setAttribute (nameAttribute, name);

            // As the framework stores a value that reads as XML: as an
            // element. What the checked reader refuses stays text.
            std::unique_ptr<juce::XmlElement> xml;

            if (looksLikeXml (value))
                xml = OutsideXml::parse (value, "the value \"" + name + "\"");

            if (xml != nullptr)
                element->addChildElement (xml.release());
            else
                element->setAttribute (valueAttribute, value);
        }
    }

    const auto lock = checked != nullptr ? lockFor (checked->options) : nullptr;

    if (lock != nullptr && ! lock->isLocked())
        return false;

    if (! XmlWriter::writeToFile (document, file, frameworkFormat()))
        return false;

    properties.setNeedsToBeSaved (false);
    return true;
}

bool saveIfNeeded (juce::PropertiesFile& properties)
{
    return ! properties.needsToBeSaved() || save (properties);
}
} // namespace PropertiesFiles
