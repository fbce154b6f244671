#include "builtins/framework/InternalPlugin.h"
#include "common/TestFolders.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
// The smallest concrete built-in: the base decides everything under test.
class BareBuiltin : public InternalPlugin
{
public:
    using InternalPlugin::InternalPlugin;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

struct BusExpectation
{
    juce::String name;
    int channels;
    bool enabled;
};

void expectBuses (const juce::AudioProcessor& p, bool isInput, const std::vector<BusExpectation>& expected)
{
    ASSERT_EQ (p.getBusCount (isInput), (int) expected.size()) << (isInput ? "inputs" : "outputs");

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        auto* bus = p.getBus (isInput, i);
        EXPECT_EQ (bus->getName(), expected[(size_t) i].name);
        EXPECT_EQ (bus->getDefaultLayout().size(), expected[(size_t) i].channels) << bus->getName();
        EXPECT_EQ (bus->isEnabledByDefault(), expected[(size_t) i].enabled) << bus->getName();
    }
}

// Reference for the stored unique id: h = 31 h + code point, 32-bit wrap.
int expectedHash (const juce::String& s)
{
    juce::uint32 h = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (juce::uint32) p.getAndAdvance();
    return (int) h;
}
} // namespace

TEST (InternalPlugin, DescriptionFields)
{
    auto d = InternalPlugin::makeDescription ("Some Effect", false, 2, 2);

    EXPECT_EQ (d.name, "Some Effect");
    EXPECT_EQ (d.descriptiveName, "Some Effect");
    EXPECT_EQ (d.pluginFormatName, "Built-In");
    EXPECT_EQ (d.manufacturerName, "Built-In");
    EXPECT_EQ (d.version, "1.10.2");
    EXPECT_EQ (d.fileOrIdentifier, "Some Effect:");
    EXPECT_EQ (d.uniqueId, expectedHash ("Some Effect"));
    EXPECT_EQ (d.deprecatedUid, 0);
    EXPECT_FALSE (d.hasSharedContainer);
}

