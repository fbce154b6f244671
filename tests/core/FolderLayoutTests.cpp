/*
 * Checks where the user settings place their files and folders, and how plug-in entries belonging
 * to the product are removed from the stored list. Each test first creates a set of temporary
 * folders and then obtains the shared settings object, which reads its paths from them. That order
 * matters: locals are destroyed in reverse, so the settings go before the folders they use. Two
 * tables pair getters with relative paths, letting one helper check the layout before and after
 * the data folder moves. The plug-in tests let the settings object die and come back to imitate a
 * second program start.
 */
#include "common/TestFolders.h"
#include "core/UserSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Settings = juce::SharedResourcePointer<UserSettings>;

// One row of the layout tables. The getter is called on a const object, so only const getters fit,
// and the name serves to identify the row in a failure message.
struct FolderCase
{
    const char* name;
    std::function<juce::File (const UserSettings&)> get;
    const char* relativePath;
};

// Getters below the data folder, with their paths relative to it.
const FolderCase dataFolderCases[] = {
    {"presets", [] (auto& s)
     { return s.getPresetsFolder(); },
     "Presets"},
    {"layer presets", [] (auto& s)
     { return s.getLayerPresetsFolder(); },
     "Presets/Layer Presets"},
    {"MIDI layer presets", [] (auto& s)
     { return s.getMidiLayerPresetsFolder(); },
     "Presets/Layer Presets/MIDI Layers"},
    {"audio layer presets", [] (auto& s)
     { return s.getAudioLayerPresetsFolder(); },
     "Presets/Layer Presets/Audio Layers"},
    {"instrument layer presets", [] (auto& s)
     { return s.getInstrumentLayerPresetsFolder(); },
     "Presets/Layer Presets/Instrument Layers"},
    {"plug-in subsets", [] (auto& s)
     { return s.getPluginSubsetsFolder(); },
     "Presets/Plugin Subsets"},
    {"MIDI effect subsets", [] (auto& s)
     { return s.getMidiEffectSubsetsFolder(); },
     "Presets/Plugin Subsets/MIDI Effects"},
    {"audio effect subsets", [] (auto& s)
     { return s.getAudioEffectSubsetsFolder(); },
     "Presets/Plugin Subsets/Audio Effects"},
    {"instrument subsets", [] (auto& s)
     { return s.getInstrumentSubsetsFolder(); },
     "Presets/Plugin Subsets/Instruments"},
    {"plug-in presets", [] (auto& s)
     { return s.getPluginPresetsFolder(); },
     "Presets/Plugin Presets"},
    {"colour palettes", [] (auto& s)
     { return s.getColourPalettesFolder(); },
     "Presets/Color Palettes"},
    {"samples", [] (auto& s)
     { return s.getSamplesFolder(); },
     "Samples"},
    {"libraries", [] (auto& s)
     { return s.getLibrariesFolder(); },
     "Libraries"},
    {"preset database", [] (auto& s)
     { return s.getPresetDatabaseFile(); },
     "Libraries/presets.db"},
    {"MIDI controller files", [] (auto& s)
     { return s.getMidiControllerFilesFolder(); },
     "MIDI Controller Files"},
    {"MIDI bank files", [] (auto& s)
     { return s.getMidiBankFilesFolder(); },
     "MIDI Bank Files"},
    {"auto-saved patches", [] (auto& s)
     { return s.getAutoSavedPatchesFolder(); },
     "Auto-Saved Patches"},
};

// Getters below the program folder.
const FolderCase programFolderCases[] = {
    {"factory presets", [] (auto& s)
     { return s.getFactoryPresetsFolder(); },
     "Presets"},
    {"factory MIDI effect subset", [] (auto& s)
     { return s.getFactoryMidiEffectSubsetFile(); },
     "Presets/Plugin Subsets/Plexa Standard/MIDI Effects.xml"},
    {"factory audio effect subset", [] (auto& s)
     { return s.getFactoryAudioEffectSubsetFile(); },
     "Presets/Plugin Subsets/Plexa Standard/Audio Effects.xml"},
    {"factory instrument subset", [] (auto& s)
     { return s.getFactoryInstrumentSubsetFile(); },
     "Presets/Plugin Subsets/Plexa Standard/Instruments.xml"},
    {"factory VST folder", [] (auto& s)
     { return s.getFactoryVstFolder(); },
     "VST"},
    {"helper programs", [] (auto& s)
     { return s.getHelperAppsFolder(); },
     "HelperApps"},
};

