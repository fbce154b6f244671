// Plug-in subsets: user-made selections of plug-ins stored as small XML
// files, and the plug-in menus built from them.
//
// Flat form:        <pluginSelections>
//                     <PluginSelector descriptiveName="..." pluginFormatName="..."/>
//                   </pluginSelections>
// Categorised form: <categorizedPluginSelections>
//                     <pluginSelections category="Pads"> ... </pluginSelections>
//                   </categorizedPluginSelections>
// Tags compare ignoring case, as the framework compares them.
#include "hosting/PluginManager.h"

#include "core/OutsideXml.h"
#include "core/XmlChildren.h"
#include "platform/PlatformPaths.h"

namespace
{
constexpr const char* factorySubsetName = "Plexa Standard";

bool isTag (const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}

// The item's number carries the choice: menuIdBase plus the plug-in's place in allTypes, so
// typeIndex 7 becomes menuIdBase + 7. The numbers hold only while allTypes keeps the order it had
// when readSubsetSelection filled the selection.
void addSelectionItems (MenuModel& menu, const juce::Array<PluginListEntry>& selection)
{
    for (auto& entry : selection)
        menu.addItem (PluginManager::menuIdBase + entry.typeIndex, entry.description.descriptiveName, true, false);
}
} // namespace

// Stores just the name and format of each plug-in. The typeIndex stays out of the file because it
// is a place in the current allTypes; readSubsetSelection finds it anew.
void PluginManager::writeSubsetSelection (juce::XmlElement& element, const juce::Array<PluginListEntry>& selection) const
{
    XmlChildren::List selectors;

    for (auto& entry : selection)
    {
        auto& selector = selectors.emplace_back (std::make_unique<juce::XmlElement> ("PluginSelector"));
        selector->setAttribute ("descriptiveName", entry.description.descriptiveName);
        selector->setAttribute ("pluginFormatName", entry.description.pluginFormatName);
    }

    XmlChildren::appendAll (element, std::move (selectors));
}

// Replaces whatever selection held. Entries come out in the order of the file, one at most for
// each selector; a selector that matches no known plug-in is dropped without a message, and the
// same plug-in named twice is listed twice.
void PluginManager::readSubsetSelection (const juce::XmlElement& element, juce::Array<PluginListEntry>& selection) const
{
    selection.clearQuick();

    for (auto* child : element.getChildIterator())
    {
        if (! isTag (*child, "PluginSelector"))
            continue;

        auto name = child->getStringAttribute ("descriptiveName");
        auto format = child->getStringAttribute ("pluginFormatName");

        // An empty name would be a prefix of every plug-in of the format.
        if (name.isEmpty())
            continue;

        // A stored name may be the beginning of a longer one (a version
        // number added by an update): the first by name wins.
        for (int i = 0; i < allTypes.size(); ++i)
        {
            auto& type = allTypes.getReference (i);

            // The format must match exactly and the name from its first letter, case included: a
            // stored "Pad" finds "Pad 2", but "Pad 2" does not find "Pad".
            if (type.pluginFormatName == format && type.descriptiveName.startsWith (name))
            {
                selection.add ({type, i});
                break;
            }
        }
    }
}

// Fills menu from one subset file of either form. The result says whether a plug-in was found, not
// whether the file was good; callers pass it on as the last argument of addSubMenu.
bool PluginManager::addSubsetFileToMenu (MenuModel& menu, const juce::File& file) const
{
    auto xml = OutsideXml::read (file);

    if (xml == nullptr)
    {
        juce::Logger::writeToLog ("Plug-in subset " + file.getFullPathName() + " is not readable XML; its menu stays empty");
        return false;
    }

    if (isTag (*xml, "pluginSelections"))
    {
        juce::Array<PluginListEntry> selection;
        readSubsetSelection (*xml, selection);
        addSelectionItems (menu, selection);
        return ! selection.isEmpty();
    }

    if (isTag (*xml, "categorizedPluginSelections"))
    {
        bool anyItems = false;

        for (auto* category : xml->getChildIterator())
        {
            if (! isTag (*category, "pluginSelections"))
                continue;

            juce::Array<PluginListEntry> selection;
            readSubsetSelection (*category, selection);

            MenuModel subMenu;
            addSelectionItems (subMenu, selection);
            menu.addSubMenu (category->getStringAttribute ("category"), std::move (subMenu), ! selection.isEmpty());
            anyItems = anyItems || ! selection.isEmpty();
        }

        return anyItems;
    }

    juce::Logger::writeToLog ("Plug-in subset " + file.getFullPathName() + " has no plug-in selection (root <" + xml->getTagName() + ">)");
    return false;
}

// Starts a walk at depth 0 with an empty list of folders seen, so a folder shown by an earlier
// call can be shown again by this one.
bool PluginManager::addSubsetFolderToMenu (MenuModel& menu, const juce::File& folder, const juce::String& namePrefix) const
{
    juce::StringArray foldersSeen;
    return addSubsetFolderToMenu (menu, folder, namePrefix, 0, foldersSeen);
}

