#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/ParameterTable.h"
#include "common/TestFolders.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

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

namespace
{
// Not one of the framework's own classes: what its setValue does besides
// storing the value is not known.
struct OwnFloatParameter : juce::AudioParameterFloat
{
    using juce::AudioParameterFloat::AudioParameterFloat;
};

// A built-in with a parameter of every kind of range a tree may hold: on a
// grid and not, skewed, whole numbers, on/off, a choice, and a class of its
// own. Each parameter's listener records what it heard.
class RangesBuiltin : public InternalPlugin
{
public:
    struct Heard : juce::AudioProcessorValueTreeState::Listener
    {
        int calls = 0;
        float value = 0.0f;
        void parameterChanged (const juce::String&, float v) override
        {
            ++calls;
            value = v;
        }
    };

    RangesBuiltin()
        : InternalPlugin (makeDescription ("Ranges", false, 2, 2))
        , tree (*this, nullptr, "RANGES", layout())
    {
        addRealtimeTree (tree);
        heard.resize ((size_t) getParameters().size());

        for (int i = 0; i < getParameters().size(); ++i)
            listenToParameter (tree, parameterId (i), &heard[(size_t) i]);
    }

    ~RangesBuiltin() override
    {
        for (int i = 0; i < getParameters().size(); ++i)
            stopListeningToParameter (tree, parameterId (i), &heard[(size_t) i]);
    }

    juce::String parameterId (int index) const
    {
        return static_cast<juce::RangedAudioParameter*> (getParameters()[index])->paramID;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::AudioProcessorValueTreeState tree;
    std::vector<Heard> heard;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        auto add = [&l] (const char* id, juce::NormalisableRange<float> range, float defaultValue)
        { l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{id, 1}, id, range, defaultValue)); };

        add ("unit", {0.0f, 1.0f}, 0.5f);
        add ("wide", {-96.0f, 24.0f}, 0.0f);
        add ("skewed", {20.0f, 20000.0f, 0.0f, 0.25f}, 1000.0f);
        add ("symmetric", {-50.0f, 50.0f, 0.0f, 0.4f, true}, 0.0f);
        add ("hertz", {10.0f, 20000.0f, 1.0f, 1.0f}, 6000.0f);
        add ("seconds", {0.1f, 10.0f, 0.1f, 1.0f}, 2.0f);
        add ("percent", {0.0f, 100.0f, 0.5f, 1.0f}, 50.0f);
        add ("skewedSteps", {20.0f, 20000.0f, 1.0f, 0.3f}, 440.0f);
        add ("offGrid", {0.0f, 10.0f, 3.0f, 1.0f}, 3.0f);
        add ("fine", {-1.0f, 1.0f, 0.001f, 1.0f}, 0.0f);
        l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"note", 1}, "note", 0, 127, 60));
        l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"semitones", 1}, "semitones", -24, 24, 0));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"on", 1}, "on", false));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"shape", 1}, "shape", juce::StringArray{"a", "b", "c", "d", "e"}, 1));
        l.add (std::make_unique<OwnFloatParameter> (juce::ParameterID{"own", 1}, "own", juce::NormalisableRange<float>{0.0f, 5.0f, 0.25f}, 1.0f));
        l.add (std::make_unique<OwnFloatParameter> (juce::ParameterID{"ownSkewed", 1}, "ownSkewed", juce::NormalisableRange<float>{1.0f, 1000.0f, 0.0f, 0.3f}, 10.0f));
        return l;
    }
};

bool sameBytes (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// A setting from a real-time thread (a knob's link, the host's automation)
// leaves a built-in as the host's way leaves it: the parameter, the tree's
// copy of the value to the byte (the DSP's fields are fed from it) and what
// the listeners heard, how often; for every kind of range, over every step
// of one on a grid, the points halfway between steps, random values and
// values beyond the ends; and a setting repeated after the host, the tree or
// a direct setValue moved the parameter still lands.
TEST (InternalPlugin, ASettingFromARealtimeThreadLeavesTheParameterTreeAndListenersAsTheHostsWay)
{
    RangesBuiltin audio, host;
    auto& setter = static_cast<RealtimeParameterSetter&> (audio);
    juce::Random random (130);

    for (int i = 0; i < audio.getParameters().size(); ++i)
    {
        auto* a = static_cast<juce::RangedAudioParameter*> (audio.getParameters()[i]);
        auto* h = static_cast<juce::RangedAudioParameter*> (host.getParameters()[i]);
        const auto id = audio.parameterId (i);
        auto& heardA = audio.heard[(size_t) i];
        auto& heardH = host.heard[(size_t) i];

        // The tree calls its listeners on the first setting whatever it
        // holds; from then on only for a change.
        a->setValueNotifyingHost (a->getDefaultValue());
        h->setValueNotifyingHost (h->getDefaultValue());
        heardA = {};
        heardH = {};

        int checked = 0;
        auto expectSame = [&] (const juce::String& what)
        {
            const auto treeA = audio.tree.getRawParameterValue (id)->load();
            const auto treeH = host.tree.getRawParameterValue (id)->load();
            ++checked;

            if (sameBytes (a->getValue(), h->getValue()) && sameBytes (treeA, treeH) && heardA.calls == heardH.calls && sameBytes (heardA.value, heardH.value))
                return true;

            ADD_FAILURE() << id << ", " << what << ": parameter " << a->getValue() << " against " << h->getValue()
                          << ", tree " << juce::String (treeA, 9) << " against " << juce::String (treeH, 9)
                          << ", heard " << heardA.calls << " times (last " << juce::String (heardA.value, 9)
                          << ") against " << heardH.calls << " (last " << juce::String (heardH.value, 9) << ")";
            return false;
        };

        auto set = [&] (float normalised)
        {
            setter.setParameterFromAudioThread (i, normalised);
            h->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        };

        // The ways something else moves the parameter between two settings.
        const std::vector<std::pair<const char*, std::function<void (juce::RangedAudioParameter&, float)>>> moves{
            {"the host", [] (juce::RangedAudioParameter& p, float v)
             { p.setValueNotifyingHost (v); }},
            {"a direct setValue", [] (juce::RangedAudioParameter& p, float v)
             { p.setValue (v); }},
        };

        std::vector<float> values{0.0f, 1.0f, -0.5f, 1.5f, 0.5f};
        const auto steps = a->getNumSteps();

        if (steps > 1 && steps <= 40000)
            for (int k = 0; k < steps; ++k)
            {
                values.push_back ((float) k / (float) (steps - 1));
                values.push_back (((float) k + 0.5f) / (float) (steps - 1));
            }

        for (int k = 0; k < 2000; ++k)
            values.push_back (random.nextFloat());

        for (size_t k = 0; k < values.size(); ++k)
        {
            const auto v = values[k];
            set (v);

            if (! expectSame ("set to " + juce::String (v, 9)))
                break;

            set (v);

            if (! expectSame ("set to " + juce::String (v, 9) + " again"))
                break;

            auto& [how, move] = moves[k % moves.size()];
            const auto elsewhere = values[(k * 7919) % values.size()];
            move (*a, juce::jlimit (0.0f, 1.0f, elsewhere));
            move (*h, juce::jlimit (0.0f, 1.0f, elsewhere));
            set (v);

            if (! expectSame ("set to " + juce::String (v, 9) + " after " + how + " moved it to " + juce::String (elsewhere, 9)))
                break;
        }

        EXPECT_GT (checked, 3 * 2000) << id;
    }
}
