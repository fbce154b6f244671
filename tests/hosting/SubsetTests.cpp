// Plug-in subsets: reading and writing selections, and the instrument,
// audio-effect and MIDI-effect menus built from the factory subset, the
// user's subset folders and the known plug-ins.
#include "HostingTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace
{
juce::String selectors (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    juce::String text;
    for (auto& [name, format] : entries)
        text << "  <PluginSelector descriptiveName=\"" << name << "\" pluginFormatName=\"" << format << "\"/>\n";
    return text;
}

juce::String flatSubset (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginSelections>\n" + selectors (entries) + "</pluginSelections>\n";
}

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Collects log lines for the life of this object.
struct CapturingLogger final : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

class SubsetTest : public HostingTest
{
protected:
    void SetUp() override
    {
        // "A Pad Deluxe" sorts before "B Pad" by name, so a stored "Pad"
        // finds "Pad Deluxe" first.
        addKnownTypes ({makeType ("A Pad Deluxe", "VST3", "Acme Audio", true, "Pad Deluxe"),
                        makeType ("B Pad", "VST3", "Acme Audio", true, "Pad"),
                        makeType ("Pad", "VST", "Acme Audio", true),
                        makeType ("Comp", "VST3", "Acme Audio", false),
                        makeType ("Arp", "VST3", "Acme Audio", false, {}, {}, "MidiEffects")});
    }

    // The menu item line of the known type with this name.
    juce::String item (const juce::String& path, const juce::String& text, const juce::String& typeName)
    {
        auto& types = manager().allTypes;

        for (int i = 0; i < types.size(); ++i)
            if (types[i].name == typeName)
                return path + text + " #" + juce::String (PluginManager::menuIdBase + i);

        ADD_FAILURE() << "no type " << typeName;
        return {};
    }
};
} // namespace

TEST_F (SubsetTest, StoredSelectorsMatchTheFirstKnownTypeByPrefixAndFormat)
{
    auto xml = juce::parseXML (flatSubset ({{"Pad", "VST3"}, // "Pad Deluxe" sorts first by name
                                            {"Pad", "VST"},
                                            {"Gone", "VST3"}, // no longer known: skipped
                                            {"Comp", "vst3"}, // formats compare exactly
                                            {"", "VST3"},     // an empty name names nothing
                                            {"Comp", "VST3"}}));
    ASSERT_NE (xml, nullptr);

    auto& pm = manager();
    juce::Array<PluginListEntry> selection{{makeType ("stale"), 99}};
    pm.readSubsetSelection (*xml, selection);

    ASSERT_EQ (selection.size(), 3);
    const char* expected[] = {"A Pad Deluxe", "Pad", "Comp"};

    for (int i = 0; i < selection.size(); ++i)
    {
        EXPECT_EQ (selection[i].description.name, expected[i]);
        EXPECT_TRUE (pm.allTypes[selection[i].typeIndex].isDuplicateOf (selection[i].description));
    }
    EXPECT_EQ (selection[1].description.pluginFormatName, "VST");
}

TEST_F (SubsetTest, WrittenSelectionReadsBack)
{
    auto& pm = manager();
    juce::Array<PluginListEntry> selection;

    for (auto& entry : pm.sortedTypes)
        if (entry.description.manufacturerName == "Acme Audio")
            selection.add (entry);

    juce::XmlElement root ("pluginSelections");
    root.createNewChildElement ("Comment");
    pm.writeSubsetSelection (root, selection);

    ASSERT_EQ (root.getNumChildElements(), 1 + selection.size());
    EXPECT_TRUE (root.getChildElement (0)->hasTagName ("Comment")) << "new selectors go after the existing children";
    auto* first = root.getChildElement (1);
    EXPECT_TRUE (first->hasTagName ("PluginSelector"));
    EXPECT_EQ (first->getAttributeName (0), "descriptiveName");
    EXPECT_EQ (first->getAttributeName (1), "pluginFormatName");

    juce::Array<PluginListEntry> reread;
    pm.readSubsetSelection (root, reread);
    ASSERT_EQ (reread.size(), selection.size());

    for (int i = 0; i < reread.size(); ++i)
    {
        // "Pad" (VST3) is written by its descriptive name and reads back as
        // the first type with that beginning.
        if (selection[i].description.descriptiveName == "Pad" && selection[i].description.pluginFormatName == "VST3")
            EXPECT_EQ (reread[i].description.name, "A Pad Deluxe");
        else
            EXPECT_EQ (reread[i].typeIndex, selection[i].typeIndex);
    }
}

