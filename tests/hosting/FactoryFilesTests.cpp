// The factory files every program folder is given (the plug-in list of its
// "VST" folder and the "Plexa Standard" subsets), in a program folder laid
// out as the build and the installation lay it out: they describe what ships
// beside them and name only plug-ins that exist.
#include "HostingTestSupport.h"

TEST_F (HostingTest, ShippedFactoryFilesNameWhatShipsWithThem)
{
    const auto program = folders.getProgramFolder();
    ASSERT_TRUE (juce::File (PLEXA_FACTORY_DIR).copyDirectoryTo (program));
    const auto vendrix = program.getChildFile ("VST/Vendrix64.so");
    ASSERT_TRUE (juce::File (VENDRIX_PLUGIN_FILE).copyFileTo (vendrix));

    auto& pm = manager();
    const auto listed = pm.knownList.getTypeForFile (vendrix.getFullPathName());
    ASSERT_NE (listed, nullptr) << "plugins.xml lists Vendrix in the folder beside it";

    // The list says what the plug-in itself tells a scan.
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> scanned;
    format.findAllTypesForFile (scanned, vendrix.getFullPathName());
    ASSERT_EQ (scanned.size(), 1);
    const auto& found = *scanned[0];

    EXPECT_EQ (listed->name, found.name);
    EXPECT_EQ (listed->descriptiveName, found.descriptiveName);
    EXPECT_EQ (listed->pluginFormatName, found.pluginFormatName);
    EXPECT_EQ (listed->category, found.category);
    EXPECT_EQ (listed->manufacturerName, found.manufacturerName);
    EXPECT_EQ (listed->version, found.version);
    EXPECT_EQ (listed->uniqueId, found.uniqueId);
    EXPECT_EQ (listed->deprecatedUid, found.deprecatedUid);
    EXPECT_EQ (listed->isInstrument, found.isInstrument);
    EXPECT_EQ (listed->numInputChannels, found.numInputChannels);
    EXPECT_EQ (listed->numOutputChannels, found.numOutputChannels);

    // A patch made on another machine that names Vendrix gets this one.
    auto created = false;
    juce::String error;
    auto saved = makeType ("Vendrix", "VST", "Corvantis", false, "Vendrix 64bit", "C:\\Program Files\\Corvantis\\Plexa\\VST\\Vendrix64.dll");
    auto instance = pm.createMatchingPluginInstance (saved, created, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_TRUE (created);
    EXPECT_EQ (instance->getPluginDescription().fileOrIdentifier, vendrix.getFullPathName());
    instance.reset();

    // Every plug-in the "Plexa Standard" subsets name is known, and the
    // settings' factory subset files are these.
    const juce::File subsets[] = {pm.userSettings.getFactoryInstrumentSubsetFile(),
                                  pm.userSettings.getFactoryAudioEffectSubsetFile(),
                                  pm.userSettings.getFactoryMidiEffectSubsetFile()};

    for (const auto& file : subsets)
    {
        SCOPED_TRACE (file.getFileName());
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("pluginSelections"));

        juce::Array<PluginListEntry> selection;
        pm.readSubsetSelection (*xml, selection);
        EXPECT_GT (selection.size(), 0);
        EXPECT_EQ (selection.size(), xml->getNumChildElements());
    }
}
