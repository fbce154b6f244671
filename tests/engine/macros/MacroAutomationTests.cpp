// Knob moves that land in the audio: host automation, controllers, links and
// writes from other threads drive what they set on the thread that renders,
// at the start of its next block, whatever the message thread does; the
// same moves render the same samples every time; structure changes under
// way never leave that thread with a target that is gone.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/ParameterListeners.h"
#include "builtins/framework/ParameterTable.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "core/ParameterAddressing.h"
#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// A parameter that records every value set on it, from any thread, without
// allocating (the first 16384).
class RecordingParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    juce::String getParameterID() const override { return "cutoff"; }
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override
    {
        value.store (newValue);
        const auto index = count.fetch_add (1);

        if (index < (int) log.size())
        {
            log[(size_t) index] = newValue;
            setOnRenderingThread[(size_t) index] = renderingThread.load() == juce::Thread::getCurrentThreadId();
        }
    }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int) const override { return "Cutoff"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

    std::vector<float> values() const { return {log.begin(), log.begin() + juce::jmin (count.load(), (int) log.size())}; }

    // How many of the values were set on renderingThread.
    int countSetOnRenderingThread() const
    {
        return (int) std::count (setOnRenderingThread.begin(), setOnRenderingThread.begin() + juce::jmin (count.load(), (int) log.size()), true);
    }

    std::atomic<float> value{0.5f};
    std::atomic<int> count{0};
    std::array<float, 16384> log{};
    std::array<bool, 16384> setOnRenderingThread{};
    std::atomic<juce::Thread::ThreadID> renderingThread{nullptr};
};

// Stands for a hosted plug-in: not one of the program's own, so its
// parameter is set without any listener of the program's.
class HostedStandIn final : public StubOf<juce::AudioPluginInstance>
{
public:
    HostedStandIn()
    {
        auto owned = std::make_unique<RecordingParameter>();
        parameter = owned.get();
        addHostedParameter (std::move (owned));
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        description.name = "Hosted";
        description.pluginFormatName = "VST3";
        description.manufacturerName = "Elsewhere";
    }

    RecordingParameter* parameter = nullptr;
};

// A built-in whose "Trigger" acts on each setting: as it is set, it reads
// what "Amount" holds (a parameter that only stores: its one listener
// mirrors it into a field) and the level of the layer it sits in, and keeps
// a gain made of both, which it puts on its input and records (the first
// 16384, without allocating).
class LatchEffect final : public InternalPlugin, private juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit LatchEffect (const MyParameter& layerLevel)
        : InternalPlugin (InternalPlugin::makeDescription ("Latch", false, 2, 2))
        , level (layerLevel)
    {
        InternalPlugin::addRealtimeTree (tree);
        amountMirror.parameterChanged ("amount", tree.getRawParameterValue ("amount")->load());
        listenToParameter (tree, "amount", &amountMirror);
        listenToParameter (tree, "trigger", this);
    }

    ~LatchEffect() override
    {
        stopListeningToParameter (tree, "trigger", this);
        stopListeningToParameter (tree, "amount", &amountMirror);
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (gain.load()); }

    std::vector<float> gains() const { return {log.begin(), log.begin() + juce::jmin (count.load(), (int) log.size())}; }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout parameters;
        parameters.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"amount", 1}, "Amount", 0.0f, 1.0f, 0.5f));
        parameters.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"trigger", 1}, "Trigger", 0.0f, 1.0f, 0.5f));
        return parameters;
    }

    void parameterChanged (const juce::String&, float) override
    {
        const auto latched = 0.25f + amount.load() + 0.5f * level.getValue();
        gain.store (latched);
        const auto index = count.fetch_add (1);

        if (index < (int) log.size())
            log[(size_t) index] = latched;
    }

    const MyParameter& level;
    std::atomic<float> amount{0.0f}, gain{1.0f};
    FloatListener amountMirror{&amount};
    std::atomic<int> count{0};
    std::array<float, 16384> log{};
    juce::AudioProcessorValueTreeState tree{*this, nullptr, "Latch", layout()};
};

// INST 1: the Sine Wave Synth with Stereo Gain and a hosted stand-in as its
// inserts; INST 2: an embedded engine whose knob 1 sets its own layer's
// level.
struct AutomatedPatch
{
    AutomatedPatch()
    {
        inst1 = processor.getLayers().getInstrumentLayers()[0];
        auto gain = BuiltinTestSupport::create ("Stereo Gain");
        gainPlugin = gain.get();
        EXPECT_TRUE (inst1->addInsert (false, std::move (gain), nullptr, false));
        auto hostedPlugin = std::make_unique<HostedStandIn>();
        hosted = hostedPlugin.get();
        EXPECT_TRUE (inst1->addInsert (false, std::move (hostedPlugin), nullptr, false));

        embedded = &addEmbeddedInstanceLayer (processor);
        embedded->getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (embedded->getLayers().getInstrumentLayers()[0], "inst/1/mixLevel"));
    }

    MacroLink& link (int knob, const juce::String& path)
    {
        return *processor.getMacroKnobs().getMacroLinks (knob)->add (std::make_unique<MacroLink> (processor.getParameterPaths().getLayerForPath (path), path));
    }

    juce::String gainPath (int parameterIndex) const
    {
        return "inst/1/effect/1/" + getParameterPathName (gainPlugin, parameterIndex);
    }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    InstrumentProcessor* inst1 = nullptr;
    juce::AudioPluginInstance* gainPlugin = nullptr;
    HostedStandIn* hosted = nullptr;
    PlexaProcessor* embedded = nullptr;
};

// A block rendered as a host's wrapper renders it: under the processor's
// callback lock, which the layers' structure changes take against it.
void renderAsHost (PlexaProcessor& processor)
{
    const juce::ScopedLock sl (processor.getCallbackLock());
    render (processor, block, block);
}

// The knobs' controller assignments are process-wide settings: none before
// and after a test that assigns one.
struct FreshCcAssignments
{
    FreshCcAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }
    ~FreshCcAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }
    juce::SharedResourcePointer<UserSettings> settings;
};

// Runs fn on a thread of its own (the host's audio thread) and waits.
template <typename Fn>
void onAudioThread (Fn&& fn)
{
    std::thread (std::forward<Fn> (fn)).join();
}

// The linked patch played what the reference did, sample for sample; its
// hosted parameter got every setting the reference's did, in order; and its
// acting built-in read what the reference's read as it acted.
void expectPlayedAsReference (const juce::AudioBuffer<float>& linkedOut, const juce::AudioBuffer<float>& referenceOut, const std::vector<float>& hostedSettings, const std::vector<float>& referenceHostedSettings, const std::vector<float>& latchGains, const std::vector<float>& referenceLatchGains)
{
    ASSERT_GT (linkedOut.getMagnitude (0, 0, linkedOut.getNumSamples()), 0.001f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < linkedOut.getNumSamples(); ++i)
            ASSERT_EQ (linkedOut.getSample (ch, i), referenceOut.getSample (ch, i)) << "channel " << ch << " sample " << i;

    EXPECT_GT (referenceHostedSettings.size(), 10u);
    EXPECT_EQ (hostedSettings, referenceHostedSettings) << "every setting of an acting target, in order";
    EXPECT_GT (referenceLatchGains.size(), 10u);
    EXPECT_EQ (latchGains, referenceLatchGains) << "what an acting target read as it acted";
}
} // namespace

