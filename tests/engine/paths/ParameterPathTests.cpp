// Parameter paths: the words of the processor and its layers, the plug-in
// level, the trees for the pickers, and paths set from other threads while
// the message thread changes the patch.
#include "EngineServicesKit.h"
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "common/TestPlugins.h"
#include "hosting/PluginFormats.h"
#include "presets/PresetDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace LayerTestPlugins;
using EventLog = ProcessorTestSupport::ProcessorEventLog;

namespace
{
// NaN compares unequal to everything, itself included, so a row that sends it can only check that
// the stored value stayed as it was.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// Infinity is expected to be ignored, not clamped: a plug-in parameter goes to 1 when sent 4.0 but
// keeps its old value when sent infinity.
constexpr float infinity = std::numeric_limits<float>::infinity();

// The kind goes straight to ParameterPlugin. The tests here pass 0 for a main plug-in, leave it at
// 1 for an audio insert and pass 2 for a MIDI insert.
std::unique_ptr<ParameterPlugin> plugin (const juce::String& name, const juce::StringArray& parameters, int kind = 1)
{
    return std::make_unique<ParameterPlugin> (name, parameters, kind);
}

// The default patch (INST 1 with a Sine Wave Synth, the master layer) plus:
// INST 2 around "Synth" with two audio inserts and one MIDI insert, MIDI 1
// with a MIDI insert, AUX 1 with an insert, and an insert on the master.
struct PathPatch
{
    // The order of the calls below fixes the numbers used in the paths: layers and inserts are
    // counted from 1 in paths and from 0 in the C++ calls, so fxB is "inst/2/effect/2" in a path
    // and isInsertBypassed (false, 1) in a check.
    PathPatch()
    {
        // The names are picked for the path syntax. "Cut/off" holds the separator and needs
        // quotes, "Mix:Wet" holds the colon the tree labels use, and of the two "Dup" the name
        // alone finds the first, index 3, so the second is reached as "#4".
        auto synthPlugin = plugin ("Synth", {"Gain", "Cut/off", "Mix:Wet", "Dup", "Dup"}, 0);
        // The raw pointer has to be taken before the move on the next line, which leaves
        // synthPlugin empty.
        synth = synthPlugin.get();
        inst2 = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (synthPlugin), 1.0f, 0.5f);
        processor.getLayers().activate (*inst2);

        // FxA has to go in before FxB: the tests count on FxA as effect 1 and FxB as effect 2.
        fxA = addInsert (*inst2, false, plugin ("FxA", {"Gain"}));
        fxB = addInsert (*inst2, false, plugin ("FxB", {"Drive"}));
        // INST 2 and MIDI 1 both get an "Arp" with a "Rate", so a lookup has to tell them apart by
        // their place in the patch and cannot pass by matching names.
        instArp = addInsert (*inst2, true, plugin ("Arp", {"Rate"}, 2));

        midi1 = processor.getLayerCommands().createNewMidiLayer();
        processor.getLayers().activate (*midi1);
        midiArp = addInsert (*midi1, true, plugin ("Arp", {"Rate"}, 2));

        aux1 = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*aux1);
        auxFx = addInsert (*aux1, false, plugin ("AuxFx", {"Size"}));

        // The master belongs to the default patch and is not created here. It also answers to
        // "aux/0", which is why the layer made just above is AUX 1.
        master = processor.getLayers().getMasterLayer();
        masterFx = addInsert (*master, false, plugin ("MasterFx", {"Ceiling"}));

        inst1 = processor.getLayers().getInstrumentLayers()[0];
        // The two layers get their names from different fields, title here and programName on the
        // next line, and the tree and link name tests expect both to show, as "1: Lead" and "2:
        // Pad".
        inst1->setTitle ("Lead");
        inst2->programName = "Pad";
    }

    // Hands the insert over to the layer and returns the raw pointer in its concrete type, so a
    // test can still compare it with a resolved target or read its parameters. A plain EXPECT is
    // used because gtest's ASSERT macros cannot stand in a function that returns a value.
    template <typename PluginType>
    static PluginType* addInsert (LayerProcessor& layer, bool isMidi, std::unique_ptr<PluginType> p)
    {
        auto* raw = p.get();
        EXPECT_TRUE (layer.addInsert (isMidi, std::move (p), nullptr, false));
        return raw;
    }

    // Returns just the resolver's answer: 0 for nothing, 1 for a command, 2 for a layer's own
    // MyParameter, 3 for a plug-in parameter given as target and index. Tests that also need what
    // was found call resolveParameterFromPath themselves.
    int kindOf (const juce::String& path)
    {
        MyParameter* parameter = nullptr;
        juce::AudioProcessor* target = nullptr;
        int index = -1;
        return resolveParameterFromPath (processor, path, parameter, target, index);
    }

    // Declared before the pointers and built before the constructor body runs, which needs a
    // working processor with its default patch.
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    // None of the pointers from here on owns anything. After a test deletes layers or sends "init"
    // they may point at objects that are gone, so such tests go back to processor.getLayers() for
    // what they check.
    InstrumentProcessor *inst1 = nullptr, *inst2 = nullptr;
    MidiFxProcessor* midi1 = nullptr;
    AudioFxProcessor *aux1 = nullptr, *master = nullptr;
    ParameterPlugin *synth = nullptr, *fxA = nullptr, *fxB = nullptr, *instArp = nullptr, *midiArp = nullptr, *auxFx = nullptr, *masterFx = nullptr;
};

// Reads through the base class juce::AudioProcessorParameter, so the result is the normalised
// value from 0 to 1, whatever range the parameter shows to the user.
float valueOf (const juce::AudioProcessor* p, int index)
{
    return p->getParameters()[index]->getValue();
}

// A node that was not found turns into the list "<missing>", so the comparison fails with a
// readable message and no null pointer is followed. That covers the node passed in, not earlier
// lookups in a chain of findChild calls.
juce::StringArray childNames (const NamePathTree* node)
{
    return node != nullptr ? node->getChildNames() : juce::StringArray ("<missing>");
}
} // namespace

