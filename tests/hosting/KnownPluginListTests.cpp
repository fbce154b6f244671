// The known-plug-in list's own behaviour: what its XML writer leaves out,
// when sorting broadcasts, and the kind-filtered menu builders.
#include "HostingTestSupport.h"

#include "common/TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::StringArray lines (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (auto& item : items)
        result.add (item);
    return result;
}

struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class KnownPluginListTest : public testing::Test
{
protected:
    ScopedTestFolders folders;
    juce::MyKnownPluginList list;
    juce::String factoryFolder = folders.getProgramFolder().getChildFile ("VST").getFullPathName();
};
} // namespace

TEST_F (KnownPluginListTest, XmlHoldsOnlyWhatScansFoundElsewhere)
{
    const struct
    {
        const char* name;
        const char* format;
        juce::String file;
        bool written;
    } cases[] = {
        { "Scanned VST", "VST", "/usr/lib/vst/a.so", true },
        { "Scanned VST3", "VST3", "/usr/lib/vst3/b.vst3", true },
        { "From a Mac", "AudioUnit", "AudioUnit:Effects/aufx,abcd,Acme", true },
        { "Built-In one", "Built-In", "Built-In one:", false },
        { "Other format", "LADSPA", "/usr/lib/ladspa/c.so", false },
        { "Factory", "VST", factoryFolder + "/Vendrix64.so", false },
        { "Factory subfolder", "VST", factoryFolder + "/More/e.so", false },
        // Compared as folders: a sibling folder whose name continues the
        // factory folder's name holds scanned plug-ins, which are kept.
        { "Factory sibling", "VST", factoryFolder + "Plugins/d.so", true },
    };

    for (auto& c : cases)
        list.addType (makeType (c.name, c.format, "Acme Audio", false, {}, c.file));

    list.addToBlacklist ("/usr/lib/vst/crashy.so");

    // Written in list order (newest first, as added).
    juce::StringArray expected;
    for (auto& c : cases)
        if (c.written)
            expected.insert (0, c.name);

    expected.add ("blacklisted:/usr/lib/vst/crashy.so");

    auto xml = list.createXml();
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (storedNames (*xml), expected);

    // What was written reads back as the same types.
    juce::MyKnownPluginList reread;
    reread.recreateFromXml (*xml);
    EXPECT_EQ (reread.getNumTypes(), 4);
    EXPECT_EQ (reread.getBlacklistedFiles(), juce::StringArray ("/usr/lib/vst/crashy.so"));
}

TEST_F (KnownPluginListTest, BuiltinsAndFactoryPluginsAloneWriteAnEmptyList)
{
    list.addType (makeType ("Sine", "Built-In", "Built-In", true, {}, "Sine:"));
    list.addType (makeType ("Vendrix", "VST", "Corvantis", false, {}, factoryFolder + "/Vendrix64.so"));

    auto xml = list.createXml();
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (KnownPluginListTest, SortBroadcastsOnlyWhenTheOrderChangedAndNotQuietly)
{
    ChangeCounter counter;

    for (auto* name : { "b", "C", "a10", "a9" })
        list.addType (makeType (name));

    list.addChangeListener (&counter);

    const struct
    {
        const char* what;
        juce::KnownPluginList::SortMethod method;
        bool forwards;
        bool quiet;
        int messages;
        juce::StringArray order;
    } steps[] = {
        { "backwards, quietly", juce::KnownPluginList::sortAlphabetically, false, true, 0, { "C", "b", "a10", "a9" } },
        { "by name", juce::KnownPluginList::sortAlphabetically, true, false, 1, { "a9", "a10", "b", "C" } },
        { "already sorted", juce::KnownPluginList::sortAlphabetically, true, false, 0, { "a9", "a10", "b", "C" } },
        { "backwards, quietly again", juce::KnownPluginList::sortAlphabetically, false, true, 0, { "C", "b", "a10", "a9" } },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        counter.count = 0;
        list.sort (step.method, step.forwards, step.quiet);
        pumpMessages();

        juce::StringArray order;
        for (auto& t : list.getTypes())
            order.add (t.name);

        EXPECT_EQ (order, step.order);
        EXPECT_EQ (counter.count, step.messages);
    }

    list.removeChangeListener (&counter);
}

TEST_F (KnownPluginListTest, MenuBuildersFilterByKind)
{
    juce::Array<juce::PluginDescription> types {
        makeType ("Comp", "VST", "FxOnly", false),
        makeType ("Comp", "VST3", "FxOnly", false),
        makeType ("Arp", "VST3", "Mixed", false, {}, {}, "MidiEffects"),
        makeType ("Piano", "VST3", "Mixed", true),
        makeType ("Delay", "VST3", "Mixed", false),
        makeType ("Lonely", "VST3", "", false),
    };

    auto base = juce::MyKnownPluginList::menuIdBase;
    auto id = [base] (int index) { return " #" + juce::String (base + index); };

    MenuModel all, instruments, effects;
    juce::MyKnownPluginList::addToMenu (all, types, juce::KnownPluginList::sortByManufacturer);
    juce::MyKnownPluginList::addInstrumentsToMenu (instruments, types, juce::KnownPluginList::sortByManufacturer);
    juce::MyKnownPluginList::addAudioEffectsToMenu (effects, types, juce::KnownPluginList::sortByManufacturer);

    // Makers sort naturally ignoring case; an empty maker sorts first and
    // shows as "Other". Two plug-ins of one folder with the same name carry
    // their format.
    EXPECT_EQ (flattenMenu (all), lines ({ "Other/", "Other/Lonely" + id (5),
                                                       "FxOnly/", "FxOnly/Comp (VST)" + id (0), "FxOnly/Comp (VST3)" + id (1),
                                                       "Mixed/", "Mixed/Arp" + id (2), "Mixed/Delay" + id (4), "Mixed/Piano" + id (3) }));

    // A folder holding only effects is not shown in the instruments menu.
    EXPECT_EQ (flattenMenu (instruments), lines ({ "Mixed/", "Mixed/Piano" + id (3) }));

    EXPECT_EQ (flattenMenu (effects), lines ({ "Other/", "Other/Lonely" + id (5),
                                                           "FxOnly/", "FxOnly/Comp (VST)" + id (0), "FxOnly/Comp (VST3)" + id (1),
                                                           "Mixed/", "Mixed/Delay" + id (4) }));
}

TEST_F (KnownPluginListTest, MenuTicksTheCurrentPluginAndItsFolder)
{
    juce::Array<juce::PluginDescription> types { makeType ("Piano", "VST3", "Keys Inc", true), makeType ("Organ", "VST3", "Keys Inc", true) };

    MenuModel model;
    EXPECT_TRUE (juce::MyKnownPluginList::addInstrumentsToMenu (model, types, juce::KnownPluginList::sortByManufacturer, types[1].createIdentifierString()));

    const auto menu = toPopupMenu (model);
    juce::PopupMenu::MenuItemIterator folder (menu);
    ASSERT_TRUE (folder.next());
    EXPECT_TRUE (folder.getItem().isTicked);

    MenuModel empty;
    EXPECT_FALSE (juce::MyKnownPluginList::addInstrumentsToMenu (empty, types, juce::KnownPluginList::sortByManufacturer));
}
