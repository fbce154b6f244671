// Properties files opened without the framework's own XML parser reading
// what someone else wrote: that parser never returns from some of the texts
// below.
#include "common/TestFolders.h"
#include "core/PropertiesFiles.h"
#include "core/XmlWriter.h"

#include <gtest/gtest.h>

namespace
{
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Test";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1;
    return o;
}

juce::StringPairArray valuesOf (juce::PropertiesFile& file)
{
    return file.getAllProperties();
}
} // namespace

TEST (PropertiesFiles, OutsideTextIsReadByTheCheckedReader)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::map<juce::String, juce::String> values;
        bool refused;
    };

    const Case cases[] = {
        {"text after an instruction in a value's element",
         "<PROPERTIES><VALUE name=\"list\"><L a=\"1\"><?x?>o</L></VALUE><VALUE name=\"n\" val=\"2\"/></PROPERTIES>",
         {{"list", "<L a=\"1\">o</L>"}, {"n", "2"}},
         false},
        {"the same in a value's text",
         "<PROPERTIES><VALUE name=\"list\" val=\"&lt;L&gt;&lt;?x?&gt;o&lt;/L&gt;\"/></PROPERTIES>",
         {{"list", "<L>o</L>"}},
         false},
        {"a value that looks like XML but is not",
         "<PROPERTIES><VALUE name=\"v\" val=\"&lt;?x?&gt;&lt;P n=''&gt;&lt;?x?&gt;o\"/><VALUE name=\"n\" val=\"2\"/></PROPERTIES>",
         {{"n", "2"}},
         true},
        {"a file that is not XML", "<?x?><P n=''><?x?>o", {}, true},
        {"another root", "<OTHER><VALUE name=\"n\" val=\"2\"/></OTHER>", {}, true},
        {"invalid UTF-8", "<PROPERTIES><VALUE name=\"\xff\" val=\"2\"/></PROPERTIES>", {}, true},
        {"the framework's binary form", std::string ("PROP\x01\0\0\0", 8), {}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder;
        const auto file = folder / "test.settings";
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));

        juce::StringPairArray expected (false);
        for (const auto& [key, value] : c.values)
            expected.set (key, value);

        juce::String refusal;
        auto properties = PropertiesFiles::open (file, options(), &refusal);
        EXPECT_EQ (valuesOf (*properties), expected);
        EXPECT_EQ (refusal.isNotEmpty(), c.refused) << refusal;
        EXPECT_TRUE (c.refused == false || refusal.contains (file.getFullPathName())) << refusal;
        juce::MemoryBlock onDisk;
        file.loadFileAsData (onDisk);
        EXPECT_EQ (onDisk, juce::MemoryBlock (c.text.data(), c.text.size())) << "the file is left as it is";

        properties->setValue ("changed", "yes");
        PropertiesFiles::reload (*properties, options(), &refusal);
        EXPECT_EQ (valuesOf (*properties), expected) << "read again the same way";

        // Saved, it is in the framework's own form, and the framework reads it.
        properties->setValue ("saved", "1");
        ASSERT_TRUE (PropertiesFiles::save (*properties));
        refusal.clear();
        auto again = PropertiesFiles::open (file, options(), &refusal);
        expected.set ("saved", "1");
        EXPECT_EQ (valuesOf (*again), expected);
        EXPECT_TRUE (refusal.isEmpty()) << refusal;
    }
}

// Outside text is set aside for a moment while the framework's object is
// made; a process that ended in that moment leaves it there, and the next
// open finds it again.
TEST (PropertiesFiles, AFileLeftAsideByAnEndedProcessIsOpenedAgain)
{
    TemporaryFolder folder;
    const auto file = folder / "test.settings";
    const auto aside = folder / "test.settings.opening";
    const std::string text = "<PROPERTIES><VALUE name=\"list\"><L a=\"1\"><?x?>o</L></VALUE><VALUE name=\"n\" val=\"2\"/></PROPERTIES>";
    ASSERT_TRUE (aside.replaceWithData (text.data(), text.size()));

    auto properties = PropertiesFiles::open (file, options(), nullptr);
    EXPECT_EQ (properties->getValue ("n"), "2");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (aside.exists());
}

TEST (PropertiesFiles, XmlValuesAreParsedByTheCheckedReader)
{
    TemporaryFolder folder;
    auto properties = PropertiesFiles::open (folder / "test.settings", options());
    properties->setValue ("list", "<?x?><P n=''><?x?>o");
    properties->setValue ("good", "<L a=\"1\"/>");

    juce::String error;
    EXPECT_EQ (PropertiesFiles::getXmlValue (*properties, "list", &error), nullptr);
    EXPECT_TRUE (error.contains ("\"list\"")) << error;

    auto good = PropertiesFiles::getXmlValue (*properties, "good");
    ASSERT_NE (good, nullptr);
    EXPECT_EQ (good->getIntAttribute ("a"), 1);
    EXPECT_EQ (PropertiesFiles::getXmlValue (*properties, "absent"), nullptr);

    // Saved, the value that is no XML stays text.
    ASSERT_TRUE (PropertiesFiles::save (*properties));
    const auto saved = juce::parseXML (properties->getFile());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("name", "list")->getStringAttribute ("val"), "<?x?><P n=''><?x?>o");
    EXPECT_NE (saved->getChildByAttribute ("name", "good")->getChildByName ("L"), nullptr);
}