//==============================================================================
TEST (ParameterPaths, EveryWordResolvesSetsAndAnnouncesAsTheTableSays)
{
    PathPatch p;
    // Created after the patch is built: the first row expects an empty log, so nothing from the
    // building may be in it.
    EventLog events (p.processor.getBroadcasters().events);

    using Check = std::function<bool()>;

    // One write and what must follow from it. The same row is used to resolve the path, to ask
    // whether it exists, to set it and to compare the events.
    struct Row
    {
        const char* path;
        // For switches the value counts by its half: 0.7 mutes and 0.2 unmutes, 0.5 already
        // bypasses an insert, and 0.4 on midiEnable turns MIDI off. midiToggle flips the state
        // even when sent 0.
        float value;
        // The resolver's answer, as in kindOf. A 1 does not promise an effect: "plexa/mute/3" with
        // no third layer, a bare "inst" and "load" with an unknown row all answer 1 and announce
        // nothing.
        int kind;
        // Looked at after the write. For a path that resolves to nothing it shows the neighbouring
        // state untouched: "inst/10/mixLevel" with 0.9 must leave INST 1 at the 0.25 set one row
        // earlier. Left empty where there is no state to look at.
        Check effect;
        // The exact ids expected from this one write, in order. An empty list is a check too:
        // nothing may be announced.
        std::vector<int> events;
    };

    const int muteSolo = EngineEvents::muteSoloChanged, enable = EngineEvents::layerEnableChanged;
    const int bypass = EngineEvents::insertBypassChanged, variation = EngineEvents::variationChanged;

    auto& inst1 = *p.inst1;
    auto& inst2 = *p.inst2;
    auto& master = *p.master;

    // The rows run in order on one patch and lean on each other, so moving or removing one can
    // break those after it. The second "master/effect/1/_bypass" expects no event because the row
    // before has already bypassed the insert, and "aux/x/mixLevel" expects the master still at the
    // 0.5 set through "aux/0/mixLevel".
    const Row rows[] = {
        // The master layer and its volume.
        {"master/volume", 0.5f, 2, [&]
         { return master.mixLevel.getValue() == 0.5f; },
         {}},
        {"master/volume/1", 0.9f, 0, [&]
         { return master.mixLevel.getValue() == 0.5f; },
         {}},
        {"master/mixLevel", 0.75f, 2, [&]
         { return master.mixLevel.getValue() == 0.75f; },
         {}},
        {"aux/0/mixLevel", 0.5f, 2, [&]
         { return master.mixLevel.getValue() == 0.5f; },
         {}},
        {"master/panPos", 0.25f, 2, [&]
         { return master.panPos.getValue() == 0.25f; },
         {}},
        {"master/effect/1/_bypass", 1.0f, 1, [&]
         { return master.isInsertBypassed (false, 0); },
         {bypass}},
        {"master/effect/1/_bypass", 0.9f, 1, [&]
         { return master.isInsertBypassed (false, 0); },
         {}},
        {"master/effect/1/Ceiling", 0.2f, 3, [&]
         { return valueOf (p.masterFx, 0) == 0.2f; },
         {}},
        {"master/mute", 1.0f, 0, [&]
         { return master.muteState.load() == LayerProcessor::muteStatePlaying; },
         {}},
        // Layer numbers: only the whole word counts.
        {"inst/1/mixLevel", 0.25f, 2, [&]
         { return inst1.mixLevel.getValue() == 0.25f; },
         {}},
        {"inst/10/mixLevel", 0.9f, 0, [&]
         { return inst1.mixLevel.getValue() == 0.25f; },
         {}},
        {"inst/1x/mixLevel", 0.9f, 0, [&]
         { return inst1.mixLevel.getValue() == 0.25f; },
         {}},
        {"inst/x/mixLevel", 0.9f, 0, {}, {}},
        {"inst/0/mixLevel", 0.9f, 0, {}, {}},
        {"aux/x/mixLevel", 0.9f, 0, [&]
         { return master.mixLevel.getValue() == 0.5f; },
         {}},
        {"inst/1/mixLevel", infinity, 2, [&]
         { return inst1.mixLevel.getValue() == 0.25f; },
         {}},
        {"inst/1/mixLevel", notANumber, 2, [&]
         { return inst1.mixLevel.getValue() == 0.25f; },
         {}},
        // Layer commands.
        {"inst/1/mute", 0.7f, 1, [&]
         { return inst1.muteState.load() == LayerProcessor::muteStateMuted; },
         {muteSolo}},
        {"inst/1/mute", 0.2f, 1, [&]
         { return inst1.muteState.load() == LayerProcessor::muteStatePlaying; },
         {muteSolo}},
        {"inst/1/solo", 1.0f, 1, [&]
         { return inst1.muteState.load() == LayerProcessor::muteStateSolo; },
         {muteSolo}},
        {"inst/1/mute", notANumber, 1, [&]
         { return inst1.muteState.load() == LayerProcessor::muteStateSolo; },
         {}},
        {"plexa/mute/2", 1.0f, 1, [&]
         { return inst2.muteState.load() == LayerProcessor::muteStateMuted; },
         {muteSolo}},
        {"plexa/mute/3", 1.0f, 1, {}, {}},
        {"inst/1/midiEnable", 0.0f, 1, [&]
         { return inst1.getMidiSettings().midiDisabled; },
         {enable}},
        {"inst/1/midiToggle", 0.0f, 1, [&]
         { return ! inst1.getMidiSettings().midiDisabled; },
         {enable}},
        {"midi/1/midiEnable", 0.4f, 1, [&]
         { return p.midi1->getMidiSettings().midiDisabled; },
         {enable}},
        {"midi/1/midiToggle", 0.0f, 1, [&]
         { return ! p.midi1->getMidiSettings().midiDisabled; },
         {enable}},
        {"midi/1/mute", 1.0f, 0, {}, {}},
        {"aux/1/mute", 1.0f, 0, [&]
         { return p.aux1->muteState.load() == LayerProcessor::muteStatePlaying; },
         {}},
        {"aux/1/midiEnable", 0.0f, 0, [&]
         { return ! p.aux1->getMidiSettings().midiDisabled; },
         {}},
        // Inserts.
        {"inst/2/effect/1/_bypass", 1.0f, 1, [&]
         { return inst2.isInsertBypassed (false, 0); },
         {bypass}},
        {"inst/2/effect/1/_bypass", 1.0f, 1, [&]
         { return inst2.isInsertBypassed (false, 0); },
         {}},
        {"inst/2/effect/2/_bypass", 0.0f, 1, [&]
         { return ! inst2.isInsertBypassed (false, 1); },
         {}},
        {"inst/2/effect/3/_bypass", 1.0f, 0, {}, {}},
        {"inst/2/midiEffect/1/_bypass", 0.5f, 1, [&]
         { return inst2.isInsertBypassed (true, 0) && ! inst2.isInsertBypassed (false, 1); },
         {bypass}},
        {"inst/2/effect/2/Drive", 0.3f, 3, [&]
         { return valueOf (p.fxB, 0) == 0.3f; },
         {}},
        {"inst/2/effect/2/Gain", 0.3f, 0, {}, {}},
        {"midi/1/midiEffect/1/#0", 0.9f, 3, [&]
         { return valueOf (p.midiArp, 0) == 0.9f; },
         {}},
        {"midi/1/midiEffect/1/_bypass", 1.0f, 1, [&]
         { return p.midi1->isInsertBypassed (true, 0); },
         {bypass}},
        {"midi/1/effect/1/#0", 0.1f, 0, [&]
         { return valueOf (p.midiArp, 0) == 0.9f; },
         {}},
        {"aux/1/effect/1/Size", 0.6f, 3, [&]
         { return valueOf (p.auxFx, 0) == 0.6f; },
         {}},
        {"aux/1/plugin/Size", 0.6f, 0, {}, {}},
        // The main plug-in: names, indices, quoting, clamping.
        {"inst/2/plugin/Gain", 0.3f, 3, [&]
         { return valueOf (p.synth, 0) == 0.3f; },
         {}},
        {"inst/2/plugin/Gain", 1.7f, 3, [&]
         { return valueOf (p.synth, 0) == 1.0f; },
         {}},
        {"inst/2/plugin/Gain", -3.0f, 3, [&]
         { return valueOf (p.synth, 0) == 0.0f; },
         {}},
        {"inst/2/plugin/Gain", notANumber, 3, [&]
         { return valueOf (p.synth, 0) == 0.0f; },
         {}},
        {"inst/2/plugin/#1", 0.4f, 3, [&]
         { return valueOf (p.synth, 1) == 0.4f; },
         {}},
        {"inst/2/plugin/'Cut/off'", 0.6f, 3, [&]
         { return valueOf (p.synth, 1) == 0.6f; },
         {}},
        {"inst/2/plugin/Mix:Wet", 0.7f, 3, [&]
         { return valueOf (p.synth, 2) == 0.7f; },
         {}},
        {"inst/2/plugin/Dup", 0.8f, 3, [&]
         { return valueOf (p.synth, 3) == 0.8f && valueOf (p.synth, 4) == 0.5f; },
         {}},
        {"inst/2/plugin/Nope", 0.5f, 0, {}, {}},
        {"inst/2/plugin/Gain/x", 0.5f, 0, {}, {}},
        {"inst/2/plexa/variation", 0.5f, 0, [&]
         { return p.processor.getPatchState().getMetadata().variation == 0.0f; },
         {}},
        // Sends.
        {"inst/2/directSend", 0.1f, 2, [&]
         { return inst2.sendParameters[0]->getValue() == 0.1f; },
         {}},
        {"inst/2/auxSend/4", 0.5f, 2, [&]
         { return inst2.sendParameters[4]->getValue() == 0.5f; },
         {}},
        {"inst/2/auxSend/0", 0.5f, 0, {}, {}},
        {"inst/2/auxSend/5", 0.5f, 0, {}, {}},
        {"midi/1/panPos", 0.5f, 2, {}, {}},
        // Macros: the knobs are the processor's host parameters.
        {"macro/1", 0.5f, 3, [&]
         { return p.processor.getMacroKnobs().getMacro (0)->value.load() == 0.5f; },
         {}},
        {"macro/32", 0.25f, 3, [&]
         { return p.processor.getMacroKnobs().getMacro (31)->hostParameter->get() == 0.25f; },
         {}},
        {"macro/33", 0.5f, 0, {}, {}},
        {"macro/1/1", 0.5f, 0, {}, {}},
        {"macro", 0.5f, 0, {}, {}},
        // The processor's own commands.
        {"variation", 0.25f, 1, [&]
         { return p.processor.getPatchState().getMetadata().variation == 0.25f; },
         {variation}},
        {"variation/a/b", 0.5f, 1, [&]
         { return p.processor.getPatchState().getMetadata().variation == 0.5f; },
         {variation}},
        {"inst", 0.5f, 1, {}, {}},
        {"master", 0.5f, 1, {}, {}},
        {"load", 987654.0f, 1, [&]
         { return p.processor.getPatchState().getPatchRowId() == -1; },
         {}},
        {"embed", 987654.0f, 1, [&]
         { return p.processor.getPatchState().getPatchRowId() == -1; },
         {}},
        {"bogus", 0.5f, 0, {}, {}},
        {"", 0.5f, 0, {}, {}},
    };

    for (auto& row : rows)
    {
        // Failures in this loop all report the same lines, so the trace names the path and value
        // of the row at fault.
        SCOPED_TRACE (juce::String (row.path) + " = " + juce::String (row.value));
        EXPECT_EQ (p.kindOf (row.path), row.kind);
        // Existence has to agree with the resolver: commands count as existing paths although they
        // have no parameter behind them.
        EXPECT_EQ (parameterPathExists (p.processor, row.path), row.kind != 0);

        // Written even when the path resolved to nothing, since those rows are there to show that
        // such a write does no harm.
        setParameterValueFromPath (p.processor, row.path, row.value);

        // An empty std::function tests as false, and calling it would throw
        // std::bad_function_call.
        if (row.effect)
            EXPECT_TRUE (row.effect());

        // take() also empties the log, so what one row announces is not counted against the next.
        EXPECT_EQ (events.take(), row.events);
    }
}