// Compares paths only. getChildFile builds a path without touching the disk, so the folders need
// not exist. The two roots are passed separately because the data folder can be moved while the
// program folder stays.
void expectLayout (const UserSettings& settings, const juce::File& data, const juce::File& program)
{
    for (auto& c : dataFolderCases)
        EXPECT_EQ (c.get (settings), data.getChildFile (c.relativePath)) << c.name;

    for (auto& c : programFolderCases)
        EXPECT_EQ (c.get (settings), program.getChildFile (c.relativePath)) << c.name;
}

// Builds a list entry with just the two attributes the tests use. The caller owns the result until
// it is released into a parent element, which then deletes it.
std::unique_ptr<juce::XmlElement> pluginEntry (const juce::String& name, const juce::String& file)
{
    auto entry = std::make_unique<juce::XmlElement> ("PLUGIN");
    entry->setAttribute ("name", name);
    entry->setAttribute ("file", file);
    return entry;
}

// Turns the children into strings such as "PLUGIN:Zam", in document order, so that one comparison
// covers which entries remain and in what order. Elements other than PLUGIN are shown by their id,
// because the blacklist entry has no name.
juce::StringArray childSummary (const juce::XmlElement& list)
{
    juce::StringArray summary;

    for (auto* child : list.getChildIterator())
        summary.add (child->getTagName() + ":" + child->getStringAttribute (child->hasTagName ("PLUGIN") ? "name" : "id"));

    return summary;
}
} // namespace