TEST_F (SubsetTest, InstrumentMenuOffersFactoryUserAndAllSubsets)
{
    auto factory = folders.getProgramFolder().getChildFile ("Presets/Plugin Subsets/Plexa Standard");
    writeFile (factory.getChildFile ("Instruments.xml"), flatSubset ({{"Pad", "VST"}}));

    auto user = folders.getDataFolder().getChildFile ("Presets/Plugin Subsets/Instruments");
    writeFile (user.getChildFile ("Favourites.xml"), flatSubset ({{"Pad", "VST"}, {"Comp", "VST3"}}));
    writeFile (user.getChildFile ("b Folder/Nested.xml"), flatSubset ({{"Pad", "VST3"}}));
    writeFile (user.getChildFile ("b Folder/Deeper/Deep.xml"), flatSubset ({{"Comp", "VST3"}}));
    ASSERT_TRUE (user.getChildFile ("Empty Folder/Inner").createDirectory());
    writeFile (user.getChildFile ("Caps.XML"), flatSubset ({{"Comp", "VST3"}}));
    writeFile (user.getChildFile ("notes.txt"), "not a subset");
    writeFile (user.getChildFile ("Broken.xml"), "<pluginSelections><PluginSelector descriptiveName=");
    writeFile (user.getChildFile ("Unknown Only.xml"), flatSubset ({{"Gone", "VST3"}}));
    writeFile (user.getChildFile ("Categorised.xml"), "<categorizedPluginSelections>\n"
                                                      "  <pluginSelections category=\"Pads\">\n"
                                                          + selectors ({{"Pad", "VST3"}}) + "  </pluginSelections>\n"
                                                                                            "  <pluginSelections category=\"Gone\">\n"
                                                          + selectors ({{"Gone", "VST3"}}) + "  </pluginSelections>\n"
                                                                                             "</categorizedPluginSelections>\n");

    CapturingLogger log;
    MenuModel model;
    manager().addInstrumentSubsetsToMenu (model, "Swap: ", "Swap: All Instruments");
    const auto menu = toPopupMenu (model);
    auto lines = flattenMenu (menu);

    auto allStart = lines.indexOf ("Swap: All Instruments/");
    ASSERT_GT (allStart, 0) << lines.joinIntoString ("\n");

    juce::StringArray subsets;
    subsets.addArray (lines, 0, allStart);

    // Folders and files interleave in name order; only the top level carries
    // the prefix; empty folders, capitalised extensions and other files are
    // left out; unreadable files and subsets of unknown plug-ins show as
    // empty, disabled sub-menus.
    juce::StringArray expected;
    expected.add ("Swap: Plexa Standard/");
    expected.add (item ("Swap: Plexa Standard/", "Pad", "Pad"));
    expected.add ("---");
    expected.add ("Swap: b Folder/");
    expected.add ("Swap: b Folder/Deeper/");
    expected.add ("Swap: b Folder/Deeper/Deep/");
    expected.add (item ("Swap: b Folder/Deeper/Deep/", "Comp", "Comp"));
    expected.add ("Swap: b Folder/Nested/");
    expected.add (item ("Swap: b Folder/Nested/", "Pad Deluxe", "A Pad Deluxe"));
    expected.add ("Swap: Broken/ (off)");
    expected.add ("Swap: Categorised/");
    expected.add ("Swap: Categorised/Pads/");
    expected.add (item ("Swap: Categorised/Pads/", "Pad Deluxe", "A Pad Deluxe"));
    expected.add ("Swap: Categorised/Gone/ (off)");
    expected.add ("Swap: Favourites/");
    expected.add (item ("Swap: Favourites/", "Pad", "Pad"));
    expected.add (item ("Swap: Favourites/", "Comp", "Comp"));
    expected.add ("Swap: Unknown Only/ (off)");
    expected.add ("---");
    EXPECT_EQ (subsets, expected) << lines.joinIntoString ("\n");

    // Every known instrument, grouped by maker; same names in one folder
    // carry their format.
    auto all = lines.joinIntoString ("\n", allStart);
    EXPECT_TRUE (all.contains (item ("Swap: All Instruments/Acme Audio/", "Pad (VST)", "Pad")));
    EXPECT_TRUE (all.contains (item ("Swap: All Instruments/Acme Audio/", "Pad (VST3)", "B Pad")));
    EXPECT_TRUE (all.contains (item ("Swap: All Instruments/Built-In/", "Sine Wave Synth", "Sine Wave Synth")));
    EXPECT_FALSE (all.contains ("Comp"));

    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains (user.getChildFile ("Broken.xml").getFullPathName()));

    // Every plug-in item decodes back to the type it names.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& menuItem = it.getItem();

        if (menuItem.subMenu != nullptr || menuItem.isSeparator)
            continue;

        auto* type = manager().getTypeChosenByMenu (menuItem.itemID);
        ASSERT_NE (type, nullptr) << menuItem.text;
        EXPECT_TRUE (menuItem.text.startsWith (type->descriptiveName)) << menuItem.text;
    }
}