TEST (ParameterPaths, MasterVolumeAndMacroWordsNeedExactlyTwoWords)
{
    PathPatch p;
    MyParameter* parameter = nullptr;
    juce::AudioProcessor* target = nullptr;
    int index = -1;

    // "volume" is another word for the master's mixLevel: the pointer must be that very parameter,
    // not a copy of its value.
    EXPECT_EQ (resolveParameterFromPath (p.processor, "master/volume", parameter, target, index), 2);
    EXPECT_EQ (parameter, &p.master->mixLevel);

    // With answer 3 the result is in target and index. "#0" is a parameter index counted from 0,
    // while the 2 before it is an insert number counted from 1.
    EXPECT_EQ (resolveParameterFromPath (p.processor, "inst/2/effect/2/#0", parameter, target, index), 3);
    EXPECT_EQ (target, p.fxB);
    EXPECT_EQ (index, 0);

    // No master layer: nothing below "master" resolves.
    p.processor.setMuted (true);
    // The list shrinks with each deletion, so index 0 is deleted until nothing is left. The master
    // goes with the AUX layer because it sits in the same list, and p.master must not be used
    // afterwards.
    while (! p.processor.getLayers().getAudioFxLayers().isEmpty())
        p.processor.getLayerCommands().deleteAudioFxLayer (0, true);
    // Both spellings are asked again, since "volume" and "mixLevel" each resolved while the master
    // was there.
    EXPECT_EQ (p.kindOf ("master/volume"), 0);
    EXPECT_EQ (p.kindOf ("master/mixLevel"), 0);
}

TEST (ParameterPaths, TheInsertFormBypassesInTheChainOfTheLayersKind)
{
    PathPatch p;
    EventLog events (p.processor.getBroadcasters().events);

    // Applied directly, as the root does with a whole path: for a MIDI layer
    // the chain word is not looked at, an instrument layer's is "effect" or
    // any other word for its MIDI chain, AUX and master layers have only
    // their audio chain.
    const std::tuple<const char*, const LayerProcessor*, bool, int> cases[] = {
        {"midi/1/effect/1/_bypass", p.midi1, true, 0},
        {"inst/2/whatever/1/_bypass", p.inst2, true, 0},
        {"inst/2/effect/2/_bypass", p.inst2, false, 1},
        {"aux/1/midiEffect/1/_bypass", p.aux1, false, 0},
        {"master/x/1/_bypass", p.master, false, 0},
    };

    // The five cases name five different inserts, so none is bypassed before its turn. A repeated
    // insert would announce nothing and fail the event check below.
    for (auto& [path, layer, isMidi, index] : cases)
    {
        p.processor.getParameterPaths().setParameterValueByPath (path, 1.0f);
        EXPECT_TRUE (layer->isInsertBypassed (isMidi, index)) << path;
        // Exactly one event for each path: a bypass that touched both chains of a layer would show
        // here as a second id.
        EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::insertBypassChanged}) << path;
    }

    // The same length without "_bypass" at the end does nothing.
    p.processor.getParameterPaths().setParameterValueByPath ("inst/2/effect/1/mute", 1.0f);
    // Neither reading of the path may win: not a bypass of insert 1, and not a mute of the layer
    // because the last word is "mute".
    EXPECT_FALSE (p.inst2->isInsertBypassed (false, 0));
    EXPECT_EQ (p.inst2->muteState.load(), LayerProcessor::muteStatePlaying);
}

TEST (ParameterPaths, ValuesAndTextsOfLayerAndPluginParameters)
{
    PathPatch p;

    // One parameter with its end texts, the text of one value, and one text turned back into a
    // value.
    struct Case
    {
        const char* path;
        // The normalised value to write, which also has to come back from
        // getParameterNormalisedValue.
        float value;
        const char *minText, *maxText, *valueText;
        // A text as a user would type it, without a unit, and below it the normalised value it
        // stands for.
        const char* text;
        float valueForText;
    };

    // The mix level runs in a straight line from -40 to 10 dB, so dB = -40 + 50 x value: 0.5 gives
    // -15, 0.3052 gives -24.74, and the text "0" gives 40 / 50 = 0.8. With 0.79999 the level is
    // -0.0005 dB, which must read "0 dB" and not "-0 dB".
    const Case cases[] = {
        {"inst/1/mixLevel", 0.5f, "-40", "10", "-15 dB", "0", 0.8f},
        // Read-outs keep two decimals at most.
        {"inst/1/mixLevel", 0.798586578f, "-40", "10", "-0.07 dB", "0", 0.8f},
        {"inst/1/mixLevel", 0.79999f, "-40", "10", "0 dB", "0", 0.8f},
        {"inst/1/mixLevel", 0.3052f, "-40", "10", "-24.74 dB", "0", 0.8f},
        {"inst/2/plugin/Gain", 0.25f, "0.00", "1.00", "0.25 u", "0.75", 0.75f},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The write has to come first, because the value text and the normalised value are read
        // from the parameter's current state.
        setParameterValueFromPath (p.processor, c.path, c.value);
        EXPECT_EQ (getParameterMinText (p.processor, c.path), c.minText);
        EXPECT_EQ (getParameterMaxText (p.processor, c.path), c.maxText);
        EXPECT_EQ (getParameterValueText (p.processor, c.path), c.valueText);
        EXPECT_FLOAT_EQ (getParameterNormalisedValue (p.processor, c.path), c.value);
        EXPECT_FLOAT_EQ (getNormalisedValueForText (p.processor, c.path, c.text), c.valueForText);
    }

    // Built-in covers a layer's own parameter and one of a built-in plug-in. A command such as
    // mute resolves but is no parameter, so the answer for it is false.
    EXPECT_TRUE (isBuiltInParameterPath (p.processor, "inst/1/mixLevel"));
    EXPECT_TRUE (isBuiltInParameterPath (p.processor, "inst/2/plugin/Gain"));
    EXPECT_FALSE (isBuiltInParameterPath (p.processor, "inst/1/mute"));

    // What names nothing reads as nothing.
    EXPECT_EQ (getParameterValueText (p.processor, "inst/7/mixLevel"), "");
    // The path exists, but a command has no range to show, so the text is empty just as for an
    // unknown path.
    EXPECT_EQ (getParameterMinText (p.processor, "inst/1/mute"), "");
    // 0 is also a normal value, so a caller that must tell the two apart has to ask
    // parameterPathExists.
    EXPECT_EQ (getParameterNormalisedValue (p.processor, "bogus"), 0.0f);
}

TEST (ParameterPaths, AHostedPluginParameterIsNotBuiltInAndGetsClampedValues)
{
    // A plain processor (not a built-in), as a hosted plug-in is to the
    // layer.
    struct Hosted : StubProcessor
    {
        Hosted()
            : StubProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo()))
        {
            // addParameter takes ownership and the raw pointer is kept for access. The paths below
            // use the parameter's name "Level", not its ID "level".
            addParameter (level = new juce::AudioParameterFloat (juce::ParameterID ("level", 1), "Level", 0.0f, 1.0f, 0.5f));
        }

        const juce::String getName() const override { return "Hosted"; }
        juce::AudioParameterFloat* level = nullptr;
    };

    PathPatch p;
    // The first insert of INST 1, hence "effect/1" in the paths below. addInsert keeps the
    // concrete type, so it works for this local struct as well.
    auto* hosted = PathPatch::addInsert (*p.inst1, false, std::make_unique<Hosted>());

    EXPECT_FALSE (isBuiltInParameterPath (p.processor, "inst/1/effect/1/Level"));

    // A value outside 0 to 1 is clamped to the nearer end: 4 becomes 1, and -1 further down
    // becomes 0.
    setParameterValueFromPath (p.processor, "inst/1/effect/1/Level", 4.0f);
    EXPECT_EQ (valueOf (hosted, 0), 1.0f);
    setParameterValueFromPath (p.processor, "inst/1/effect/1/Level", -1.0f);
    EXPECT_EQ (valueOf (hosted, 0), 0.0f);
    // The parameter stands at 0 from the write before. Clamping infinity would move it to 1, so
    // staying at 0 shows that the write was dropped.
    setParameterValueFromPath (p.processor, "inst/1/effect/1/Level", infinity);
    EXPECT_EQ (valueOf (hosted, 0), 0.0f);
}

