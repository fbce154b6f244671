// The formats' records: each names the format it makes, the host and the
// scanner walk the same ones, and a fifth format handed to the format
// manager without a record is refused by every walker with a message.
#include "ScanTestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "core/XmlWriter.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginPrograms.h"
#include "hosting/PluginScanProtocol.h"
#include "hosting/PluginStateCheck.h"
#include "hosting/scanner/VeltropScanner.h"

namespace
{
class PluginFormatRecordsTest : public ScanTest
{
protected:
    juce::File quintFile = folders.getRoot().getChildFile ("Quint/Five.quint");

    void SetUp() override
    {
        ScanTest::SetUp();
        ASSERT_TRUE (quintFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (quintFile.replaceWithText ("five"));
    }

    bool listed (const juce::String& formatName)
    {
        return std::any_of (manager().allTypes.begin(), manager().allTypes.end(), [&] (const juce::PluginDescription& type)
                            { return type.pluginFormatName == formatName; });
    }
};

// Every message of a refusal names the format it refuses.
bool namesTheFifthFormat (const juce::String& text)
{
    return text.contains (juce::String (FifthFormat::formatName).quoted());
}
} // namespace

TEST_F (PluginFormatRecordsTest, EachRecordNamesTheFormatItMakesAndHostAndScannerWalkTheSameOnes)
{
    juce::StringArray names;

    for (auto* record : PluginFormats::all())
    {
        SCOPED_TRACE (record->name);
        EXPECT_FALSE (names.contains (record->name)) << "one record per format";
        names.add (record->name);
        EXPECT_EQ (PluginFormats::find (record->name), record);

        // A record whose name is not its format's would leave every plug-in
        // of the format unknown.
        if (record->makeFormat != nullptr)
        {
            auto format = record->makeFormat ({});
            EXPECT_EQ (format->getName(), record->name);
            EXPECT_EQ (PluginFormats::of (*format), record);
            EXPECT_EQ (record->isScanned(), format->canScanForPlugins());
            EXPECT_NE (record->checkState, nullptr) << "a made plug-in gets states";
        }
        else
        {
            EXPECT_FALSE (record->isScanned());
        }
    }

    EXPECT_EQ (PluginFormats::find ("vst3"), nullptr) << "names are exact";

    // The host offers to scan exactly the formats the scanner takes, in the
    // same order.
    juce::StringArray scannedByHost;

    for (auto* format : manager().formatManager.getFormats())
        if (auto* record = PluginFormats::of (*format); record != nullptr && record->isScanned())
            scannedByHost.add (format->getName());

    EXPECT_EQ (scannedByHost, PluginScanProtocol::getFormatNames());
    EXPECT_FALSE (scannedByHost.isEmpty());
}

TEST_F (PluginFormatRecordsTest, AFifthFormatWithoutARecordIsRefusedEverywhereWithAMessage)
{
    // Handed to the format manager as one more format, which would find and
    // make its plug-ins; only its record is missing.
    auto* fifth = new FifthFormat();
    manager().formatManager.addFormat (fifth);
    const auto type = FifthFormat::describe (quintFile);

    // The list: neither added nor scanned in, and said once.
    EXPECT_FALSE (manager().knownList.addType (type));
    juce::OwnedArray<juce::PluginDescription> found;
    manager().knownList.scanAndAddDragAndDroppedFiles (manager().formatManager, {quintFile.getFullPathName()}, found);
    EXPECT_TRUE (found.isEmpty());
    pumpMessages();
    EXPECT_FALSE (listed (FifthFormat::formatName));
    EXPECT_TRUE (namesTheFifthFormat (manager().knownList.takeRefusals()));
    EXPECT_TRUE (manager().knownList.takeRefusals().isEmpty());

    // Instances: none, though the format manager holds a format that makes one.
    bool created = true;
    juce::String error;
    EXPECT_EQ (manager().createMatchingPluginInstance (type, created, error), nullptr);
    EXPECT_FALSE (created);
    EXPECT_TRUE (namesTheFifthFormat (error)) << error;

    // States: none reaches a plug-in of the format, not even an empty one;
    // nor does a program after a state.
    FifthFormatPlugin plugin (type);

    for (const auto& state : {juce::MemoryBlock(), juce::MemoryBlock ("five", 4)})
    {
        EXPECT_FALSE (PluginStateCheck::makeSafe (FifthFormat::formatName, state, error).has_value());
        EXPECT_TRUE (namesTheFifthFormat (error)) << error;
        EXPECT_FALSE (PluginStateCheck::makeSafe (plugin, state, error).has_value());
    }

    setCurrentProgramAfterState (plugin, 2);
    EXPECT_EQ (plugin.program, 0);

    // The scanner: no command for the format, no job for its files, none of
    // its patterns in the file chooser.
    EXPECT_FALSE (PluginScanProtocol::getFormatNames().contains (FifthFormat::formatName));
    EXPECT_EQ (VeltropScanner::parseArguments ({FifthFormat::formatName, quintFile.getParentDirectory().getFullPathName()}).kind,
               PluginScanProtocol::Command::Kind::invalid);
    VeltropScanner scanner (PluginScanProtocol::defaultPluginTimeoutMs);
    PluginScanProtocol::Command files;
    files.kind = PluginScanProtocol::Command::Kind::fileScan;
    files.files = {quintFile.getFullPathName(), quintFile.getParentDirectory().getFullPathName()};
    EXPECT_TRUE (scanner.collectJobs (files).isEmpty());
    EXPECT_FALSE (PluginFormats::scannedFilePatterns().contains ("quint"));

    // The list page's scan of the format: refused with a message before any
    // folder is asked for, and no scanner starts.
    installFakeScanner ("write:done");
    auto operations = makeOperations();
    ui.shown.clear();
    operations->scanFormatWithScanner (*fifth);
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown.back().kind, "warning");
    EXPECT_TRUE (namesTheFifthFormat (ui.shown.back().text)) << ui.shown.back().text;
    EXPECT_FALSE (state->scanning);
    EXPECT_TRUE (fakeScannerRuns().empty());
}

