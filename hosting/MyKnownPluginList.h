#pragma once

#include "core/UserSettings.h"
#include "platform/MenuModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce
{

// Every plug-in type the process knows: scanned VST, VST3 and LV2 plug-ins, the
// plug-ins installed with the program (the factory VST folder) and the
// built-ins. It behaves like the framework's KnownPluginList, with these
// differences the rest of the system relies on:
//  - it lists only plug-ins of formats with a record (PluginFormats): one of
//    another format is refused (takeRefusals says which), and an entry of
//    one read from a stored list is kept aside and written back as it was;
//  - createXml() writes only what a scan found elsewhere: no built-ins, and
//    nothing from the factory VST folder (both are re-created at each load);
//  - sort() can be told to stay quiet, so a display sort never reaches disk;
//  - three menu builders add the plug-in tree filtered by kind;
//  - the list holds the process-wide settings while it exists.
//
// The type array is guarded by its own lock; callers on the message thread
// copy it with getTypes() before use. Change messages are the framework's
// asynchronous change broadcasts.
class MyKnownPluginList : public ChangeBroadcaster
{
public:
    using SortMethod = KnownPluginList::SortMethod;
    using PluginTree = KnownPluginList::PluginTree;
    using CustomScanner = KnownPluginList::CustomScanner;

    // Plug-in menu items are this plus an index into the array the menu was
    // built from.
    static constexpr int menuIdBase = 0x324503F4;

    // Follows these settings (the factory VST folder), which outlive it.
    explicit MyKnownPluginList (UserSettings& settings);
    ~MyKnownPluginList() override;

    //==========================================================================
    void clear();

    // An entry with the same file and ids is replaced in place, silently; a
    // new one goes to the front and a change message is sent. One of a
    // format without a record is refused (false).
    bool addType (const PluginDescription& type);

    // Adds each as addType does, in order, in one pass over the list (one
    // addType after another costs the list's length each).
    void addTypes (const Array<PluginDescription>& newTypes);
    void removeType (const PluginDescription& type);

    int getNumTypes() const noexcept;
    Array<PluginDescription> getTypes() const;
    Array<PluginDescription> getTypesForFormat (AudioPluginFormat& format) const;
    std::unique_ptr<PluginDescription> getTypeForFile (const String& fileOrIdentifier) const;
    std::unique_ptr<PluginDescription> getTypeForIdentifierString (const String& identifierString) const;

    //==========================================================================
    // In-process scanning, as the framework does it (the system's own scans
    // run in the scanner program).
    bool scanAndAddFile (const String& fileOrIdentifier,
                         bool dontRescanIfAlreadyInList,
                         OwnedArray<PluginDescription>& typesFound,
                         AudioPluginFormat& format);
    void scanFinished();
    bool isListingUpToDate (const String& fileOrIdentifier, AudioPluginFormat& format) const;
    void scanAndAddDragAndDroppedFiles (AudioPluginFormatManager& formatManager,
                                        const StringArray& filenames,
                                        OwnedArray<PluginDescription>& typesFound);
    void setCustomScanner (std::unique_ptr<CustomScanner> newScanner);

    //==========================================================================
    const StringArray& getBlacklistedFiles() const;
    void addToBlacklist (const String& pluginID);
    void removeFromBlacklist (const String& pluginID);
    void clearBlacklistedFiles();

    //==========================================================================
    // A stable sort by the framework's rules. A change message goes out only
    // when the order changed and quiet is false.
    void sort (SortMethod method, bool forwards, bool quiet = false);

    // "KNOWNPLUGINS" with one "PLUGIN" per stored type, in list order, the
    // entries of formats without a record as they were read, then one
    // "BLACKLISTED" per black-listed file. Built-ins and the program's own
    // plug-ins are left out (isStoredType).
    std::unique_ptr<XmlElement> createXml() const;
    void recreateFromXml (const XmlElement& xml);

    // Whether createXml() writes this type: its format's record says that
    // the list file keeps it, and its file does not lie in the factory VST
    // folder (PlatformPaths::isPathInsideFolderPath).
    bool isStoredType (const PluginDescription& type) const;

    // What was refused since the last call, once per format, as a sentence
    // for the user (shown under refusalsTitle); empty when nothing was.
    String takeRefusals();
    static constexpr const char* refusalsTitle = "Plug-ins of unknown formats";

    //==========================================================================
    static std::unique_ptr<PluginTree> createTree (const Array<PluginDescription>& types, SortMethod sortMethod);
    static int getIndexChosenByMenu (const Array<PluginDescription>& types, int menuResultCode);

    // Which plug-ins a menu builder offers.
    enum class MenuKind
    {
        allTypes,
        instruments, // instrument flag set
        audioEffects // not an instrument, category not "MidiEffects"
    };

    static bool admits (MenuKind kind, const PluginDescription& type);

    // Build the tree of allTypes for the sort method and add it to the menu;
    // item ids index allTypes. Each returns whether an item was ticked.
    static bool addToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID = {});
    static bool addInstrumentsToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID = {});
    static bool addAudioEffectsToMenu (::MenuModel& menu, const Array<PluginDescription>& allTypes, SortMethod sortMethod, const String& currentlyTickedPluginID = {});

    // The tree-to-menu step: a folder becomes a sub-menu only when it holds
    // an item; items show the descriptive name, with the format in brackets
    // when another plug-in of the same folder has the same descriptive name.
    static bool addTreeToMenu (const PluginTree& tree,
                               ::MenuModel& menu,
                               const Array<PluginDescription>& allTypes,
                               const String& currentlyTickedPluginID,
                               MenuKind kind);

private:
    Array<PluginDescription> types;
    // Stored entries of formats without a record, written back as they were.
    OwnedArray<XmlElement> unknownFormatEntries;
    StringArray blacklist;
    std::unique_ptr<CustomScanner> scanner;
    CriticalSection scanLock, typesArrayLock;
    UserSettings& userSettings;
    StringArray refusedFormats, untoldRefusals;

    // True (and noted) when the type's format has no record.
    bool refuseUnknownFormat (const PluginDescription& type);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyKnownPluginList)
};

} // namespace juce
