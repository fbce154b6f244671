/*
 * Keeps the list of plug-ins known to the program, fills it by scanning files or from stored XML,
 * and builds menus from it. Descriptions enter through addType or addTypes, which refuse formats
 * that PluginFormats does not know and replace a duplicate in place instead of listing it twice.
 * typesArrayLock guards the list; scanLock is held around a scan but released while a format or
 * the custom scanner reads the file. Look-ups of types return copies, so a caller's result stays
 * as it was when the list changes. Menu item ids are positions in the array the caller passes, so
 * the same array must decode the choice.
 */
#include "hosting/MyKnownPluginList.h"

#include "core/XmlChildren.h"
#include "hosting/PluginFormats.h"
#include "platform/PlatformPaths.h"

#include <unordered_map>

namespace juce
{

namespace
{
// The framework's sort order for a sort method: the method's own key first,
// then the name, both in natural order ignoring case.
struct PluginSorter
{
    PluginSorter (MyKnownPluginList::SortMethod sortMethod, bool forwards) noexcept
        : method (sortMethod)
        , direction (forwards ? 1 : -1)
    {
    }

    // A strict "comes before" for std::stable_sort. Two types equal in key and name give false
    // both ways round, as the sort requires.
    bool operator() (const PluginDescription& first, const PluginDescription& second) const
    {
        int diff = 0;

        switch (method)
        {
            case KnownPluginList::sortByCategory:
                diff = first.category.compareNatural (second.category, false);
                break;
            case KnownPluginList::sortByManufacturer:
                diff = first.manufacturerName.compareNatural (second.manufacturerName, false);
                break;
            case KnownPluginList::sortByFormat:
                diff = first.pluginFormatName.compare (second.pluginFormatName);
                break;
            case KnownPluginList::sortByFileSystemLocation:
                diff = folderOf (first.fileOrIdentifier).compare (folderOf (second.fileOrIdentifier));
                break;
            case KnownPluginList::sortByInfoUpdateTime:
                // Times are compared rather than subtracted, so diff is only ever -1, 0 or 1 and
                // no large difference has to fit in an int.
                diff = first.lastInfoUpdateTime < second.lastInfoUpdateTime ? -1 : (second.lastInfoUpdateTime < first.lastInfoUpdateTime ? 1 : 0);
                break;
            case KnownPluginList::sortAlphabetically:
            case KnownPluginList::defaultOrder:
            default:
                // diff stays 0 here, so the name comparison below decides alone.
                break;
        }

        if (diff == 0)
            diff = first.name.compareNatural (second.name, false);

        // Backwards order flips the sign instead of negating the result: with direction -1, a diff
        // of 0 still gives false, where a negated test would claim that each of two equal types
        // comes before the other. The name tie-break is reversed along with the key.
        return diff * direction < 0;
    }

    // Gives the path up to its last separator, with both kinds of slash made alike first:
    // "C:\Plug\a.dll" becomes "C:/Plug". An identifier without any slash comes back whole.
    static String folderOf (const String& path)
    {
        return path.replaceCharacter ('\\', '/').upToLastOccurrenceOf ("/", false, false);
    }

