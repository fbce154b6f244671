// The reuse rules: which loaded instruments a patch load may take over. The
// rule files are created with their defaults, deny beats accept, and
// comparisons are exact.
#include "HostingTestSupport.h"

namespace
{
juce::File rulesFile (const ScopedTestFolders& folders, const char* name)
{
    return folders.getSettingsFolder().getChildFile ("PluginRules-Plexa").getChildFile (name);
}

// Rules must be written before the first manager() call, because the tests expect the manager to
// pick them up when it is made. The folder is created here since no manager has made it yet. A
// failed assertion ends just this helper, and the calling test carries on.
void writeRules (const ScopedTestFolders& folders, const char* name, const juce::String& text)
{
    auto file = rulesFile (folders, name);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Each rule as "attribute=value;..." in document order.
juce::StringArray rulesIn (const juce::File& file)
{
    juce::StringArray rules;
    auto xml = juce::parseXML (file);

    // A file that is absent or does not parse gives this one entry, which equals no expected list.
    // The failure then shows its cause instead of looking like a file without rules.
    if (xml == nullptr)
        return {"<unreadable>"};

    for (auto* rule : xml->getChildIterator())
    {
        juce::String text;
        // The text keeps the file's attribute order, so an element with vendor "X" and then name
        // "Y" becomes "vendor=X;name=Y;", and a file with the two swapped would compare as
        // different. Tag names are not part of the text.
        for (int i = 0; i < rule->getNumAttributes(); ++i)
            text << rule->getAttributeName (i) << "=" << rule->getAttributeValue (i) << ";";
        rules.add (text);
    }

    return rules;
}

// These are the rules as the file spells them, with the "%" still in place. A rule with two
// attributes needs both to match, while the first rule names just a vendor and so covers whatever
// that maker offers.
const juce::StringArray defaultAcceptRules{"vendor=Spectrasonics;",
                                           "vendor=Native Instruments%;name=Kontakt%;",
                                           "vendor=Native Instruments%;name=Massive;",
                                           "vendor=Rhizomatic;name=Plasmonic;"};
} // namespace

TEST_F (HostingTest, DefaultRuleFilesAreWrittenWhenMissing)
{
    // Called for its side effect: making the manager writes the missing rule files.
    manager();

    auto accept = rulesFile (folders, "ReuseAcceptRules.xml");
    auto deny = rulesFile (folders, "ReuseDenyRules.xml");

    EXPECT_EQ (rulesIn (accept), defaultAcceptRules);
    EXPECT_EQ (rulesIn (deny), juce::StringArray ("format=Built-In;"));

    auto text = accept.loadFileAsString();
    // Pins the layout as well as the content: the declaration, a blank line, CRLF line ends and
    // rules indented by two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginRules>\r\n  <PluginRule")) << text;

    // Deleting a file and starting again brings the defaults back.
    releaseManager();
    ASSERT_TRUE (accept.deleteFile());
    manager();
    EXPECT_EQ (rulesIn (accept), defaultAcceptRules);
}

// Runs on the default files alone. "Kontakt 7" from "Native Instruments GmbH" is reusable because
// the vendor begins with "Native Instruments" and the name with "Kontakt"; "Reaktor 6" fits the
// vendor of two rules but the name of neither.
TEST_F (HostingTest, DefaultRulesDecideReuse)
{
    auto& pm = manager();

    const struct
    {
        const char* format;
        const char* maker;
        const char* name;
        bool reusable;
    } cases[] = {
        {"VST3", "Spectrasonics", "Omnisphere", true},
        {"VST", "Spectrasonics", "Anything At All", true},
        {"VST3", "Native Instruments GmbH", "Kontakt 7", true},
        {"VST3", "Native Instruments", "Kontakt", true},
        {"VST3", "Native Instruments", "Massive", true},
        {"VST3", "Native Instruments", "Massive X", false}, // "Massive" has no "%"
        {"VST3", "Native Instruments", "Reaktor 6", false},
        {"VST3", "Rhizomatic", "Plasmonic", true},
        {"VST3", "Rhizomatic", "Plasmonic 2", false},
        {"VST3", "spectrasonics", "Omnisphere", false},     // case matters
        {"VST3", "Acme Audio", "Big Synth", false},         // no accept rule
        {"Built-In", "Spectrasonics", "Omnisphere", false}, // deny beats accept
        {"Built-In", "Built-In", "Sine Wave Synth", false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + c.maker + " " + c.name);
        // makeType takes the name first, then format and maker, unlike the order of the table's
        // columns.
        EXPECT_EQ (pm.shouldReusePlugin (makeType (c.name, c.format, c.maker, true)), c.reusable);
    }
}

TEST_F (HostingTest, UserRulesAreReadAsWritten)
{
    // Three of the four elements count as rules: the root's name does not matter and neither does
    // the case of the "pluginrule" tag, but "NotARule" is passed over.
    writeRules (folders, "ReuseAcceptRules.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<MyRules>
  <pluginrule descName="Grand%"/>
  <PluginRule vendor="acme audio"/>
  <PluginRule format="VST%" name="Organ"/>
  <NotARule vendor="Acme Audio"/>
</MyRules>)");
    // A readable file without rules means that nothing is denied. It must not be taken for a
    // missing file, or the default rule against "Built-In" would return and the third case below
    // would fail.
    writeRules (folders, "ReuseDenyRules.xml", "<PluginRules/>");
    // Read before the manager exists, so the later comparison shows whether loading touched the
    // file.
    auto denyText = rulesFile (folders, "ReuseDenyRules.xml").loadFileAsString();

    auto& pm = manager();
    EXPECT_EQ (pm.acceptRules.size(), 3);
    EXPECT_EQ (pm.denyRules.size(), 0);
    EXPECT_EQ (rulesFile (folders, "ReuseDenyRules.xml").loadFileAsString(), denyText) << "a file without rules is not rewritten";

    const struct
    {
        juce::PluginDescription type;
        bool reusable;
    } cases[] = {
        {makeType ("Piano One", "VST3", "Keys Inc", true, "Grand Piano"), true},
        {makeType ("Grand", "VST3", "Keys Inc", true, "Upright"), false},           // the prefix is on the descriptive name
        {makeType ("Grand", "Built-In", "Built-In", true, "Grand Built-In"), true}, // no deny rules now
        {makeType ("Synth", "VST3", "Acme Audio", true), false},                    // "acme audio" is not "Acme Audio"
        {makeType ("Organ", "VST", "Keys Inc", true), false},                       // "%" in a format is a plain character
        {makeType ("Organ", "VST%", "Keys Inc", true), true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.type.name + " / " + c.type.descriptiveName);
        EXPECT_EQ (pm.shouldReusePlugin (c.type), c.reusable);
    }
}

TEST_F (HostingTest, UnreadableRuleFileIsReplacedByTheDefaultsAndKept)
{
    // Cut off inside an attribute value, so it cannot parse as XML.
    const juce::String broken = "<PluginRules><PluginRule vendor=\"Spectra";
    writeRules (folders, "ReuseAcceptRules.xml", broken);
    auto brokenText = rulesFile (folders, "ReuseAcceptRules.xml").loadFileAsString();

    auto& pm = manager();
    // Four is the length of defaultAcceptRules: the defaults take effect in this same run, not
    // just after the next start.
    EXPECT_EQ (pm.acceptRules.size(), 4);
    EXPECT_TRUE (pm.shouldReusePlugin (makeType ("Omnisphere", "VST3", "Spectrasonics", true)));
    EXPECT_EQ (rulesIn (rulesFile (folders, "ReuseAcceptRules.xml")), defaultAcceptRules);
    // The user's text survives under the longer name, so a slip in a hand-edited file does not
    // lose the rules.
    EXPECT_EQ (rulesFile (folders, "ReuseAcceptRules.xml.unreadable").loadFileAsString(), brokenText);
}

TEST (PluginRule, TrailingPercentMakesAPrefix)
{
    // The arguments are format, vendor, name and descriptive name. A trailing "%" is cut off and
    // remembered as a flag for the last three, so "Acme%" becomes "Acme" with vendorIsPrefix set;
    // the format keeps its "%" as plain text.
    PluginRule rule ("VST%", "Acme%", "Name", "Desc%");
    EXPECT_EQ (rule.format, "VST%");
    EXPECT_EQ (rule.vendor, "Acme");
    EXPECT_TRUE (rule.vendorIsPrefix);
    EXPECT_EQ (rule.name, "Name");
    EXPECT_FALSE (rule.nameIsPrefix);
    EXPECT_EQ (rule.descName, "Desc");
    EXPECT_TRUE (rule.descNameIsPrefix);

    // An empty field sets no condition, which is how a rule with a single attribute leaves the
    // others open.
    EXPECT_TRUE (PluginRule ({}, {}, {}, {}).matches (makeType ("Anything")));
}