//==============================================================================
TEST (MacroAutomation, EveryKindOfLinkFollowsOnTheThreadThatRendersAtItsNextBlock)
{
    struct Case
    {
        const char* name;
        float knob;
    };

    for (const auto& c : {Case{"low", 0.2f}, Case{"high", 0.85f}, Case{"top", 1.0f}})
    {
        SCOPED_TRACE (c.name);
        AutomatedPatch p;
        auto& smooth = p.link (0, "inst/1/mixLevel");
        auto& stepped = p.link (1, p.gainPath (0));
        stepped.stepped.store (true);
        auto& inverted = p.link (2, "inst/1/effect/2/Cutoff");
        inverted.curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});
        p.link (3, "inst/2/plugin/Macro1");
        p.link (4, "macro/6");
        auto& chained = p.link (5, "inst/1/panPos");
        prepare (p.processor, rate, block);

        auto& knobs = p.processor.getMacroKnobs();
        auto* gainParameter = p.gainPlugin->getParameters()[0];
        float level = -1, gain = -1, cutoff = -1, embeddedLevel = -1, pan = -1, levelBefore = -1;

        // Nothing of this reaches the message thread: no event is delivered,
        // no message handled, until the checks.
        onAudioThread ([&]
                       {
                           render (p.processor, block, block);
                           levelBefore = p.inst1->mixLevel.getValue();

                           for (int k = 0; k < 5; ++k)
                               knobs.setFromHost (k, c.knob);

                           render (p.processor, block, block);
                           level = p.inst1->mixLevel.getValue();
                           gain = gainParameter->getValue();
                           cutoff = p.hosted->parameter->getValue();
                           embeddedLevel = p.embedded->getLayers().getInstrumentLayers()[0]->mixLevel.getValue();
                           pan = p.inst1->panPos.getValue(); });

        EXPECT_NE (levelBefore, level);
        EXPECT_FLOAT_EQ (level, smooth.evaluate (c.knob));
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (gainParameter);
        ASSERT_NE (ranged, nullptr);
        EXPECT_FLOAT_EQ (gain, ranged->convertTo0to1 (ranged->convertFrom0to1 (stepped.evaluate (c.knob)))) << "on the parameter's own steps";
        EXPECT_FLOAT_EQ (cutoff, inverted.evaluate (c.knob));
        EXPECT_FLOAT_EQ (embeddedLevel, c.knob) << "the embedded knob drove its own link in the same block";
        EXPECT_FLOAT_EQ (pan, chained.evaluate (c.knob)) << "a knob a link moved drove its links in the same block";
        EXPECT_EQ (p.hosted->parameter->count.load(), 1) << "set once, by the thread that renders";
    }
}

TEST (MacroAutomation, AMovedKnobsHostHearsOfItAfterwardsAndNothingIsSetTwice)
{
    AutomatedPatch p;
    p.link (0, "macro/2");
    p.link (1, "inst/1/effect/2/Cutoff");
    prepare (p.processor, rate, block);

    struct HostListener final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float newValue) override { heard.push_back (newValue); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> heard;
    } host;

    auto* knob2 = p.processor.getParameters()[1];
    knob2->addListener (&host);

    onAudioThread ([&]
                   {
                       render (p.processor, block, block);
                       p.processor.getMacroKnobs().setFromHost (0, 0.25f);
                       render (p.processor, block, block); });

    EXPECT_FLOAT_EQ (knob2->getValue(), 0.25f);
    EXPECT_TRUE (host.heard.empty()) << "not from the thread that renders";

    p.processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();

    ASSERT_EQ (host.heard.size(), 1u) << "the host hears of the knob a link moved";
    EXPECT_FLOAT_EQ (host.heard[0], 0.25f);
    const auto set = p.hosted->parameter->values();
    ASSERT_EQ (set.size(), 1u) << "its links are not driven again";
    EXPECT_FLOAT_EQ (set[0], 0.25f);
    knob2->removeListener (&host);
}

// The host is told of a knob's move afterwards whenever something else moved
// it (a link, a controller), and never of the moves of its own automation,
// which it would take for the user's and record over what it plays.
TEST (MacroAutomation, TheHostIsToldOfEveryMoveButThoseOfItsOwnAutomation)
{
    struct Row
    {
        const char* name;
        bool linkedToKnob2;
        // Makes the move on the thread that renders, then renders a block.
        std::function<void (AutomatedPatch&)> move;
        std::array<int, 2> heard; // by knobs 1 and 2
    };

    const Row rows[] = {
        {"the host automates knob 1", false, [] (AutomatedPatch& p)
         {
             p.processor.getMacroKnobs().setFromHost (0, 0.25f);
             render (p.processor, block, block);
         },
         {0, 0}},
        {"the host automates knob 1, which a link ties to knob 2", true, [] (AutomatedPatch& p)
         {
             p.processor.getMacroKnobs().setFromHost (0, 0.25f);
             render (p.processor, block, block);
         },
         {0, 1}},
        {"a controller moves knob 1", false, [] (AutomatedPatch& p)
         {
             juce::MidiBuffer midi;
             midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 32), 10);
             render (p.processor, block, block, midi);
         },
         {1, 0}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FreshCcAssignments fresh;
        AutomatedPatch p;
        p.processor.getMacroKnobs().setMacroCcNumber (0, 21);

        if (row.linkedToKnob2)
            p.link (0, "macro/2");

        prepare (p.processor, rate, block);

        struct HostListener final : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override { ++heard; }
            void parameterGestureChanged (int, bool) override {}
            int heard = 0;
        };

        std::array<HostListener, 2> host;

        for (int k = 0; k < 2; ++k)
            p.processor.getParameters()[k]->addListener (&host[(size_t) k]);

        onAudioThread ([&]
                       {
                           render (p.processor, block, block);
                           row.move (p); });

        p.processor.getBroadcasters().audioThreadEvents.deliverPending();
        pumpMessages();

        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (host[(size_t) k].heard, row.heard[(size_t) k]) << "knob " << k + 1;
            p.processor.getParameters()[k]->removeListener (&host[(size_t) k]);
        }
    }
}