// A value holding an element after text, with children or attributes beyond
// the wrap length (a plug-in list of 277 bytes held one): the framework's
// single-line writer crashed on it as the file was opened, in its own
// reading of a file in its form, and when a list was stored with setValue.
// Each way is ours now, and the file keeps the tree whole.
TEST (PropertiesFiles, AnElementAfterTextIsReadStoredAndSavedWhole)
{
    const auto list = juce::parseXML (R"(<KNOWNPLUGINS>text<PLUGIN name="A plug-in with a long name" format="VST3" )"
                                      R"(category="Effect" manufacturer="Someone"><EXTRA a="1"/></PLUGIN></KNOWNPLUGINS>)");
    ASSERT_NE (list, nullptr);

    juce::XmlElement document ("PROPERTIES");
    auto* listValue = document.createNewChildElement ("VALUE");
    listValue->setAttribute ("name", "pluginList");
    listValue->addChildElement (new juce::XmlElement (*list));
    auto* number = document.createNewChildElement ("VALUE");
    number->setAttribute ("name", "n");
    number->setAttribute ("val", "2");

    const std::pair<const char*, juce::String> files[] = {
        {"written by someone else", XmlWriter::toSingleLine (document)},
        {"in the framework's own form", XmlWriter::toText (document)},
    };

    for (const auto& [what, text] : files)
    {
        SCOPED_TRACE (what);
        TemporaryFolder folder;
        const auto file = folder / "PluginList.xml";
        ASSERT_TRUE (file.replaceWithText (text));

        juce::String refusal;
        auto properties = PropertiesFiles::open (file, options(), &refusal);
        EXPECT_TRUE (refusal.isEmpty()) << refusal;
        EXPECT_EQ (properties->getValue ("n"), "2");
        auto read = PropertiesFiles::getXmlValue (*properties, "pluginList");
        ASSERT_NE (read, nullptr);
        EXPECT_TRUE (read->isEquivalentTo (list.get(), false));

        PropertiesFiles::setXmlValue (*properties, "copy", list.get());
        ASSERT_TRUE (PropertiesFiles::save (*properties));
        const auto saved = file.loadFileAsString();

        // Read again and saved again: the same bytes.
        properties.reset();
        auto again = PropertiesFiles::open (file, options(), &refusal);
        EXPECT_TRUE (refusal.isEmpty()) << refusal;

        for (auto* key : {"pluginList", "copy"})
        {
            auto value = PropertiesFiles::getXmlValue (*again, key);
            ASSERT_NE (value, nullptr) << key;
            EXPECT_TRUE (value->isEquivalentTo (list.get(), false)) << key;
        }

        again->setNeedsToBeSaved (true);
        ASSERT_TRUE (PropertiesFiles::save (*again));
        EXPECT_EQ (file.loadFileAsString(), saved);

        // A change saves by our writer as the file goes too.
        again->setValue ("n", "3");
        again.reset();
        auto last = PropertiesFiles::open (file, options(), &refusal);
        EXPECT_EQ (last->getValue ("n"), "3");
        EXPECT_NE (PropertiesFiles::getXmlValue (*last, "copy"), nullptr);
    }
}

// Our save writes what the framework's own save writes for the values it
// takes, so files keep their form.
TEST (PropertiesFiles, TheSaveWritesTheFrameworksBytes)
{
    TemporaryFolder folder;
    auto ours = PropertiesFiles::open (folder / "ours.settings", options());
    juce::PropertiesFile theirs (folder / "theirs.settings", options());

    for (auto* properties : {ours.get(), &theirs})
    {
        properties->setValue ("text", "caf\xc3\xa9 & <friends> \"quoted\"\nnew line");
        properties->setValue ("number", 12.5);
        properties->setValue ("empty", juce::String());
        properties->setValue ("list", "<KNOWNPLUGINS><PLUGIN name=\"A plug-in with a long name\" format=\"VST3\" category=\"Effect\" manufacturer=\"Someone\"/></KNOWNPLUGINS>");
    }

    ASSERT_TRUE (PropertiesFiles::save (*ours));
    ASSERT_TRUE (theirs.save());
    EXPECT_EQ ((folder / "ours.settings").loadFileAsString(), (folder / "theirs.settings").loadFileAsString());
}