TEST (InternalPlugin, UniqueIdIsTheNamesStringHash)
{
    const std::vector<std::pair<juce::String, int>> cases = {
        {"", 0},
        {"a", 97},
        {"ab", 31 * 97 + 98},
        // Code points, not UTF-8 bytes.
        {juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")), 252},
        {"Sample Delay", expectedHash ("Sample Delay")},
        // Long enough to wrap around 32 bits.
        {"Vodu Rever and a much longer name", expectedHash ("Vodu Rever and a much longer name")},
    };

    for (auto& [name, id] : cases)
        EXPECT_EQ (InternalPlugin::makeDescription (name, false, 2, 2).uniqueId, id) << name;

    EXPECT_NE (InternalPlugin::makeDescription ("PassThru", false, 2, 2).uniqueId,
               InternalPlugin::makeDescription ("Sample Delay", false, 2, 2).uniqueId);
}

TEST (InternalPlugin, ChannelCountsDecideBusesCategoryAndMidiFlags)
{
    struct Case
    {
        bool instrument;
        int in, out;
        std::vector<BusExpectation> inputs, outputs;
        const char* category;
        bool acceptsMidi, producesMidi, midiEffect;
    };

    const std::vector<Case> cases = {
        {true, 0, 2, {}, {{"Main Output", 2, true}}, "Synth", true, false, false},
        {false, 0, 0, {}, {}, "MidiEffects", true, true, true},
        {false, 2, 2, {{"Main Input", 2, true}}, {{"Main Output", 2, true}}, "Effect", false, false, false},
        {false, 1, 1, {{"Main Input", 1, true}}, {{"Main Output", 1, true}}, "Effect", false, false, false},
        // An odd channel above two gives no auxiliary bus.
        {false, 3, 3, {{"Main Input", 2, true}}, {{"Main Output", 2, true}}, "Effect", false, false, false},
        {false, 4, 6, {{"Main Input", 2, true}, {"Aux In 1", 2, false}}, {{"Main Output", 2, true}, {"Aux Out 1", 2, false}, {"Aux Out 2", 2, false}}, "Effect", false, false, false},
        {true, 2, 2, {{"Main Input", 2, true}}, {{"Main Output", 2, true}}, "Synth", true, false, false},
        // No inputs but outputs, not an instrument: a MIDI effect by
        // category, but it has audio, so not a pure MIDI effect.
        {false, 0, 2, {}, {{"Main Output", 2, true}}, "MidiEffects", true, false, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "instrument " << c.instrument << ", " << c.in << " in, " << c.out << " out");

        auto description = InternalPlugin::makeDescription ("Case", c.instrument, c.in, c.out);
        EXPECT_EQ (description.category, c.category);

        BareBuiltin p (description);
        expectBuses (p, true, c.inputs);
        expectBuses (p, false, c.outputs);
        EXPECT_EQ (p.acceptsMidi(), c.acceptsMidi);
        EXPECT_EQ (p.producesMidi(), c.producesMidi);
        EXPECT_EQ (p.isMidiEffect(), c.midiEffect);
        EXPECT_EQ (p.getName(), "Case");
    }
}

TEST (InternalPlugin, SupportedLayoutsLookOnlyAtTheMainBuses)
{
    BareBuiltin effect (InternalPlugin::makeDescription ("Effect", false, 2, 2));

    auto layoutOf = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (! in.isDisabled())
            layout.inputBuses.add (in);
        if (! out.isDisabled())
            layout.outputBuses.add (out);
        return layout;
    };

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (effect.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (effect.isBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_TRUE (effect.isBusesLayoutSupported (layoutOf (Set::disabled(), Set::mono())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layoutOf (Set::createLCR(), Set::stereo())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::discreteChannels (3))));

    // Auxiliary buses are not examined.
    auto withAux = layoutOf (Set::stereo(), Set::stereo());
    withAux.inputBuses.add (Set::discreteChannels (8));
    EXPECT_TRUE (effect.isBusesLayoutSupported (withAux));

    BareBuiltin instrument (InternalPlugin::makeDescription ("Synth", true, 0, 2));
    EXPECT_FALSE (instrument.isBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_TRUE (instrument.isBusesLayoutSupported (layoutOf (Set::disabled(), Set::stereo())));
}

TEST (InternalPlugin, LiveInstanceDescribesItselfLikeTheCatalogue)
{
    auto description = InternalPlugin::makeDescription ("Some Synth", true, 0, 2);

    // The descriptive name plays no part: the name does.
    auto given = description;
    given.descriptiveName = "something else";
    given.category = "Other";
    BareBuiltin p (given);

    juce::PluginDescription filled;
    filled.name = "to be replaced";
    p.fillInPluginDescription (filled);

    EXPECT_EQ (filled.name, description.name);
    EXPECT_EQ (filled.descriptiveName, description.name);
    EXPECT_EQ (filled.category, "Synth");
    EXPECT_TRUE (filled.isDuplicateOf (description));
    EXPECT_EQ (filled.createIdentifierString(), description.createIdentifierString());
}

// A built-in reads the settings and tells the user through the services its
// root hands it, and holds no process-wide settings; one made without a root
// reads the settings file into a copy of its own and tells nobody.
TEST (InternalPlugin, ReadsAndTellsThroughItsRootsServicesAndHoldsNoProcessWideSettings)
{
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> probe;
    const auto holders = probe.getReferenceCount();

    UserSettings rootSettings;
    rootSettings.setMiddleCOctave (5);
    ScriptedUiServices rootUi, processUi;
    const UiServices::ScopedInstall installed (processUi);

    {
        BareBuiltin rooted (InternalPlugin::makeDescription ("A", false, 2, 2));
        BareBuiltin alone (InternalPlugin::makeDescription ("B", true, 0, 2));
        rooted.setServices (rootSettings, rootUi);
        EXPECT_EQ (probe.getReferenceCount(), holders);

        EXPECT_EQ (&rooted.getUserSettings(), &rootSettings);
        EXPECT_EQ (rooted.getUi(), &rootUi);
        rooted.alert (true, "Rooted", "told");
        ASSERT_EQ (rootUi.shown.size(), 1u);
        EXPECT_EQ (rootUi.shown[0].kind, "warning");
        EXPECT_EQ (rootUi.shown[0].title, "Rooted");

        EXPECT_EQ (alone.getUi(), nullptr);
        auto& own = alone.getUserSettings();
        EXPECT_NE (&own, &rootSettings);
        EXPECT_NE (&own, &probe.get());
        EXPECT_EQ (&alone.getUserSettings(), &own) << "one copy, read once";
        alone.alert (false, "Alone", "logged");
        EXPECT_EQ (probe.getReferenceCount(), holders);
    }

    EXPECT_EQ (rootUi.shown.size(), 1u);
    EXPECT_TRUE (processUi.shown.empty());
}