// A controller assigned to a knob moves it on the thread that renders, as
// the block it comes in is rendered, and its links follow before the
// layers render that block.
TEST (MacroAutomation, AControllersKnobDrivesItsLinksInTheBlockTheControllerComesIn)
{
    FreshCcAssignments fresh;

    AutomatedPatch p;
    p.processor.getMacroKnobs().setMacroCcNumber (0, 21);
    p.link (0, "inst/1/effect/2/Cutoff");
    prepare (p.processor, rate, block);

    float afterBlock = -1.0f;
    onAudioThread ([&]
                   {
                       render (p.processor, block, block);
                       juce::MidiBuffer midi;
                       midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 100);
                       render (p.processor, block, block, midi);
                       afterBlock = p.hosted->parameter->getValue(); });

    EXPECT_FLOAT_EQ (afterBlock, 1.0f);
    EXPECT_EQ (p.hosted->parameter->count.load(), 1);
    EXPECT_FLOAT_EQ (p.processor.getParameters()[0]->getValue(), 1.0f) << "the host parameter follows";
}

//==============================================================================
// Knobs moved at random points of their blocks, which a host's automation
// splits there: several links of several knobs, and of one knob, set the
// same targets (built-ins that only store a setting, one that acts on each
// setting, the layer's level and pan, a hosted plug-in's parameter); a knob
// moves a knob after it (driven in the same round) and one before it (the
// next round). What renders is what a patch without links renders when the
// links' settings are made on it one by one, in the order the knobs drive
// them; the hosted parameter is told every one of them, in that order.
// A target that acts on its setting sees, as it acts, every value the links
// set before it: the Latch built-in reads a parameter that only stores and
// the layer's level whenever its trigger is set, after links that set those
// in the same knob, in a knob driven earlier, and in a knob that moved the
// triggering knob (in the same round and in the next).
TEST (MacroAutomation, KnobsMovedAtRandomPointsRenderWhatTheirLinksSetOneByOneInOrder)
{
    constexpr int numKnobs = 6, numBlocks = 40;

    struct Patch
    {
        Patch()
        {
            auto* inst1 = processor.getLayers().getInstrumentLayers()[0];

            for (auto* name : {"RurUviv", "Stereo Gain", "ZavoroDuz"})
            {
                auto effect = BuiltinTestSupport::create (name);
                effects.push_back (effect.get());
                EXPECT_TRUE (inst1->addInsert (false, std::move (effect), nullptr, false));
            }

            auto latchEffect = std::make_unique<LatchEffect> (inst1->mixLevel);
            latch = latchEffect.get();
            effects.push_back (latch);
            EXPECT_TRUE (inst1->addInsert (false, std::move (latchEffect), nullptr, false));

            // The hosted plug-in is INST 2's instrument (it renders nothing).
            auto hostedPlugin = std::make_unique<HostedStandIn>();
            hosted = hostedPlugin.get();
            processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (hostedPlugin), 1.0f, 0.5f));
        }

        juce::StringArray targetPaths() const
        {
            juce::StringArray paths{"inst/1/mixLevel", "inst/1/panPos", "inst/2/plugin/" + getParameterPathName (hosted, 0)};

            for (size_t e = 0; e < effects.size(); ++e)
                for (int i = 0; i < effects[e]->getParameters().size(); ++i)
                    paths.add ("inst/1/effect/" + juce::String ((int) e + 1) + "/" + getParameterPathName (effects[e], i));

            return paths;
        }

        PlexaProcessor processor{PlexaProcessor::Mode::plugin};
        std::vector<juce::AudioProcessor*> effects;
        LatchEffect* latch = nullptr;
        HostedStandIn* hosted = nullptr;
    };

    for (const auto seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        auto uniform = [&random] (float low, float high)
        { return std::uniform_real_distribution<float> (low, high) (random); };

        Patch linked, reference;
        const auto paths = linked.targetPaths();
        auto& knobs = linked.processor.getMacroKnobs();

        // Each knob sets eight of the targets (some twice) through curves of
        // its own, within the upper half of the targets' ranges (where the
        // layer is heard); knob 0 moves knob 4, knob 5 moves knob 2.
        for (int k = 0; k < numKnobs; ++k)
        {
            for (int l = 0; l < 8; ++l)
            {
                const auto& path = paths[(int) (random() % (unsigned) paths.size())];
                auto* link = knobs.getMacroLinks (k)->add (std::make_unique<MacroLink> (linked.processor.getParameterPaths().getLayerForPath (path), path));
                link->curve.setSegments ({{0.0f, 1.0f, uniform (0.5f, 1.0f), uniform (0.5f, 1.0f), uniform (-4.0f, 4.0f)}});
                link->stepped.store (random() % 4 == 0);
            }
        }

        // Two knobs set the hosted parameter too.
        for (auto k : {1, 3})
            knobs.getMacroLinks (k)->add (std::make_unique<MacroLink> (nullptr, paths[2]))->curve.setSegments ({{0.0f, 1.0f, uniform (0.0f, 1.0f), uniform (0.0f, 1.0f), 0.0f}});

        // The Latch's trigger after what it reads: in knob 1 itself, after
        // knob 3 (an earlier knob), after knob 0 that moves knob 4 and after
        // knob 5 that moves knob 2 (next round).
        const auto latchPath = "inst/1/effect/" + juce::String ((int) linked.effects.size()) + "/";
        const juce::String amount = latchPath + "Amount", trigger = latchPath + "Trigger", level = "inst/1/mixLevel";
        using Links = std::vector<std::pair<int, std::vector<juce::String>>>;

        for (const auto& [k, linkPaths] : Links{{1, {amount, level, trigger}}, {3, {level, amount}}, {4, {trigger}}, {0, {amount}}, {5, {amount, level}}, {2, {trigger}}})
            for (const auto& path : linkPaths)
                knobs.getMacroLinks (k)->add (std::make_unique<MacroLink> (linked.processor.getParameterPaths().getLayerForPath (path), path))->curve.setSegments ({{0.0f, 1.0f, uniform (0.5f, 1.0f), uniform (0.5f, 1.0f), 0.0f}});

        knobs.getMacroLinks (0)->add (std::make_unique<MacroLink> (nullptr, "macro/5"));
        knobs.getMacroLinks (5)->add (std::make_unique<MacroLink> (nullptr, "macro/3"));

        // The reference's targets, set one by one.
        std::map<juce::String, ParameterTarget> referenceTargets;

        for (const auto& path : paths)
            referenceTargets[path] = resolveParameterTarget (reference.processor, path);

        std::vector<float> hostedSettings;
        const auto hostedPath = paths[2];

        // The moves of one piece, driven as the knobs drive them: in knob
        // order, round after round while links move knobs.
        auto driveByHand = [&] (std::array<float, numKnobs>& values, std::array<bool, numKnobs>& pending)
        {
            for (int round = 0; round < 8; ++round)
            {
                auto drove = false;

                for (int k = 0; k < numKnobs; ++k)
                {
                    if (! std::exchange (pending[(size_t) k], false))
                        continue;

                    drove = true;

                    const auto snapshot = knobs.getMacroLinks (k)->getSnapshot();

                    for (const auto& link : *snapshot)
                    {
                        const auto y = link->evaluate (values[(size_t) k]);
                        const auto& path = link->getParamPath();

                        if (path.startsWith ("macro/"))
                        {
                            const auto moved = path.fromFirstOccurrenceOf ("/", false, false).getIntValue() - 1;
                            values[(size_t) moved] = juce::jlimit (0.0f, 1.0f, y);
                            pending[(size_t) moved] = true;
                            continue;
                        }

                        referenceTargets[path].setValue (y);

                        if (path == hostedPath)
                            hostedSettings.push_back (juce::jlimit (0.0f, 1.0f, y));
                    }
                }

                if (! drove)
                    break;
            }
        };

        prepare (linked.processor, rate, block);
        prepare (reference.processor, rate, block);
        juce::AudioBuffer<float> linkedOut (2, numBlocks * block), referenceOut (2, numBlocks * block);
        std::array<float, numKnobs> values{};
        auto moves = 0;

        onAudioThread ([&]
                       {
                           for (int b = 0; b < numBlocks; ++b)
                           {
                               // One to three pieces, split where points fall.
                               std::vector<int> cuts{0, block};

                               for (auto n = random() % 3; n > 0; --n)
                                   cuts.push_back (1 + (int) (random() % (block - 1)));

                               std::sort (cuts.begin(), cuts.end());
                               cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

                               for (size_t c = 0; c + 1 < cuts.size(); ++c)
                               {
                                   std::array<bool, numKnobs> pending{};

                                   for (int k = 0; k < numKnobs; ++k)
                                   {
                                       if (random() % 2 != 0)
                                           continue;

                                       values[(size_t) k] = uniform (0.0f, 1.0f);
                                       pending[(size_t) k] = true;
                                       knobs.setFromHost (k, values[(size_t) k]);
                                       ++moves;
                                   }

                                   driveByHand (values, pending);

                                   for (auto* p : {&linked, &reference})
                                   {
                                       auto& out = p == &linked ? linkedOut : referenceOut;
                                       juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, b * block + cuts[c], cuts[c + 1] - cuts[c]);
                                       piece.clear();
                                       auto midi = b == 0 && c == 0 ? notesOn ({48, 55, 64}) : juce::MidiBuffer();
                                       p->processor.processBlock (piece, midi);
                                   }
                               }
                           } });

        linked.processor.releaseResources();
        reference.processor.releaseResources();
        ASSERT_GT (moves, 100);
        expectPlayedAsReference (linkedOut, referenceOut, linked.hosted->parameter->values(), hostedSettings, linked.latch->gains(), reference.latch->gains());
    }
}