//==============================================================================
TEST (ParameterPaths, WordsSplitWithQuotesAndNumbersAreWholeWords)
{
    // Quotes hold a word together only when they open it: "'a/b'/c" gives "a/b" and "c", while the
    // quote in "b'c" is an ordinary character. Empty words are kept, as in "a//b" and after a
    // closing slash, so they still count as a position, but an empty path has no words at all.
    const std::pair<const char*, juce::StringArray> splits[] = {
        {"inst/2/plugin/'Cut/off'", {"inst", "2", "plugin", "Cut/off"}},
        {"'a/b'/c", {"a/b", "c"}},
        {"a//b", {"a", "", "b"}},
        {"inst/1/", {"inst", "1", ""}},
        {"a/b'c", {"a", "b'c"}},
        {"", {}},
    };

    for (auto& [path, words] : splits)
        EXPECT_EQ (splitParameterPath (path), words) << path;

    // Digits only: a sign, a leading space or a trailing letter makes the word -1, and a leading
    // zero is accepted. "99999999999" does not fit an int and must give -1 rather than a wrapped
    // number. 0 is a valid number here; that there is no INST 0 is for the layer lookup to decide.
    const std::pair<const char*, int> numbers[] = {
        {"1", 1},
        {"10", 10},
        {"0", 0},
        {"01", 1},
        {"1x", -1},
        {"x", -1},
        {"-1", -1},
        {"+1", -1},
        {" 1", -1},
        {"", -1},
        {"99999999999", -1},
    };

    for (auto& [word, number] : numbers)
        EXPECT_EQ (parsePathNumber (word), number) << word;

    // A prefix has to end at a word boundary, so "inst/1" covers "inst/1/mixLevel" but not
    // "inst/10". A closing slash on the prefix makes no difference, and an empty prefix matches
    // nothing rather than everything.
    const std::tuple<const char*, const char*, bool> prefixes[] = {
        {"inst/1/mixLevel", "inst/1", true},
        {"inst/10/mixLevel", "inst/1", false},
        {"inst/1", "inst/1", true},
        {"inst/10", "inst/1", false},
        {"inst/1/effect/2/Gain", "inst/1/effect/2", true},
        {"inst/1/effect/21/Gain", "inst/1/effect/2", false},
        {"inst/1/effect/2/Gain", "inst/1/", true},
        {"inst/1", "", false},
    };

    for (auto& [path, prefix, expected] : prefixes)
        EXPECT_EQ (pathHasPrefix (path, prefix), expected) << path << " / " << prefix;
}

TEST (ParameterPaths, PluginParametersByNameOrIndexAndTheirPathWords)
{
    ParameterPlugin three ("Three", {"A", "B", "C"});

    // After "#" the leading digits count, so "#1x" is 1 and "#" or "#x" is 0, more lenient than
    // parsePathNumber, where "1x" is -1. An index outside the three parameters gives -1, also when
    // the number is too large for an int. Names must match in case as well.
    const std::pair<const char*, int> lookups[] = {
        {"#3", -1},
        {"#2", 2},
        {"#x", 0},
        {"#", 0},
        {"#-1", -1},
        {"#99999999999999999999", -1},
        {"#1x", 1},
        {"B", 1},
        {"b", -1},
        {"", -1},
        {"D", -1},
    };

    for (auto& [word, index] : lookups)
        EXPECT_EQ (findPluginParameterIndex (word, &three), index) << word;

    // Callers may ask before there is a plug-in: null finds nothing.
    EXPECT_EQ (findPluginParameterIndex ("A", nullptr), -1);

    // The sixth name has a quote inside the word, which needs no quoting because a quote matters
    // only at the start.
    ParameterPlugin named ("Named", {"Gain", "Cut/off", "Mix:Wet", "Dup", "Dup", "It's"});
    // A name used twice cannot lead back to its parameter, so both "Dup" get their index, "#3" and
    // "#4". The seventh word is for an index past the six parameters, which is still answered, as
    // "#6".
    const juce::StringArray words{"Gain", "'Cut/off'", "Mix:Wet", "#3", "#4", "It's", "#6"};

    for (int i = 0; i < words.size(); ++i)
        EXPECT_EQ (getParameterPathName (&named, i), words[i]) << i;

    // Every path word finds its own parameter again (through the quoting).
    for (int i = 0; i < named.getParameters().size(); ++i)
        EXPECT_EQ (findPluginParameterIndex (splitParameterPath (getParameterPathName (&named, i))[0], &named), i) << i;
}

TEST (ParameterPaths, PluginTreesLeaveOutTrailingStandInParameters)
{
    PlexaProcessor context (PlexaProcessor::Mode::plugin);
    auto& settings = context.getRoot().getSettings();
    // Kept because the loop changes the setting; it is put back after the last case.
    const auto ignoreBefore = settings.getIgnoreVst3MidiCcParams();

    // A plug-in described by its format, maker and parameter names, and the leaves its tree should
    // keep.
    struct Case
    {
        const char* format;
        const char* maker;
        // The user's setting for MIDI CC parameters. By the cases below it matters for VST3: with
        // it off, the same names stay in the tree.
        bool ignoreMidiCc;
        juce::StringArray names, leaves;
    };

    const Case cases[] = {
        {"VST3", "", true, {"A", "MIDI CC 1", "MIDI CC 2"}, {"A"}},
        {"VST3", "", false, {"A", "MIDI CC 1", "MIDI CC 2"}, {"A", "MIDI CC 1", "MIDI CC 2"}},
        {"VST3", "", true, {"MIDI CC 0", "A"}, {"MIDI CC 0", "A"}},
        {"VST", "", true, {"A", "MIDI CC 1"}, {"A", "MIDI CC 1"}},
        {"", "Spectrasonics", true, {"A", "1", "2"}, {"A"}},
        {"", "Spectrasonics", true, {"A", "5"}, {"A", "5"}},
        {"", "Spectrasonics Inc", true, {"A", "1"}, {"A", "1"}},
        {"", "Native Instruments GmbH", true, {"A", "#12", "{x}"}, {"A"}},
        {"", "Native Instruments GmbH", true, {"#1", "A"}, {"#1", "A"}},
        {"", "", true, {"A", "", "B:C", "D/E"}, {"A", "'B:C'", "'D/E'"}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + c.maker + " " + c.names.joinIntoString (","));
        // Set before the tree is built, so that the tree is made under this case's setting.
        settings.setIgnoreVst3MidiCcParams (c.ignoreMidiCc);
        ParameterPlugin p ("P", c.names, 1, c.format, c.maker);
        auto tree = buildPluginParameterTree (context, &p, "node", PluginFormats::addsMidiCcParameters (p));
        // The root node takes the name handed in, not the plug-in's, so a caller can label it by
        // its place in the patch.
        EXPECT_EQ (tree->name, "node");
        EXPECT_EQ (tree->getChildNames(), c.leaves);
    }

    settings.setIgnoreVst3MidiCcParams (ignoreBefore);

    // A name with a colon is quoted in the tree; its path word is bare, and
    // both resolve to it.
    ParameterPlugin colon ("C", {"Mix:Wet"});
    EXPECT_EQ (getParameterPathName (&colon, 0), "Mix:Wet");
    // Splitting takes the quotes off, so the tree's spelling ends up as the same bare name and
    // finds the same parameter.
    EXPECT_EQ (findPluginParameterIndex (splitParameterPath ("'Mix:Wet'")[0], &colon), 0);
}

