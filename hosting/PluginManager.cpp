#include "hosting/PluginManager.h"

#include "core/OutsideXml.h"
#include "core/PropertiesFiles.h"
#include "core/SharedPerSettings.h"
#include "core/XmlWriter.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginMatching.h"
#include "hosting/PluginScanProtocol.h"

#include <algorithm>
#include <map>
#include <utility>

namespace
{
constexpr const char* pluginListKey = "pluginList";
constexpr const char* factoryListName = "plugins.xml";

// The order of sortedTypes and of every list that shows plug-ins to the user.
struct DisplayOrder
{
    static int compareElements (const PluginListEntry& a, const PluginListEntry& b)
    {
        return comparePluginDescriptions (a.description, b.description);
    }
};

// What identifies an entry of the stored list: a type by its format, file
// and ids (as the framework tells duplicates apart), a blacklist entry by
// its id.
juce::String storedEntryKey (const juce::XmlElement& entry)
{
    if (entry.hasTagName ("BLACKLISTED"))
        return "BLACKLISTED\n" + entry.getStringAttribute ("id");

    return entry.getTagName() + "\n" + entry.getStringAttribute ("format") + "\n" + entry.getStringAttribute ("file")
           + "\n" + entry.getStringAttribute ("uniqueId") + "\n" + entry.getStringAttribute ("uid");
}

// The text of an entry, to tell whether this process changed it.
juce::String storedEntryText (const juce::XmlElement& entry)
{
    return XmlWriter::toSingleLine (entry);
}

std::map<juce::String, const juce::XmlElement*> storedEntriesByKey (const juce::XmlElement* list)
{
    std::map<juce::String, const juce::XmlElement*> entries;

    if (list != nullptr)
        for (auto* entry : list->getChildIterator())
            entries.emplace (storedEntryKey (*entry), entry);

    return entries;
}
} // namespace

std::unique_ptr<juce::XmlElement> mergeStoredPluginLists (const juce::XmlElement* baseline,
                                                          const juce::XmlElement& mine,
                                                          const juce::XmlElement* onDisk)
{
    const auto base = storedEntriesByKey (baseline);
    const auto ours = storedEntriesByKey (&mine);
    const auto theirs = storedEntriesByKey (onDisk);

    juce::OwnedArray<juce::XmlElement> types, blacklist;

    auto add = [&] (const juce::XmlElement& entry)
    {
        (entry.hasTagName ("BLACKLISTED") ? blacklist : types).add (new juce::XmlElement (entry));
    };

    for (auto* entry : mine.getChildIterator())
    {
        const auto key = storedEntryKey (*entry);
        const auto inBase = base.find (key);

        // Added or changed here: ours wins.
        if (inBase == base.end() || storedEntryText (*inBase->second) != storedEntryText (*entry))
        {
            add (*entry);
            continue;
        }

        // Untouched here: as the file has it now (gone when another process
        // removed it).
        if (auto onFile = theirs.find (key); onFile != theirs.end())
            add (*onFile->second);
    }

    // Added by another process since this one last read or wrote the file.
    if (onDisk != nullptr)
        for (auto* entry : onDisk->getChildIterator())
            if (const auto key = storedEntryKey (*entry); ours.count (key) == 0 && base.count (key) == 0)
                add (*entry);

    auto merged = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");

    for (auto* list : {&types, &blacklist})
        for (auto* entry : *list)
            merged->addChildElement (new juce::XmlElement (*entry));

    return merged;
}

namespace
{
// The candidate whose text (descriptive name or name) shares the longest
// beginning with the saved one; the earliest wins ties. -1 when none is
// longer than 5 characters.
int longestCommonPrefixCandidate (const juce::Array<juce::PluginDescription>& candidates,
                                  const juce::String& saved,
                                  juce::String juce::PluginDescription::*field)
{
    int best = -1;
    int bestLength = 5;

    for (int i = 0; i < candidates.size(); ++i)
    {
        auto length = commonPrefixLengthIgnoreCase (candidates.getReference (i).*field, saved);

        if (length > bestLength)
        {
            best = i;
            bestLength = length;
        }
    }

    return best;
}
} // namespace

//==============================================================================
// The manager's "Built-In" format: the framework's format manager cannot let
// go of a format, and the built-ins' format belongs to a composition root
// that may go before the manager, so the manager keeps this stand-in, which
// passes everything to the built-ins in use.
class PluginManager::BuiltInFormatSlot final : public BuiltInPluginFormat
{
public:
    explicit BuiltInFormatSlot (const juce::String& formatName)
        : name (formatName)
    {
    }