//==============================================================================
// Settings made on another thread while one renders (knobs turned on screen,
// writes by path from the editor, OSC or an undo, a path that moves a knob)
// land on the thread that renders in the order they were made: a knob's
// links act after the writes made before the knob moved, and give way to
// those made after it. Random runs of such settings between blocks, against
// the same settings made one by one with no other thread rendering: the same
// audio, the same settings of the hosted parameter, and the same values read
// by the Latch as it acts.
TEST (MacroAutomation, SettingsMadeWhileAnotherThreadRendersLandInTheOrderTheyWereMade)
{
    constexpr int numBlocks = 40, numKnobs = 3;

    struct Patch : AutomatedPatch
    {
        Patch()
        {
            auto latchEffect = std::make_unique<LatchEffect> (inst1->mixLevel);
            latch = latchEffect.get();
            EXPECT_TRUE (inst1->addInsert (false, std::move (latchEffect), nullptr, false));
        }

        LatchEffect* latch = nullptr;
    };

    for (const auto seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        auto uniform = [&random] (float low, float high)
        { return std::uniform_real_distribution<float> (low, high) (random); };

        Patch linked, reference;
        const juce::StringArray paths{"inst/1/mixLevel", "inst/1/panPos", linked.gainPath (0), "inst/1/effect/2/Cutoff", "inst/1/effect/3/Amount", "inst/1/effect/3/Trigger"};

        // Each knob sets four of the targets, the same in both patches.
        for (int k = 0; k < numKnobs; ++k)
        {
            for (int l = 0; l < 4; ++l)
            {
                const auto& path = paths[(int) (random() % (unsigned) paths.size())];
                const std::array<float, 3> curve{uniform (0.5f, 1.0f), uniform (0.5f, 1.0f), uniform (-4.0f, 4.0f)};

                for (auto* p : {&linked, &reference})
                    p->link (k, path).curve.setSegments ({{0.0f, 1.0f, curve[0], curve[1], curve[2]}});
            }
        }

        // Linked renders on threads of its own, a moment apart, so that the
        // message thread's settings wait for it (four of these blocks are
        // far longer than the test).
        prepare (linked.processor, rate, 32768);
        prepare (reference.processor, rate, 32768);
        juce::AudioBuffer<float> linkedOut (2, numBlocks * block), referenceOut (2, numBlocks * block);
        auto settings = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            if (b > 0)
                ASSERT_TRUE (linked.processor.getParameterPaths().isRenderingElsewhere());

            for (auto n = random() % 6; n > 0; --n, ++settings)
            {
                const auto what = (int) (random() % (unsigned) (paths.size() + 2 * numKnobs));
                // The layer's level and pan where the layer is heard.
                const auto value = what < 2 ? uniform (0.5f, 1.0f) : uniform (0.0f, 1.0f);

                for (auto* p : {&linked, &reference})
                {
                    if (what < paths.size())
                        setParameterValueFromPath (p->processor, paths[what], value);
                    else if (what < paths.size() + numKnobs)
                        p->processor.getMacroKnobs().setMacroHostValue (what - paths.size(), value);
                    else
                        setParameterValueFromPath (p->processor, "macro/" + juce::String (what - paths.size() - numKnobs + 1), value);
                }
            }

            for (auto* p : {&linked, &reference})
            {
                auto& out = p == &linked ? linkedOut : referenceOut;
                juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, b * block, block);
                piece.clear();
                auto midi = b == 0 ? notesOn ({48, 55, 64}) : juce::MidiBuffer();

                if (p == &linked)
                    onAudioThread ([&]
                                   { p->processor.processBlock (piece, midi); });
                else
                    p->processor.processBlock (piece, midi);
            }
        }

        linked.processor.releaseResources();
        reference.processor.releaseResources();
        ASSERT_GT (settings, 50);
        expectPlayedAsReference (linkedOut, referenceOut, linked.hosted->parameter->values(), reference.hosted->parameter->values(), linked.latch->gains(), reference.latch->gains());
    }
}