//==============================================================================
TEST (ParameterPaths, TreesListLayersWithTitlesAndPluginsWithTheirParameters)
{
    PathPatch p;
    auto tree = p.processor.getParameterPaths().buildParameterTree ("root");

    // The order is part of the expectation, as the pickers show the nodes in it.
    EXPECT_EQ (tree->getChildNames(), juce::StringArray ({"midi", "inst", "aux", "master", "variation"}));
    EXPECT_EQ (childNames (tree->findChild ("midi")), juce::StringArray ({"1: MIDI Effect layer 1"}));
    EXPECT_EQ (childNames (tree->findChild ("inst")), juce::StringArray ({"1: Lead", "2: Pad"}));
    // AUX 1 was given neither a title nor a program name, so a placeholder stands after its
    // number.
    EXPECT_EQ (childNames (tree->findChild ("aux")), juce::StringArray ({"1: [no title]"}));
    // The tree offers less than the paths accept: "master/panPos" resolves, yet it is not listed
    // here.
    EXPECT_EQ (childNames (tree->findChild ("master")), juce::StringArray ({"mixLevel", "effect"}));

    // findChild is given the whole label, number and title included, so a changed title changes
    // the lookups in this test.
    auto* inst2 = tree->findChild ("inst")->findChild ("2: Pad");
    // The label of the main plug-in carries its name after "plugin: ", while a path has only the
    // word "plugin".
    EXPECT_EQ (childNames (inst2), juce::StringArray ({"mixLevel", "panPos", "directSend", "auxSend", "plugin: Synth", "midiEnable", "midiToggle", "mute", "solo", "effect", "midiEffect"}));
    EXPECT_EQ (childNames (inst2->findChild ("auxSend")), juce::StringArray ({"1", "2", "3", "4"}));
    // Both "Dup" are listed by name here, whereas getParameterPathName gives "#3" and "#4" for
    // them.
    EXPECT_EQ (childNames (inst2->findChild ("plugin: Synth")), juce::StringArray ({"Gain", "'Cut/off'", "'Mix:Wet'", "Dup", "Dup"}));
    EXPECT_EQ (childNames (inst2->findChild ("effect")), juce::StringArray ({"1: FxA", "2: FxB"}));
    // In the node of an insert the bypass command comes before the plug-in's own parameters.
    EXPECT_EQ (childNames (inst2->findChild ("effect")->findChild ("2: FxB")), juce::StringArray ({"_bypass", "Drive"}));
    EXPECT_EQ (childNames (inst2->findChild ("midiEffect")), juce::StringArray ({"1: Arp"}));

    // A main plug-in without parameters has no node.
    EXPECT_EQ (childNames (tree->findChild ("inst")->findChild ("1: Lead")),
               juce::StringArray ({"mixLevel", "panPos", "directSend", "auxSend", "midiEnable", "midiToggle", "mute", "solo"}));

    auto* midi1 = tree->findChild ("midi")->findChild ("1: MIDI Effect layer 1");
    // Mute and solo are absent for a MIDI layer, matching the resolver, which answers 0 for
    // "midi/1/mute".
    EXPECT_EQ (childNames (midi1), juce::StringArray ({"midiEnable", "midiToggle", "midiEffect"}));
    EXPECT_EQ (childNames (midi1->findChild ("midiEffect")->findChild ("1: Arp")), juce::StringArray ({"_bypass", "Rate"}));

    // An AUX layer lists no mute and no MIDI commands; those words resolve to nothing for it too.
    EXPECT_EQ (childNames (tree->findChild ("aux")->findChild ("1: [no title]")), juce::StringArray ({"mixLevel", "panPos", "effect"}));
    EXPECT_EQ (childNames (tree->findChild ("master")->findChild ("effect")->findChild ("1: MasterFx")), juce::StringArray ({"_bypass", "Ceiling"}));

    // Without MIDI and AUX layers those nodes go.
    PlexaProcessor plain (PlexaProcessor::Mode::plugin);
    EXPECT_EQ (plain.getParameterPaths().buildParameterTree ("root")->getChildNames(), juce::StringArray ({"inst", "master", "variation"}));
}

TEST (ParameterPaths, PrefixesLayersAndLinkNamesFollowPositions)
{
    PathPatch p;
    // A plug-in that is in no layer, for the case where there is no prefix to give.
    ParameterPlugin outside ("Outside", {"X"});

    const std::pair<const juce::AudioProcessor*, const char*> prefixes[] = {
        {p.inst1->getMainPlugin(), "inst/1/plugin"},
        {p.synth, "inst/2/plugin"},
        {p.fxB, "inst/2/effect/2"},
        {p.instArp, "inst/2/midiEffect/1"},
        {p.midiArp, "midi/1/midiEffect/1"},
        {p.auxFx, "aux/1/effect/1"},
        {p.masterFx, "master/effect/1"},
        {&outside, ""},
        {nullptr, ""},
    };

    for (auto& [plugin, prefix] : prefixes)
        EXPECT_EQ (p.processor.getParameterPaths().getPathPrefix (plugin), prefix) << prefix;

    // Prefix + "/" + path word is the parameter's full path, for every
    // parameter of every plug-in of the patch.
    for (auto* plugin : std::initializer_list<juce::AudioProcessor*>{p.synth, p.fxA, p.fxB, p.instArp, p.midiArp, p.auxFx, p.masterFx})
    {
        for (int i = 0; i < plugin->getParameters().size(); ++i)
        {
            // Uses the path word and not the plain name: for the second "Dup" the path is
            // "inst/2/plugin/#4", while the name would lead to the first.
            const auto path = p.processor.getParameterPaths().getPathPrefix (plugin) + "/" + getParameterPathName (plugin, i);
            MyParameter* parameter = nullptr;
            juce::AudioProcessor* target = nullptr;
            int index = -1;
            // The way back must end at the same plug-in and the same index. The answer 3 alone
            // would also be given for a neighbour's parameter.
            EXPECT_EQ (resolveParameterFromPath (p.processor, path, parameter, target, index), 3) << path;
            EXPECT_EQ (target, plugin) << path;
            EXPECT_EQ (index, i) << path;
        }
    }

    // The layer is found from the first words and the rest is not needed: "inst/1" works alone.
    // The number must be a whole word, so "inst/1x" gives null, as do a missing layer and paths
    // that begin with something other than a layer.
    const std::pair<const char*, const LayerProcessor*> layers[] = {
        {"master/effect/1/_bypass", p.master},
        {"master", p.master},
        {"inst/2/mixLevel", p.inst2},
        {"inst/1", p.inst1},
        {"aux/1", p.aux1},
        {"aux/0/mixLevel", p.master},
        {"midi/1/midiEnable", p.midi1},
        {"inst/3/mixLevel", nullptr},
        {"inst/1x", nullptr},
        {"inst", nullptr},
        {"macro/1", nullptr},
    };

    for (auto& [path, layer] : layers)
        EXPECT_EQ (p.processor.getParameterPaths().getLayerForPath (path), layer) << path;

    // The name is the kind and number, followed by the title when there is one: "INST 1: Lead",
    // but just "AUX 1" for the untitled layer. The master has a fixed name, and paths without a
    // layer give an empty string.
    const std::pair<const char*, const char*> names[] = {
        {"master/effect/1/_bypass", "Master Effects"},
        {"inst/1/mixLevel", "INST 1: Lead"},
        {"inst/2", "INST 2: Pad"},
        {"inst/9/mixLevel", ""},
        {"aux/1/effect/1/Size", "AUX 1"},
        {"midi/1/midiEnable", "MIDI 1: MIDI Effect layer 1"},
        {"variation", ""},
    };

    for (auto& [path, name] : names)
        EXPECT_EQ (p.processor.getParameterPaths().getLinkTargetDisplayName (path), name) << path;
}

TEST (ParameterPaths, AnEmbeddedEngineAnswersForTheWordsAfterPlexa)
{
    PathPatch p;
    // The embedded engine becomes the plug-in of a third instrument layer, so its paths begin with
    // "inst/3".
    auto* embedded = &ProcessorTestSupport::addEmbeddedInstanceLayer (p.processor);
    // Listens to the inner engine's own broadcaster, so the list checked at the end holds what the
    // inner engine announced.
    EventLog innerEvents (embedded->getBroadcasters().events);

    MyParameter* parameter = nullptr;
    juce::AudioProcessor* target = nullptr;
    int index = -1;
    // The words after "plexa" are resolved again from the top inside the embedded engine, so
    // "inst/1" here is the inner layer 1 and not the outer one.
    EXPECT_EQ (resolveParameterFromPath (p.processor, "inst/3/plexa/inst/1/mixLevel", parameter, target, index), 2);
    EXPECT_EQ (parameter, &embedded->getLayers().getInstrumentLayers()[0]->mixLevel);
    EXPECT_EQ (resolveParameterFromPath (p.processor, "inst/3/plexa/master/volume", parameter, target, index), 2);
    EXPECT_EQ (parameter, &embedded->getLayers().getMasterLayer()->mixLevel);
    // The word "plugin" does not lead inside: it looks for a parameter of that plug-in, and none
    // has this name.
    EXPECT_EQ (p.kindOf ("inst/3/plugin/inst/1/mixLevel"), 0);
    EXPECT_EQ (resolveParameterFromPath (p.processor, "inst/3/plexa/macro/4", parameter, target, index), 3);
    // Inside the embedded engine the macros are host parameters of its own processor, so the
    // target is the embedded processor and macro 4 is index 3.
    EXPECT_EQ (target, embedded);
    EXPECT_EQ (index, 3);

    setParameterValueFromPath (p.processor, "inst/3/plexa/inst/1/mute", 1.0f);
    EXPECT_EQ (embedded->getLayers().getInstrumentLayers()[0]->muteState.load(), LayerProcessor::muteStateMuted);

    setParameterValueFromPath (p.processor, "inst/3/plexa/variation", 0.5f);
    EXPECT_EQ (embedded->getPatchState().getMetadata().variation, 0.5f);
    // The outer patch must keep its own variation: the command stops at the inner engine.
    EXPECT_EQ (p.processor.getPatchState().getMetadata().variation, 0.0f);

    // Another spelling of the same target, with the layer number after the word, as in
    // "plexa/mute/2".
    setParameterValueFromPath (p.processor, "plexa/plexa/3/variation", 0.75f);
    EXPECT_EQ (embedded->getPatchState().getMetadata().variation, 0.75f);

    // One id for each of the three writes above, in their order; resolving the paths before them
    // announced nothing.
    EXPECT_EQ (innerEvents.take(), (std::vector<int>{EngineEvents::muteSoloChanged, EngineEvents::variationChanged, EngineEvents::variationChanged}));
    // As a plug-in of its layer the embedded engine has the usual main plug-in prefix, even though
    // its inner paths go through "plexa".
    EXPECT_EQ (p.processor.getParameterPaths().getPathPrefix (embedded), "inst/3/plugin");
}