    juce::String getName() const override { return name; }

    void getAllTypes (juce::Array<juce::PluginDescription>& results) const override
    {
        if (target != nullptr)
            target->getAllTypes (results);
    }

    BuiltInPluginFormat* target = nullptr;

protected:
    // The framework calls this on the message thread (at once there, or from
    // a posted message), so the built-ins' own format answers at once.
    void createPluginInstance (const juce::PluginDescription& description,
                               double initialSampleRate,
                               int initialBufferSize,
                               PluginCreationCallback callback) override
    {
        if (target == nullptr)
        {
            callback (nullptr, "The built-in plug-ins are not available");
            return;
        }

        juce::String error;
        auto instance = target->createInstanceFromDescription (description, initialSampleRate, initialBufferSize, error);
        callback (std::move (instance), error);
    }

private:
    const juce::String name;
};

PluginManager::ScopedBuiltIns::ScopedBuiltIns (PluginManager& managerToUse, BuiltInPluginFormat& formatToHand)
    : manager (managerToUse)
    , format (formatToHand)
{
    manager.handedBuiltIns.push_back (&format);
    manager.useBuiltIns (&format);
}

PluginManager::ScopedBuiltIns::~ScopedBuiltIns()
{
    auto& handed = manager.handedBuiltIns;
    handed.erase (std::remove (handed.begin(), handed.end(), &format), handed.end());
    manager.useBuiltIns (handed.empty() ? nullptr : handed.back());
}

void PluginManager::useBuiltIns (BuiltInPluginFormat* format)
{
    if (format != nullptr && builtInSlot == nullptr)
    {
        builtInSlot = new BuiltInFormatSlot (format->getName());
        builtInFormat = builtInSlot;
        formatManager.addFormat (builtInSlot);
    }

    if (builtInSlot == nullptr || builtInSlot->target == format)
        return;

    builtInSlot->target = format;

    // Every root of a program lists the same built-ins, so the known list
    // changes only when the first arrive. They stay listed when the last
    // root goes, as a stored list keeps what it names.
    if (format == nullptr || ! builtInTypes.isEmpty())
        return;

    format->getAllTypes (builtInTypes);

    // As when the list is read at construction: nothing is written back.
    knownList.removeChangeListener (this);
    reloadKnownPlugins();
    knownList.addChangeListener (this);
}

PluginManager::PluginManager (UserSettings& settings)
    : userSettings (settings)
    , scanState (PluginScanState::shareFor (settings))
{
    addHostingFormats();

    // Entries of the product's own VST folders are dropped before anything
    // reads the list: the program's own plug-in list brings them back.
    if (auto* listFile = userSettings.getPluginListFile())
        userSettings.removeProductVstPluginEntries (listFile);

    sortMethod = juce::KnownPluginList::sortByManufacturer;

    readStoredList();
    reloadKnownPlugins();
    loadReuseRules();

    // Listening starts last: nothing read above is written back.
    knownList.addChangeListener (this);
}

std::shared_ptr<PluginManager> PluginManager::shareFor (UserSettings& settings)
{
    return shareForSettings<PluginManager> (settings);
}

PluginManager::~PluginManager()
{
    knownList.removeChangeListener (this);
}

//==============================================================================
void PluginManager::addHostingFormats()
{
    for (auto* record : PluginFormats::all())
    {
        if (record->makeFormat == nullptr)
            continue;

        // A format that finds its plug-ins by name in folders (LV2) looks in
        // the folders the user last scanned for it too.
        auto lastScanned = [&settings = userSettings, key = juce::String (PluginScanProtocol::lastScanPathKeyPrefix) + record->name]
        {
            auto* listFile = settings.getPluginListFile();
            return listFile != nullptr ? juce::FileSearchPath (listFile->getValue (key)) : juce::FileSearchPath();
        };

        formatManager.addFormat (record->makeFormat (std::move (lastScanned)).release());
    }
}

void PluginManager::readStoredList()
{
    auto* listFile = userSettings.getPluginListFile();

    if (listFile == nullptr)
        return;

    if (! listFile->isValidFile())
    {
        reportUnreadableList ("the file is not a readable settings file");
        return;
    }

    if (const auto& refusal = userSettings.getPluginListRefusal(); refusal.isNotEmpty())
    {
        reportUnreadableList (refusal);
        return;
    }

    if (! listFile->containsKey (pluginListKey))
        return;

    auto stored = PropertiesFiles::getXmlValue (*listFile, pluginListKey);

    if (stored == nullptr || ! stored->hasTagName ("KNOWNPLUGINS"))
    {
        reportUnreadableList ("its \"" + juce::String (pluginListKey) + "\" entry is not a plug-in list");
        return;
    }

    knownList.recreateFromXml (*stored);
    storedBaseline = std::move (stored);
}

