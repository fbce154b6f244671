// The known-plug-in list's own behaviour: what its XML writer leaves out,
// when sorting broadcasts, and the kind-filtered menu builders.
#include "HostingTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/ThreadTimes.h"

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
    juce::SharedResourcePointer<UserSettings> settings;
    juce::MyKnownPluginList list{*settings};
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
        {"Scanned VST", "VST", "/usr/lib/vst/a.so", true},
        {"Scanned VST3", "VST3", "/usr/lib/vst3/b.vst3", true},
        {"From a Mac", "AudioUnit", "AudioUnit:Effects/aufx,abcd,Acme", true},
        {"Scanned LV2", "LV2", "http://example.org/plugins/eq", true},
        {"Built-In one", "Built-In", "Built-In one:", false},
        {"Other format", "LADSPA", "/usr/lib/ladspa/c.so", false},
        {"Factory", "VST", factoryFolder + "/Vendrix64.so", false},
        {"Factory subfolder", "VST", factoryFolder + "/More/e.so", false},
        // Compared as folders: a sibling folder whose name continues the
        // factory folder's name holds scanned plug-ins, which are kept.
        {"Factory sibling", "VST", factoryFolder + "Plugins/d.so", true},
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
    juce::MyKnownPluginList reread (*settings);
    reread.recreateFromXml (*xml);
    EXPECT_EQ (reread.getNumTypes(), 5);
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

    for (auto* name : {"b", "C", "a10", "a9"})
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
        {"backwards, quietly", juce::KnownPluginList::sortAlphabetically, false, true, 0, {"C", "b", "a10", "a9"}},
        {"by name", juce::KnownPluginList::sortAlphabetically, true, false, 1, {"a9", "a10", "b", "C"}},
        {"already sorted", juce::KnownPluginList::sortAlphabetically, true, false, 0, {"a9", "a10", "b", "C"}},
        {"backwards, quietly again", juce::KnownPluginList::sortAlphabetically, false, true, 0, {"C", "b", "a10", "a9"}},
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
    juce::Array<juce::PluginDescription> types{
        makeType ("Comp", "VST", "FxOnly", false),
        makeType ("Comp", "VST3", "FxOnly", false),
        makeType ("Arp", "VST3", "Mixed", false, {}, {}, "MidiEffects"),
        makeType ("Piano", "VST3", "Mixed", true),
        makeType ("Delay", "VST3", "Mixed", false),
        makeType ("Lonely", "VST3", "", false),
    };

    auto base = juce::MyKnownPluginList::menuIdBase;
    auto id = [base] (int index)
    { return " #" + juce::String (base + index); };

    MenuModel all, instruments, effects;
    juce::MyKnownPluginList::addToMenu (all, types, juce::KnownPluginList::sortByManufacturer);
    juce::MyKnownPluginList::addInstrumentsToMenu (instruments, types, juce::KnownPluginList::sortByManufacturer);
    juce::MyKnownPluginList::addAudioEffectsToMenu (effects, types, juce::KnownPluginList::sortByManufacturer);

    // Makers sort naturally ignoring case; an empty maker sorts first and
    // shows as "Other". Two plug-ins of one folder with the same name carry
    // their format.
    EXPECT_EQ (flattenMenu (all), lines ({"Other/", "Other/Lonely" + id (5), "FxOnly/", "FxOnly/Comp (VST)" + id (0), "FxOnly/Comp (VST3)" + id (1), "Mixed/", "Mixed/Arp" + id (2), "Mixed/Delay" + id (4), "Mixed/Piano" + id (3)}));

    // A folder holding only effects is not shown in the instruments menu.
    EXPECT_EQ (flattenMenu (instruments), lines ({"Mixed/", "Mixed/Piano" + id (3)}));

    EXPECT_EQ (flattenMenu (effects), lines ({"Other/", "Other/Lonely" + id (5), "FxOnly/", "FxOnly/Comp (VST)" + id (0), "FxOnly/Comp (VST3)" + id (1), "Mixed/", "Mixed/Delay" + id (4)}));
}