TEST_F (SubsetTest, EffectMenusFilterTheirAllTypesList)
{
    auto& pm = manager();

    const struct
    {
        const char* what;
        void (PluginManager::*build) (MenuModel&, const juce::String&, const juce::String&) const;
        std::function<bool (const juce::PluginDescription&)> offered;
    } cases[] = {
        {"audio effects", &PluginManager::addAudioEffectSubsetsToMenu, [] (const juce::PluginDescription& d)
         { return ! d.isInstrument && d.category != "MidiEffects"; }},
        {"MIDI effects", &PluginManager::addMidiEffectSubsetsToMenu, [] (const juce::PluginDescription&)
         { return true; }},
        {"instruments", &PluginManager::addInstrumentSubsetsToMenu, [] (const juce::PluginDescription& d)
         { return d.isInstrument; }},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // No factory file and no user folder: only the all-types sub-menu,
        // and no separator in front of it.
        MenuModel model;
        (pm.*c.build) (model, "Add: ", "Add: All Effects");
        const auto menu = toPopupMenu (model);
        auto lines = flattenMenu (menu);
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_EQ (lines[0], "Add: All Effects/");

        juce::Array<int> offeredIds;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().subMenu == nullptr && ! it.getItem().isSeparator)
                offeredIds.add (it.getItem().itemID);

        for (int i = 0; i < pm.allTypes.size(); ++i)
            EXPECT_EQ (offeredIds.contains (PluginManager::menuIdBase + i), c.offered (pm.allTypes[i])) << pm.allTypes[i].name;
    }
}

TEST_F (SubsetTest, FactorySubsetOfUnknownPluginsIsShownDisabled)
{
    auto factory = folders.getProgramFolder().getChildFile ("Presets/Plugin Subsets/Plexa Standard/Audio Effects.xml");
    writeFile (factory, flatSubset ({{"Gone", "VST3"}}));
    ASSERT_TRUE (folders.getDataFolder().getChildFile ("Presets/Plugin Subsets/Audio Effects").createDirectory());

    MenuModel menu;
    manager().addAudioEffectSubsetsToMenu (menu, "Add: ", "Add: All Effects");
    auto lines = flattenMenu (menu);

    // An empty user folder adds nothing; separators never come twice.
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "Add: Plexa Standard/ (off)");
    EXPECT_EQ (lines[1], "---");
    EXPECT_EQ (lines[2], "Add: All Effects/");
}

// Links in a user's subset folder: one back up to the folder itself (a loop
// that used to recurse until the stack ran out when the menu opened), one
// to a folder shown elsewhere already, and a chain of folders deeper than
// the walk goes. Each is left out with a logged line; the rest is offered.
TEST_F (SubsetTest, LinkLoopsAndEndlessFoldersEndTheWalk)
{
    auto user = folders.getDataFolder().getChildFile ("Presets/Plugin Subsets/Instruments");
    writeFile (user.getChildFile ("a Loop/Pads.xml"), flatSubset ({{"Pad", "VST"}}));
    ASSERT_TRUE (user.createSymbolicLink (user.getChildFile ("a Loop/Back Up"), true));
    ASSERT_TRUE (user.getChildFile ("a Loop").createSymbolicLink (user.getChildFile ("b Twin"), true));

    auto deep = user.getChildFile ("c Deep");
    for (int level = 0; level < PluginManager::maxSubsetFolderDepth + 4; ++level)
        deep = deep.getChildFile ("Level " + juce::String (level));
    writeFile (deep.getChildFile ("Bottom.xml"), flatSubset ({{"Pad", "VST"}}));

    CapturingLogger log;
    MenuModel menu;
    manager().addInstrumentSubsetsToMenu (menu, {}, "All Instruments");
    auto lines = flattenMenu (menu);

    EXPECT_TRUE (lines.contains (item ("a Loop/Pads/", "Pad", "Pad"))) << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("Back Up")) << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("b Twin")) << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("Bottom")) << lines.joinIntoString ("\n");

    auto logged = log.messages.joinIntoString ("\n");
    EXPECT_TRUE (logged.contains (user.getChildFile ("a Loop/Back Up").getFullPathName())) << logged;
    EXPECT_TRUE (logged.contains (user.getChildFile ("b Twin").getFullPathName())) << logged;
    EXPECT_TRUE (logged.contains ("deep")) << logged;
}