void PluginManager::reportUnreadableList (const juce::String& reason)
{
    // The next change of the known list rewrites the file; the user's copy
    // is kept so that nothing of it is lost.
    auto file = userSettings.getPluginListFile()->getFile();
    auto copy = file.getSiblingFile (file.getFileName() + ".unreadable");
    file.copyFileTo (copy);

    listNotice = "The list of known plug-ins could not be read from " + file.getFullPathName()
                 + " (" + reason + "). It was kept as " + copy.getFileName()
                 + "; scan for plug-ins again to list them.";
}

juce::String PluginManager::takeListNotice()
{
    return std::exchange (listNotice, {});
}

void PluginManager::storeKnownList()
{
    auto* listFile = userSettings.getPluginListFile();

    if (listFile == nullptr)
        return;

    auto mine = knownList.createXml();

    UserSettings::updatePluginListFile (*listFile, [&] (juce::PropertiesFile& onDisk, bool readable)
                                        {
                                            auto current = readable ? PropertiesFiles::getXmlValue (onDisk, pluginListKey) : nullptr;

                                            if (current != nullptr && ! current->hasTagName ("KNOWNPLUGINS"))
                                                current.reset();

                                            auto merged = mergeStoredPluginLists (storedBaseline.get(), *mine, current.get());
                                            auto before = onDisk.getValue (pluginListKey);
                                            PropertiesFiles::setXmlValue (onDisk, pluginListKey, merged.get());
                                            return onDisk.getValue (pluginListKey) != before; });

    storedBaseline = std::move (mine);
}

void PluginManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &knownList)
        return;

    storeKnownList();

    // The reload's own changes must not come back here.
    knownList.removeChangeListener (this);
    reloadKnownPlugins();
    knownList.addChangeListener (this);

    sendChangeMessage();
}

void PluginManager::reloadKnownPlugins()
{
    knownList.addTypes (builtInTypes);
    addFactoryPlugins();

    knownList.sort (juce::KnownPluginList::sortAlphabetically, true);

    allTypes = knownList.getTypes();

    // Sorted once, equal entries in list order: a list of any length costs
    // its length times its logarithm.
    sortedTypes.clearQuick();
    sortedTypes.ensureStorageAllocated (allTypes.size());

    for (int i = 0; i < allTypes.size(); ++i)
        sortedTypes.add ({allTypes.getReference (i), i});

    std::stable_sort (sortedTypes.begin(), sortedTypes.end(), [] (const PluginListEntry& a, const PluginListEntry& b)
                      { return DisplayOrder::compareElements (a, b) < 0; });
}

void PluginManager::addFactoryPlugins()
{
    auto folder = userSettings.getFactoryVstFolder();
    auto listFile = folder.getChildFile (factoryListName);

    if (! listFile.existsAsFile())
        return;

    auto xml = OutsideXml::read (listFile);

    if (xml == nullptr)
        return;

    juce::Array<juce::PluginDescription> types;

    for (auto* child : xml->getChildIterator())
    {
        // Any tag is read as a plug-in description.
        juce::XmlElement element (*child);
        element.setTagName ("PLUGIN");

        juce::PluginDescription type;

        if (! type.loadFromXml (element))
            continue;

        // Stored files are relative and begin with the separator.
        type.fileOrIdentifier = folder.getFullPathName() + type.fileOrIdentifier;
        types.add (type);
    }

    knownList.addTypes (types);
}

int PluginManager::getTypeIndexChosenByMenu (int menuResult) const
{
    return juce::MyKnownPluginList::getIndexChosenByMenu (allTypes, menuResult);
}

const juce::PluginDescription* PluginManager::getTypeChosenByMenu (int menuResult) const
{
    auto index = getTypeIndexChosenByMenu (menuResult);
    return index >= 0 ? &allTypes.getReference (index) : nullptr;
}

//==============================================================================
int PluginManager::findMatchingTypes (const juce::PluginDescription& saved, juce::Array<juce::PluginDescription>& results) const
{
    auto numBefore = results.size();

    // A damaged entry: every name agrees with an empty one under the
    // prefix rules, so it would load whichever candidate comes first.
    if (saved.name.isEmpty())
        return 0;

    for (auto& type : allTypes)
        if (pluginsMatch (type, saved))
            results.add (type);

    for (auto& type : allTypes)
    {
        if (type.pluginFormatName == saved.pluginFormatName
            && type.isInstrument == saved.isInstrument
            && equalsIgnoreCaseUpTo (5, type.manufacturerName, saved.manufacturerName)
            && type.descriptiveName != saved.descriptiveName
            && equalsIgnoreCaseUpTo (8, type.name, saved.name))
            results.add (type);
    }

    return results.size() - numBefore;
}