//==============================================================================
TEST (ParameterPaths, InitFromThePathStartsTheDefaultPatch)
{
    PathPatch p;
    EventLog events (p.processor.getBroadcasters().events);
    // From here on the state is moved away from its defaults, so that the checks after "init"
    // cannot pass just because nothing was ever changed.
    p.processor.getPatchState().getMetadata().name = "Old";
    p.processor.getPatchState().getMetadata().variation = 0.5f;
    p.processor.getPatchState().setPatchRowId (12);
    p.processor.getMidiInput().setGlobalTranspose (5);
    p.processor.getLayerCommands().setMasterEffectsDisabled (true);
    // Drops what the preparation announced, so that a patchLoaded found later comes from "init".
    events.take();

    EXPECT_EQ (p.kindOf ("init"), 1);
    setParameterValueFromPath (p.processor, "init", 1.0f);

    // The fixture had two instrument layers, one MIDI layer and an AUX layer. What remains is one
    // instrument layer and the master, which is the single entry in the list of audio layers.
    EXPECT_EQ (p.processor.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (p.processor.getLayers().getMidiLayers().size(), 0);
    EXPECT_EQ (p.processor.getLayers().getAudioFxLayers().size(), 1);
    EXPECT_EQ (p.processor.getLayers().getInstrumentLayers()[0]->getMainPlugin()->getName(), "Sine Wave Synth");
    EXPECT_EQ (p.processor.getLayers().getInstrumentLayers()[0]->getName(), "INST 1");
    EXPECT_EQ (p.processor.getLayers().getMasterLayer()->outputBusIndex.load(), 0);
    EXPECT_FALSE (p.processor.getLayers().getInstrumentLayers()[0]->suspended.load());
    EXPECT_FALSE (p.processor.getLayerCommands().areMasterEffectsDisabled());
    EXPECT_FALSE (p.processor.isMuted());
    EXPECT_EQ (p.processor.getPatchState().getMetadata().name, "Untitled");
    EXPECT_EQ (p.processor.getPatchState().getMetadata().variation, 0.0f);
    EXPECT_EQ (p.processor.getPatchState().getPatchRowId(), -1);
    EXPECT_EQ (p.processor.getMidiInput().getGlobalTranspose(), 0);

    const auto ids = events.take();
    // Looks for the id anywhere in the list, because the test makes no claim about what else
    // "init" announces.
    EXPECT_NE (std::find (ids.begin(), ids.end(), EngineEvents::patchLoaded), ids.end());

    // The new patch plays.
    ProcessorTestSupport::prepare (p.processor, 48000.0, 256);
    // Sixteen blocks of 256 samples with note 69 held.
    auto out = ProcessorTestSupport::render (p.processor, 4096, 256, ProcessorTestSupport::notesOn ({69}));
    // Measures the second half, samples 2048 to 4095, so the note has had time to start.
    EXPECT_GT (out.getMagnitude (0, 2048, 2048), 0.01f);

    // Keeping the first layer only drops the others and nothing else.
    p.processor.getLayerCommands().addInstrumentLayer();
    p.processor.getLayerCommands().addInstrumentLayer();
    p.processor.getPatchState().getMetadata().name = "Kept";
    // With true the first layer stays and the patch keeps its name, whereas "init" above turned
    // the name into "Untitled".
    p.processor.getPatchState().initPatch (true);
    EXPECT_EQ (p.processor.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (p.processor.getPatchState().getMetadata().name, "Kept");
}

TEST (ParameterPaths, LoadAndEmbedFindTheDatabaseRowsFile)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // A SharedResourcePointer gives every holder in the process the same settings object, so the
    // test works with the shared settings and not with a set of its own.
    juce::SharedResourcePointer<UserSettings> settings;
    const auto database = PresetDatabase::shareFor (*settings);

    TestPatch patch;
    patch.name = "Path Load";
    const auto file = patch.writeTo (settings->getLibrariesFolder().getChildFile ("PathTests/Path Load.plexa"));
    const auto rowId = database->addNewPresetRecord (file, false);
    // An ASSERT, since without a row there is nothing for the rest of the test to load.
    ASSERT_GT (rowId, 0);

    // Row numbers travel as floats and the fraction is cut off, not rounded: row 5 sent as 5.7
    // still has to load row 5.
    setParameterValueFromPath (processor, "load", (float) rowId + 0.7f);
    EXPECT_EQ (processor.getPatchState().getPatchRowId(), rowId);

    // A row whose file is gone, or that does not exist, changes nothing.
    processor.getPatchState().setPatchRowId (-1);
    // The database record stays and the file goes, so "embed" finds the row but nothing to read.
    file.deleteFile();
    setParameterValueFromPath (processor, "embed", (float) rowId);
    // A number well beyond the row just added, for the case without a record.
    setParameterValueFromPath (processor, "load", (float) rowId + 1000.0f);
    EXPECT_EQ (processor.getPatchState().getPatchRowId(), -1);

    // The database is shared, so the record is taken out again for the tests that follow.
    database->deletePresetRecord (rowId);
}

TEST (ParameterPaths, LoadValuesNameRowsWithinTheIntRange)
{
    // Values beyond the int range would be undefined to convert; they name
    // the farthest row instead, which no database reaches.
    const std::pair<float, int> cases[] = {
        {12.7f, 12},
        {0.4f, 0},
        {-0.9f, 0},
        {-5.0f, -1},
        {2147483520.0f, 2147483520},
        {3.0e9f, 2147483520},
        {std::numeric_limits<float>::max(), 2147483520},
        {-std::numeric_limits<float>::max(), -1},
    };

    // The fraction is cut towards zero, so -0.9 is row 0, and what is below that ends at -1, which
    // names no row. 2147483520 is the largest float that fits an int: floats of that size are 128
    // apart, and the next one, 2147483648, is already one too many.
    for (auto [value, row] : cases)
        EXPECT_EQ (ParameterPaths::databaseRowOfPathValue (value), row) << value;
}

//==============================================================================
// Paths from other threads.

namespace
{
// Runs fn on a thread of its own until stop is set.
struct PathThread
{
    // The thread begins in the constructor and works on this object through the captured pointer,
    // so the object has to stay where it is until the thread is joined.
    PathThread (std::function<void (int)> fn)
        : thread ([this, fn]
                  {
                      for (int i = 0; ! stop.load(); ++i)
                      {
                          fn (i);
                          // Stored after fn has returned, so the count is of finished calls.
                          iterations.store (i + 1);
                      } })
    {
    }

    // Destroying a std::thread that is still joinable ends the program, so the destructor joins
    // too, also when a failed ASSERT leaves the test early.
    ~PathThread() { finish(); }

    // Lets it run on to at least n iterations first, so a loaded machine
    // that scheduled it rarely still gives it its share.
    void finish (int n = 0)
    {
        // Ten seconds at most: if the thread never gets that far, the test fails on the count
        // instead of hanging.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (iterations.load() < n && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();

        // Set after the wait, as the thread would otherwise end before reaching n. A call already
        // under way is still completed.
        stop.store (true);

        // finish() can run twice, once from the test and once from the destructor; after the first
        // join the thread is no longer joinable.
        if (thread.joinable())
            thread.join();
    }

    // stop and iterations have to be declared before thread. Members are built in the order of
    // declaration, and the thread reads both as soon as it starts.
    std::atomic<bool> stop{false};
    std::atomic<int> iterations{0};
    std::thread thread;
};
} // namespace

TEST (ParameterPaths, PathsSetFromOtherThreadsWhileLayersAndInsertsComeAndGo)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // Most of these name things that exist for part of a round. There are never more than two
    // instrument layers here, so "inst/3/panPos" always has to come to nothing.
    const char* paths[] = {
        "inst/2/mixLevel",
        "inst/2/plugin/Gain",
        "inst/2/effect/1/Gain",
        "inst/2/effect/2/#0",
        "inst/3/panPos",
        "inst/2/midiEffect/1/Rate",
        "midi/1/midiEffect/1/Rate",
        "aux/1/effect/1/Size",
        "aux/1/auxSend/1",
        "master/effect/1/Ceiling",
        "inst/2/auxSend/1",
    };

    // Plain writes only: they take the path lock against the structure
    // changes. (Commands, and plain writes while commands wait, go to the
    // message thread; the next test follows them.)
    auto plainWriter = [&] (int i)
    {
        // The path changes with every call and the value runs through seven steps from 0 to 1.
        // Eleven paths and seven steps share no factor, so each path meets each value within 77
        // calls.
        const auto* path = paths[(size_t) i % std::size (paths)];
        setParameterValueFromPath (processor, path, (float) (i % 7) / 6.0f);
    };

    // The results are thrown away: what is tested is that reading stays sound while layers vanish.
    // Each of the three calls resolves the path anew, so the layer may be gone between one and the
    // next.
    auto reader = [&] (int i)
    {
        const auto* path = paths[(size_t) i % std::size (paths)];
        getParameterValueText (processor, path);
        getParameterNormalisedValue (processor, path);
        parameterPathExists (processor, path);
    };

    // Declared after the processor, the paths and the lambdas they refer to. Locals are destroyed
    // in reverse, so the threads are joined before any of these goes.
    PathThread writerThread (plainWriter), secondWriter (plainWriter), readerThread (reader);

    // The message thread builds and tears down layers, inserts and main
    // plug-ins meanwhile.
    for (int round = 0; round < 60; ++round)
    {
        auto* inst = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (plugin ("Synth", {"Gain"}, 0), 1.0f, 0.5f);
        processor.getLayers().activate (*inst);
        inst->addInsert (false, plugin ("FxA", {"Gain"}), nullptr, false);
        inst->addInsert (false, plugin ("FxB", {"Drive"}), nullptr, false);
        inst->addInsert (true, plugin ("Arp", {"Rate"}, 2), nullptr, false);

        auto* midi = processor.getLayerCommands().createNewMidiLayer();
        processor.getLayers().activate (*midi);
        midi->addInsert (true, plugin ("Arp", {"Rate"}, 2), nullptr, false);

        auto* aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*aux);
        aux->addInsert (false, plugin ("AuxFx", {"Size"}), nullptr, false);
        processor.getLayers().getMasterLayer()->addInsert (false, plugin ("MasterFx", {"Ceiling"}), nullptr, false);

        pumpMessages();

        // After the move FxB is first, so the next line replaces FxB with FxC and FxA stays behind
        // it.
        inst->moveInsert (false, 0, 1);
        inst->replaceInsert (false, 0, plugin ("FxC", {"Gain"}), nullptr, false);
        inst->setMainPlugin (plugin ("Synth2", {"Gain"}, 0), nullptr, false);
        inst->removeInsert (true, 0);
        // Taken out in every round, so the master's insert is number 1 again the next time and its
        // path keeps finding it.
        processor.getLayers().getMasterLayer()->removeInsert (false, 0);

        // In every other round the two instrument layers also change places, so "inst/2" comes to
        // mean another layer while the writers use it.
        if (round % 2 == 0)
            processor.getLayerCommands().moveInstrumentLayer (0, 1);

        pumpMessages();

        processor.getLayerCommands().deleteInstrumentLayer (processor.getLayers().getInstrumentLayers().size() - 1);
        processor.getLayerCommands().deleteMidiLayer (0);
        // The last entry is the AUX layer made in this round. The first is the master, which has
        // to stay.
        processor.getLayerCommands().deleteAudioFxLayer (processor.getLayers().getAudioFxLayers().size() - 1);
    }

    // Waits for 101 finished calls because the check below asks for more than 100. The second
    // writer only adds pressure and has no count to reach.
    writerThread.finish (101);
    secondWriter.finish();
    readerThread.finish (101);
    pumpMessages();

    EXPECT_GT (writerThread.iterations.load(), 100);
    EXPECT_GT (readerThread.iterations.load(), 100);
    // Each round deletes as many layers as it adds, so the default patch's numbers must be left.
    EXPECT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (processor.getLayers().getMidiLayers().size(), 0);
    EXPECT_EQ (processor.getLayers().getAudioFxLayers().size(), 1);
}

