// How saved descriptions find installed plug-ins: the identity test, the
// near-relative search and the order in which candidates are tried.
#include "HostingTestSupport.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/PassthruProcessor.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginMatching.h"

namespace
{
// A plug-in format that records every creation attempt and succeeds only
// for the names it is told to (the built-in format lends it the rest of the
// format interface).
class RecordingFormat final : public InternalPluginFormat
{
public:
    juce::StringArray attempts;
    juce::StringArray creatable;

    using InternalPluginFormat::InternalPluginFormat;

    juce::String getName() const override { return "Fake"; }

private:
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        attempts.add (d.name);

        if (creatable.contains (d.name))
            callback (std::make_unique<PassthruProcessor> (PassthruProcessor::getDescription()), {});
        else
            callback (nullptr, "cannot load " + d.name);
    }
};

juce::PluginDescription fake (const juce::String& name, bool instrument, const juce::String& descriptiveName = {}, const juce::String& maker = "Acme Audio")
{
    return makeType (name, "Fake", maker, instrument, descriptiveName, "/fake/" + name);
}
} // namespace

TEST (PluginMatching, CaseInsensitivePrefixHelpers)
{
    const struct
    {
        int n;
        const char* a;
        const char* b;
        bool equalUpTo;
        int commonPrefix;
    } cases[] = {
        {5, "Acme Audio", "ACME audio", true, 10},
        {5, "Acme", "acme Audio", true, 4}, // capped at the shorter text
        {5, "", "Anything", true, 0},       // an empty text agrees with anything
        {5, "Acmf", "Acme", false, 3},
        {8, "Synthesizer One", "Synthesizer Two", true, 12},
        {8, "Synthesis", "Synthetic", false, 6},
        {8, "Synth", "Synthesizer", true, 5},
        {0, "abc", "xyz", true, 0},
        {6, "\xc3\x9c"
            "ber A",
         "\xc3\x9c"
         "BER a",
         true,
         6}, // counted in code points, not bytes
    };

    for (auto& c : cases)
    {
        auto a = juce::String::fromUTF8 (c.a), b = juce::String::fromUTF8 (c.b);
        SCOPED_TRACE (a + " / " + b);
        EXPECT_EQ (equalsIgnoreCaseUpTo (c.n, a, b), c.equalUpTo);
        EXPECT_EQ (equalsIgnoreCaseUpTo (c.n, b, a), c.equalUpTo);
        EXPECT_EQ (commonPrefixLengthIgnoreCase (a, b), c.commonPrefix);
    }
}