TEST (FolderLayout, EveryGetterLiesUnderItsRootAndCreatesNothing)
{
    ScopedTestFolders folders;
    Settings settings;

    EXPECT_EQ (settings->getDataDirectoryPath(), folders.getDataFolder().getFullPathName());
    EXPECT_EQ (settings->getDataDirectory(), folders.getDataFolder());
    EXPECT_EQ (settings->getDefaultDataDirectory(), folders.getDataFolder());
    expectLayout (*settings, folders.getDataFolder(), folders.getProgramFolder());

    EXPECT_EQ (settings->getSettingsFolder(), folders.getSettingsFolder());
    EXPECT_EQ (settings->getPluginRulesFolder(), folders.getSettingsFolder().getChildFile ("PluginRules-Plexa"));

    // Runs after the getters have been called: asking for a path must not create the folder, in
    // either root.
    EXPECT_EQ (folders.getDataFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (folders.getProgramFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (FolderLayout, ChangingTheDataFolderMovesEverythingBelowIt)
{
    ScopedTestFolders folders;
    Settings settings;

    // Collects event ids while the data folder changes. It is a local declared after the settings,
    // so it dies first and has to be removed from them by hand at the end of the test.
    struct Recorder final : EventListener
    {
        juce::Array<int> ids;
        void eventReceived (EventBroadcaster*, int id) override { ids.add (id); }
    } recorder;
    settings->addListener (&recorder);

    auto other = folders.getRoot().getChildFile ("elsewhere/Plexa Content");
    settings->setDataDirectoryPath (other.getFullPathName());

    // Exactly one event, and it is there without the message loop having run, so the change is
    // announced before the setter returns.
    EXPECT_EQ (recorder.ids, juce::Array<int>{24});
    EXPECT_EQ (settings->getDataDirectoryPath(), other.getFullPathName());
    EXPECT_EQ (settings->getDefaultDataDirectory(), folders.getDataFolder()) << "the default does not move";
    expectLayout (*settings, other, folders.getProgramFolder());
    EXPECT_FALSE (other.exists()) << "a data folder that does not exist is returned unchanged";

    juce::PropertiesFile::Options options;
    // Opens the reverb's settings file afresh from disk, which shows that the new libraries path
    // has been written there and does not merely sit in memory.
    juce::PropertiesFile reverb (settings->getReverbSettingsFile(), options);
    EXPECT_EQ (settings->getReverbSettingsFile(), folders.getSettingsFolder().getChildFile (".KlangFalter/KlangFalter.settings"));
    EXPECT_EQ (reverb.getValue ("PlexaLibrariesDirectory"), other.getChildFile ("Libraries").getFullPathName());

    settings->removeListener (&recorder);
}

TEST (FolderLayout, ADataFolderSettingThatIsNotAnAbsolutePathFallsBackToTheDefault)
{
    // An empty string, blanks, a relative path and a bare name are tried in turn. Folders and
    // settings are made anew in each round, so no stored value carries over to the next.
    for (auto stored : {"", "  ", "relative/folder", "Plexa"})
    {
        ScopedTestFolders folders;
        Settings settings;
        settings->setDataDirectoryPath (stored);

        EXPECT_EQ (settings->getDataDirectory(), folders.getDataFolder()) << "\"" << stored << "\"";
        EXPECT_EQ (settings->getLibrariesFolder(), folders.getDataFolder().getChildFile ("Libraries"));
        // The fallback happens when the path is read. The stored text stays as it was given and is
        // not replaced by the default.
        EXPECT_EQ (settings->getSettingsFile().getValue ("dataDirectoryPath"), juce::String (stored)) << "kept as written";
    }
}

TEST (FolderLayout, ProductPluginEntriesAreDroppedAndEverythingElseKept)
{
    ScopedTestFolders folders;
    auto dataVst = folders.getDataFolder().getChildFile ("VST");
    auto movedData = folders.getRoot().getChildFile ("moved");

    // Six children, of which two must go in the end: Vendrix, in the VST folder below the default
    // data folder, and Moved, in the one below the folder set later. Neighbour lies in "VST
    // Plugins", which merely begins with the same letters, so a plain text prefix test would
    // wrongly drop it. Zam is installed elsewhere, one entry has no file, and the blacklist entry
    // is not a PLUGIN element.
    juce::XmlElement list ("KNOWNPLUGINS");
    list.addChildElement (pluginEntry ("Vendrix", dataVst.getChildFile ("Vendrix.so").getFullPathName()).release());
    list.addChildElement (pluginEntry ("Neighbour", folders.getDataFolder().getChildFile ("VST Plugins/n.so").getFullPathName()).release());
    list.addChildElement (pluginEntry ("Zam", "/usr/lib/vst/ZamComp-vst.so").release());
    list.addChildElement (pluginEntry ("Moved", movedData.getChildFile ("VST/m.so").getFullPathName()).release());
    list.addChildElement (pluginEntry ("No file", {}).release());
    list.createNewChildElement ("BLACKLISTED")->setAttribute ("id", "/usr/lib/vst/broken.so");

    // First start: the stored list is left alone.
    {
        // The only holder of the shared settings, so the object is destroyed at the end of this
        // block and the next holder below builds a new one from the saved files.
        Settings settings;
        settings->getPluginListFile()->setValue ("pluginList", &list);
        settings->removeProductVstPluginEntries (settings->getPluginListFile());
        auto stored = settings->getPluginListFile()->getXmlValue ("pluginList");
        ASSERT_NE (stored, nullptr);
        // The two product entries are still present, since the first start removes nothing.
        EXPECT_EQ (stored->getNumChildElements(), 6);
        // Stored for the second start, where the moved folder is the current one and the original
        // remains the default. Entries below both must then be dropped.
        settings->setDataDirectoryPath (movedData.getFullPathName());
    }

    // A new settings object on the same folders. It finds the files of the first one and therefore
    // no longer counts as a first start.
    Settings settings;
    // A null list file is accepted and does nothing.
    settings->removeProductVstPluginEntries (nullptr);
    settings->removeProductVstPluginEntries (settings->getPluginListFile());

    auto stored = settings->getPluginListFile()->getXmlValue ("pluginList");
    ASSERT_NE (stored, nullptr);
    // The root element keeps its tag; only children are taken out, and the survivors keep their
    // order.
    EXPECT_TRUE (stored->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (childSummary (*stored),
               juce::StringArray ({"PLUGIN:Neighbour", "PLUGIN:Zam", "PLUGIN:No file", "BLACKLISTED:/usr/lib/vst/broken.so"}));

    // Saved at once, not after the settings delay.
    juce::PropertiesFile::Options options;
    // A second PropertiesFile on the same file sees only what has reached the disk. Four children,
    // 6 - 2, prove that the shortened list was written before the call returned.
    juce::PropertiesFile onDisk (settings->getPluginListFile()->getFile(), options);
    auto saved = onDisk.getXmlValue ("pluginList");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumChildElements(), 4);
}

TEST (FolderLayout, AListThatIsNotXmlIsLeftUntouched)
{
    ScopedTestFolders folders;
    {
        // Created and destroyed at once to use up the first start. Otherwise the list would be
        // left alone for that reason, and the check below would say nothing about text that is not
        // XML.
        Settings first;
    }

    Settings settings;
    settings->getPluginListFile()->setValue ("pluginList", "not a list");
    settings->removeProductVstPluginEntries (settings->getPluginListFile());
    // Text that cannot be parsed must neither be cleared nor replaced by an empty list.
    EXPECT_EQ (settings->getPluginListFile()->getValue ("pluginList"), "not a list");
}