//==============================================================================
// The same patch and automation render the same samples, however fast the
// blocks come and whatever the message thread does meanwhile.
TEST (MacroAutomation, TheSameAutomationRendersTheSameSamplesAtAnySpeedWithTheMessageThreadHeld)
{
    struct Run
    {
        const char* name;
        int pauseMicroseconds;
    };

    constexpr int numBlocks = 160;

    auto renderRun = [] (const Run& run, bool automated = true)
    {
        AutomatedPatch p;
        p.link (0, "inst/1/mixLevel");
        p.link (1, "inst/1/panPos").stepped.store (true);
        p.link (2, "inst/2/plugin/Macro1");
        prepare (p.processor, rate, block);

        juce::AudioBuffer<float> out (2, numBlocks * block);
        std::atomic<bool> done{false};

        std::thread audio ([&]
                           {
                               std::mt19937 random (7);
                               std::uniform_real_distribution<float> value (0.0f, 1.0f);
                               auto notes = notesOn ({ 60, 64, 67 });

                               for (int b = 0; b < numBlocks; ++b)
                               {
                                   if (b % 8 == 3 && automated)
                                       for (int k = 0; k < 3; ++k)
                                           p.processor.getMacroKnobs().setFromHost (k, value (random));

                                   juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, b * block, block);
                                   piece.clear();
                                   juce::MidiBuffer midi;

                                   if (b == 0)
                                       midi = notes;

                                   p.processor.processBlock (piece, midi);

                                   if (run.pauseMicroseconds > 0)
                                       std::this_thread::sleep_for (std::chrono::microseconds (run.pauseMicroseconds));
                               }

                               done.store (true); });

        // The message thread is held for the whole render.
        while (! done.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        audio.join();
        p.processor.releaseResources();
        return out;
    };

    const auto reference = renderRun ({"fast", 0});
    EXPECT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.01f);

    // The automation is heard in the render, the message thread held or not.
    const auto still = renderRun ({"not automated", 0}, false);
    EXPECT_NE (std::memcmp (reference.getReadPointer (0), still.getReadPointer (0), sizeof (float) * (size_t) reference.getNumSamples()), 0);

    for (const auto& run : {Run{"fast again", 0}, Run{"paced", 2000}})
    {
        SCOPED_TRACE (run.name);
        const auto again = renderRun (run);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (reference.getReadPointer (ch), again.getReadPointer (ch), sizeof (float) * (size_t) reference.getNumSamples()), 0)
                << "channel " << ch;
    }
}

//==============================================================================
// Writes by path from other threads (OSC, controller files) while blocks
// are rendered: each lands on the thread that renders at its next block, in
// the order they came, none dropped, also when far more come between two
// blocks than the queue holds.
TEST (MacroAutomation, WritesFromOtherThreadsLandAtTheNextBlockInOrderAndNoneIsDropped)
{
    AutomatedPatch p;
    prepare (p.processor, rate, block);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio ([&]
                       {
                           p.hosted->parameter->renderingThread.store (juce::Thread::getCurrentThreadId());

                           while (! stop.load())
                           {
                               render (p.processor, block, block);
                               blocks.fetch_add (1);
                               std::this_thread::sleep_for (std::chrono::milliseconds (5));
                           } });

    while (blocks.load() < 2)
        std::this_thread::yield();

    std::vector<float> sent;
    auto write = [&] (int numWrites)
    {
        std::thread device ([&]
                            {
                                for (int i = 0; i < numWrites; ++i)
                                {
                                    const auto value = (float) ((int) sent.size() % 1000) / 1000.0f;
                                    setParameterValueFromPath (p.processor, "inst/1/effect/2/Cutoff", value);
                                    sent.push_back (value);
                                } });
        device.join();

        const auto landed = blocks.load() + 2;

        while (blocks.load() < landed)
            std::this_thread::yield();
    };

    // Fewer than the queue holds: every one set by the thread that renders.
    write (500);
    EXPECT_EQ (p.hosted->parameter->countSetOnRenderingThread(), 500);

    // Far more: those that found the queue full were set on the writer's
    // thread after everything queued before them.
    write (5000);
    stop.store (true);
    audio.join();

    EXPECT_EQ (p.hosted->parameter->values(), sent);
    EXPECT_GT (p.hosted->parameter->countSetOnRenderingThread(), 500);
}

//==============================================================================
// Structure changes while the host automates and other threads write: the
// thread that renders never meets a target that is gone (AddressSanitizer
// runs this), and once the changes stop every link holds its knob's value.
TEST (MacroAutomation, StructureChangesUnderAutomationLeaveNoTargetBehindAndLoseNoMove)
{
    AutomatedPatch p;
    p.link (0, "inst/1/mixLevel");
    p.link (0, "inst/1/effect/2/Cutoff");
    p.link (1, "inst/3/mixLevel");
    p.link (1, "inst/3/effect/1/" + getParameterPathName (p.gainPlugin, 1));
    p.link (2, "inst/2/plugin/Macro1");
    prepare (p.processor, rate, block);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio ([&]
                       {
                           std::mt19937 random (3);
                           std::uniform_real_distribution<float> value (0.0f, 1.0f);

                           while (! stop.load())
                           {
                               for (int k = 0; k < 3; ++k)
                                   p.processor.getMacroKnobs().setFromHost (k, value (random));

                               renderAsHost (p.processor);
                               blocks.fetch_add (1);
                               std::this_thread::yield();
                           } });

    // A second instance of the engine in the process, automated on a thread
    // of its own: the first one's changes leave it nothing that is gone.
    AutomatedPatch other;
    other.link (0, "inst/1/effect/2/Cutoff");
    prepare (other.processor, rate, block);
    std::atomic<int> otherMoves{0};
    std::thread otherAudio ([&]
                            {
                                while (! stop.load())
                                {
                                    // Counted once its block has rendered it.
                                    other.processor.getMacroKnobs().setFromHost (0, (float) (otherMoves.load() % 100) / 99.0f);
                                    renderAsHost (other.processor);
                                    otherMoves.fetch_add (1);
                                    std::this_thread::yield();
                                } });

    std::thread writer ([&]
                        {
                            while (! stop.load())
                            {
                                setParameterValueFromPath (p.processor, "inst/3/panPos", 0.3f);
                                setParameterValueFromPath (p.processor, "inst/1/effect/2/Cutoff", 0.4f);
                                std::this_thread::sleep_for (std::chrono::microseconds (200));
                            } });

    std::mt19937 random (11);
    auto& commands = p.processor.getLayerCommands();
    auto& layers = p.processor.getLayers();

    // Each structure change comes after a block of the first engine and a
    // move of the second since the change before, however seldom a loaded
    // machine runs their threads: a change that held the second engine up
    // for good fails here, not the machine's pace. The deadline is only a
    // guard against that hang.
    auto bothMovedOn = [&, seenBlocks = 0, seenMoves = 0] (int step) mutable
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (blocks.load() <= seenBlocks || otherMoves.load() <= seenMoves)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "after structure change " << step << ", " << (blocks.load() <= seenBlocks ? "the first engine rendered" : "the second engine made") << " nothing for 60 s";
                return false;
            }

            std::this_thread::yield();
        }

        seenBlocks = blocks.load();
        seenMoves = otherMoves.load();
        return true;
    };

    for (int step = 0; step < 60 && bothMovedOn (step); ++step)
    {
        switch (random() % 5)
        {
            case 0:
            {
                // A third instrument layer with Stereo Gain, or it goes again.
                if (layers.getInstrumentLayers().size() < 3)
                {
                    auto* layer = commands.createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
                    layer->addInsert (false, BuiltinTestSupport::create ("Stereo Gain"), nullptr, false);
                    layers.activate (*layer);
                }
                else
                {
                    commands.deleteInstrumentLayer (2);
                }
                break;
            }
            case 1:
                // INST 1's hosted stand-in replaced by a new one.
                p.inst1->replaceInsert (false, 1, std::make_unique<HostedStandIn>(), nullptr, false);
                p.hosted = dynamic_cast<HostedStandIn*> (p.inst1->getInsertPlugin (false, 1));
                break;
            case 2:
                p.link (random() % 3, "inst/1/panPos");
                break;
            case 3:
                p.processor.getMacroKnobs().getMacroLinks (random() % 3)->remove (0);
                break;
            default:
                commands.moveInstrumentLayer (0, layers.getInstrumentLayers().size() - 1);
                commands.moveInstrumentLayer (layers.getInstrumentLayers().size() - 1, 0);
                break;
        }

        pumpMessages();
    }

    bothMovedOn (60);
    stop.store (true);
    audio.join();
    writer.join();
    otherAudio.join();
    pumpMessages();

    onAudioThread ([&]
                   {
                       other.processor.getMacroKnobs().setFromHost (0, 0.4f);
                       render (other.processor, block, block); });
    EXPECT_FLOAT_EQ (other.hosted->parameter->getValue(), 0.4f);
    EXPECT_GE (otherMoves.load(), 60);

    // The last move lands with the links as they stand now.
    auto& knobs = p.processor.getMacroKnobs();
    onAudioThread ([&]
                   {
                       for (int k = 0; k < 3; ++k)
                           knobs.setFromHost (k, 0.6f);

                       render (p.processor, block, block); });

    for (int k = 0; k < 3; ++k)
    {
        for (auto& link : *knobs.getMacroLinks (k))
        {
            SCOPED_TRACE (link->getParamPath().toStdString());

            if (link->enabled.load() && parameterPathExists (p.processor, link->getParamPath()))
                EXPECT_NEAR (getParameterNormalisedValue (p.processor, link->getParamPath()), link->evaluate (0.6f), 1.0e-6f);
        }
    }
}