TEST (PluginMatching, IdentityOfInstalledAndSavedTypes)
{
    auto type = [] (const char* name, const char* format, const char* maker, bool instrument, const char* desc = nullptr)
    { return makeType (name, format, maker, instrument, desc != nullptr ? desc : name); };

    const struct
    {
        const char* why;
        juce::PluginDescription installed;
        juce::PluginDescription saved;
        bool matches;
    } cases[] = {
        {"same plug-in", type ("Room", "VST3", "Acme Audio", false), type ("Room", "VST3", "Acme Audio", false), true},
        {"VST3 never stands for VST", type ("Room", "VST", "Acme Audio", false), type ("Room", "VST3", "Acme Audio", false), false},
        {"makers agree in 5 characters ignoring case", type ("Room", "VST3", "ACME Inc", false), type ("Room", "VST3", "Acme Audio", false), true},
        {"other maker", type ("Room", "VST3", "Apex Audio", false), type ("Room", "VST3", "Acme Audio", false), false},
        {"unknown saved maker", type ("Room", "VST3", "Acme Audio", false), type ("Room", "VST3", "", false), true},
        {"instrument flag differs", type ("Room", "VST3", "Acme Audio", true), type ("Room", "VST3", "Acme Audio", false), false},
        {"descriptive name differs", type ("Room", "VST3", "Acme Audio", false, "Room 2"), type ("Room", "VST3", "Acme Audio", false), false},
        {"names alone do not decide", type ("Other", "VST3", "Acme Audio", false, "Room"), type ("Room", "VST3", "Acme Audio", false), true},
        {"Datsounds: no maker test", type ("Mono", "VST", "Other Maker", true), type ("Mono", "VST", "Datsounds", true), true},
        {"BlueARP: no maker test", type ("BlueARP v2", "VST", "OmniSale", false), type ("BlueARP v2", "VST", "Graywolf", false), true},
        {"Vital: no maker test", type ("Vital", "VST3", "Vital Audio", true), type ("Vital", "VST3", "Matt Tytel", true), true},
        {"VeroRid is VERORid", type ("VERORid", "Built-In", "Built-In", false), type ("VeroRid", "Built-In", "Built-In", true), true},
        {"GrooveBox is VERORid", type ("VERORid", "Built-In", "Built-In", false), type ("GrooveBox", "Built-In", "Built-In", false), true},
        {"renames are exact", type ("VERORid", "Built-In", "Built-In", false), type ("Groovebox", "Built-In", "Built-In", false), false},
        {"OB-Xa V is OP-Xa V", type ("OP-Xa V", "VST3", "Arturia", true), type ("OB-Xa V", "VST3", "Arturia", true), true},
        {"only Arturia's OP-Xa V", type ("OP-Xa V", "VST3", "Arturian", true), type ("OB-Xa V", "VST3", "Arturia", true), false},
        {"mda names without blanks", type ("mda Piano", "VST", "mda", true, "Piano"), type ("mdaPiano", "VST", "mda", true, "mdaPiano"), true},
        {"mda names must still agree", type ("mda Piano", "VST", "mda", true, "Piano"), type ("mdaEPiano", "VST", "mda", true), false},
        {"Dragonfly without the blank", type ("Dragonfly Hall", "VST", "Michael Willis", false), type ("DragonflyHall", "VST", "michaelwillis", false), true},
        {"Dragonfly renames are exact", type ("Dragonfly Hall", "VST", "Michael Willis", false), type ("DragonflyHalls", "VST", "Michael Willis", false), false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        EXPECT_EQ (pluginsMatch (c.installed, c.saved), c.matches);
    }
}

// The saved descriptions of patches against one set of known types: which
// types are candidates, in which order creation is tried and which one is
// made.
TEST_F (HostingTest, SavedDescriptionsAgainstKnownTypes)
{
    // The rules are the same for every format; this one is made up, and
    // known by its record alone.
    PluginFormats::Record fakeRecord;
    fakeRecord.name = "Fake";
    const PluginFormats::ScopedRecord known (fakeRecord);

    addKnownTypes ({fake ("Synthesizer One", true),
                    fake ("Synthesizer Two", true),
                    fake ("Synth", true),
                    fake ("Compressor", false),
                    fake ("Compressor 2", false, "Compressor Deluxe"),
                    makeType ("Compressor", "VST3", "Acme Audio", false, {}, "/opt/Compressor.vst3")});

    auto& pm = manager();
    auto* format = new RecordingFormat (catalogue);
    pm.formatManager.addFormat (format);

    const juce::StringArray all{"Synthesizer One", "Synthesizer Two", "Synth", "Compressor", "Compressor 2"};

    const struct
    {
        const char* why;
        juce::PluginDescription saved;
        juce::StringArray creatable;
        juce::StringArray candidates;
        juce::StringArray attempts;
    } cases[] = {
        {"exact name first",
         fake ("Synthesizer One", true),
         all,
         {"Synthesizer One", "Synth", "Synthesizer Two"},
         {"Synthesizer One"}},
        {"a failed candidate is not tried twice; then every candidate in turn",
         fake ("Synthesizer One", true),
         {"Synth", "Synthesizer Two"},
         {"Synthesizer One", "Synth", "Synthesizer Two"},
         {"Synthesizer One", "Synth"}},
        {"near relative by the longest common descriptive name",
         fake ("Synthesizer Three", true),
         all,
         {"Synth", "Synthesizer One", "Synthesizer Two"},
         {"Synthesizer Two"}},
        {"equal prefixes: the earlier candidate",
         fake ("Synthesizer Xyz", true),
         all,
         {"Synth", "Synthesizer One", "Synthesizer Two"},
         {"Synthesizer One"}},
        {"best prefix fails: the rest in turn",
         fake ("Synthesizer Three", true),
         {"Synth"},
         {"Synth", "Synthesizer One", "Synthesizer Two"},
         {"Synthesizer Two", "Synth"}},
        {"a relative with a longer descriptive name",
         fake ("Compressor Mk3", false, "Compressor Deluxe X"),
         all,
         {"Compressor", "Compressor 2"},
         {"Compressor 2"}},
        {"prefixes of 5 or fewer characters do not choose",
         fake ("Comp", false, "Comp"),
         all,
         {"Compressor", "Compressor 2"},
         {"Compressor"}},
        {"names agreeing in fewer than 8 characters are no relatives",
         fake ("Compresa", false),
         all,
         {},
         {}},
        {"instrument or effect must agree",
         fake ("Compressor", true),
         all,
         {},
         {}},
        {"another maker",
         fake ("Synthesizer One", true, {}, "Other"),
         all,
         {},
         {}},
        {"another format never stands in",
         makeType ("Synthesizer One", "VST3", "Acme Audio", true),
         all,
         {},
         {}},
        // A damaged entry: an empty name would agree with every name under
        // the prefix rules and load whatever comes first.
        {"an entry without a name matches nothing",
         fake ("", true),
         all,
         {},
         {}},
        {"not even with a descriptive name left",
         fake ("", false, "Compressor"),
         all,
         {},
         {}},
        {"nor without a maker",
         fake ("", true, {}, {}),
         all,
         {},
         {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.why);

        juce::Array<juce::PluginDescription> candidates;
        EXPECT_EQ (pm.findMatchingTypes (c.saved, candidates), c.candidates.size());
        juce::StringArray candidateNames;
        for (auto& candidate : candidates)
            candidateNames.add (candidate.name);
        EXPECT_EQ (candidateNames, c.candidates);

        format->attempts.clear();
        format->creatable = c.creatable;
        bool created = true;
        juce::String error;
        auto instance = pm.createMatchingPluginInstance (c.saved, created, error);

        EXPECT_EQ (format->attempts, c.attempts);
        EXPECT_EQ (instance != nullptr, ! c.attempts.isEmpty());
        EXPECT_EQ (created, instance != nullptr);
        EXPECT_EQ (error.isEmpty(), instance != nullptr) << error;
    }
}

TEST_F (HostingTest, RenamedBuiltinIsFoundUnderItsOldNames)
{
    auto& pm = manager();

    for (auto* oldName : {"VeroRid", "GrooveBox"})
    {
        auto saved = makeType (oldName, "Built-In", "Built-In", false, oldName, juce::String (oldName) + ":");
        juce::Array<juce::PluginDescription> candidates;
        ASSERT_GE (pm.findMatchingTypes (saved, candidates), 1) << oldName;
        EXPECT_EQ (candidates[0].name, "VERORid");
    }
}

// Damaged entries of a patch (no name) load no stand-in: before, a built-in
// instrument loaded "ComboBox", an effect "PassThru", and a VST3 entry would
// have tried every installed instrument.
TEST_F (HostingTest, AnUnnamedSavedPluginLoadsNothing)
{
    addKnownTypes ({makeType ("Big Synth", "VST3", "Acme Audio", true),
                    makeType ("Other Synth", "VST3", "Acme Audio", true)});
    auto& pm = manager();

    for (auto saved : {makeType ({}, "Built-In", "Built-In", true, {}, ":"),
                       makeType ({}, "Built-In", "Built-In", false, {}, ":"),
                       makeType ({}, "VST3", "Acme Audio", true, {}, "/opt/plugins/x.vst3"),
                       makeType ({}, "VST3", {}, true, {}, "/opt/plugins/x.vst3")})
    {
        SCOPED_TRACE (saved.pluginFormatName + (saved.isInstrument ? " instrument" : " effect"));

        juce::Array<juce::PluginDescription> candidates;
        EXPECT_EQ (pm.findMatchingTypes (saved, candidates), 0);

        bool created = true;
        juce::String error;
        EXPECT_EQ (pm.createMatchingPluginInstance (saved, created, error), nullptr);
        EXPECT_FALSE (created);
        EXPECT_TRUE (error.contains ("no name")) << error;

        for (auto& type : pm.allTypes)
            EXPECT_FALSE (pluginsMatch (type, saved)) << type.name;
    }
}