TEST (ParameterPaths, CommandsFromOtherThreadsRunOnTheMessageThreadInOrder)
{
    PathPatch p;
    EventLog events (p.processor.getBroadcasters().events);

    // Nothing happens on the calling thread: the commands wait for the
    // message thread, and the plain write behind them waits too, so it
    // reaches the layer that INIT made.
    std::thread ([&]
                 {
                     // Comes before "init" and so mutes the old layer; the layer "init" makes must
                     // be playing.
                     setParameterValueFromPath (p.processor, "inst/1/mute", 1.0f);
                     setParameterValueFromPath (p.processor, "init", 1.0f);
                     setParameterValueFromPath (p.processor, "inst/1/mixLevel", 0.3f);
                     // Three toggles on purpose: an odd number ends with MIDI off, and dropping or
                     // merging one would leave another state or another number of events.
                     setParameterValueFromPath (p.processor, "inst/1/midiToggle", 0.0f);
                     setParameterValueFromPath (p.processor, "inst/1/midiToggle", 0.0f);
                     setParameterValueFromPath (p.processor, "inst/1/midiToggle", 0.0f);
                     // NaN is sent as a command as well: it waits in the queue like the others and
                     // must leave the variation at the 0 that "init" gave it.
                     setParameterValueFromPath (p.processor, "variation", notANumber); })
        .join();

    // The other thread is already joined, so all its calls have returned, and still both old
    // layers are there: "init" has not run.
    EXPECT_EQ (p.processor.getLayers().getInstrumentLayers().size(), 2);

    // Runs the waiting writes here, on the test's own thread, which acts as the message thread.
    p.processor.getParameterPaths().applyQueuedPathWrites();

    ASSERT_EQ (p.processor.getLayers().getInstrumentLayers().size(), 1);
    auto& fresh = *p.processor.getLayers().getInstrumentLayers()[0];
    EXPECT_FLOAT_EQ (fresh.mixLevel.getValue(), 0.3f);
    EXPECT_EQ (fresh.muteState.load(), LayerProcessor::muteStatePlaying);
    EXPECT_TRUE (fresh.getMidiSettings().midiDisabled);
    EXPECT_EQ (p.processor.getPatchState().getMetadata().variation, 0.0f);

    const auto ids = events.take();
    EXPECT_EQ (std::count (ids.begin(), ids.end(), EngineEvents::layerEnableChanged), 3);
    // The mute is announced first, which shows that it ran ahead of "init" and was not skipped.
    EXPECT_EQ (ids.front(), EngineEvents::muteSoloChanged);
}

TEST (ParameterPaths, ACommandQueueTakesControllerSweepsAndReportsWhatItDrops)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    EventLog events (processor.getBroadcasters().events);

    // Joins before it returns, so the whole batch has been sent before anything is applied.
    auto sendFromAnotherThread = [&] (const char* path, int count)
    {
        std::thread ([&]
                     {
                         // Steps like those of a 7-bit controller, from 0 / 127 to 127 / 127, so a
                         // sweep of 128 ends exactly at 1.
                         for (int i = 0; i < count; ++i)
                             setParameterValueFromPath (processor, path, (float) (i % 128) / 127.0f); })
            .join();
    };

    // A controller swept end to end: every value arrives, in order.
    sendFromAnotherThread ("variation", 128);
    processor.getParameterPaths().applyQueuedPathWrites();
    const auto ids = events.take();
    // One event for each value, the opening 0 included, so waiting values for the same path are
    // not merged into the latest.
    EXPECT_EQ (std::count (ids.begin(), ids.end(), EngineEvents::variationChanged), 128);
    EXPECT_EQ (processor.getPatchState().getMetadata().variation, 1.0f);
    EXPECT_TRUE (processor.getPatchState().getLoadErrors().isEmpty());

    // Far more than the queue holds while the message thread is held up:
    // what does not fit is dropped, logged, and shown with the next load's
    // errors (a load clears the list first, so the report waits for it).
    sendFromAnotherThread ("inst", (int) PathCommandQueue::maxEntries + 2);
    // The batch was two larger than the queue, so two are dropped. A bare "inst" counts as a
    // command but changes nothing, so it fills the queue and leaves the patch alone.
    processor.getParameterPaths().applyQueuedPathWrites();

    // A load without data fails with an error of its own. That suits the test, since the report
    // about the dropped commands has to stand in front of it.
    processor.getPatchState().loadPatchXml (nullptr, 0, nullptr);
    EXPECT_EQ (processor.getPatchState().getLoadErrors(),
               juce::StringArray ({"2 parameter and patch commands from MIDI, OSC or the host were dropped: they came faster than they could be applied",
                                   "getXmlFromBinary returned null (invalid data format)"}));

    // Reported once.
    processor.getPatchState().loadPatchXml (nullptr, 0, nullptr);
    EXPECT_EQ (processor.getPatchState().getLoadErrors(), juce::StringArray{"getXmlFromBinary returned null (invalid data format)"});
}