// Two instances in one process: one loads patches over and over (each load a
// structure change of its layers, its embedded engine and their inserts)
// while the other is automated. At the start and at the end of every change
// of the first, the other renders a block with a new knob value, and each of
// those moves lands in its own block, set by the thread that renders it:
// the first's changes never pause the other's real-time side.
TEST (MacroAutomation, OneInstancesPatchLoadsNeitherPauseNorDelayAnothersMoves)
{
    AutomatedPatch loading;
    AutomatedPatch automated;
    auto& link = automated.link (0, "inst/1/effect/2/Cutoff");
    prepare (loading.processor, rate, block);
    prepare (automated.processor, rate, block);

    juce::MemoryBlock patch;
    loading.processor.getStateInformation (patch);

    // The automated instance's audio thread renders one block for each block
    // asked of it; for each it notes what the linked parameter holds after it.
    constexpr int maxBlocks = 4096;
    std::array<float, maxBlocks> sent{}, heldAfter{};
    std::array<bool, maxBlocks> gatePaused{};
    std::mutex mutex;
    std::condition_variable wake;
    int asked = 0, rendered = 0;
    bool stop = false;

    auto* recorded = automated.hosted->parameter;
    std::thread audio ([&]
                       {
                           recorded->renderingThread.store (juce::Thread::getCurrentThreadId());
                           std::unique_lock<std::mutex> lock (mutex);

                           for (;;)
                           {
                               wake.wait (lock, [&] { return stop || rendered < asked; });

                               if (rendered >= asked)
                                   return;

                               const auto b = rendered;
                               lock.unlock();
                               sent[(size_t) b] = (float) (b % 97 + 1) / 98.0f;
                               gatePaused[(size_t) b] = automated.processor.getParameterPaths().getRealtimeGate().isPaused();
                               automated.processor.getMacroKnobs().setFromHost (0, sent[(size_t) b]);
                               renderAsHost (automated.processor);
                               heldAfter[(size_t) b] = recorded->getValue();
                               lock.lock();
                               ++rendered;
                               wake.notify_all();
                           } });

    // Asks for a block of the other instance and waits until it was rendered
    // (a generous guard keeps a fault from hanging the test).
    auto renderOtherBlock = [&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (asked >= maxBlocks)
            return;

        const auto target = ++asked;
        wake.notify_all();
        EXPECT_TRUE (wake.wait_for (lock, std::chrono::seconds (30), [&]
                                    { return rendered >= target; }));
    };

    struct BlocksInsideChanges final : ParameterPathLock::StructureObserver
    {
        std::function<void()> renderOtherBlock;
        int starts = 0, ends = 0;
        void structureChangeStarting() override
        {
            ++starts;
            renderOtherBlock();
        }
        void structureChangeEnded() override
        {
            ++ends;
            renderOtherBlock();
        }
    } observer;

    observer.renderOtherBlock = renderOtherBlock;
    auto& loadingLock = loading.processor.getParameterPaths().getPathLock();
    loadingLock.addStructureObserver (observer);

    for (int load = 0; load < 12; ++load)
    {
        loading.processor.setStateInformation (patch.getData(), (int) patch.getSize());
        pumpMessages();
    }

    loadingLock.removeStructureObserver (observer);

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stop = true;
        wake.notify_all();
    }

    audio.join();

    EXPECT_GE (observer.starts, 12) << "every load changes the structure";
    EXPECT_EQ (observer.starts, observer.ends);
    ASSERT_EQ (rendered, observer.starts + observer.ends);
    ASSERT_LT (rendered, maxBlocks);

    int landed = 0;

    for (int b = 0; b < rendered; ++b)
    {
        EXPECT_FALSE (gatePaused[(size_t) b]) << "block " << b;

        if (std::abs (heldAfter[(size_t) b] - link.evaluate (sent[(size_t) b])) < 1.0e-6f)
            ++landed;
    }

    EXPECT_EQ (landed, rendered) << "each move in its own block";
    EXPECT_EQ (recorded->count.load(), rendered) << "each move set once";
    EXPECT_EQ (recorded->countSetOnRenderingThread(), rendered) << "by the thread that renders";
}