juce::AudioPluginFormat* PluginManager::findFormat (const juce::String& formatName) const
{
    for (auto* format : formatManager.getFormats())
        if (format->getName() == formatName)
            return format;

    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createInstance (const juce::PluginDescription& type, juce::String& error, BuiltInPluginFormat* builtIns) const
{
    // Whatever the format manager holds: a format is made only through its
    // record.
    if (PluginFormats::find (type.pluginFormatName) == nullptr)
    {
        error = PluginFormats::refusalFor (type.pluginFormatName);
        return nullptr;
    }

    auto* format = builtIns != nullptr && type.pluginFormatName == builtIns->getName() ? builtIns : findFormat (type.pluginFormatName);

    if (format == nullptr)
    {
        error = "No plug-in format \"" + type.pluginFormatName + "\" to load " + type.name;
        return nullptr;
    }

    juce::String formatError;
    auto instance = format->createInstanceFromDescription (type, initialSampleRate, initialBlockSize, formatError);

    // Each attempt overwrites the text of the one before.
    if (instance == nullptr && formatError.isEmpty())
        formatError = "Could not load " + type.name + " (" + type.fileOrIdentifier + ")";

    error = instance != nullptr ? juce::String() : formatError;

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createMatchingPluginInstance (const juce::PluginDescription& saved,
                                                                                        bool& created,
                                                                                        juce::String& error,
                                                                                        BuiltInPluginFormat* builtIns)
{
    created = false;
    error.clear();

    if (PluginFormats::find (saved.pluginFormatName) == nullptr)
    {
        error = PluginFormats::refusalFor (saved.pluginFormatName) + " (" + saved.name + ")";
        return nullptr;
    }

    juce::Array<juce::PluginDescription> candidates;

    if (findMatchingTypes (saved, candidates) == 0)
    {
        error = saved.name.isEmpty() ? "The saved plug-in has no name (" + saved.pluginFormatName + "); nothing matches it"
                                     : "No known plug-in matches " + saved.name + " (" + saved.pluginFormatName + ")";
        return nullptr;
    }

    // A candidate that failed once is not loaded again in a later step
    // (a type can also be a candidate twice): the outcome would be the
    // same, and a broken plug-in would be loaded up to five times.
    juce::Array<juce::PluginDescription> failed;

    auto tryCandidate = [&] (const juce::PluginDescription& candidate) -> std::unique_ptr<juce::AudioPluginInstance>
    {
        for (auto& f : failed)
            if (f.isDuplicateOf (candidate) && f.pluginFormatName == candidate.pluginFormatName)
                return nullptr;

        auto instance = createInstance (candidate, error, builtIns);

        if (instance == nullptr)
            failed.add (candidate);

        created = instance != nullptr;
        return instance;
    };

    for (auto& candidate : candidates)
        if (candidate.name == saved.name)
            if (auto instance = tryCandidate (candidate))
                return instance;

    for (auto field : {&juce::PluginDescription::descriptiveName, &juce::PluginDescription::name})
    {
        auto best = longestCommonPrefixCandidate (candidates, saved.*field, field);

        if (best >= 0)
            if (auto instance = tryCandidate (candidates.getReference (best)))
                return instance;
    }

    for (auto& candidate : candidates)
        if (auto instance = tryCandidate (candidate))
            return instance;

    return nullptr;
}

//==============================================================================
void PluginManager::loadReuseRules()
{
    acceptRules.clear();
    denyRules.clear();

    auto folder = userSettings.getPluginRulesFolder();
    folder.createDirectory();

    auto addRules = [] (juce::OwnedArray<PluginRule>& rules, const juce::XmlElement& root)
    {
        // Tags compare ignoring case, as the framework compares them.
        for (auto* child : root.getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("PluginRule"))
                rules.add (PluginRule::fromXml (*child));
    };

    addRules (acceptRules, *loadAcceptRules (folder.getChildFile ("ReuseAcceptRules.xml")));
    addRules (denyRules, *loadDenyRules (folder.getChildFile ("ReuseDenyRules.xml")));
}

bool PluginManager::shouldReusePlugin (const juce::PluginDescription& description) const
{
    for (auto* rule : denyRules)
        if (rule->matches (description))
            return false;

    for (auto* rule : acceptRules)
        if (rule->matches (description))
            return true;

    return false;
}