bool PluginManager::addSubsetFolderToMenu (MenuModel& menu,
                                           const juce::File& folder,
                                           const juce::String& namePrefix,
                                           int depth,
                                           juce::StringArray& foldersSeen) const
{
    // The path with links resolved: two ways to one folder must give the same text, or the check
    // below would miss a loop.
    const auto realFolder = PlatformPaths::getCanonicalPath (folder);

    // Folders stay in foldersSeen after their own walk ends, so a second link to a folder shown
    // elsewhere in the tree is left out too, not just a link back to a parent.
    if (foldersSeen.contains (realFolder))
    {
        juce::Logger::writeToLog ("Plug-in subsets: " + folder.getFullPathName() + " leads to a folder already shown (a link loop?); left out");
        return false;
    }

    // The starting folder has depth 0, so folders up to maxSubsetFolderDepth levels below it are
    // shown. This comes before the folder is recorded: one left out here can still appear by a
    // shorter way.
    if (depth > maxSubsetFolderDepth)
    {
        juce::Logger::writeToLog ("Plug-in subsets: " + folder.getFullPathName() + " lies more than " + juce::String (maxSubsetFolderDepth)
                                  + " folders deep; left out");
        return false;
    }

    foldersSeen.add (realFolder);

    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

    // Folders and files interleave in name order.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    bool addedAny = false;

    for (auto& entry : entries)
    {
        MenuModel subMenu;

        // A folder's submenu is filled first and added only when the walk below found something,
        // so a folder without subsets leaves no empty submenu.
        if (entry.isDirectory())
        {
            // Nested levels never carry the prefix.
            if (addSubsetFolderToMenu (subMenu, entry, {}, depth + 1, foldersSeen))
            {
                menu.addSubMenu (namePrefix + entry.getFileName(), std::move (subMenu), true);
                addedAny = true;
            }
        }
        else if (entry.getFileExtension() == ".xml")
        {
            // Unlike a folder, a subset file gets its submenu even when empty or unreadable, and
            // counts as added, so the folder around it is shown as well.
            auto hasItems = addSubsetFileToMenu (subMenu, entry);
            menu.addSubMenu (namePrefix + entry.getFileNameWithoutExtension(), std::move (subMenu), hasItems);
            addedAny = true;
        }
    }

    return addedAny;
}

// Builds one kind's menu in three blocks: the factory subset, the user folder's subsets, then the
// full list. A block whose file or folder is absent is left out together with its separator; the
// full list is always added.
void PluginManager::addSubsetsToMenu (MenuModel& menu,
                                      const juce::File& factoryFile,
                                      const juce::File& userFolder,
                                      juce::MyKnownPluginList::MenuKind kind,
                                      const juce::String& namePrefix,
                                      const juce::String& allTypesTitle) const
{
    if (factoryFile.existsAsFile())
    {
        MenuModel subMenu;
        auto hasItems = addSubsetFileToMenu (subMenu, factoryFile);
        menu.addSubMenu (namePrefix + factorySubsetName, std::move (subMenu), hasItems);
        menu.addSeparator();
    }

    if (userFolder.isDirectory())
    {
        addSubsetFolderToMenu (menu, userFolder, namePrefix);
        menu.addSeparator();
    }

    // The full list does not depend on the subset files: it is built from allTypes in the order of
    // sortMethod, with kind passed on to addTreeToMenu. Its title takes no namePrefix.
    MenuModel allMenu;
    auto tree = juce::MyKnownPluginList::createTree (allTypes, sortMethod);
    juce::MyKnownPluginList::addTreeToMenu (*tree, allMenu, allTypes, {}, kind);
    menu.addSubMenu (allTypesTitle, std::move (allMenu), true);
}

// The three kinds differ in the factory file, the user folder and the MenuKind they hand to
// addSubsetsToMenu, which does the rest.
void PluginManager::addInstrumentSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const
{
    addSubsetsToMenu (menu,
                      userSettings.getFactoryInstrumentSubsetFile(),
                      userSettings.getInstrumentSubsetsFolder(),
                      juce::MyKnownPluginList::MenuKind::instruments,
                      namePrefix,
                      allTypesTitle);
}

void PluginManager::addAudioEffectSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const
{
    addSubsetsToMenu (menu,
                      userSettings.getFactoryAudioEffectSubsetFile(),
                      userSettings.getAudioEffectSubsetsFolder(),
                      juce::MyKnownPluginList::MenuKind::audioEffects,
                      namePrefix,
                      allTypesTitle);
}

void PluginManager::addMidiEffectSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const
{
    // Any plug-in can sit in a MIDI chain, so the full list offers them all.
    addSubsetsToMenu (menu,
                      userSettings.getFactoryMidiEffectSubsetFile(),
                      userSettings.getMidiEffectSubsetsFolder(),
                      juce::MyKnownPluginList::MenuKind::allTypes,
                      namePrefix,
                      allTypesTitle);
}