// The other side of the refusals: given a record, the same format is listed,
// made, given states and programs, so the record alone decides.
TEST_F (PluginFormatRecordsTest, TheFifthFormatWithARecordIsListedMadeAndGivenStates)
{
    manager().formatManager.addFormat (new FifthFormat());
    PluginFormats::Record record;
    record.name = FifthFormat::formatName;
    record.checkState = PluginStateCheck::passOwnState;
    record.storedInList = true;
    const PluginFormats::ScopedRecord known (record);
    const auto type = FifthFormat::describe (quintFile);

    EXPECT_TRUE (manager().knownList.addType (type));
    pumpMessages();
    EXPECT_TRUE (listed (FifthFormat::formatName));
    EXPECT_TRUE (manager().knownList.takeRefusals().isEmpty());

    bool created = false;
    juce::String error;
    EXPECT_NE (manager().createMatchingPluginInstance (type, created, error), nullptr) << error;
    EXPECT_TRUE (created);

    FifthFormatPlugin plugin (type);
    EXPECT_TRUE (PluginStateCheck::makeSafe (plugin, juce::MemoryBlock ("five", 4), error).has_value()) << error;
    setCurrentProgramAfterState (plugin, 2);
    EXPECT_EQ (plugin.program, 2);
}

TEST_F (PluginFormatRecordsTest, TheStoredListKeepsThePluginsOfAFormatWithoutARecordAsTheyWereWritten)
{
    // A list written by a program that knows the fifth format.
    auto fifthEntry = FifthFormat::describe (quintFile).createXml();
    fifthEntry->setAttribute ("extra", "as written");
    const auto fifthText = XmlWriter::toSingleLine (*fifthEntry);

    juce::XmlElement stored ("KNOWNPLUGINS");
    stored.addChildElement (makeType ("Known", "VST3").createXml().release());
    stored.addChildElement (fifthEntry.release());
    stored.createNewChildElement ("BLACKLISTED")->setAttribute ("id", "/opt/plugins/Broken.so");
    writeStoredList (folders, stored);
    // The settings of the scan state read the file before it was written.
    ASSERT_NE (scanSettings->getPluginListFile(), nullptr);
    ASSERT_TRUE (scanSettings->getPluginListFile()->reload());

    EXPECT_TRUE (listed ("VST3"));
    EXPECT_FALSE (listed (FifthFormat::formatName));
    EXPECT_TRUE (namesTheFifthFormat (manager().knownList.takeRefusals()));

    auto fifthOnDisk = [&]() -> juce::String
    {
        if (auto list = readStoredList (folders))
            for (auto* child : list->getChildIterator())
                if (child->getStringAttribute ("format") == FifthFormat::formatName)
                    return XmlWriter::toSingleLine (*child);

        return {};
    };

    // A change of the list rewrites the file: the entry is there as it was,
    // after the types and before the blacklist.
    addKnownTypes ({makeType ("Added", "VST3")});
    ASSERT_NE (readStoredList (folders), nullptr);
    EXPECT_EQ (storedNames (*readStoredList (folders)),
               (juce::StringArray{"Added", "Known", "Five", "blacklisted:/opt/plugins/Broken.so"}));
    EXPECT_EQ (fifthOnDisk(), fifthText);

    // Clearing the list clears it too.
    manager().knownList.clear();
    pumpMessages();
    EXPECT_TRUE (fifthOnDisk().isEmpty());
}
