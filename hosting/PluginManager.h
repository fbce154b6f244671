#pragma once

#include "core/UserSettings.h"
#include "hosting/MyKnownPluginList.h"
#include "hosting/NonScanningPluginFormat.h"
#include "hosting/PluginListEntry.h"
#include "hosting/PluginRule.h"
#include "hosting/PluginScanState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The built-ins' plug-in format ("Built-In"): its plug-ins are part of the
// program and it lists them all itself.
class BuiltInPluginFormat : public NonScanningPluginFormat
{
public:
    virtual void getAllTypes (juce::Array<juce::PluginDescription>& results) const = 0;
};

// The stored list ("KNOWNPLUGINS") to write when this process changed
// baseline (the list as it last read or wrote it; null when it has not)
// into mine, while the file now holds onDisk (null when it holds none): the
// entries this process added or changed, without those it removed, plus
// what another process added meanwhile; everything else as the file has it.
// Types come before blacklist entries, in this process's order.
std::unique_ptr<juce::XmlElement> mergeStoredPluginLists (const juce::XmlElement* baseline,
                                                          const juce::XmlElement& mine,
                                                          const juce::XmlElement* onDisk);

// The one place in a process that knows which plug-ins exist and how to make
// them: the plug-in formats (those PluginFormats makes, and the built-ins'), the
// known-plug-in list with its file, the program's own plug-in list, the views
// of all known types that menus and the selector use, the reuse rules and the
// plug-in subset menus.
//
// One instance per settings object (shareFor): the first holder creates it
// with those settings, which it follows, and the last one deletes it; a
// program's root holds its own and hands it down.
//
// Every change of the known list (a scan, a removal, a black-list edit, a
// re-sort) is written to the plug-in list file at once; built-ins and the
// program's own plug-ins are then merged back in and the views rebuilt, and
// the manager broadcasts a change message. The scanner writes the same file
// from its own process, so a write is a merge (mergeStoredPluginLists) into
// the file as it is at that moment, under the file's inter-process lock.
//
// Message thread only, except that the known list may be read from any
// thread through its own lock.
class PluginManager : public juce::ChangeListener, public juce::ChangeBroadcaster
{
public:
    // Plug-in menu items are this plus an index into allTypes.
    static constexpr int menuIdBase = juce::MyKnownPluginList::menuIdBase;

    // Instances are first made at this rate and block size, whatever the
    // audio device does; callers prepare them for the real ones afterwards.
    static constexpr double initialSampleRate = 48000.0;
    static constexpr int initialBlockSize = 512;

    // Levels of sub-folders a user's subset folder may have.
    static constexpr int maxSubsetFolderDepth = 16;

    // Follows these settings (list file, folders, rules), which outlive it.
    explicit PluginManager (UserSettings& settings);
    ~PluginManager() override;

    // The manager of these settings, made now when none is held.
    static std::shared_ptr<PluginManager> shareFor (UserSettings& settings);

    // Why the stored known-plug-in list could not be read when the manager
    // read it (the damaged file is kept beside it), once: empty afterwards,
    // and when it could. The manager is the process's; the root that takes
    // it tells its own user (EngineRoot). Message thread.
    juce::String takeListNotice();
    static constexpr const char* listNoticeTitle = "Plug-in list unreadable";

    // The built-ins live in a library above this one: the program's
    // composition root, which owns their catalogue and format, hands the
    // format to the process's manager for as long as the root lives. The
    // manager then lists the built-ins and makes them through its format
    // "Built-In", which stands for the format handed over last that is still
    // there (one per process outside tests). A program without the built-ins
    // (the scanner) has no such format. Message thread.
    class ScopedBuiltIns
    {
    public:
        ScopedBuiltIns (PluginManager& manager, BuiltInPluginFormat& format);
        ~ScopedBuiltIns();

    private:
        PluginManager& manager;
        BuiltInPluginFormat& format;
        JUCE_DECLARE_NON_COPYABLE (ScopedBuiltIns)
    };

    //==========================================================================
    // Known types

    // Merges the built-ins and the program's own plug-ins into the known
    // list, sorts it by name and rebuilds allTypes and sortedTypes (by
    // descriptive name in natural order ignoring case, then by format name;
    // equal entries in list order).
    void reloadKnownPlugins();

    // The index into allTypes that a plug-in menu result stands for, or -1.
    int getTypeIndexChosenByMenu (int menuResult) const;
    // The type a plug-in menu result stands for, or null.
    const juce::PluginDescription* getTypeChosenByMenu (int menuResult) const;

    //==========================================================================
    // Instances

    // Appends the known types that may stand for the saved description: first
    // those that match it (pluginsMatch), then near relatives (same format,
    // kind and maker, another descriptive name, names agreeing in their
    // first 8 characters). Returns how many were appended; none for a saved
    // description without a name.
    int findMatchingTypes (const juce::PluginDescription& saved, juce::Array<juce::PluginDescription>& results) const;