// A structure change anywhere inside one engine (its layers, its inserts,
// the layers of an engine embedded in it, a graph in one of its layers and
// a graph nested in that one) keeps out that engine's real-time side and the
// embedded engine's, and no other engine's.
TEST (MacroAutomation, AChangeAnywhereInsideAnEngineKeepsOutThatEngineAlone)
{
    AutomatedPatch p, other;

    auto* comboBoxLayer = p.processor.getLayerCommands().createNewInstrumentLayerWithPlugin (BuiltinTestSupport::create ("ComboBox"), 1.0f, 0.5f);
    ASSERT_NE (comboBoxLayer, nullptr);
    p.processor.getLayers().activate (*comboBoxLayer);
    auto& graph = dynamic_cast<ComboBoxProcessor&> (*comboBoxLayer->getMainPlugin()).getPluginGraph();
    auto inner = graph.addPluginCallback (BuiltinTestSupport::create ("ComboBox"), {}, {0.5, 0.5});
    ASSERT_NE (inner, nullptr);
    auto& innerGraph = dynamic_cast<ComboBoxProcessor&> (*inner->getProcessor()).getPluginGraph();

    struct Watch final : ParameterPathLock::StructureObserver
    {
        std::vector<RealtimeGate*> gates;
        int starts = 0, ends = 0;
        std::vector<bool> pausedAtStart;

        void structureChangeStarting() override
        {
            ++starts;

            for (auto* gate : gates)
                pausedAtStart.push_back (gate->isPaused());
        }
        void structureChangeEnded() override { ++ends; }
    } watch, otherWatch;

    watch.gates = {&p.processor.getParameterPaths().getRealtimeGate(), &p.embedded->getParameterPaths().getRealtimeGate()};
    otherWatch.gates = {&other.processor.getParameterPaths().getRealtimeGate()};
    // Told after the engines' own observers: those of the lock the embedded
    // engine joined come first, then the embedded engine's.
    p.embedded->getParameterPaths().getPathLock().addStructureObserver (watch);
    other.processor.getParameterPaths().getPathLock().addStructureObserver (otherWatch);

    struct Case
    {
        const char* where;
        std::function<void()> change;
    };

    const Case cases[] = {
        {"a layer added", [&]
         { p.processor.getLayers().activate (*p.processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f)); }},
        {"an insert added", [&]
         { p.inst1->addInsert (false, BuiltinTestSupport::create ("Stereo Gain"), nullptr, false); }},
        {"a layer of the embedded engine", [&]
         { p.embedded->getLayers().activate (*p.embedded->getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f)); }},
        {"a node of a graph in a layer", [&]
         { graph.addPluginCallback (BuiltinTestSupport::create ("Stereo Gain"), {}, {0.2, 0.2}); }},
        {"a node of a graph in that graph", [&]
         { innerGraph.addPluginCallback (BuiltinTestSupport::create ("Stereo Gain"), {}, {0.2, 0.2}); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const auto before = watch.starts;
        watch.pausedAtStart.clear();
        c.change();

        EXPECT_GE (watch.starts, before + 1);
        EXPECT_EQ (watch.starts, watch.ends);
        ASSERT_FALSE (watch.pausedAtStart.empty());
        EXPECT_TRUE (watch.pausedAtStart[0]) << "the engine's own";
        EXPECT_TRUE (watch.pausedAtStart[1]) << "the embedded engine's";
        EXPECT_EQ (otherWatch.starts, 0) << "another engine's";
        EXPECT_FALSE (p.processor.getParameterPaths().getRealtimeGate().isPaused());
    }

    p.embedded->getParameterPaths().getPathLock().removeStructureObserver (watch);
    other.processor.getParameterPaths().getPathLock().removeStructureObserver (otherWatch);
}

// An engine made inside a structure change (an embedded one, as a patch
// loads) is kept out of the next change as every other engine is.
TEST (MacroAutomation, AnEngineMadeDuringAStructureChangeIsKeptOutOfTheNextOne)
{
    AutomatedPatch p;
    PlexaProcessor* madeInside = nullptr;

    {
        const ParameterPathLock::ScopedStructureChange change (p.processor.getParameterPaths().getPathLock());
        madeInside = &addEmbeddedInstanceLayer (p.processor);
    }

    auto& gate = madeInside->getParameterPaths().getRealtimeGate();
    EXPECT_FALSE (gate.isPaused());

    {
        const ParameterPathLock::ScopedStructureChange change (p.processor.getParameterPaths().getPathLock());
        EXPECT_TRUE (gate.isPaused());
        EXPECT_TRUE (p.processor.getParameterPaths().getRealtimeGate().isPaused());
    }

    EXPECT_FALSE (gate.isPaused());
}