//==============================================================================
// The paths as a service of their own, over services with no processor: a
// layer stack of built-ins and test plug-ins, the layer commands, the macro
// knobs and the broadcasters. The kit stands where the processor would: it
// is the paths' root and their host, and notes the patch commands.
TEST (ParameterPaths, AServiceOverALayerStackWithNoProcessorResolvesAndSetsPathsAndAsksItsHostForThePatchCommands)
{
    EngineServicesKit kit;
    // The kit's first instrument layer, so INST 1 in the paths below.
    auto& inst1 = kit.addInstrumentLayer ("SoundFont Player");
    auto synthPlugin = plugin ("Synth", {"Gain", "Cut/off"}, 0);
    auto* synth = synthPlugin.get();
    auto* inst2 = kit.commands.createNewInstrumentLayerWithPlugin (std::move (synthPlugin), 1.0f, 0.5f);
    kit.layers.activate (*inst2);
    auto* fx = PathPatch::addInsert (*inst2, false, plugin ("FxA", {"Gain"}));
    // Released to a raw pointer so the test can still name the plug-in later. Ownership returns to
    // a unique_ptr as it is handed to the layer two lines on.
    auto* gain = kit.root.getBuiltinFormat().createInstanceByName ("Stereo Gain").release();
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (inst2->addAudioInsert (std::unique_ptr<juce::AudioProcessor> (gain), nullptr, false));
    auto* midi1 = kit.commands.addMidiLayer();
    auto* arp = PathPatch::addInsert (*midi1, true, plugin ("Arp", {"Rate"}, 2));
    auto* aux1 = kit.commands.addAuxLayer();
    ASSERT_TRUE (midi1 != nullptr && aux1 != nullptr);

    MyParameter* parameter = nullptr;
    juce::AudioProcessor* target = nullptr;
    int index = -1;
    // The kit is passed where other tests pass a processor. The answers land in the three
    // variables above and the next call overwrites them, so each is checked right after its own
    // call.
    auto resolve = [&] (const juce::String& path)
    { return resolveParameterFromPath (kit, path, parameter, target, index); };

    // Words that name layers, inserts, knobs and plug-ins resolve over the
    // stack the paths were handed.
    EXPECT_EQ (resolve ("master/volume"), ParametersManager::resolvedMyParameter);
    EXPECT_EQ (parameter, &kit.layers.getMasterLayer()->mixLevel);
    EXPECT_EQ (resolve ("inst/2/mixLevel"), ParametersManager::resolvedMyParameter);
    EXPECT_EQ (parameter, &inst2->mixLevel);
    EXPECT_EQ (resolve ("inst/2/plugin/'Cut/off'"), ParametersManager::resolvedPluginParameter);
    EXPECT_EQ (target, synth);
    EXPECT_EQ (index, 1);
    EXPECT_EQ (resolve ("inst/2/effect/1/Gain"), ParametersManager::resolvedPluginParameter);
    EXPECT_EQ (target, fx);
    EXPECT_EQ (resolve ("macro/3"), ParametersManager::resolvedPluginParameter);
    // Without a processor the macro knobs' parameters belong to the kit's knobHolder, which
    // becomes the target; macro 3 is index 2.
    EXPECT_EQ (target, &kit.knobHolder);
    EXPECT_EQ (index, 2);
    EXPECT_EQ (resolve ("inst/9/mixLevel"), ParametersManager::resolvedNothing);
    EXPECT_EQ (kit.paths.getLayerForPath ("aux/1/mixLevel"), aux1);
    EXPECT_EQ (kit.paths.getLayerForPath ("inst/1/plugin/#0"), &inst1);

    // A plug-in's prefix leads back to it.
    EXPECT_EQ (kit.paths.getPathPrefix (inst1.getMainPlugin()), "inst/1/plugin");

    for (auto* p : std::initializer_list<juce::AudioProcessor*>{arp, synth, gain})
    {
        // "#0" is used because it needs no parameter name, so the same line serves the built-in as
        // well as the test plug-ins.
        EXPECT_EQ (resolve (kit.paths.getPathPrefix (p) + "/#0"), ParametersManager::resolvedPluginParameter) << kit.paths.getPathPrefix (p);
        EXPECT_EQ (target, p) << kit.paths.getPathPrefix (p);
    }

    // Values set through the root reach the layer and the plug-ins, a
    // built-in's among them.
    setParameterValueFromPath (kit, "inst/2/mixLevel", 0.3f);
    EXPECT_NEAR (inst2->mixLevel.getValue(), 0.3f, 1.0e-6f);
    setParameterValueFromPath (kit, "inst/2/plugin/Gain", 0.7f);
    EXPECT_NEAR (synth->parameter (0).getValue(), 0.7f, 1.0e-6f);
    const auto gainPath = kit.paths.getPathPrefix (gain) + "/#0";
    const auto gainBefore = gain->getParameters()[0]->getValue();
    // Goes to the end farther from the present value, so the write must change something whatever
    // the parameter's default is.
    setParameterValueFromPath (kit, gainPath, gainBefore < 0.5f ? 1.0f : 0.0f);
    EXPECT_NE (gain->getParameters()[0]->getValue(), gainBefore);
    EXPECT_EQ (getParameterNormalisedValue (kit, gainPath), gain->getParameters()[0]->getValue());

    // The patch commands go to the host; the layer commands through the
    // commands the paths were handed.
    kit.paths.setParameterValueByPath ("variation", 0.25f);
    kit.paths.setParameterValueByPath ("init", 1.0f);
    kit.paths.setParameterValueByPath ("load", 7.0f);
    // 9.6 is cut to row 9. "embed" reaches the host as the same load call as "load", told apart by
    // mode 3 instead of 0.
    kit.paths.setParameterValueByPath ("embed", 9.6f);
    // A row that is not a number must not reach the host at all: the list below has no fifth
    // entry.
    kit.paths.setParameterValueByPath ("load", notANumber);
    EXPECT_EQ (kit.patchCommands, juce::StringArray ({"variation 0.25", "init", "load 7 mode 0", "load 9 mode 3"}));
    kit.paths.setParameterValueByPath ("inst/2/mute", 1.0f);
    EXPECT_EQ (inst2->muteState.load(), LayerProcessor::muteStateMuted);
    // The host only noted "init", so the layers are still both there: the paths do not rebuild the
    // patch on their own.
    EXPECT_EQ (kit.layers.getInstrumentLayers().size(), 2);

    // Commands from another thread wait for the message thread, in order.
    std::thread ([&]
                 { kit.paths.setParameterValueByPath ("variation", 0.5f); kit.paths.setParameterValueByPath ("init", 1.0f); })
        .join();
    // The thread has been joined and the host has heard nothing new.
    EXPECT_EQ (kit.patchCommands.size(), 4);
    kit.paths.applyQueuedPathWrites();
    EXPECT_EQ (kit.patchCommands, juce::StringArray ({"variation 0.25", "init", "load 7 mode 0", "load 9 mode 3", "variation 0.5", "init"}));

    // The thread the host names as the block's is where paths must not be
    // set; any other thread may.
    std::thread ([&]
                 {
                     // Asked before and after the host names this thread, so the answer is shown
                     // to follow the host's word and not the mere fact of being another thread.
                     EXPECT_FALSE (kit.paths.isAudioThread());
                     kit.blockThread = juce::Thread::getCurrentThreadId();
                     EXPECT_TRUE (kit.paths.isAudioThread()); })
        .join();
    // The kit collects load errors as the host would; none of the writes above may have left one,
    // a dropped command included.
    EXPECT_TRUE (kit.loadErrors.isEmpty()) << kit.loadErrors.joinIntoString ("; ");
}