    // An instance for the saved description, tried in this order: candidates
    // with exactly its name; the candidate whose descriptive name shares the
    // longest beginning with the saved one (over 5 characters); the same
    // with the names; then every candidate. created is false on entry and
    // true exactly when an instance is returned. error receives the formats'
    // error text (or says that nothing matched). builtIns, when given, makes
    // the "Built-In" types (an engine's own, from its root), so that each
    // engine's built-ins come from its own catalogue whatever else the
    // process holds; without it the format handed over last makes them.
    std::unique_ptr<juce::AudioPluginInstance> createMatchingPluginInstance (const juce::PluginDescription& saved,
                                                                             bool& created,
                                                                             juce::String& error,
                                                                             BuiltInPluginFormat* builtIns = nullptr);

    //==========================================================================
    // Reuse rules

    // Reads both rule files of the rules folder (created with the defaults
    // when missing). Done once, at construction.
    void loadReuseRules();

    // No deny rule matches and at least one accept rule does.
    bool shouldReusePlugin (const juce::PluginDescription& description) const;

    //==========================================================================
    // Subsets and the plug-in menus (PluginSubsets.cpp)

    // Appends one "PluginSelector" per entry after the element's children.
    void writeSubsetSelection (juce::XmlElement& element, const juce::Array<PluginListEntry>& selection) const;
    // Clears selection, then adds the known plug-in for every
    // "PluginSelector" child: the first of allTypes with that format whose
    // descriptive name begins with the stored one. Unknown ones are skipped.
    void readSubsetSelection (const juce::XmlElement& element, juce::Array<PluginListEntry>& selection) const;

    // The plug-ins of one subset file; true when any item was added.
    bool addSubsetFileToMenu (MenuModel& menu, const juce::File& file) const;
    // One sub-menu per subset file and non-empty sub-folder, in name order;
    // true when any sub-menu was added. The walk goes at most
    // maxSubsetFolderDepth levels down and into each real folder once, so
    // links that lead back up (a loop) or fan out add nothing more.
    bool addSubsetFolderToMenu (MenuModel& menu, const juce::File& folder, const juce::String& namePrefix) const;

    // The factory subset ("Plexa Standard"), the user's subset folder, then
    // every plug-in of the kind under allTypesTitle.
    void addInstrumentSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const;
    void addAudioEffectSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const;
    void addMidiEffectSubsetsToMenu (MenuModel& menu, const juce::String& namePrefix, const juce::String& allTypesTitle) const;

    //==========================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==========================================================================
    UserSettings& userSettings;
    // The one plug-in scan of these settings, which the GUI theme shows too;
    // held so that a scan outlives every page that started or watched it.
    const std::shared_ptr<PluginScanState> scanState;
    // Whether plug-in editor windows open always on top. Every processor but
    // an embedded one sets it when it is constructed: true only for a plug-in
    // build with the setting "pluginWindowsAlwaysOnTop" on. Message thread
    // only.
    bool pluginWindowsAlwaysOnTop = false;
    // Owned by formatManager, which it joins when the first built-ins are
    // handed over; null until then. It forwards to the built-ins in use.
    BuiltInPluginFormat* builtInFormat = nullptr;
    // The built-ins, in catalogue order.
    juce::Array<juce::PluginDescription> builtInTypes;
    juce::MyKnownPluginList knownList{userSettings};
    // The known list's types in its own order (by name); menu ids and subset
    // matches index into it.
    juce::Array<juce::PluginDescription> allTypes;
    juce::MyKnownPluginList::SortMethod sortMethod = juce::KnownPluginList::sortByManufacturer;
    juce::AudioPluginFormatManager formatManager;
    // Every entry of allTypes in display order.
    juce::Array<PluginListEntry> sortedTypes;
    juce::OwnedArray<PluginRule> acceptRules;
    juce::OwnedArray<PluginRule> denyRules;

private:
    // The stored list as this process last read or wrote it: what it changed
    // since is what it writes into the file as the file is then.
    std::unique_ptr<juce::XmlElement> storedBaseline;

    class BuiltInFormatSlot;
    BuiltInFormatSlot* builtInSlot = nullptr;
    // The formats handed over and still there, the one in use last.
    std::vector<BuiltInPluginFormat*> handedBuiltIns;

    void useBuiltIns (BuiltInPluginFormat* format);
    void readStoredList();
    void addHostingFormats();
    void reportUnreadableList (const juce::String& reason);
    juce::String listNotice;
    void storeKnownList();
    void addFactoryPlugins();
    bool addSubsetFolderToMenu (MenuModel& menu,
                                const juce::File& folder,
                                const juce::String& namePrefix,
                                int depth,
                                juce::StringArray& foldersSeen) const;
    juce::AudioPluginFormat* findFormat (const juce::String& formatName) const;
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& type, juce::String& error, BuiltInPluginFormat* builtIns = nullptr) const;
    void addSubsetsToMenu (MenuModel& menu,
                           const juce::File& factoryFile,
                           const juce::File& userFolder,
                           juce::MyKnownPluginList::MenuKind kind,
                           const juce::String& namePrefix,
                           const juce::String& allTypesTitle) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManager)
};