//==============================================================================
// The host's points within a block (as the plug-in builds hand them over)
// land at their samples: the block rendered whole, with the points queued,
// plays what the same block rendered in pieces that start at the points
// plays, with each knob set before its piece, sample for sample. Where every
// link of the knobs lands in the instrument layers (their built-ins'
// parameters that only store, levels, pans and sends) the block renders
// whole, the layers cut at the points; where one does not (a hosted plug-in's
// parameter, a built-in's that acts, a layer's MIDI setting, a knob, an AUX
// layer's effect) the processor renders the pieces itself. Random points (several at a sample, at the
// block's first sample and past its end), notes within blocks, two
// instrument layers feeding an AUX layer.
TEST (MacroAutomation, HostPointsWithinABlockPlayAsThePiecesTheyStart)
{
    constexpr int numKnobs = 4, numBlocks = 48;

    struct Patch
    {
        Patch()
        {
            processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (BuiltinTestSupport::create ("Sine Wave Synth"), 0.8f, 0.3f));
            aux = processor.getLayerCommands().addAuxLayer();
            EXPECT_NE (aux, nullptr);
            EXPECT_TRUE (aux->addInsert (false, BuiltinTestSupport::create ("Stereo Gain"), nullptr, false));

            for (auto* layer : processor.getLayers().getInstrumentLayers())
            {
                for (auto* name : {"RurUviv", "Stereo Gain", "ZavoroDuz"})
                {
                    auto effect = BuiltinTestSupport::create (name);
                    effects.push_back (effect.get());
                    EXPECT_TRUE (layer->addInsert (false, std::move (effect), nullptr, false));
                }
            }

            auto hostedPlugin = std::make_unique<HostedStandIn>();
            hosted = hostedPlugin.get();
            EXPECT_TRUE (processor.getLayers().getInstrumentLayers()[1]->addInsert (false, std::move (hostedPlugin), nullptr, false));
        }

        // What lands in the layers: levels, pans, sends and the parameters
        // of both instrument layers' built-ins that only store what they are
        // set to (ZavoroDuz's filter acts on its settings).
        juce::StringArray pathsInLayers() const
        {
            juce::StringArray paths;

            for (int l = 1; l <= 2; ++l)
            {
                const auto prefix = "inst/" + juce::String (l) + "/";
                paths.addArray ({prefix + "mixLevel", prefix + "panPos", prefix + "directSend", prefix + "auxSend/1"});

                for (int e = 0; e < 2; ++e)
                {
                    auto* effect = effects[(size_t) (l - 1) * 3 + (size_t) e];

                    for (int i = 0; i < effect->getParameters().size(); ++i)
                        paths.add (prefix + "effect/" + juce::String (e + 1) + "/" + getParameterPathName (effect, i));
                }
            }

            return paths;
        }

        PlexaProcessor processor{PlexaProcessor::Mode::plugin};
        std::vector<juce::AudioProcessor*> effects;
        AudioFxProcessor* aux = nullptr;
        HostedStandIn* hosted = nullptr;
    };

    struct Case
    {
        const char* name;
        // A path of knob 3's beside those that land in the layers; empty:
        // none.
        const char* elsewhere;
    };

    const Case cases[] = {
        {"every link lands in the layers", ""},
        {"a hosted plug-in's parameter", "inst/2/effect/4/#0"},
        {"a built-in's parameter that acts on its setting", "inst/1/effect/3/filterFreq"},
        {"a layer's MIDI setting", "inst/1/midiEnable"},
        {"another knob", "macro/1"},
        {"an AUX layer's effect", "aux/1/effect/1/#0"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 random (7);
        auto uniform = [&random] (float low, float high)
        { return std::uniform_real_distribution<float> (low, high) (random); };

        Patch whole, pieces;
        const auto paths = whole.pathsInLayers();

        for (auto* p : {&whole, &pieces})
        {
            std::mt19937 linkRandom (11);
            auto& knobs = p->processor.getMacroKnobs();

            for (int k = 0; k < numKnobs; ++k)
            {
                for (int l = 0; l < 10; ++l)
                {
                    const auto& path = paths[(int) (linkRandom() % (unsigned) paths.size())];
                    auto* link = knobs.getMacroLinks (k)->add (std::make_unique<MacroLink> (p->processor.getParameterPaths().getLayerForPath (path), path));
                    link->curve.setSegments ({{0.0f, 1.0f, 0.5f + 0.5f * (float) (linkRandom() % 100) / 99.0f, 0.5f + 0.5f * (float) (linkRandom() % 100) / 99.0f, 0.0f}});
                }
            }

            if (juce::String (c.elsewhere).isNotEmpty())
                knobs.getMacroLinks (3)->add (std::make_unique<MacroLink> (p->processor.getParameterPaths().getLayerForPath (c.elsewhere), c.elsewhere));

            prepare (p->processor, rate, block);
        }

        juce::AudioBuffer<float> wholeOut (2, numBlocks * block), piecesOut (2, numBlocks * block);
        wholeOut.clear();
        piecesOut.clear();
        auto blocksWithInnerPoints = 0, blocksThatLand = 0;
        const auto knob3Lands = juce::String (c.elsewhere).isEmpty();

        onAudioThread ([&]
                       {
                           for (int b = 0; b < numBlocks; ++b)
                           {
                               // Up to four points a block, of up to all the
                               // knobs: at the first sample, within the
                               // block, at its end or past it.
                               std::vector<MacroKnobs::BlockPoint> points;

                               for (auto n = random() % 5; n > 0; --n)
                               {
                                   const auto where = random() % 8;
                                   const auto sample = where == 0 ? 0 : where == 1 ? block + (int) (random() % 3) : 1 + (int) (random() % (block - 1));

                                   for (int k = 0; k < numKnobs; ++k)
                                       if (random() % 2 == 0)
                                           points.push_back ({sample, k, uniform (0.0f, 1.0f)});
                               }

                               std::stable_sort (points.begin(), points.end(), [] (const auto& x, const auto& y)
                                                 { return x.sample < y.sample; });

                               // Notes start and end within some blocks.
                               juce::MidiBuffer midi;

                               if (b % 6 == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 100), (int) (random() % block));
                               if (b % 6 == 4)
                                   midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 4) % 24), (int) (random() % block));

                               std::vector<int> cuts{0, block};
                               auto lands = true;

                               for (const auto& point : points)
                               {
                                   whole.processor.getMacroKnobs().queueHostPoint (point.knob, point.value, point.sample);

                                   if (point.sample < block)
                                       lands = lands && (knob3Lands || point.knob != 3);

                                   if (point.sample > 0 && point.sample < block)
                                       cuts.push_back (point.sample);
                               }

                               std::sort (cuts.begin(), cuts.end());
                               cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());
                               blocksWithInnerPoints += cuts.size() > 2 ? 1 : 0;
                               blocksThatLand += cuts.size() > 2 && lands ? 1 : 0;

                               {
                                   juce::AudioBuffer<float> out (wholeOut.getArrayOfWritePointers(), 2, b * block, block);
                                   auto wholeMidi = midi;
                                   whole.processor.processBlock (out, wholeMidi);
                               }

                               auto& knobs = pieces.processor.getMacroKnobs();
                               size_t next = 0;

                               for (size_t i = 0; i + 1 < cuts.size(); ++i)
                               {
                                   for (; next < points.size() && points[next].sample <= cuts[i]; ++next)
                                       knobs.setFromHost (points[next].knob, points[next].value);

                                   juce::AudioBuffer<float> out (piecesOut.getArrayOfWritePointers(), 2, b * block + cuts[i], cuts[i + 1] - cuts[i]);
                                   juce::MidiBuffer pieceMidi;

                                   for (const auto event : midi)
                                       if (event.samplePosition >= cuts[i] && event.samplePosition < cuts[i + 1])
                                           pieceMidi.addEvent (event.data, event.numBytes, event.samplePosition - cuts[i]);

                                   pieces.processor.processBlock (out, pieceMidi);
                               }

                               for (; next < points.size(); ++next)
                                   knobs.setFromHost (points[next].knob, points[next].value);
                           } });

        whole.processor.releaseResources();
        pieces.processor.releaseResources();

        ASSERT_GT (blocksWithInnerPoints, numBlocks / 3);
        ASSERT_GT (wholeOut.getMagnitude (0, 0, wholeOut.getNumSamples()), 0.001f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < wholeOut.getNumSamples(); ++i)
                ASSERT_EQ (wholeOut.getSample (ch, i), piecesOut.getSample (ch, i)) << "channel " << ch << " sample " << i << " (block " << i / block << ")";

        EXPECT_EQ (whole.processor.getNumBlocksCutInLayers(), blocksThatLand);

        if (knob3Lands)
            EXPECT_EQ (blocksThatLand, blocksWithInnerPoints);
        else
            EXPECT_LT (blocksThatLand, blocksWithInnerPoints) << "some blocks render in pieces";

        // Every knob ends where the pieces left it.
        for (int k = 0; k < numKnobs; ++k)
            EXPECT_EQ (whole.processor.getMacroKnobs().getMacro (k)->value.load(), pieces.processor.getMacroKnobs().getMacro (k)->value.load()) << "knob " << k;
    }
}