    MyKnownPluginList::SortMethod method;
    int direction;
};

// What one folder of the menu reports to its parent: whether the ticked plug-in is somewhere below
// it, and how many plug-ins were shown at any depth.
struct MenuContent
{
    bool ticked = false;
    int numItems = 0;
};

// The plug-in is itself an element of the array, so it accounts for the first match; only a second
// one means that another plug-in shares the name.
bool hasOtherWithSameDescriptiveName (const Array<PluginDescription>& plugins, const PluginDescription& plugin)
{
    int count = 0;

    for (auto& p : plugins)
        if (p.descriptiveName == plugin.descriptiveName && ++count > 1)
            return true;

    return false;
}

// The id is the plug-in's position in allTypes plus menuIdBase, which getIndexChosenByMenu takes
// off again. A plug-in that is not in allTypes gets 0.
int menuIdFor (const Array<PluginDescription>& allTypes, const PluginDescription& plugin)
{
    for (int i = 0; i < allTypes.size(); ++i)
        if (allTypes.getReference (i).isDuplicateOf (plugin))
            return MyKnownPluginList::menuIdBase + i;

    return 0;
}

// Fills the menu depth first: subfolders come before the folder's own plug-ins, and each submenu
// is complete before it is moved into its parent. The counts and ticks returned by the inner calls
// are summed here, so a tick deep down marks every folder on the way to it.
MenuContent addFolder (const MyKnownPluginList::PluginTree& tree,
                       ::MenuModel& menu,
                       const Array<PluginDescription>& allTypes,
                       const String& tickedId,
                       MyKnownPluginList::MenuKind kind)
{
    MenuContent content;

    for (auto* sub : tree.subFolders)
    {
        ::MenuModel subMenu;
        auto inner = addFolder (*sub, subMenu, allTypes, tickedId, kind);

        // Unlike the framework, a folder whose plug-ins were all filtered out
        // is not shown at all.
        if (inner.numItems == 0)
            continue;

        menu.addSubMenu (sub->folder, std::move (subMenu), true, inner.ticked);
        content.ticked = content.ticked || inner.ticked;
        content.numItems += inner.numItems;
    }

    for (auto& plugin : tree.plugins)
    {
        if (! MyKnownPluginList::admits (kind, plugin))
            continue;

        auto text = plugin.descriptiveName;

        // The format is added only where names clash within this folder. Two entries "Echo" of
        // different formats show as "Echo (VST3)" and "Echo (AudioUnit)", say, while a lone "Echo"
        // stays plain. The search covers the folder's whole list, not just the plug-ins this kind
        // of menu admits.
        if (hasOtherWithSameDescriptiveName (tree.plugins, plugin))
            text << " (" << plugin.pluginFormatName << ')';

        auto isTicked = plugin.matchesIdentifierString (tickedId);
        content.ticked = content.ticked || isTicked;
        ++content.numItems;

        menu.addItem (menuIdFor (allTypes, plugin), text, true, isTicked);
    }

    return content;
}
} // namespace

MyKnownPluginList::MyKnownPluginList (UserSettings& settings)
    : userSettings (settings)
{
}

MyKnownPluginList::~MyKnownPluginList() = default;

//==============================================================================
void MyKnownPluginList::clear()
{
    ScopedLock lock (typesArrayLock);

    // The kept entries of unknown formats go as well, or a reload would write them beside the same
    // entries read again. The blacklist is left alone, and listeners hear nothing when there was
    // nothing to clear.
    if (! types.isEmpty() || ! unknownFormatEntries.isEmpty())
    {
        types.clear();
        unknownFormatEntries.clear();
        sendChangeMessage();
    }
}

// Returns true when the type must not be listed. The first refusal of each format also queues a
// sentence for takeRefusals; later ones of that format are silent.
bool MyKnownPluginList::refuseUnknownFormat (const PluginDescription& type)
{
    if (PluginFormats::find (type.pluginFormatName) != nullptr)
        return false;

    // addTypes calls this with the lock already held, which works because the framework's
    // CriticalSection can be entered again by the same thread.
    const ScopedLock lock (typesArrayLock);

    if (! refusedFormats.contains (type.pluginFormatName))
    {
        refusedFormats.add (type.pluginFormatName);
        untoldRefusals.add (PluginFormats::refusalFor (type.pluginFormatName));
    }

    return true;
}

// Hands over the queued refusals as one sentence and empties the queue, or returns an empty string
// when there are none. refusedFormats is not emptied, so a format reported once is not reported
// again by this object, even after clear.
String MyKnownPluginList::takeRefusals()
{
    const ScopedLock lock (typesArrayLock);

    if (untoldRefusals.isEmpty())
        return {};

    const auto text = "Plug-ins of formats this program does not know are not listed (they stay in the stored list): "
                      + untoldRefusals.joinIntoString ("; ") + ".";
    untoldRefusals.clear();
    return text;
}

// True only when the list grew. A refused type and a duplicate both give false, but the
// duplicate's stored description is still replaced by the new one, at its old position and without
// a change message.
bool MyKnownPluginList::addType (const PluginDescription& type)
{
    if (refuseUnknownFormat (type))
        return false;

    {
        ScopedLock lock (typesArrayLock);

        for (auto& existing : types)
        {
            if (existing.isDuplicateOf (type))
            {
                existing = type;
                return false;
            }
        }

        // New types go to the front; addTypes reproduces this order, so the two must be changed
        // together.
        types.insert (0, type);
    }

    sendChangeMessage();
    return true;
}

namespace
{
// What tells duplicates apart (PluginDescription::isDuplicateOf): the file
// and both ids. The ids are numbers, so the key reads back one way only.
String duplicateKey (const PluginDescription& type)
{
    return type.fileOrIdentifier + "\n" + String (type.deprecatedUid) + "\n" + String (type.uniqueId);
}

struct KeyHash
{
    size_t operator() (const String& key) const noexcept { return key.hash(); }
};
} // namespace

// Has the effect of calling addType for each type in turn, but looks duplicates up in hash maps
// instead of walking the list each time, and sends at most one change message. With X, A listed,
// adding B, A', C, B' puts A' in A's place and B' in B's, and leaves C, B', X, A'.
void MyKnownPluginList::addTypes (const Array<PluginDescription>& newTypes)
{
    auto added = false;

    {
        ScopedLock lock (typesArrayLock);

        // addType finds the first duplicate from the front: the types added
        // here (which go to the front) before those already listed.
        std::unordered_map<String, int, KeyHash> listed, front;
        Array<PluginDescription> newOnes;

        // emplace keeps the first index for a repeated key, which matches addType's search from
        // the front.
        for (int i = 0; i < types.size(); ++i)
            listed.emplace (duplicateKey (types.getReference (i)), i);

        for (auto& type : newTypes)
        {
            if (refuseUnknownFormat (type))
                continue;

            const auto key = duplicateKey (type);

            if (auto known = front.find (key); known != front.end())
                newOnes.getReference (known->second) = type;
            else if (auto old = listed.find (key); old != listed.end())
                types.getReference (old->second) = type;
            else
            {
                // The index is taken before the add, so it is the position the type is about to
                // get in newOnes.
                front.emplace (key, newOnes.size());
                newOnes.add (type);
            }
        }

        if (! newOnes.isEmpty())
        {
            // Each new one went to the front in its turn: the last one first.
            Array<PluginDescription> merged;
            merged.ensureStorageAllocated (newOnes.size() + types.size());

            for (int i = newOnes.size(); --i >= 0;)
                merged.add (newOnes.getReference (i));

            merged.addArray (types);
            types.swapWith (merged);
            added = true;
        }
    }

    if (added)
        sendChangeMessage();
}

void MyKnownPluginList::removeType (const PluginDescription& type)
{
    {
        ScopedLock lock (typesArrayLock);

        // Runs from the end so that removing an element does not shift one not yet looked at.
        for (int i = types.size(); --i >= 0;)
            if (types.getReference (i).isDuplicateOf (type))
                types.remove (i);
    }

    sendChangeMessage();
}

int MyKnownPluginList::getNumTypes() const noexcept
{
    ScopedLock lock (typesArrayLock);
    return types.size();
}

Array<PluginDescription> MyKnownPluginList::getTypes() const
{
    ScopedLock lock (typesArrayLock);
    return types;
}

Array<PluginDescription> MyKnownPluginList::getTypesForFormat (AudioPluginFormat& format) const
{
    Array<PluginDescription> result;

    // Walks a copy of the list, so typesArrayLock is not held while the format is asked for its
    // name.
    for (auto& type : getTypes())
        if (type.pluginFormatName == format.getName())
            result.add (type);

    return result;
}

// Gives the caller its own copy of the first type listed for the file, or null when there is none.
// A file may hold several types, so this mainly answers whether the file is listed.
std::unique_ptr<PluginDescription> MyKnownPluginList::getTypeForFile (const String& fileOrIdentifier) const
{
    ScopedLock lock (typesArrayLock);

    for (auto& type : types)
        if (type.fileOrIdentifier == fileOrIdentifier)
            return std::make_unique<PluginDescription> (type);

    return {};
}

std::unique_ptr<PluginDescription> MyKnownPluginList::getTypeForIdentifierString (const String& identifierString) const
{
    ScopedLock lock (typesArrayLock);

    for (auto& type : types)
        if (type.matchesIdentifierString (identifierString))
            return std::make_unique<PluginDescription> (type);

    return {};
}

//==============================================================================
bool MyKnownPluginList::scanAndAddFile (const String& fileOrIdentifier,
                                        bool dontRescanIfAlreadyInList,
                                        OwnedArray<PluginDescription>& typesFound,
                                        AudioPluginFormat& format)
{
    // scanLock is taken before typesArrayLock, here and in the calls below; code that needs both
    // must keep that order to avoid a deadlock.
    const ScopedLock sl (scanLock);

    if (dontRescanIfAlreadyInList && getTypeForFile (fileOrIdentifier) != nullptr)
    {
        bool needsRescanning = false;

        {
            ScopedLock lock (typesArrayLock);

            for (auto& type : types)
            {
                if (type.fileOrIdentifier == fileOrIdentifier && type.pluginFormatName == format.getName())
                {
                    // One outdated type is enough to have the whole file read again, since a
                    // file's types are found together. Types still current are handed to the
                    // caller from the list.
                    if (format.pluginNeedsRescanning (type))
                        needsRescanning = true;
                    else
                        typesFound.add (new PluginDescription (type));
                }
            }
        }

        // False means here that no scan took place; typesFound may still have gained the listed
        // types above.
        if (! needsRescanning)
            return false;
    }

    // A blacklisted file is not opened again until it is taken off the blacklist.
    if (blacklist.contains (fileOrIdentifier))
        return false;

    OwnedArray<PluginDescription> found;

    {
        // A format may take long or call back into the list.
        const ScopedUnlock unlocked (scanLock);

        if (scanner != nullptr)
        {
            // Only a custom scanner can report failure, and that puts the file on the blacklist.
            // The direct call in the other branch returns nothing to judge by.
            if (! scanner->findPluginTypesFor (format, found, fileOrIdentifier))
                addToBlacklist (fileOrIdentifier);
        }
        else
        {
            format.findAllTypesForFile (found, fileOrIdentifier);
        }
    }

    for (auto* type : found)
    {
        if (type == nullptr || refuseUnknownFormat (*type))
            continue;

        addType (*type);
        // A second copy, because found owns its objects and deletes them on return, while
        // typesFound belongs to the caller.
        typesFound.add (new PluginDescription (*type));
    }

    return ! found.isEmpty();
}

void MyKnownPluginList::scanFinished()
{
    if (scanner != nullptr)
        scanner->scanFinished();
}

bool MyKnownPluginList::isListingUpToDate (const String& fileOrIdentifier, AudioPluginFormat& format) const
{
    // Without this check the loop below would find nothing outdated for a file that is not listed
    // and call it up to date.
    if (getTypeForFile (fileOrIdentifier) == nullptr)
        return false;

    ScopedLock lock (typesArrayLock);

    for (auto& type : types)
        if (type.fileOrIdentifier == fileOrIdentifier && format.pluginNeedsRescanning (type))
            return false;

    return true;
}

void MyKnownPluginList::scanAndAddDragAndDroppedFiles (AudioPluginFormatManager& formatManager,
                                                       const StringArray& filenames,
                                                       OwnedArray<PluginDescription>& typesFound)
{
    for (auto& filenameOrId : filenames)
    {
        bool found = false;

        for (auto* format : formatManager.getFormats())
        {
            // The cheap test comes first, so a file is scanned only by formats that might read it,
            // and the first scan that returns true ends the search.
            if (format->fileMightContainThisPluginType (filenameOrId)
                && scanAndAddFile (filenameOrId, true, typesFound, *format))
            {
                found = true;
                break;
            }
        }

        if (! found)
        {
            File folder (filenameOrId);

            // A folder is opened only after the formats were tried on it, since some plug-ins are
            // themselves folders. Its direct children are listed, and the recursion takes care of
            // deeper levels.
            if (folder.isDirectory())
            {
                StringArray children;

                for (auto& child : folder.findChildFiles (File::findFilesAndDirectories, false))
                    children.add (child.getFullPathName());

                scanAndAddDragAndDroppedFiles (formatManager, children, typesFound);
            }
        }
    }

    scanFinished();
}

// Takes ownership of the scanner. With null, scanAndAddFile asks the formats directly.
void MyKnownPluginList::setCustomScanner (std::unique_ptr<CustomScanner> newScanner)
{
    if (scanner != newScanner)
        scanner = std::move (newScanner);
}

//==============================================================================
const StringArray& MyKnownPluginList::getBlacklistedFiles() const
{
    // This is the live list and not a copy: it changes with later calls and must not outlive this
    // object.
    return blacklist;
}

void MyKnownPluginList::addToBlacklist (const String& pluginID)
{
    if (! blacklist.contains (pluginID))
    {
        blacklist.add (pluginID);
        sendChangeMessage();
    }
}

void MyKnownPluginList::removeFromBlacklist (const String& pluginID)
{
    auto index = blacklist.indexOf (pluginID);

    if (index >= 0)
    {
        blacklist.remove (index);
        sendChangeMessage();
    }
}

void MyKnownPluginList::clearBlacklistedFiles()
{
    if (blacklist.size() > 0)
    {
        blacklist.clear();
        sendChangeMessage();
    }
}

//==============================================================================
void MyKnownPluginList::sort (SortMethod method, bool forwards, bool quiet)
{
    // The default order is whatever order the list already has, so there is nothing to do.
    if (method == KnownPluginList::defaultOrder)
        return;

    bool orderChanged = false;

    {
        ScopedLock lock (typesArrayLock);

        auto oldOrder = types;
        // Types that compare equal keep their present order, so sorting an already sorted list
        // again moves nothing and sends no message.
        std::stable_sort (types.begin(), types.end(), PluginSorter (method, forwards));

        // Position by position, the old order is compared with the new one, and the first
        // difference settles it.
        for (int i = 0; i < oldOrder.size() && ! orderChanged; ++i)
            orderChanged = ! oldOrder.getReference (i).isDuplicateOf (types.getReference (i));
    }

    if (orderChanged && ! quiet)
        sendChangeMessage();
}

namespace
{
// Decides which types are written out: the format must be known and marked as stored, and the file
// must lie outside the factory folder.
bool isStoredIn (const PluginDescription& type, const String& factoryVstFolder)
{
    auto* record = PluginFormats::find (type.pluginFormatName);

    if (record == nullptr || ! record->storedInList)
        return false;

    // Compared as folders: a sibling folder whose name merely continues the
    // factory folder's name holds scanned plug-ins that must be kept.
    return ! PlatformPaths::isPathInsideFolderPath (factoryVstFolder, type.fileOrIdentifier);
}
} // namespace

bool MyKnownPluginList::isStoredType (const PluginDescription& type) const
{
    return isStoredIn (type, userSettings.getFactoryVstFolder().getFullPathName());
}

std::unique_ptr<XmlElement> MyKnownPluginList::createXml() const
{
    auto xml = std::make_unique<XmlElement> ("KNOWNPLUGINS");
    XmlChildren::List children;

    {
        // The factory folder once for the list: finding it asks the system
        // where the program is.
        const auto factoryVstFolder = userSettings.getFactoryVstFolder().getFullPathName();
        ScopedLock lock (typesArrayLock);

        for (auto& type : types)
            if (isStoredIn (type, factoryVstFolder))
                children.push_back (type.createXml());

        // Copies are written because the list keeps its own entries for the next save. This is how
        // plug-ins of an unknown format survive being loaded and saved by this program.
        for (auto* entry : unknownFormatEntries)
            children.push_back (std::make_unique<XmlElement> (*entry));
    }

    for (auto& file : blacklist)
    {
        children.push_back (std::make_unique<XmlElement> ("BLACKLISTED"));
        children.back()->setAttribute ("id", file);
    }

    XmlChildren::appendAll (*xml, std::move (children));
    return xml;
}

void MyKnownPluginList::recreateFromXml (const XmlElement& xml)
{
    // Clearing comes before the tag is checked, so XML with another root tag leaves an empty list
    // instead of the old one.
    clear();
    clearBlacklistedFiles();

    if (! xml.hasTagName ("KNOWNPLUGINS"))
        return;

    Array<PluginDescription> read;

    for (auto* child : xml.getChildIterator())
    {
        PluginDescription type;

        // The order of these tests matters: blacklist entries are not plug-in descriptions, so
        // they are picked out before loadFromXml is tried, and a child that it cannot read is
        // skipped.
        if (child->hasTagName ("BLACKLISTED"))
            blacklist.add (child->getStringAttribute ("id"));
        else if (! type.loadFromXml (*child))
            continue;
        else if (refuseUnknownFormat (type))
        {
            // Kept as it was written, for a program that knows the format.
            const ScopedLock lock (typesArrayLock);
            unknownFormatEntries.add (new XmlElement (*child));
        }
        else
            read.add (type);
    }

    // Added together after the loop, so that a long stored list costs one pass and one change
    // message for its types.
    addTypes (read);
}

//==============================================================================
std::unique_ptr<MyKnownPluginList::PluginTree> MyKnownPluginList::createTree (const Array<PluginDescription>& allTypes, SortMethod sortMethod)
{
    return KnownPluginList::createTree (allTypes, sortMethod);
}

int MyKnownPluginList::getIndexChosenByMenu (const Array<PluginDescription>& allTypes, int menuResultCode)
{
    // Unsigned arithmetic lets one comparison reject codes on both sides. With four types,
    // menuIdBase + 2 gives 2 and menuIdBase + 4 gives -1; menuIdBase - 1 wraps round to
    // 4294967295, which also gives -1.
    auto index = (unsigned int) menuResultCode - (unsigned int) menuIdBase;
    return index < (unsigned int) allTypes.size() ? (int) index : -1;
}

// Decides what each kind of menu shows. A type of category "MidiEffects" that is not an instrument
// appears in neither the instrument nor the effect menu, only in the one for all types. The
// category must match exactly, including case.
bool MyKnownPluginList::admits (MenuKind kind, const PluginDescription& type)
{
    switch (kind)
    {
        case MenuKind::instruments:
            return type.isInstrument;
        case MenuKind::audioEffects:
            return ! type.isInstrument && type.category != "MidiEffects";
        case MenuKind::allTypes:
        default:
            return true;
    }
}

// Returns whether any item added was ticked, so a caller can tick the entry that holds this menu.
bool MyKnownPluginList::addTreeToMenu (const PluginTree& tree,
                                       ::MenuModel& menu,
                                       const Array<PluginDescription>& allTypes,
                                       const String& currentlyTickedPluginID,
                                       MenuKind kind)
{
    return addFolder (tree, menu, allTypes, currentlyTickedPluginID, kind).ticked;
}

bool MyKnownPluginList::addToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID)
{
    // The tree is a temporary that lives until the call returns; the menu receives its own texts
    // and ids. allTypes must be kept unchanged until getIndexChosenByMenu has decoded the choice,
    // or an id may point to another plug-in.
    return addTreeToMenu (*createTree (allTypes, sortMethod), menu, allTypes, currentlyTickedPluginID, MenuKind::allTypes);
}

bool MyKnownPluginList::addInstrumentsToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID)
{
    return addTreeToMenu (*createTree (allTypes, sortMethod), menu, allTypes, currentlyTickedPluginID, MenuKind::instruments);
}

bool MyKnownPluginList::addAudioEffectsToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID)
{
    return addTreeToMenu (*createTree (allTypes, sortMethod), menu, allTypes, currentlyTickedPluginID, MenuKind::audioEffects);
}

} // namespace juce