TEST_F (KnownPluginListTest, MenuTicksTheCurrentPluginAndItsFolder)
{
    juce::Array<juce::PluginDescription> types{makeType ("Piano", "VST3", "Keys Inc", true), makeType ("Organ", "VST3", "Keys Inc", true)};

    MenuModel model;
    EXPECT_TRUE (juce::MyKnownPluginList::addInstrumentsToMenu (model, types, juce::KnownPluginList::sortByManufacturer, types[1].createIdentifierString()));

    const auto menu = toPopupMenu (model);
    juce::PopupMenu::MenuItemIterator folder (menu);
    ASSERT_TRUE (folder.next());
    EXPECT_TRUE (folder.getItem().isTicked);

    MenuModel empty;
    EXPECT_FALSE (juce::MyKnownPluginList::addInstrumentsToMenu (empty, types, juce::KnownPluginList::sortByManufacturer));
}

// A stored list or a factory list is added in one pass; what comes out is
// what adding its types one by one gives (a duplicate by file and ids
// replaces the first one in its place, a new one goes to the front), and a
// list four times as long takes about four times as long to read, not
// sixteen (one by one, every type was looked for in the whole list and put
// in front of all of it).
TEST_F (KnownPluginListTest, ManyTypesAreAddedAsOneByOneInOnePass)
{
    const auto type = [] (int file, int id, const juce::String& name)
    {
        juce::PluginDescription d;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/p" + juce::String (file) + ".vst3";
        d.uniqueId = id;
        d.name = name;
        return d;
    };

    juce::Random random (7);
    juce::Array<juce::PluginDescription> before, added;

    for (int i = 0; i < 30; ++i)
        before.add (type (random.nextInt (12), random.nextInt (3), "before " + juce::String (i)));

    for (int i = 0; i < 60; ++i)
        added.add (type (random.nextInt (12), random.nextInt (3), "added " + juce::String (i)));

    juce::MyKnownPluginList oneByOne (*settings), inOnePass (*settings);

    for (auto& t : before)
    {
        oneByOne.addType (t);
        inOnePass.addType (t);
    }

    for (auto& t : added)
        oneByOne.addType (t);

    inOnePass.addTypes (added);

    const auto names = [] (const juce::MyKnownPluginList& l)
    {
        juce::StringArray result;
        for (auto& t : l.getTypes())
            result.add (t.name + " " + t.fileOrIdentifier + " " + juce::String (t.uniqueId));
        return result;
    };

    EXPECT_EQ (names (inOnePass), names (oneByOne));

    // Reading stored lists of different plug-ins.
    const auto storedList = [&] (int count)
    {
        juce::XmlElement xml ("KNOWNPLUGINS");

        for (int i = count; --i >= 0;)
            xml.prependChildElement (type (i, i, "P" + juce::String (i)).createXml().release());

        return xml;
    };

    const auto secondsToRead = [&] (const juce::XmlElement& xml)
    { return ThreadTimes::quickest (5, [&]
                                    { list.recreateFromXml (xml); }); };

    // Eight times the types: a linear read takes about 8 times as long, a
    // quadratic one 64 times. The limit lies between them with room on both
    // sides, as a loaded machine's caches stretch the longer read more.
    constexpr auto growthLimit = 24.0;
    const auto small = storedList (2500), large = storedList (20000);
    const auto smallSeconds = secondsToRead (small), largeSeconds = secondsToRead (large);
    EXPECT_EQ (list.getNumTypes(), 20000);
    EXPECT_LT (largeSeconds / smallSeconds, growthLimit) << smallSeconds << " s, " << largeSeconds << " s";

    // Writing them back, as the list is stored after every scan.
    const auto secondsToWrite = [&] (const juce::XmlElement& xml)
    {
        list.recreateFromXml (xml);
        return ThreadTimes::quickest (5, [&]
                                      { list.createXml(); });
    };

    const auto smallWrite = secondsToWrite (small), largeWrite = secondsToWrite (large);
    EXPECT_EQ (list.createXml()->getNumChildElements(), 20000);
    EXPECT_LT (largeWrite / smallWrite, growthLimit) << smallWrite << " s, " << largeWrite << " s";
}
