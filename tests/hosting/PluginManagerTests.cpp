// The process-wide plug-in manager: what it lists, what it writes back to the
// plug-in list file, how menu results map back to types, and how it copes
// with a damaged list.
#include "HostingTestSupport.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "hosting/PluginScanOperations.h"

namespace
{
// Counts deliveries, not changes: JUCE posts change messages asynchronously and folds those still
// pending into one, so the count moves when messages are pumped.
struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

juce::StringArray namesOf (const juce::Array<juce::PluginDescription>& types)
{
    juce::StringArray names;
    for (auto& t : types)
        names.add (t.name);
    return names;
}

// Builds the element that JUCE's KnownPluginList reads: the descriptions in the order given, then
// the blacklisted files. Tests use it as the content of a list file and as input to the merge.
std::unique_ptr<juce::XmlElement> knownPluginsWith (std::initializer_list<juce::PluginDescription> types,
                                                    juce::StringArray blacklisted = {})
{
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");

    // addChildElement takes ownership of the child, hence the release().
    for (auto& t : types)
        xml->addChildElement (t.createXml().release());

    for (auto& b : blacklisted)
        xml->createNewChildElement ("BLACKLISTED")->setAttribute ("id", b);

    return xml;
}

// "plugins.xml" of the program's own VST folder; files are stored relative,
// beginning with the separator.
void writeFactoryList (const ScopedTestFolders& folders, const juce::String& text)
{
    // ASSERT_TRUE leaves only this helper, so a failed write marks the test as failed but the
    // caller still runs on.
    auto file = folders.getProgramFolder().getChildFile ("VST/plugins.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// The two entries differ in tag, PLUGIN and Item, as well as in format, so a reader that accepted
// only one tag would list one of them.
const char* factoryListText = R"(<?xml version="1.0" encoding="UTF-8"?>
<FactoryPlugins>
  <PLUGIN name="Vendrix" descriptiveName="Vendrix" format="VST" category="Effect" manufacturer="Corvantis"
          version="1.0" file="/Vendrix64.so" uniqueId="56444e58" isInstrument="0" numInputs="2" numOutputs="2"/>
  <Item name="Factory Keys" descriptiveName="Factory Keys" format="VST3" category="Synth" manufacturer="Corvantis"
        version="1.0" file="/Factory Keys.vst3" uniqueId="1234" isInstrument="1" numInputs="0" numOutputs="2"/>
</FactoryPlugins>
)";
} // namespace

TEST_F (HostingTest, FreshInstallListsBuiltinsAndFactoryPluginsSortedByName)
{
    // Must come before the first manager() call, because the lists are read when the manager is
    // constructed.
    writeFactoryList (folders, factoryListText);
    auto& pm = manager();

    // The 35 built-ins and the 2 factory entries make 37, and both views of the list must hold all
    // of them.
    EXPECT_EQ (pm.builtInTypes.size(), 35);
    ASSERT_EQ (pm.allTypes.size(), 37);
    ASSERT_EQ (pm.sortedTypes.size(), 37);

    // Checks neighbouring pairs in natural order ignoring case. Zero is allowed, so equal names
    // may stand next to each other.
    for (int i = 1; i < pm.allTypes.size(); ++i)
        EXPECT_LE (pm.allTypes[i - 1].name.compareNatural (pm.allTypes[i].name, false), 0)
            << pm.allTypes[i - 1].name << " before " << pm.allTypes[i].name;

    auto vstFolder = folders.getProgramFolder().getChildFile ("VST").getFullPathName();
    auto factory = pm.knownList.getTypeForFile (vstFolder + "/Factory Keys.vst3");
    ASSERT_NE (factory, nullptr) << "any tag is read as a description; the folder goes in front of the file";
    EXPECT_TRUE (factory->isInstrument);
    EXPECT_NE (pm.knownList.getTypeForFile (vstFolder + "/Vendrix64.so"), nullptr);

    // Reading at construction writes nothing back.
    pumpMessages();
    EXPECT_EQ (readStoredList (folders), nullptr);

    // The positions matter as well as the names: another test fetches VST3 as format 1.
    auto formats = pm.formatManager.getFormats();
    ASSERT_EQ (formats.size(), 4);
    EXPECT_EQ (formats[0]->getName(), "VST");
    EXPECT_EQ (formats[1]->getName(), "VST3");
    EXPECT_EQ (formats[2]->getName(), "LV2");
    EXPECT_EQ (formats[3]->getName(), "Built-In");
    EXPECT_EQ (formats[3], pm.builtInFormat);
}

TEST_F (HostingTest, UnreadableFactoryListContributesNothing)
{
    // The text breaks off inside an attribute, so no entry can be read from it and the built-ins
    // alone remain.
    writeFactoryList (folders, "<FactoryPlugins><PLUGIN name=");
    EXPECT_EQ (manager().allTypes.size(), 35);
}

TEST_F (HostingTest, EveryChangeOfTheKnownListIsWrittenToDiskAtOnce)
{
    writeFactoryList (folders, factoryListText);
    auto reverb = makeType ("Room Reverb");
    auto synth = makeType ("Big Synth", "VST", "Acme Audio", true);
    // Gives the manager something to load: two plug-ins of the user's and one blacklisted file,
    // next to the two factory plug-ins.
    writeStoredList (folders, *knownPluginsWith ({reverb, synth}, {"/opt/crashy.so"}));

    auto& pm = manager();
    ChangeCounter counter;
    pm.addChangeListener (&counter);

    EXPECT_TRUE (namesOf (pm.allTypes).contains ("Room Reverb"));
    EXPECT_TRUE (namesOf (pm.allTypes).contains ("Big Synth"));

    pm.knownList.removeType (reverb);
    // The removal only posts a change message; the file is rewritten when that message is
    // delivered, so the file is read after this.
    pumpMessages();

    auto stored = readStoredList (folders);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (storedNames (*stored), juce::StringArray ({"Big Synth", "blacklisted:/opt/crashy.so"}))
        << "neither built-ins nor the program's own plug-ins reach the stored list";
    EXPECT_FALSE (namesOf (pm.allTypes).contains ("Room Reverb"));
    // 35 built-ins, 2 factory plug-ins and Big Synth, the one user plug-in left after the removal.
    EXPECT_EQ (pm.allTypes.size(), 35 + 2 + 1);
    EXPECT_EQ (counter.count, 1);

    // A scan that found a plug-in in the program's own folder: listed while
    // the program runs, never stored.
    auto inFactoryFolder = makeType ("Scanned Factory", "VST", "Corvantis", false, {}, folders.getProgramFolder().getChildFile ("VST/Scanned.so").getFullPathName());
    addKnownTypes ({inFactoryFolder});
    EXPECT_TRUE (namesOf (pm.allTypes).contains ("Scanned Factory"));
    EXPECT_FALSE (storedNames (*readStoredList (folders)).contains ("Scanned Factory"));

    pm.removeChangeListener (&counter);

    // After a restart the list comes back from disk, with the built-ins and
    // the factory list merged in again.
    releaseManager();
    // pm refers to the manager just released, so the restarted one needs a reference of its own.
    auto& again = manager();
    EXPECT_EQ (namesOf (again.allTypes).contains ("Big Synth"), true);
    EXPECT_EQ (namesOf (again.allTypes).contains ("Scanned Factory"), false);
    EXPECT_EQ (again.knownList.getBlacklistedFiles(), juce::StringArray ("/opt/crashy.so"));
}

// Each damaged text is started on three times in folders of its own. A start must still list the
// built-ins, hand out its notice once, leave the file unchanged and have a copy of it beside the
// original.
TEST_F (HostingTest, CorruptKnownListIsReportedKeptAndNotOverwritten)
{
    struct Case
    {
        const char* what;
        juce::String fileText;
    };

    const Case cases[] = {
        {"not XML", "<PROPERTIES><VALUE name=\"pluginList\"><KNOWNPLUGINS><PLUGIN name="},
        {"value is not a list", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"pluginList\" val=\"&lt;KNOWNPLUGINS&gt;&lt;PLUG\"/>\n</PROPERTIES>\n"},
        {"another element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"pluginList\"><SOMETHING/></VALUE>\n</PROPERTIES>\n"},
        // The framework's own parser never returns from this value.
        {"value that loops the framework's parser", "<PROPERTIES><VALUE name=\"pluginList\" val=\"&lt;?x?&gt;&lt;P n=''&gt;&lt;?x?&gt;o\"/></PROPERTIES>"},
        {"file that loops the framework's parser", "<?x?><P n=''><?x?>o"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedTestFolders own;
        ScriptedUiServices ownUi;
        // Declared after ownUi so that it is destroyed first and the installed services are never
        // left pointing at a dead object.
        UiServices::ScopedInstall install (ownUi);

        auto listFile = own.getSettingsFolder().getChildFile ("PluginList.xml");
        ASSERT_TRUE (listFile.replaceWithText (c.fileText));
        // Later checks compare with the text as read back, not with c.fileText, because
        // replaceWithText may write other line endings.
        auto damaged = listFile.loadFileAsString();

        // The first start, then later ones (the settings file exists by
        // then, so the clean-up of product entries runs first): each one
        // reports the list and leaves it as it was.
        for (int start = 0; start < 3; ++start)
        {
            SCOPED_TRACE ("start " + juce::String (start + 1));
            ownUi.shown.clear();

            juce::String notice;
            {
                // The inner block ends the life of these settings and of the manager, so the next
                // pass of the loop reads the file anew like a real start.
                juce::SharedResourcePointer<UserSettings> settings;
                const auto pm = PluginManager::shareFor (*settings);
                PluginManager::ScopedBuiltIns builtIns (*pm, builtInFormat);
                // False on the first pass and true on the second and third, which shows that the
                // settings were really created again.
                EXPECT_EQ (pm->userSettings.getSettingsFileExisted(), start > 0);
                EXPECT_EQ (pm->allTypes.size(), 35) << "the built-ins are there all the same";
                pumpMessages();
                // Kept in a variable outside the block because it is checked after the manager is
                // gone. Taking the notice also empties it, as the next line confirms.
                notice = pm->takeListNotice();
                EXPECT_TRUE (pm->takeListNotice().isEmpty()) << "told once";
            }

            // The process's manager tells nobody itself: the root that takes
            // it tells its own user.
            EXPECT_TRUE (ownUi.shown.empty());
            EXPECT_TRUE (notice.contains (listFile.getFullPathName()));

            EXPECT_EQ (listFile.loadFileAsString(), damaged) << "the damaged file is left as it was";
            // The copy is checked after each start, so a later start must not replace it with
            // anything else.
            EXPECT_EQ (listFile.getSiblingFile ("PluginList.xml.unreadable").loadFileAsString(), damaged);
        }
    }
}

TEST_F (HostingTest, AListTheFrameworksParserCannotReadLoadsThroughTheCheckedReader)
{
    // Well-formed, but the framework's parser loops on the processing
    // instruction followed by text, in the file and in a value.
    const auto type = makeType ("Odd Synth", "VST3", "Acme Audio", true);
    // Written on one line and without an XML header because it is embedded in another document,
    // where a second header would not be well-formed.
    auto list = knownPluginsWith ({type})->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // Puts the processing instruction and the text "o" behind the plug-in entry, just inside the
    // closing tag, so the entry itself stays intact.
    const auto inElement = list.replace ("</KNOWNPLUGINS>", "<?x?>o</KNOWNPLUGINS>");
    // The second text carries the list inside an attribute. Its ampersands are escaped first; done
    // last, the "&lt;" made from "<" would turn into "&amp;lt;" and the value would no longer
    // decode to the list.
    const juce::String texts[] = {
        "<PROPERTIES><VALUE name=\"pluginList\">" + inElement + "</VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"pluginList\" val=\"" + inElement.replace ("&", "&amp;").replace ("<", "&lt;").replace ("\"", "&quot;") + "\"/></PROPERTIES>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // Without this the second pass would get the manager that had loaded the first text, and
        // the new file would never be read.
        releaseManager();
        ASSERT_TRUE (folders.getSettingsFolder().getChildFile ("PluginList.xml").replaceWithText (text));

        auto& pm = manager();
        EXPECT_TRUE (namesOf (pm.allTypes).contains ("Odd Synth"));
        // The streamed message is evaluated only when the check fails, so shown[0] is touched only
        // when there is an element.
        EXPECT_TRUE (ui.shown.empty()) << ui.shown[0].text;
    }
}

TEST_F (HostingTest, SortedTypesFollowDescriptiveNameThenFormat)
{
    // The names run against the expected order on purpose: zz-a carries "Filter 10" and must come
    // last, so a sort by name instead of descriptive name would show.
    addKnownTypes ({makeType ("zz-a", "VST3", "Acme Audio", false, "Filter 10"),
                    makeType ("zz-b", "VST", "Acme Audio", false, "Filter 9"),
                    makeType ("zz-c", "VST3", "Acme Audio", false, "filter 9"),
                    makeType ("zz-d", "VST", "Acme Audio", false, "Built-In Twin"),
                    makeType ("zz-e", "VST3", "Acme Audio", false, "Built-In Twin")});

    auto& pm = manager();
    juce::StringArray order;

    for (auto& entry : pm.sortedTypes)
    {
        EXPECT_TRUE (pm.allTypes[entry.typeIndex].isDuplicateOf (entry.description)) << "typeIndex points at the same type";

        // The built-ins are in sortedTypes too; the prefix picks out the five types added here.
        if (entry.description.name.startsWith ("zz-"))
            order.add (entry.description.name);
    }

    // Natural order ignoring case (9 before 10); equal names keep their
    // insertion order (allTypes order), formats compare as text.
    EXPECT_EQ (order, juce::StringArray ({"zz-d", "zz-e", "zz-b", "zz-c", "zz-a"}));
}

TEST_F (HostingTest, MenuResultsDecodeToAllTypes)
{
    auto& pm = manager();
    // A menu id is this base plus the index into allTypes, so the valid results run from base to
    // base + size - 1. With 35 types, base + 34 is the last one and base + 35 already means no
    // type.
    auto base = PluginManager::menuIdBase;
    auto size = pm.allTypes.size();

    const struct
    {
        int result;
        // -1 stands for no type. The cases sit on both sides of each end of the range, and include
        // 0, which a JUCE menu returns when dismissed, and the smallest int, from which a positive
        // base cannot be subtracted without overflow.
        int expectedIndex;
    } cases[] = {
        {0, -1},
        {-1, -1},
        {base - 1, -1},
        {base, 0},
        {base + 7, 7},
        {base + size - 1, size - 1},
        {base + size, -1},
        {std::numeric_limits<int>::min(), -1},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        EXPECT_EQ (pm.getTypeIndexChosenByMenu (c.result), c.expectedIndex);
        auto* chosen = pm.getTypeChosenByMenu (c.result);
        // The two lookups must agree: the pointer is null exactly when the index is negative.
        EXPECT_EQ (chosen == nullptr, c.expectedIndex < 0);

        if (chosen != nullptr)
            EXPECT_TRUE (chosen->isDuplicateOf (pm.allTypes[c.expectedIndex]));
    }
}

// One manager per settings object: everything that follows the same
// settings shares it, other settings have their own (and its scan).
TEST_F (HostingTest, OneManagerPerSettings)
{
    auto& shared = manager();
    juce::SharedResourcePointer<UserSettings> processSettings;
    EXPECT_EQ (PluginManager::shareFor (*processSettings).get(), &shared);
    EXPECT_EQ (PluginScanState::shareFor (*processSettings), shared.scanState);

    // Declared before the manager made for it, which keeps a reference to these settings and so
    // must be destroyed first.
    UserSettings other;
    const auto own = PluginManager::shareFor (other);
    EXPECT_NE (own.get(), &shared);
    EXPECT_EQ (&own->userSettings, &other);
    EXPECT_NE (own->scanState, shared.scanState);
    // own still holds the manager here, so this shows that a second request returns the living one
    // instead of making another.
    EXPECT_EQ (PluginManager::shareFor (other), own);
}

TEST_F (HostingTest, BuiltinsAreCreatedFromTheirDescriptions)
{
    auto& pm = manager();

    bool created = true;
    juce::String error;
    auto synth = pm.createMatchingPluginInstance (InternalPluginFormat::getSineWaveSynthDescription(), created, error);
    ASSERT_NE (synth, nullptr) << error;
    EXPECT_TRUE (created);
    EXPECT_EQ (synth->getName(), "Sine Wave Synth");

    // It plays: A4 at 440 Hz.
    synth->prepareToPlay (48000.0, 512);
    // Sized by the synth's own channel count and the block size given to prepareToPlay, which
    // processBlock must not exceed.
    juce::AudioBuffer<float> buffer (synth->getTotalNumOutputChannels(), 512);
    std::vector<float> out;

    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;
        // The note starts at sample 0 of the first block and is never released, so it sounds
        // through all 20 blocks, 10,240 samples or about 0.21 s.
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        // Needed because a synth may add to the buffer; what the last block left would then be
        // mixed into this one.
        buffer.clear();
        synth->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    // Skips the first block, so the start of the note does not disturb the measurement; 9,728
    // samples remain.
    EXPECT_NEAR (TestAudio::measureFrequency (out.data() + 512, (int) out.size() - 512, 48000.0), 440.0, 1.0);

    // A built-in of the catalogue that this build cannot make yet fails with
    // the format's text.
    for (auto& entry : catalogue.getEntries())
    {
        // A null creator marks an entry that cannot be made. The first such entry is enough, hence
        // the break below; with none in the catalogue the loop checks nothing.
        if (entry.creator != nullptr)
            continue;

        auto missing = pm.createMatchingPluginInstance (entry.info.describe(), created, error);
        EXPECT_EQ (missing, nullptr) << entry.info.name;
        EXPECT_FALSE (created);
        EXPECT_TRUE (error.isNotEmpty());
        break;
    }

    // Has the right format but a name no built-in carries, so the request gets as far as the
    // lookup by name, and the error must say which name failed.
    auto unknown = makeType ("No Such Built-In", "Built-In", "Built-In");
    EXPECT_EQ (pm.createMatchingPluginInstance (unknown, created, error), nullptr);
    EXPECT_FALSE (created);
    EXPECT_TRUE (error.contains ("No Such Built-In"));
}

TEST_F (HostingTest, AnotherListenerOfTheListCausesOneQuietExtraPass)
{
    auto reverb = makeType ("Room Reverb");
    auto& pm = manager();
    addKnownTypes ({reverb});

    // The known-plug-in list page listens to the list too, so the changes
    // made while re-merging reach the manager once more afterwards.
    ChangeCounter page, managerChanges;
    pm.knownList.addChangeListener (&page);
    pm.addChangeListener (&managerChanges);

    pm.knownList.removeType (reverb);

    // Several pumps, because handling one change message can post another. A manager that kept
    // answering its own changes would exceed the limit of 2 below.
    for (int i = 0; i < 5; ++i)
        pumpMessages();

    EXPECT_GE (page.count, 1);
    EXPECT_GE (managerChanges.count, 1);
    EXPECT_LE (managerChanges.count, 2) << "the extra pass finds nothing to change and stops";
    EXPECT_TRUE (storedNames (*readStoredList (folders)).isEmpty());

    // Both counters are locals, while the manager belongs to the fixture and outlives them, so
    // they must be taken off before the test returns.
    pm.removeChangeListener (&managerChanges);
    pm.knownList.removeChangeListener (&page);
}

//==============================================================================
// The scanner writes the same file from its own process: every write merges
// into the file as it is under the inter-process lock.

TEST (StoredListMerge, OwnChangesGoIntoTheFileAsItIsNow)
{
    // The version is the part that varies, so an entry can differ between the lists while its name
    // stays the same.
    auto entry = [] (const juce::String& name, const juce::String& version = "1.0")
    {
        auto type = makeType (name);
        type.version = version;
        return type;
    };

    // The common starting point of a three-way merge. Each name says what happened since: "Removed
    // Here" is missing from mine, "Removed There" from onDisk, and the changed ones have a new
    // version on one side.
    auto baseline = knownPluginsWith ({entry ("Kept"), entry ("Removed Here"), entry ("Removed There"), entry ("Changed Here"), entry ("Changed There")},
                                      {"/opt/old.so"});
    auto mine = knownPluginsWith ({entry ("Added Here"), entry ("Kept"), entry ("Removed There"), entry ("Changed Here", "2.0"), entry ("Changed There")},
                                  {"/opt/old.so", "/opt/here.so"});
    auto onDisk = knownPluginsWith ({entry ("Kept"), entry ("Removed Here"), entry ("Changed Here"), entry ("Changed There", "3.0"), entry ("Added There")},
                                    {"/opt/old.so", "/opt/there.so"});

    auto merged = mergeStoredPluginLists (baseline.get(), *mine, onDisk.get());

    // Our entries come first in our order, then what only the file has. "Removed Here" is still in
    // the file and "Removed There" still in ours, yet both go, because the baseline shows that one
    // side dropped them. The blacklist is merged the same way.
    EXPECT_EQ (storedNames (*merged),
               juce::StringArray ({"Added Here", "Kept", "Changed Here", "Changed There", "Added There", "blacklisted:/opt/old.so", "blacklisted:/opt/here.so", "blacklisted:/opt/there.so"}));

    auto versionOf = [&merged] (const juce::String& name)
    {
        for (auto* child : merged->getChildIterator())
            if (child->getStringAttribute ("name") == name)
                return child->getStringAttribute ("version");

        return juce::String ("<none>");
    };

    EXPECT_EQ (versionOf ("Changed Here"), "2.0") << "changed here: ours";
    EXPECT_EQ (versionOf ("Changed There"), "3.0") << "untouched here: as the file has it";

    // Without a baseline or a file: what this process has.
    EXPECT_EQ (storedNames (*mergeStoredPluginLists (nullptr, *mine, nullptr)), storedNames (*mine));
}

TEST_F (HostingTest, HostWritesDuringAScanKeepWhatTheScannerStored)
{
    addKnownTypes ({makeType ("Host One")});
    auto& pm = manager();
    // The host's own view of the file, opened before the scanner writes to it, so what it holds in
    // memory is out of date by the time the host saves.
    auto& hostFile = *pm.userSettings.getPluginListFile();

    // The scanner, in its own process, stores a find.
    auto scannerStores = [] (const juce::PluginDescription& type)
    {
        // A second PropertiesFile on the same path plays the other process: it shares nothing with
        // the host's object but the file.
        juce::PropertiesFile scannerSide (UserSettings::getPluginListFilePath(), UserSettings::getPluginListFileOptions());
        ASSERT_TRUE (UserSettings::updatePluginListFile (scannerSide, [&] (juce::PropertiesFile& onDisk, bool readable)
                                                         {
                                                             EXPECT_TRUE (readable);
                                                             // Starts from the list handed to the callback, so
                                                             // the finds stored earlier stay when this one is
                                                             // added.
                                                             juce::KnownPluginList list;
                                                             list.recreateFromXml (*onDisk.getXmlValue ("pluginList"));
                                                             list.addType (type);
                                                             onDisk.setValue ("pluginList", list.createXml().get());
                                                             return true; }));
    };

    // Stored before the host's next change, so the host's write meets an entry it has never read.
    // Writing out its own list alone would lose it.
    scannerStores (makeType ("Scanned One", "VST"));

    // Meanwhile the host removes a plug-in and blacklists a file.
    pm.knownList.removeType (makeType ("Host One"));
    pm.knownList.addToBlacklist ("/opt/bad.so");
    pumpMessages();

    auto stored = readStoredList (folders);
    ASSERT_NE (stored, nullptr);
    // Host One is gone because the host removed it, while Scanned One stays because the host never
    // knew it and so cannot have removed it.
    EXPECT_EQ (storedNames (*stored), juce::StringArray ({"Scanned One", "blacklisted:/opt/bad.so"}));

    // The last scanned folders go into the file as it is, too.
    scannerStores (makeType ("Scanned Two", "VST"));
    // Format 1 is VST3, whose name ends up in the key read back below. Both finds must outlive
    // this write, although it concerns the search path and not the list.
    PluginScanOperations::setLastSearchPath (hostFile, *pm.formatManager.getFormat (1), juce::FileSearchPath ("/opt/vst3"));

    // (In whatever order the scanner's list writes them.)
    auto sorted = [] (juce::StringArray names)
    {
        // Sorting with regard to case puts the capital S of "Scanned" before the small b of
        // "blacklisted", which the expected lists rely on.
        names.sort (false);
        return names;
    };

    stored = readStoredList (folders);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (sorted (storedNames (*stored)), juce::StringArray ({"Scanned One", "Scanned Two", "blacklisted:/opt/bad.so"}));
    EXPECT_EQ (hostFile.getValue ("lastPluginScanPath_VST3"), "/opt/vst3");

    // The next host change keeps the scanner's second find as well.
    pm.knownList.addToBlacklist ("/opt/worse.so");
    // Delivers the change and with it the write, so the file can be read in the next line.
    pumpMessages();
    EXPECT_EQ (sorted (storedNames (*readStoredList (folders))),
               juce::StringArray ({"Scanned One", "Scanned Two", "blacklisted:/opt/bad.so", "blacklisted:/opt/worse.so"}));
}
