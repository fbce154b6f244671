#include "hosting/PluginManager.h"

#include "hosting/PluginMatching.h"
#include "hosting/Vst2PluginFormat.h"
#include "platform/UiServices.h"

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

namespace
{
std::atomic<PluginManager::BuiltInFormatMaker> builtInFormatMaker { nullptr };
} // namespace

bool PluginManager::setBuiltInFormatMaker (BuiltInFormatMaker maker) noexcept
{
    builtInFormatMaker.store (maker);
    return true;
}

PluginManager::PluginManager()
{
    formatManager.addFormat (new Vst2PluginFormat());
    formatManager.addFormat (new juce::VST3PluginFormat());

    // Entries of the product's own VST folders are dropped before anything
    // reads the list: the program's own plug-in list brings them back.
    if (auto* listFile = userSettings->getPluginListFile())
        userSettings->removeProductVstPluginEntries (listFile);

    sortMethod = juce::KnownPluginList::sortByManufacturer;

    if (auto maker = builtInFormatMaker.load())
    {
        auto builtIns = maker();
        builtIns->getAllTypes (builtInTypes);
        builtInFormat = builtIns.get();
        formatManager.addFormat (builtIns.release());
    }

    readStoredList();
    reloadKnownPlugins();
    loadReuseRules();

    // Listening starts last: nothing read above is written back.
    knownList.addChangeListener (this);
}

PluginManager::~PluginManager()
{
    knownList.removeChangeListener (this);
}

//==============================================================================
void PluginManager::readStoredList()
{
    auto* listFile = userSettings->getPluginListFile();

    if (listFile == nullptr)
        return;

    if (! listFile->isValidFile())
    {
        reportUnreadableList ("the file is not a readable settings file");
        return;
    }

    if (! listFile->containsKey (pluginListKey))
        return;

    auto stored = listFile->getXmlValue (pluginListKey);

    if (stored == nullptr || ! stored->hasTagName ("KNOWNPLUGINS"))
    {
        reportUnreadableList ("its \"" + juce::String (pluginListKey) + "\" entry is not a plug-in list");
        return;
    }

    knownList.recreateFromXml (*stored);
}

void PluginManager::reportUnreadableList (const juce::String& reason)
{
    // The next change of the known list rewrites the file; the user's copy
    // is kept so that nothing of it is lost.
    auto file = userSettings->getPluginListFile()->getFile();
    auto copy = file.getSiblingFile (file.getFileName() + ".unreadable");
    file.copyFileTo (copy);

    UiServices::get().showAlert (UiServices::AlertKind::warning,
                                 "Plug-in list unreadable",
                                 "The list of known plug-ins could not be read from " + file.getFullPathName()
                                     + " (" + reason + "). It was kept as " + copy.getFileName()
                                     + "; scan for plug-ins again to list them.");
}

void PluginManager::storeKnownList()
{
    auto* listFile = userSettings->getPluginListFile();

    if (listFile == nullptr)
        return;

    auto xml = knownList.createXml();
    listFile->setValue (pluginListKey, xml.get());
    listFile->saveIfNeeded();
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
    for (auto& type : builtInTypes)
        knownList.addType (type);

    addFactoryPlugins();

    knownList.sort (juce::KnownPluginList::sortAlphabetically, true);

    allTypes = knownList.getTypes();

    sortedTypes.clearQuick();

    for (int i = 0; i < allTypes.size(); ++i)
        insertSortedType ({ allTypes.getReference (i), i });
}

void PluginManager::addFactoryPlugins()
{
    auto folder = userSettings->getFactoryVstFolder();
    auto listFile = folder.getChildFile (factoryListName);

    if (! listFile.existsAsFile())
        return;

    auto xml = juce::parseXML (listFile);

    if (xml == nullptr)
        return;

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
        knownList.addType (type);
    }
}

void PluginManager::insertSortedType (const PluginListEntry& entry)
{
    DisplayOrder order;
    sortedTypes.addSorted (order, entry);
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

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createInstance (const juce::PluginDescription& type, juce::String& error) const
{
    auto* format = findFormat (type.pluginFormatName);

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
                                                                                        juce::String& error)
{
    created = false;
    error.clear();

    juce::Array<juce::PluginDescription> candidates;

    if (findMatchingTypes (saved, candidates) == 0)
    {
        error = "No known plug-in matches " + saved.name + " (" + saved.pluginFormatName + ")";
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

        auto instance = createInstance (candidate, error);

        if (instance == nullptr)
            failed.add (candidate);

        created = instance != nullptr;
        return instance;
    };

    for (auto& candidate : candidates)
        if (candidate.name == saved.name)
            if (auto instance = tryCandidate (candidate))
                return instance;

    for (auto field : { &juce::PluginDescription::descriptiveName, &juce::PluginDescription::name })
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

    auto folder = userSettings->getPluginRulesFolder();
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
