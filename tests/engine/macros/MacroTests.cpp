// The processor's macro knobs: host parameters, links driven on the threads
// that move the knobs, learning, link maintenance when layers and inserts
// change, embedded instances, controllers, presets and the clipboard.
#include "EngineServicesKit.h"
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/macros/MacroPresetFiles.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace LayerTestPlugins;
using namespace ProcessorTestSupport;
using EventLog = ProcessorEventLog;

namespace
{
constexpr double rate = 48000.0;
// The render calls below pass this length for both of their size arguments, so each call counts as
// one block, and "the next block" in the threading test is the next call.
constexpr int block = 256;

// The default patch (INST 1 with a Sine Wave Synth, the master layer) plus:
// INST 2 around "Synth" with four audio inserts and a MIDI insert, MIDI 1
// with two MIDI inserts, AUX 1 with an insert, and an insert on the master.
struct MacroPatch
{
    // The processor is a member with an initialiser, so the default patch exists before this body
    // runs. The order of the calls fixes the numbers in the link paths: the second instrument
    // layer is inst/2, and fx[0] to fx[3] answer to inst/2/effect/1 to inst/2/effect/4.
    MacroPatch()
    {
        // The slash in the third name is deliberate. Paths are split at slashes, so a path to this
        // parameter has to quote the name, and the learning test checks that the quotes do not end
        // up in the knob's name.
        auto synthPlugin = std::make_unique<ParameterPlugin> ("Synth", juce::StringArray{"Cutoff", "Res", "Cut/off"}, 0);
        // The plain pointer is taken before the move, because afterwards the layer owns the
        // plug-in and the unique_ptr is empty.
        synth = synthPlugin.get();
        inst2 = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (synthPlugin), 1.0f, 0.5f);
        processor.getLayers().activate (*inst2);

        for (auto name : {"FxA", "FxB", "FxC", "FxD"})
            fx.push_back (addInsert (*inst2, false, name, "Gain", 1));

        // MIDI and audio inserts are numbered apart: this one is inst/2/midiEffect/1 although four
        // audio inserts precede it.
        instArp = addInsert (*inst2, true, "Arp", "Rate", 2);

        midi1 = processor.getLayerCommands().createNewMidiLayer();
        processor.getLayers().activate (*midi1);
        addInsert (*midi1, true, "ArpA", "Rate", 2);
        addInsert (*midi1, true, "ArpB", "Rate", 2);

        aux1 = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        processor.getLayers().activate (*aux1);
        addInsert (*aux1, false, "AuxFx", "Size", 1);
        // The master layer has no number in paths, so this insert is master/effect/1, while the
        // insert on the first AUX layer is aux/1/effect/1.
        addInsert (*processor.getLayers().getMasterLayer(), false, "MasterFx", "Ceiling", 1);

        inst1 = processor.getLayers().getInstrumentLayers()[0];
    }

    // The kind goes with the insert type in the calls of this file: 1 for an audio insert, 2 for a
    // MIDI insert. The check is an EXPECT because an ASSERT returns without a value and does not
    // compile in a function that returns a pointer.
    static ParameterPlugin* addInsert (LayerProcessor& layer, bool isMidi, const char* name, const char* parameter, int kind)
    {
        auto plugin = std::make_unique<ParameterPlugin> (name, juce::StringArray{parameter}, kind);
        auto* raw = plugin.get();
        EXPECT_TRUE (layer.addInsert (isMidi, std::move (plugin), nullptr, false));
        return raw;
    }

    // Appends a link straight to the knob's list, without the learning step, and returns it so
    // that a test can set its curve or flags in the same statement. The knob index counts from 0
    // while paths count from 1: link (0, ...) belongs to "macro1". The path may name a layer that
    // does not exist yet; such a link finds its layer after refreshLinkTargets().
    MacroLink& link (int macro, const juce::String& path)
    {
        return *processor.getMacroKnobs().getMacroLinks (macro)->add (std::make_unique<MacroLink> (processor.getParameterPaths().getLayerForPath (path), path));
    }

    // Keeps the order of the list and any duplicates, so a comparison with the result checks the
    // order of the links as well as their paths.
    juce::StringArray paths (int macro) const
    {
        juce::StringArray result;

        for (auto& l : *processor.getMacroKnobs().getMacroLinks (macro))
            result.add (l->getParamPath());

        return result;
    }

    // Reads the normalised value from 0 to 1. An untouched parameter of these plug-ins reads 0.5,
    // which is why the tests expect 0.5 wherever a link must not have acted.
    static float valueOf (ParameterPlugin* plugin, int index) { return plugin->parameter (index).getValue(); }

    // Owns the layers and plug-ins that the pointers below refer to. Those pointers just observe:
    // after a test deletes a layer or an insert, the matching pointer must not be used any more.
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    ParameterPlugin* synth = nullptr;
    std::vector<ParameterPlugin*> fx;
    ParameterPlugin* instArp = nullptr;
    InstrumentProcessor *inst1 = nullptr, *inst2 = nullptr;
    MidiFxProcessor* midi1 = nullptr;
    AudioFxProcessor* aux1 = nullptr;
};

// The controller assignments are a process-wide setting: each test that
// changes them starts without them and leaves none behind.
struct FreshCcAssignments
{
    // Declare this before the processor under test if the processor must find no stored
    // assignments. Locals are destroyed in reverse order, so the value is then also removed after
    // that processor has gone.
    FreshCcAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }
    ~FreshCcAssignments() { settings->getSettingsFile().removeValue ("macroMidiCcAssignments"); }

    // Shares the one settings object of the process with the processors. It is constructed before
    // the constructor body and released after the destructor body, so both bodies can use it.
    juce::SharedResourcePointer<UserSettings> settings;
};

// Controller and channel-pressure input through a block, then the events
// the stage raised delivered on the message thread.
void playControllers (PlexaProcessor& processor, const juce::MidiBuffer& midi)
{
    render (processor, block, block, midi);
    // Rendering just queues the events. This call hands them over, and pumping the message loop
    // then runs what they posted; checks made before both steps could miss work meant for the
    // message thread.
    processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
}
} // namespace

//==============================================================================
TEST (Macros, KnobsAreHostParametersNamedAfterWhatTheyDrive)
{
    MacroPatch p;
    auto& parameters = p.processor.getParameters();

    // An ASSERT, because the loop below indexes 32 parameters and would read past the end of a
    // shorter list.
    ASSERT_EQ (parameters.size(), 32) << "8 knobs on each of the 4 pages written on first run";
    ASSERT_EQ (p.processor.getMacroKnobs().getNumMacros(), 32);

    for (int i = 0; i < 32; ++i)
    {
        // The parameter list holds the base class; the id and the range are reachable through
        // RangedAudioParameter.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter, p.processor.getMacroKnobs().getMacro (i)->hostParameter);
        // Ids and default names count from 1: index 0 is "macro1" and "Macro1", index 31 is
        // "macro32" and "Macro32".
        EXPECT_EQ (parameter->getParameterID(), "macro" + juce::String (i + 1));
        EXPECT_EQ (parameter->getName (100), "Macro" + juce::String (i + 1));
        EXPECT_EQ (parameter->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (parameter->getNormalisableRange().end, 1.0f);
        EXPECT_EQ (parameter->getDefaultValue(), 0.0f);
    }

    // Created after the patch is built, so the events of the set-up are not in the log and the
    // rename must account for the single entry expected below.
    EventLog events (p.processor.getBroadcasters().events);
    p.processor.getMacroKnobs().setMacroName (2, "Cutoff");
    EXPECT_EQ (parameters[2]->getName (100), "Cutoff");
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (2)->name, "Cutoff");
    EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::macrosChanged});

    // The knob still answers to its path and its id after the rename.
    setParameterValueFromPath (p.processor, "macro/3", 0.5f);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (2)->value.load(), 0.5f);
}

TEST (Macros, MovingAKnobDrivesItsActiveLinksThroughTheirCurves)
{
    MacroPatch p;
    p.link (0, "inst/2/plugin/Cutoff");
    // A stepped link rounds the knob to one of 256 positions, 0/255 to 255/255. At 0.3 the product
    // 0.3 * 255 = 76.5 rounds to 77, so the parameter gets 77/255, about 0.302, and not 0.3.
    p.link (0, "inst/2/plugin/Res").stepped.store (true);
    p.link (0, "inst/2/effect/1/Gain").enabled.store (false);
    p.link (0, "inst/2/effect/2/Gain").held.store (true);
    // The numbers of a segment are its start and end on the knob, then the values at those two
    // ends; with 0 as the last number the line between them is straight. This one falls from 1 to
    // 0, so the knob at 0.3 gives 0.7.
    p.link (0, "inst/1/mixLevel").curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});
    // There is no ninth instrument layer, so this link has no target. It stands among working
    // links to show that the knob passes over it and still drives the others.
    p.link (0, "inst/9/mixLevel");
    p.link (1, "inst/2/effect/3/Gain");

    p.processor.getMacroKnobs().setMacroHostValue (0, 0.3f);

    EXPECT_NEAR (MacroPatch::valueOf (p.synth, 0), 0.3f, 1.0e-6f);
    EXPECT_EQ (MacroPatch::valueOf (p.synth, 1), 77.0f / 255.0f) << "the nearest of 256 steps";
    EXPECT_EQ (MacroPatch::valueOf (p.fx[0], 0), 0.5f) << "disabled";
    EXPECT_EQ (MacroPatch::valueOf (p.fx[1], 0), 0.5f) << "held";
    EXPECT_EQ (MacroPatch::valueOf (p.fx[2], 0), 0.5f) << "another macro's link";
    EXPECT_NEAR (p.inst1->mixLevel.getValue(), 0.7f, 1.0e-5f);

    // The host moves the knob.
    p.processor.getParameters()[0]->setValueNotifyingHost (1.0f);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (0)->value.load(), 1.0f);
    EXPECT_EQ (MacroPatch::valueOf (p.synth, 0), 1.0f);
    EXPECT_EQ (MacroPatch::valueOf (p.synth, 1), 1.0f);
    EXPECT_EQ (p.inst1->mixLevel.getValue(), 0.0f);

    // The same value again still drives the links.
    p.synth->parameter (0).setValueNotifyingHost (0.1f);
    p.processor.getMacroKnobs().setMacroHostValue (0, 1.0f);
    EXPECT_EQ (MacroPatch::valueOf (p.synth, 0), 1.0f);

    // A NaN knob reads the first entry.
    p.processor.getMacroKnobs().parameterChanged ("macro1", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (MacroPatch::valueOf (p.synth, 0), 0.0f);
    EXPECT_EQ (p.inst1->mixLevel.getValue(), 1.0f);

    // Ids that name no knob are ignored.
    p.processor.getMacroKnobs().parameterChanged ("macro99", 0.5f);
    p.processor.getMacroKnobs().parameterChanged ("volume", 0.5f);
}

TEST (Macros, KnobsMovedOnAHostThreadDriveLinksThereAndOnTheAudioThreadAtItsNextBlock)
{
    MacroPatch p;
    prepare (p.processor, rate, block);
    p.link (0, "inst/2/plugin/Cutoff");
    // A path that stands for a command on the patch and not for a plug-in parameter. Linked to the
    // same knob, it shows both ways a link can act: written on the thread that moves the knob, or
    // queued for the message thread.
    p.link (0, "variation");
    auto* knob = p.processor.getParameters()[0];

    // A host thread while nothing renders: driven at once, except for
    // commands, which always run on the message thread.
    std::thread ([&]
                 { knob->setValueNotifyingHost (0.8f); })
        .join();
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 0.8f);
    // The queued write has not run yet, so the variation is still at its initial 0. The next line
    // applies the queue from this thread and brings it to 0.8.
    EXPECT_EQ (p.processor.getPatchState().getMetadata().variation, 0.0f);
    p.processor.getParameterPaths().applyQueuedPathWrites();
    EXPECT_FLOAT_EQ (p.processor.getPatchState().getMetadata().variation, 0.8f);

    // The audio thread: the knob takes the values at once, and its links
    // follow there, at the start of its next block, with the newest value;
    // the message thread plays no part but for the command.
    float beforeNextBlock = -1.0f, afterNextBlock = -1.0f;

    std::thread ([&]
                 {
                     // This block has to come first. It makes the processor one that is being
                     // rendered; without it the moves below would drive their links at once, as in
                     // the first part of the test.
                     render (p.processor, block, block);
                     knob->setValueNotifyingHost (0.1f);
                     // A second move before the next block. Values are not queued one by one: the
                     // next block takes the knob's latest value, so the parameter goes from 0.8 to
                     // 0.6 and does not stop at 0.1.
                     knob->setValueNotifyingHost (0.6f);
                     beforeNextBlock = MacroPatch::valueOf (p.synth, 0);
                     render (p.processor, block, block);
                     afterNextBlock = MacroPatch::valueOf (p.synth, 0); })
        .join();

    EXPECT_FLOAT_EQ (beforeNextBlock, 0.8f);
    EXPECT_FLOAT_EQ (afterNextBlock, 0.6f);
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (0)->value.load(), 0.6f);
    // The flag marks a move whose links still have to be driven. The block that drives them clears
    // it, so a later block does not set the same parameters again.
    EXPECT_FALSE (p.processor.getMacroKnobs().getMacro (0)->movePending.load());
    EXPECT_FLOAT_EQ (p.processor.getPatchState().getMetadata().variation, 0.8f) << "the command waits for the message thread";

    p.processor.getBroadcasters().audioThreadEvents.deliverPending();
    pumpMessages();
    EXPECT_FLOAT_EQ (p.processor.getPatchState().getMetadata().variation, 0.6f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 0.6f) << "and nothing is set again";

    // The knob on screen while another thread renders: its links follow at
    // that thread's next block too.
    std::thread ([&]
                 { render (p.processor, block, block); })
        .join();
    knob->setValueNotifyingHost (0.3f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 0.6f);
    std::thread ([&]
                 { render (p.processor, block, block); })
        .join();
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 0.3f);
}

TEST (Macros, AKnobLinkedToItselfDoesNotRecurseForever)
{
    MacroPatch p;
    p.link (0, "macro/2");
    p.link (1, "macro/1").curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});

    p.processor.getMacroKnobs().setMacroHostValue (0, 0.25f);
    // The exact resting values are left open. Returning from the call above is the main result;
    // the checks add that both knobs still hold ordinary numbers.
    EXPECT_TRUE (std::isfinite (p.processor.getMacroKnobs().getMacro (0)->value.load()));
    EXPECT_TRUE (std::isfinite (p.processor.getMacroKnobs().getMacro (1)->value.load()));
}

//==============================================================================
TEST (Macros, LearningLinksTheTouchedParameterToTheArmedMacro)
{
    MacroPatch p;
    // Stands in for the user interface, so that warnings are recorded in ui.shown and can be
    // checked.
    ScriptedUi scripted;
    EventLog events (p.processor.getBroadcasters().events);

    // Learning off.
    p.processor.getMacroKnobs().linkParameterToMacro ("inst/2/plugin/Cutoff", p.synth, 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (p.processor.getMacroKnobs().getMacroLinks (i)->isEmpty());

    // The first macro without links, named after the parameter, moved to its
    // value.
    p.link (0, "inst/1/mixLevel");
    p.link (1, "inst/1/panPos");
    p.synth->parameter (0).setValueNotifyingHost (0.4f);
    // The result is dropped on purpose: taking the events empties the log, so the next take()
    // shows what learning alone raised.
    events.take();

    // The pending value picks the target: -1 means the first knob without links, 0 or more means
    // that knob, and -2, seen below, means that learning is off. Learning one parameter switches
    // it off again, so each further link needs a new call.
    p.processor.getMacroKnobs().setPendingMacroLearn (-1);
    p.processor.getMacroKnobs().linkParameterToMacro ("inst/2/plugin/Cutoff", p.synth, 0);

    EXPECT_EQ (p.processor.getMacroKnobs().getPendingMacroLearn(), -2);
    EXPECT_EQ (p.paths (2), juce::StringArray{"inst/2/plugin/Cutoff"});
    EXPECT_EQ (p.processor.getMacroKnobs().getMacroLinks (2)->operator[] (0)->targetLayer, p.inst2);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (2)->name, "Cutoff");
    EXPECT_EQ (p.processor.getParameters()[2]->getName (100), "Cutoff");
    // The knob goes to the parameter and not the other way round. Both end at 0.4, so learning
    // causes no jump in the sound.
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (2)->value.load(), 0.4f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 0.4f);
    EXPECT_EQ (events.take(), (std::vector<int>{EngineEvents::macrosChanged, EngineEvents::macroAssigned}));

    // A quoted word loses its quotes; a knob the user named keeps its name.
    p.processor.getMacroKnobs().setPendingMacroLearn (-1);
    // The path quotes the name because of its slash. The last argument is the parameter's index in
    // the plug-in: 0 is Cutoff, 1 is Res, 2 is Cut/off. Knob 2 now has a link, so this one goes to
    // index 3.
    p.processor.getMacroKnobs().linkParameterToMacro ("inst/2/plugin/'Cut/off'", p.synth, 2);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (3)->name, "Cut/off");

    // A name other than the default counts as the user's choice. Learning adds the link to knob 5
    // but leaves "Bass" in place, whereas the untouched knobs above took the parameter's name.
    p.processor.getMacroKnobs().setMacroName (5, "Bass");
    p.processor.getMacroKnobs().setPendingMacroLearn (5);
    p.processor.getMacroKnobs().linkParameterToMacro ("inst/2/effect/1/Gain", p.fx[0], 0);
    EXPECT_EQ (p.paths (5), juce::StringArray{"inst/2/effect/1/Gain"});
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (5)->name, "Bass");
    EXPECT_EQ (p.processor.getMacroKnobs().getMacroLinks (5)->operator[] (0)->targetLayer, p.inst2);

    // Every macro in use.
    for (int i = 0; i < 32; ++i)
        if (p.processor.getMacroKnobs().getMacroLinks (i)->isEmpty())
            p.link (i, "inst/1/mixLevel");

    p.processor.getMacroKnobs().setPendingMacroLearn (-1);
    p.processor.getMacroKnobs().linkParameterToMacro ("inst/2/plugin/Res", p.synth, 1);
    // Learning is switched off even though no knob was found; otherwise the next touched parameter
    // would raise the same warning again.
    EXPECT_EQ (p.processor.getMacroKnobs().getPendingMacroLearn(), -2);
    ASSERT_EQ (scripted.ui.shown.size(), 1u);
    EXPECT_EQ (scripted.ui.shown[0].kind, "warning");
    EXPECT_EQ (scripted.ui.shown[0].title, "All macros in use");
    EXPECT_EQ (scripted.ui.shown[0].text, "Unable to find an unused macro parameter");

    for (int i = 0; i < 32; ++i)
        EXPECT_FALSE (p.paths (i).contains ("inst/2/plugin/Res"));
}

//==============================================================================
TEST (Macros, LinksFollowTheLayersAndInsertsTheyAddress)
{
    // One scenario: the before paths are all linked to knob 0 in the given order, the change is
    // made, and the list must then equal the after paths, order included. A path missing from the
    // after list is a link that had to be dropped.
    struct Case
    {
        const char* what;
        juce::StringArray before;
        std::function<void (MacroPatch&)> change;
        juce::StringArray after;
    };

    // The calls count from 0 and the paths from 1. In the first case moveInsert (false, 0, 2)
    // turns audio insert 1 into 3, 2 into 1 and 3 into 2. Insert 4, the MIDI insert and the links
    // to another layer are outside the moved range and must stay as they are.
    const Case cases[] = {
        {"audio insert 1 of INST 2 moves to position 3",
         {"inst/2/effect/1/_bypass", "inst/2/effect/2/_bypass", "inst/2/effect/3/_bypass", "inst/2/effect/4/Gain", "inst/2/midiEffect/1/_bypass", "inst/3/effect/1/_bypass"},
         [] (MacroPatch& p)
         { p.inst2->moveInsert (false, 0, 2); },
         {"inst/2/effect/3/_bypass", "inst/2/effect/1/_bypass", "inst/2/effect/2/_bypass", "inst/2/effect/4/Gain", "inst/2/midiEffect/1/_bypass", "inst/3/effect/1/_bypass"}},
        {"MIDI insert 1 of MIDI 1 is removed",
         {"midi/1/midiEffect/1/_bypass", "midi/1/midiEffect/2/_bypass", "inst/2/midiEffect/1/_bypass"},
         [] (MacroPatch& p)
         { p.midi1->removeInsert (true, 0); },
         {"midi/1/midiEffect/1/_bypass", "inst/2/midiEffect/1/_bypass"}},
        {"the master's insert is removed",
         {"master/effect/1/_bypass", "master/volume", "aux/1/effect/1/Size"},
         [] (MacroPatch& p)
         { p.processor.getLayers().getMasterLayer()->removeInsert (false, 0); },
         {"master/volume", "aux/1/effect/1/Size"}},
        {"INST 1 of ten is deleted",
         {"inst/1/mixLevel", "inst/10/mixLevel", "inst/2/plugin/Cutoff"},
         [] (MacroPatch& p)
         {
             // Two instrument layers exist already, so eight more make ten. With ten layers the
             // text inst/1 is also the start of inst/10, so comparing paths by prefix would
             // wrongly drop the second link when INST 1 goes.
             for (int i = 0; i < 8; ++i)
                 p.processor.getLayers().activate (*p.processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f));
             // The link to inst/10 was made before that layer existed and so had no target layer.
             // It has to find one now, or the deletion could not renumber it.
             p.processor.getMacroKnobs().refreshLinkTargets();
             // Links to the first layer are dropped and the others move up by one: inst/10 becomes
             // inst/9, and inst/2 becomes inst/1.
             p.processor.getLayerCommands().deleteInstrumentLayer (0);
         },
         {"inst/9/mixLevel", "inst/1/plugin/Cutoff"}},
        {"INST 2 moves to the top",
         {"inst/1/mixLevel", "inst/2/plugin/Cutoff", "inst/2/effect/1/Gain"},
         [] (MacroPatch& p)
         { p.processor.getLayerCommands().moveInstrumentLayer (1, 0); },
         {"inst/2/mixLevel", "inst/1/plugin/Cutoff", "inst/1/effect/1/Gain"}},
        {"MIDI 1 moves below a new MIDI 2",
         {"midi/1/midiEffect/1/_bypass", "midi/2/midiEnable"},
         [] (MacroPatch& p)
         {
             p.processor.getLayerCommands().addMidiLayer();
             // The link to midi/2 was made while there was one MIDI layer. It must be tied to the
             // new layer before the move, which then swaps the two numbers.
             p.processor.getMacroKnobs().refreshLinkTargets();
             p.processor.getLayerCommands().moveMidiLayer (0, 1);
         },
         {"midi/2/midiEffect/1/_bypass", "midi/1/midiEnable"}},
        {"AUX 1 of two is deleted",
         {"aux/1/effect/1/Size", "aux/2/mixLevel", "master/effect/1/_bypass"},
         [] (MacroPatch& p)
         {
             p.processor.getLayerCommands().addAuxLayer();
             p.processor.getMacroKnobs().refreshLinkTargets();
             // Index 0 in this call is the master layer, so AUX 1 is index 1. Its link goes and
             // aux/2 becomes aux/1, while the master's link is not touched.
             p.processor.getLayerCommands().deleteAudioFxLayer (1);
         },
         {"aux/1/mixLevel", "master/effect/1/_bypass"}},
        {"the master layer is deleted: AUX 1 becomes the master and its links follow",
         {"aux/1/effect/1/Size", "aux/1/mixLevel", "aux/2/mixLevel", "master/effect/1/_bypass"},
         [] (MacroPatch& p)
         {
             p.processor.getLayerCommands().addAuxLayer();
             p.processor.getMacroKnobs().refreshLinkTargets();
             // With the master gone, the first AUX layer takes its place: the links of the old
             // master are dropped, aux/1 turns into master, and aux/2 moves up to aux/1.
             p.processor.getLayerCommands().deleteAudioFxLayer (0);
         },
         {"master/effect/1/Size", "master/mixLevel", "aux/1/mixLevel"}},
        {"the AUX layers swap",
         {"aux/1/mixLevel", "aux/2/mixLevel"},
         [] (MacroPatch& p)
         {
             p.processor.getLayerCommands().addAuxLayer();
             p.processor.getMacroKnobs().refreshLinkTargets();
             // This call counts the AUX layers alone, from 0 and without the master, unlike
             // deleteAudioFxLayer() above, where index 0 is the master.
             p.processor.getLayerCommands().moveAuxLayer (0, 1);
         },
         {"aux/2/mixLevel", "aux/1/mixLevel"}},
        {"INST 2 gets another instrument",
         {"inst/2/plugin/Cutoff", "inst/2/plugin/#1", "inst/2/mixLevel", "inst/2/effect/1/Gain", "inst/1/plugin/#0"},
         [] (MacroPatch& p)
         { p.processor.getMacroKnobs().removeLinksToInstrument (*p.inst2); },
         {"inst/2/mixLevel", "inst/2/effect/1/Gain", "inst/1/plugin/#0"}},
        {"audio slot 2 of INST 2 gets another plug-in",
         {"inst/2/effect/1/Gain", "inst/2/effect/2/Gain", "inst/2/effect/3/Gain", "inst/2/midiEffect/2/Rate"},
         [] (MacroPatch& p)
         { p.processor.getMacroKnobs().removeLinksToInsert (*p.inst2, false, 1); },
         {"inst/2/effect/1/Gain", "inst/2/effect/3/Gain", "inst/2/midiEffect/2/Rate"}},
        {"a layer in no list changes nothing",
         {"inst/1/mixLevel"},
         [] (MacroPatch& p)
         {
             // Takes INST 1 out of the list and holds it by plain pointer, so the calls below get
             // a layer that has no number. The link's path now fits the former INST 2, and must
             // not be mistaken for a link to the detached layer.
             auto* detached = p.processor.getLayers().remove<InstrumentProcessor> (0).release();
             p.processor.getMacroKnobs().removeLinksToLayer (*detached);
             p.processor.getMacroKnobs().removeInsertLinks (*detached, false, 0);
             juce::String path ("inst/1/mixLevel");
             // True means that the link stays. With a layer that is in no list there is no number
             // to work out, so the path must come back unchanged.
             EXPECT_TRUE (p.processor.getMacroKnobs().renumberLinkPath (*detached, path));
             EXPECT_EQ (path, "inst/1/mixLevel");
             // The pointer was released above, so it is wrapped again to hand the ownership back.
             // Without this the layer would leak.
             p.processor.getLayers().dispose (std::unique_ptr<LayerProcessor> (detached), 1000);
         },
         {"inst/1/mixLevel"}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case builds its own patch, since the changes delete and reorder layers that the
        // next case counts on.
        MacroPatch p;

        for (auto& path : c.before)
            p.link (0, path);

        c.change (p);
        EXPECT_EQ (p.paths (0), c.after);
    }
}

// The table above compares path text; this test checks that a path renumbered twice still leads to
// the same plug-in. Insert 5 moves to position 1 and INST 2 to position 1, so effect/5 on inst/2
// ends as effect/1 on inst/1.
TEST (Macros, RenumberedLinksStillReachTheirParameters)
{
    MacroPatch p;
    auto* drive = MacroPatch::addInsert (*p.inst2, false, "FxE", "Drive", 1);
    p.link (0, "inst/2/effect/5/Drive");

    p.inst2->moveInsert (false, 4, 0);
    p.processor.getLayerCommands().moveInstrumentLayer (1, 0);
    EXPECT_EQ (p.paths (0), juce::StringArray{"inst/1/effect/1/Drive"});

    p.processor.getMacroKnobs().setMacroHostValue (0, 0.9f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (drive, 0), 0.9f);
}

TEST (Macros, ALinkToAux1DrivesThatLayerAfterTheMasterLayerIsDeleted)
{
    MacroPatch p;
    auto* aux2 = p.processor.getLayerCommands().addAuxLayer();
    // The level is noted before the change, so the last check can show that the second AUX layer
    // did not move without assuming a default level.
    const auto aux2Level = aux2->mixLevel.getValue();
    p.link (1, "aux/1/mixLevel");

    // After this call the number 1 belongs to the former AUX 2. A link that kept its old text
    // would drive that layer, so both layers are checked: the linked one must move and the other
    // must not.
    p.processor.getLayerCommands().deleteAudioFxLayer (0);
    ASSERT_EQ (p.processor.getLayers().getMasterLayer(), p.aux1);

    p.processor.getMacroKnobs().setMacroHostValue (1, 0.8f);
    EXPECT_FLOAT_EQ (p.aux1->mixLevel.getValue(), 0.8f);
    EXPECT_FLOAT_EQ (aux2->mixLevel.getValue(), aux2Level);
}

TEST (Macros, InitClearsTheLinksOrKeepsThemForTheNewLayersAsTheSettingSays)
{
    juce::SharedResourcePointer<UserSettings> settings;
    FreshCcAssignments fresh;

    for (auto clear : {true, false})
    {
        SCOPED_TRACE (clear ? "clear" : "keep");
        // The setting is shared by the process and decides what initPatch() does with the links,
        // so it is written before that call in each round and removed at the end of the test.
        settings->setClearParameterLinksOnInit (clear);
        MacroPatch p;
        p.processor.getMacroKnobs().setMacroCcNumber (0, 21);
        p.processor.getMacroKnobs().setMacroName (0, "Level");
        p.link (0, "inst/1/mixLevel");
        p.link (0, "inst/2/plugin/Cutoff");

        p.processor.getPatchState().initPatch (false);

        EXPECT_EQ (p.processor.getMacroKnobs().getMacroCcNumber (0), 21) << "controllers stay";

        if (clear)
        {
            EXPECT_TRUE (p.paths (0).isEmpty());
            // Clearing the links also brings back the default name, on the knob and on its host
            // parameter, so a knob with no links does not keep the label of what it used to drive.
            EXPECT_EQ (p.processor.getMacroKnobs().getMacro (0)->name, "Macro1");
            EXPECT_EQ (p.processor.getParameters()[0]->getName (100), "Macro1");
            continue;
        }

        // Each delete renumbered what followed the deleted layer: both kept
        // links ended up on INST 1.
        EXPECT_EQ (p.paths (0), juce::StringArray ({"inst/1/mixLevel", "inst/1/plugin/Cutoff"}));

        // They address the new INST 1 and follow it.
        p.processor.getLayerCommands().addInstrumentLayer();
        p.processor.getLayerCommands().moveInstrumentLayer (0, 1);
        EXPECT_EQ (p.paths (0), juce::StringArray ({"inst/2/mixLevel", "inst/2/plugin/Cutoff"}));
    }

    settings->getSettingsFile().removeValue ("clearParameterLinksOnInit");
}

//==============================================================================
TEST (Macros, LinksToLayerOneExtendToEveryLayerOfTheirKindOnce)
{
    MacroPatch p;
    // With these additions the patch has three instrument layers, two MIDI layers and three AUX
    // layers beside the master.
    p.processor.getLayerCommands().addInstrumentLayer();
    p.processor.getLayerCommands().addMidiLayer();
    p.processor.getLayerCommands().addAuxLayer();
    p.processor.getLayerCommands().addAuxLayer();

    // Marked as stepped to show that a copy takes the settings of its original: the link at index
    // 6, made for INST 2, must be stepped too.
    p.link (0, "inst/1/mixLevel").stepped.store (true);
    p.link (0, "midi/1/midiEnable");
    p.link (0, "aux/1/mixLevel");
    p.link (0, "master/volume");
    p.link (0, "inst/2/plugin/Cutoff");
    p.link (0, "inst/3/mixLevel");

    EventLog events (p.processor.getBroadcasters().events);
    // Links to layer 1 of a kind are copied to the other layers of that kind. Six links become
    // ten: inst/2, midi/2, aux/2 and aux/3 are added at the end. The Cutoff link starts at INST 2
    // and the master has no siblings, so neither is copied.
    p.processor.getMacroKnobs().extendMacroLinksToAllLayers (0, true);

    EXPECT_EQ (p.paths (0), juce::StringArray ({"inst/1/mixLevel", "midi/1/midiEnable", "aux/1/mixLevel", "master/volume", "inst/2/plugin/Cutoff", "inst/3/mixLevel", "inst/2/mixLevel", "midi/2/midiEnable", "aux/2/mixLevel", "aux/3/mixLevel"}))
        << "inst/3/mixLevel was there already";
    EXPECT_EQ (p.processor.getMacroKnobs().getMacroLinks (0)->operator[] (6)->targetLayer, p.inst2);
    EXPECT_TRUE (p.processor.getMacroKnobs().getMacroLinks (0)->operator[] (6)->stepped.load());
    EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::macrosChanged});

    // Running it again over all the knobs must leave ten links, because a path that is already in
    // the list is not added twice.
    p.processor.getMacroKnobs().extendAllMacroLinksToAllLayers();
    EXPECT_EQ (p.paths (0).size(), 10);
}

TEST (Macros, UnresolvableLinksAreRemovedInOrder)
{
    // The links fail at different points: no seventh instrument layer, no parameter called Nope,
    // an empty path, and no ninth MIDI insert. Cutoff and the variation command resolve, and they
    // keep their order.
    MacroPatch p;
    p.link (0, "inst/2/plugin/Cutoff");
    p.link (0, "inst/7/mixLevel");
    p.link (0, "inst/2/plugin/Nope");
    p.link (0, "");
    p.link (0, "variation");
    p.link (3, "midi/1/midiEffect/9/_bypass");

    p.processor.getMacroKnobs().removeUnresolvableLinks();
    EXPECT_EQ (p.paths (0), juce::StringArray ({"inst/2/plugin/Cutoff", "variation"}));
    EXPECT_TRUE (p.paths (3).isEmpty());
}

TEST (Macros, MappingModesMoveTheKnobToWhereTheLinkGivesTheCurrentValue)
{
    MacroPatch p;
    p.link (0, "inst/2/plugin/Cutoff");
    p.synth->parameter (0).setValueNotifyingHost (0.25f);

    // The arguments are the knob, the link within that knob, and the mode. The return value is the
    // knob's new position. Here the link gives 0.25 at 0.25, so the knob moves there and the
    // parameter stays where it was.
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().applyLinkMappingMode (0, 0, 2), 0.25f);
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (0)->value.load(), 0.25f);
    EXPECT_NEAR (MacroPatch::valueOf (p.synth, 0), 0.25f, 1.0e-5f);

    p.synth->parameter (0).setValueNotifyingHost (0.3f);
    // This mode makes the curve constant at the parameter's present value, so each position gives
    // 0.3. The knob goes to 0 and the parameter still does not jump.
    EXPECT_EQ (p.processor.getMacroKnobs().applyLinkMappingMode (0, 0, 5), 0.0f);
    EXPECT_NEAR (MacroPatch::valueOf (p.synth, 0), 0.3f, 1.0e-5f) << "flat at the current value";

    // The knob has one link, index 0, so index 3 is out of range and must yield 0 instead of
    // reading past the list.
    EXPECT_EQ (p.processor.getMacroKnobs().applyLinkMappingMode (0, 3, 2), 0.0f) << "no such link";
    EXPECT_EQ (p.processor.getMacroKnobs().applyLinkMappingMode (0, 0, 9), 0.0f) << "no such mode";
}

//==============================================================================
TEST (Macros, EmbeddedInstancesAreLinkedKnobByKnob)
{
    MacroPatch p;
    // The patch has two instrument layers, so the embedded instance becomes the third: index 2 in
    // calls and inst/3 in paths.
    auto* embedded = &addEmbeddedInstanceLayer (p.processor);
    // The path is resolved inside the embedded instance, so the target is its own first instrument
    // layer and not that of the outer processor. The link sits on index 1, the embedded knob named
    // Macro2.
    embedded->getMacroKnobs().getMacroLinks (1)->add (std::make_unique<MacroLink> (embedded->getLayers().getInstrumentLayers()[0], "inst/1/mixLevel"));

    // Optimized: only knobs whose embedded knob has links.
    p.processor.getMacroKnobs().linkEmbeddedInstanceMacros (2, *embedded, false, true);
    EXPECT_TRUE (p.paths (0).isEmpty());
    EXPECT_EQ (p.paths (1), juce::StringArray{"inst/3/plugin/Macro2"});

    // Knob 1 was linked by the call before. One path on each knob, and not two on knob 1, shows
    // that the existing link is not added again.
    p.processor.getMacroKnobs().addEmbeddedInstanceMacroLinks (true, true);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (p.paths (i), juce::StringArray{"inst/3/plugin/Macro" + juce::String (i + 1)}) << i;

    // The outer knob moves the embedded one, which drives its own links.
    p.processor.getMacroKnobs().setMacroHostValue (1, 0.6f);
    EXPECT_FLOAT_EQ (embedded->getMacroKnobs().getMacro (1)->value.load(), 0.6f);
    EXPECT_FLOAT_EQ (embedded->getLayers().getInstrumentLayers()[0]->mixLevel.getValue(), 0.6f);

    // A patch load lets links stored against default names follow the
    // embedded knobs' names.
    embedded->getMacroKnobs().setMacroName (1, "Drive");
    p.processor.getMacroKnobs().refreshLinkTargets();
    p.processor.getMacroKnobs().updateEmbeddedMacroLinkNames();
    EXPECT_EQ (p.paths (1), juce::StringArray{"inst/3/plugin/Drive"});
    p.processor.getMacroKnobs().setMacroHostValue (1, 0.2f);
    EXPECT_FLOAT_EQ (embedded->getLayers().getInstrumentLayers()[0]->mixLevel.getValue(), 0.2f);

    // Removing takes the links under the default names only.
    p.processor.getMacroKnobs().removeEmbeddedInstanceLinksForAll();
    EXPECT_TRUE (p.paths (0).isEmpty());
    EXPECT_EQ (p.paths (1), juce::StringArray{"inst/3/plugin/Drive"});

    // An embedded instance keeps its controllers to itself.
    FreshCcAssignments fresh;
    embedded->getMacroKnobs().setMacroCcNumber (3, 11);
    EXPECT_EQ (embedded->getMacroKnobs().getMacroCcNumber (3), 11);
    EXPECT_EQ (fresh.settings->getMacroMidiCcAssignments(), nullptr);
}

//==============================================================================
TEST (Macros, ControllerAssignmentsLiveInTheSettings)
{
    FreshCcAssignments fresh;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // First start: modulation wheel, breath, foot controller, soft pedal.
    const int expected[] = {1, 2, 4, 67, -1, -1};

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (processor.getMacroKnobs().getMacroCcNumber (i), expected[i]) << i;

    auto stored = fresh.settings->getMacroMidiCcAssignments();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getTagName(), "MacroCcAssignments");
    // Just the knobs with a controller are stored, four of them here, each under its number
    // counted from 1. Knobs 5 to 32 have no attribute.
    EXPECT_EQ (stored->getNumAttributes(), 4);
    EXPECT_EQ (stored->getStringAttribute ("macro4"), "67");

    struct SettingsEvents final : EventListener
    {
        void eventReceived (EventBroadcaster*, int id) override { ids.push_back (id); }
        std::vector<int> ids;
    } settingsEvents;

    // The listener is a local object while the settings are shared by the process, so it must be
    // removed before it goes out of scope; otherwise a later change would call a destroyed object.
    fresh.settings->addListener (&settingsEvents);
    processor.getMacroKnobs().setMacroCcNumber (9, 74);
    // One above 127, the highest controller number in MIDI. It must be stored and read back
    // unchanged, not clamped.
    processor.getMacroKnobs().setMacroCcNumber (1, 128);
    fresh.settings->removeListener (&settingsEvents);

    EXPECT_EQ (settingsEvents.ids, (std::vector<int>{47, 47})) << "told at once";
    stored = fresh.settings->getMacroMidiCcAssignments();
    EXPECT_EQ (stored->getStringAttribute ("macro10"), "74");
    EXPECT_EQ (stored->getStringAttribute ("macro2"), "128");
    // Changing two knobs must not disturb the others: the stored set is updated and not replaced
    // by the latest change.
    EXPECT_EQ (stored->getStringAttribute ("macro1"), "1");
    EXPECT_EQ (stored->getStringAttribute ("macro3"), "4");

    // Every processor of the process reads the same assignments.
    PlexaProcessor another (PlexaProcessor::Mode::plugin);
    EXPECT_EQ (another.getMacroKnobs().getMacroCcNumber (9), 74);
    EXPECT_EQ (another.getMacroKnobs().getMacroCcNumber (1), 128);

    // A "PlexaMidiCCPreset" round trip; an entry beyond the knobs is skipped.
    auto preset = processor.getMacroKnobs().createMidiCcPresetXml();
    // Unlike the settings, the preset has one element for each knob, with -1 for those without a
    // controller, so loading it can also clear an assignment.
    EXPECT_EQ (preset->getNumChildElements(), 32);
    EXPECT_EQ (preset->getChildElement (9)->getIntAttribute ("ccNumber"), 74);
    EXPECT_EQ (preset->getChildElement (20)->getIntAttribute ("ccNumber"), -1);

    // Both values are changed so that the load below has something to restore: knob 9 from 3 back
    // to 74, and knob 0 from -1 back to 1.
    processor.getMacroKnobs().setMacroCcNumber (9, 3);
    processor.getMacroKnobs().setMacroCcNumber (0, -1);
    auto* beyond = preset->createNewChildElement ("KnobCCAssignment");
    // Valid indexes run from 0 to 31. Had index 40 been accepted, it would appear in the settings
    // as macro41, which the last check rules out.
    beyond->setAttribute ("index", 40);
    beyond->setAttribute ("ccNumber", 5);

    // A different root element is not a controller preset, so the call must leave the assignments
    // alone; knob 9 keeps its 3.
    processor.getMacroKnobs().loadMidiCcPresetXml (juce::XmlElement ("Other"));
    EXPECT_EQ (processor.getMacroKnobs().getMacroCcNumber (9), 3);

    processor.getMacroKnobs().loadMidiCcPresetXml (*preset);
    EXPECT_EQ (processor.getMacroKnobs().getMacroCcNumber (9), 74);
    EXPECT_EQ (processor.getMacroKnobs().getMacroCcNumber (0), 1);
    EXPECT_FALSE (fresh.settings->getMacroMidiCcAssignments()->hasAttribute ("macro41"));
}

TEST (Macros, ControllersAndChannelPressureDriveEveryKnobThatFollowsThem)
{
    FreshCcAssignments fresh;
    MacroPatch p;
    prepare (p.processor, rate, block);
    // Knob 0 follows controller 1 from the first-start defaults, so two knobs now share it and one
    // message must move both.
    p.processor.getMacroKnobs().setMacroCcNumber (4, 1);
    p.processor.getMacroKnobs().setMacroCcNumber (5, MacroParameter::channelPressure);
    p.link (0, "inst/2/plugin/Cutoff");
    p.link (4, "inst/2/plugin/Res");
    p.link (5, "inst/2/effect/1/Gain");

    juce::MidiBuffer midi;
    // The value 64 of 127 puts the knobs at 64/127, about 0.504; full pressure of 127 gives
    // exactly 1.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 127), 10);
    playControllers (p.processor, midi);

    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (0)->value.load(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (4)->value.load(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 0), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (p.synth, 1), 64.0f / 127.0f);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (5)->value.load(), 1.0f);
    EXPECT_EQ (MacroPatch::valueOf (p.fx[0], 0), 1.0f);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (1)->value.load(), 0.0f) << "CC 2 did not come";

    // A knob turned on screen sends its controller to the layers through
    // the GUI queue.
    p.processor.getMacroKnobs().sendMacroMidi (0, 0.5f);
    p.processor.getMacroKnobs().sendMacroMidi (5, 0.25f);
    p.processor.getMacroKnobs().sendMacroMidi (6, 0.9f);
    p.processor.getMacroKnobs().sendMacroMidi (4, std::numeric_limits<float>::quiet_NaN());

    std::vector<juce::MidiMessage> sent;
    // Draining empties the queue in the order of the sends, so sent[0] belongs to knob 0, sent[1]
    // to knob 5 and sent[2] to knob 4. Knob 6 added nothing.
    p.processor.getMidiInput().getState().guiMidi.drain ([&] (const juce::MidiMessage& m)
                                                         { sent.push_back (m); });
    ASSERT_EQ (sent.size(), 3u) << "macro 7 follows no controller";
    EXPECT_TRUE (sent[0].isControllerOfType (1));
    EXPECT_EQ (sent[0].getControllerValue(), 64);
    EXPECT_EQ (sent[0].getChannel(), 1);
    EXPECT_TRUE (sent[1].isChannelPressure());
    EXPECT_EQ (sent[1].getChannelPressureValue(), 32);
    EXPECT_EQ (sent[2].getControllerValue(), 0);
}

//==============================================================================
TEST (Macros, MacroPresetsCarryDefinitionsAndLinksButNotValuesOrControllers)
{
    FreshCcAssignments fresh;
    MacroPatch source;
    source.processor.getMacroKnobs().setMacroName (0, "Brightness");
    source.processor.getMacroKnobs().getMacro (0)->unit = "%";
    source.processor.getMacroKnobs().getMacro (0)->maxValue = 0.8f;
    source.link (0, "inst/2/plugin/Cutoff").curve.setSegments ({{0.0f, 1.0f, 0.2f, 0.9f, 0.4f}});
    source.link (0, "inst/2/plugin/Res").stepped.store (true);
    source.link (7, "inst/1/mixLevel");
    // The source stands at 0.9 and the target will stand at 0.3, so a preset that carried the
    // value would show up in the checks on the target.
    source.processor.getMacroKnobs().setMacroHostValue (0, 0.9f);

    auto preset = source.processor.getMacroKnobs().createMacroPresetXml();
    EXPECT_EQ (preset->getTagName(), "PlexaMacroPreset");
    EXPECT_EQ (preset->getNumAttributes(), 0);
    ASSERT_EQ (preset->getNumChildElements(), 32);
    EXPECT_EQ (preset->getChildElement (7)->getIntAttribute ("index"), 7);
    EXPECT_EQ (preset->getChildElement (7)->getAttributeName (preset->getChildElement (7)->getNumAttributes() - 1), "index");
    EXPECT_FALSE (preset->getChildElement (0)->hasAttribute ("midiCCnumber"));

    MacroPatch target;
    target.processor.getMacroKnobs().setMacroHostValue (0, 0.3f);
    target.processor.getMacroKnobs().setMacroCcNumber (0, 21);
    target.link (0, "inst/1/panPos");
    EventLog events (target.processor.getBroadcasters().events);

    // MacroParameter is the root of a single copied knob, so this is XML of a related kind and
    // still not a preset of all knobs.
    target.processor.getMacroKnobs().loadMacroPresetXml (juce::XmlElement ("MacroParameter"));
    EXPECT_EQ (target.paths (0), juce::StringArray{"inst/1/panPos"}) << "another root is ignored";

    target.processor.getMacroKnobs().loadMacroPresetXml (*preset);

    EXPECT_EQ (target.processor.getMacroKnobs().getMacro (0)->name, "Brightness");
    EXPECT_EQ (target.processor.getParameters()[0]->getName (100), "Brightness");
    EXPECT_EQ (target.processor.getMacroKnobs().getMacro (0)->unit, "%");
    EXPECT_FLOAT_EQ (target.processor.getMacroKnobs().getMacro (0)->maxValue, 0.8f);
    EXPECT_FLOAT_EQ (target.processor.getMacroKnobs().getMacro (0)->value.load(), 0.3f) << "the knob keeps its position";
    EXPECT_EQ (target.processor.getMacroKnobs().getMacroCcNumber (0), 21) << "and its controller";
    EXPECT_EQ (target.paths (0), source.paths (0));
    EXPECT_EQ (target.paths (7), source.paths (7));
    // The paths are resolved again in the processor that loads them. A pointer into the source
    // patch would drive the wrong processor, or dangle once that one is gone.
    EXPECT_EQ (target.processor.getMacroKnobs().getMacroLinks (0)->operator[] (0)->targetLayer, target.inst2);
    EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::macrosChanged});

    // The new links took the knob's position at once.
    EXPECT_FLOAT_EQ (MacroPatch::valueOf (target.synth, 0), target.processor.getMacroKnobs().getMacroLinks (0)->operator[] (0)->evaluate (0.3f));
    EXPECT_EQ (MacroPatch::valueOf (target.synth, 1), 77.0f / 255.0f);

    // A definition that names another knob id leaves the knob's id alone.
    preset->getChildElement (0)->setAttribute ("id", "macro5");
    target.processor.getMacroKnobs().loadMacroPresetXml (*preset);
    EXPECT_EQ (target.processor.getMacroKnobs().getMacro (0)->paramID, "macro1");
    target.processor.getParameters()[0]->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (MacroPatch::valueOf (target.synth, 0), 0.9f, 1.0e-4f) << "the knob still drives its links";
}

// The preset files need only the knobs (and the clipboard of the UI they
// are handed): two kits with no processor keep them.
TEST (Macros, PresetFilesRoundTripAndExplainWhatIsWrong)
{
    FreshCcAssignments fresh;
    TemporaryFolder folder;
    EngineServicesKit source, target;
    source.addInstrumentLayer();
    target.addInstrumentLayer();
    source.macros.setMacroName (2, "Space");
    source.macros.getMacroLinks (2)->add (std::make_unique<MacroLink> (source.paths.getLayerForPath ("inst/1/mixLevel"), "inst/1/mixLevel"));
    source.macros.setMacroCcNumber (2, 91);

    const auto settingsFolder = fresh.settings->getMacroPresetsFolder();
    EXPECT_EQ (settingsFolder.getFileName(), "Macro Presets");
    EXPECT_EQ (settingsFolder.getParentDirectory(), fresh.settings->getPresetsFolder());
    EXPECT_EQ (fresh.settings->getMidiControllerPresetsFolder().getFileName(), "Midi Controller Presets");

    // The test does not create the subfolders, and saving must still succeed.
    const auto macroFile = folder / "Macro Presets/mine.xml";
    const auto ccFile = folder / "Midi Controller Presets/mine.xml";
    ASSERT_TRUE (MacroPresetFiles::saveMacroPreset (source.macros, macroFile).wasOk());
    ASSERT_TRUE (MacroPresetFiles::saveMidiCcPreset (source.macros, ccFile).wasOk());

    const auto text = macroFile.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));

    // The source gives up the controller before the target loads anything, so the 91 found on the
    // target comes from the file and not from an assignment still in force.
    source.macros.setMacroCcNumber (2, -1);
    EXPECT_TRUE (MacroPresetFiles::loadMacroPreset (target.macros, macroFile).wasOk());
    EXPECT_EQ (target.macros.getMacro (2)->name, "Space");
    ASSERT_EQ (target.macros.getMacroLinks (2)->size(), 1);
    EXPECT_EQ (target.macros.getMacroLinks (2)->operator[] (0)->getParamPath(), "inst/1/mixLevel");

    // The loaded link drives the target's own layer.
    target.macros.setMacroHostValue (2, 0.25f);
    EXPECT_NEAR (target.layers.getInstrumentLayers()[0]->mixLevel.getValue(), 0.25f, 1.0e-5f);

    EXPECT_TRUE (MacroPresetFiles::loadMidiCcPreset (target.macros, ccFile).wasOk());
    EXPECT_EQ (target.macros.getMacroCcNumber (2), 91);

    // What the user is told.
    struct Case
    {
        const char* what;
        juce::String content;
        bool macroPreset;
        const char* error;
    };

    // Each loader is given the root of the other preset type, which is the likeliest mix-up for a
    // user with both folders, besides text that is no XML.
    const Case cases[] = {
        {"no XML", "not xml at all", true, "Not a valid XML file"},
        {"another root", "<PlexaMidiCCPreset/>", true, "Selected file does not contain a valid Macro Definitions preset"},
        {"no XML for controllers", "", false, "Not a valid XML file"},
        {"another root for controllers", "<PlexaMacroPreset/>", false, "Selected file does not contain a valid MIDI CC Assignments preset"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.write ("bad.xml", c.content);
        const auto result = c.macroPreset ? MacroPresetFiles::loadMacroPreset (target.macros, file)
                                          : MacroPresetFiles::loadMidiCcPreset (target.macros, file);
        EXPECT_EQ (result.getErrorMessage(), c.error);
    }

    // A missing file gives the same message as unreadable content. The name checked next shows
    // that the failed loads left the earlier definitions in place.
    EXPECT_EQ (MacroPresetFiles::loadMacroPreset (target.macros, folder / "missing.xml").getErrorMessage(), "Not a valid XML file");
    EXPECT_EQ (target.macros.getMacro (2)->name, "Space");

    // All definitions through the clipboard (the target's UI to the
    // source's, as two windows of one desktop would share it).
    target.ui.clipboard = "nothing";
    EXPECT_EQ (MacroPresetFiles::pasteAllMacroDefinitions (target.macros, target.ui).getErrorMessage(), "You must Copy macro definitions before you can Paste.");

    target.macros.setMacroName (2, "Room");
    MacroPresetFiles::copyAllMacroDefinitions (target.macros, target.ui);
    EXPECT_TRUE (target.ui.clipboard.contains ("PlexaMacroPreset"));
    source.ui.clipboard = target.ui.clipboard;
    EXPECT_TRUE (MacroPresetFiles::pasteAllMacroDefinitions (source.macros, source.ui).wasOk());
    EXPECT_EQ (source.macros.getMacro (2)->name, "Room");
}

//==============================================================================
TEST (Macros, OneMacroCopiesPastesAndSwapsThroughTheClipboard)
{
    MacroPatch p;
    ScriptedUi scripted;
    p.processor.getMacroKnobs().setMacroName (0, "Tone");
    p.link (0, "inst/2/plugin/Cutoff");
    p.link (0, "inst/2/plugin/Res").stepped.store (true);
    p.processor.getMacroKnobs().setMacroHostValue (0, 0.25f);
    p.processor.getMacroKnobs().setMacroName (3, "Other");
    p.link (3, "inst/1/mixLevel");
    p.processor.getMacroKnobs().setMacroHostValue (3, 0.75f);
    // Read here instead of assumed, because the assignments are shared by the process and this
    // test does not reset them.
    const auto cc3 = p.processor.getMacroKnobs().getMacroCcNumber (3);

    p.processor.getMacroKnobs().copyMacroToClipboard (0);
    const auto copied = scripted.ui.clipboard;
    EXPECT_TRUE (copied.startsWith ("<?xml"));
    EXPECT_TRUE (copied.contains ("\r\n"));
    auto parsed = juce::parseXML (copied);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getTagName(), "MacroParameter");
    EXPECT_FALSE (parsed->hasAttribute ("midiCCnumber"));

    EventLog events (p.processor.getBroadcasters().events);
    // With true the knob's old definition replaces the clipboard text, so a second paste elsewhere
    // completes a swap; with false, as used further down, it is a plain paste.
    p.processor.getMacroKnobs().pasteMacroFromClipboard (3, true);

    EXPECT_EQ (events.ids, std::vector<int>{EngineEvents::macrosChanged}) << "sent synchronously";
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (3)->name, "Tone");
    EXPECT_EQ (p.processor.getParameters()[3]->getName (100), "Tone");
    EXPECT_EQ (p.paths (3), p.paths (0));
    EXPECT_EQ (p.processor.getMacroKnobs().getMacroLinks (3)->operator[] (0)->targetLayer, p.inst2);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (3)->paramID, "macro4");
    EXPECT_EQ (p.processor.getMacroKnobs().getMacroCcNumber (3), cc3);
    // A paste sets the knob's own value but does not notify the host, so the two differ on
    // purpose: 0.25 pasted, 0.75 still in the host parameter.
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (3)->value.load(), 0.25f) << "the pasted value";
    EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (3)->hostParameter->get(), 0.75f) << "the host parameter does not move";

    // "Paste/Swap Knob" left the knob's former definition on the clipboard.
    parsed = juce::parseXML (scripted.ui.clipboard);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("name"), "Other");
    p.processor.getMacroKnobs().pasteMacroFromClipboard (0, false);
    EXPECT_EQ (p.processor.getMacroKnobs().getMacro (0)->name, "Other");
    EXPECT_EQ (p.paths (0), juce::StringArray{"inst/1/mixLevel"});

    // Not a macro: a warning, and nothing changes.
    for (auto text : {"", "<link paramPath=\"inst/1/mixLevel\"/>", "Tone"})
    {
        SCOPED_TRACE (text);
        scripted.ui.shown.clear();
        scripted.ui.clipboard = text;
        p.processor.getMacroKnobs().pasteMacroFromClipboard (0, true);
        ASSERT_EQ (scripted.ui.shown.size(), 1u);
        EXPECT_EQ (scripted.ui.shown[0].kind, "warning");
        EXPECT_EQ (scripted.ui.shown[0].title, "Invalid format");
        EXPECT_EQ (scripted.ui.shown[0].text, "Clipboard does not contain valid Link data");
        EXPECT_EQ (scripted.ui.clipboard, text) << "no swap either";
        EXPECT_EQ (p.processor.getMacroKnobs().getMacro (0)->name, "Other");
    }
}

TEST (Macros, AValueFromTheClipboardSetsTheLinksWithoutMovingTheKnob)
{
    MacroPatch p;
    ScriptedUi scripted;
    // Rises in a straight line from 0 to 0.8, so the parameter is expected at 0.8 times the knob:
    // 0.24 for a knob at 0.3.
    p.link (0, "inst/2/plugin/Cutoff").curve.setSegments ({{0.0f, 1.0f, 0.0f, 0.8f, 0.0f}});
    p.link (0, "inst/2/plugin/Res").stepped.store (true);
    p.link (0, "inst/2/effect/1/Gain").enabled.store (false);

    p.processor.getMacroKnobs().setMacroHostValue (0, 0.25f);
    p.processor.getMacroKnobs().copyMacroValueToClipboard (0);
    EXPECT_EQ (scripted.ui.clipboard, "0.25");

    struct Case
    {
        const char* text;
        float knob;
    };

    // The text is read as a number and limited to 0 to 1: "2" gives 1, "-4" gives 0, and text that
    // is no number gives 0.
    for (auto c : {Case{"2", 1.0f}, Case{"0.3", 0.3f}, Case{"abc", 0.0f}, Case{"-4", 0.0f}})
    {
        SCOPED_TRACE (c.text);
        scripted.ui.clipboard = c.text;
        EventLog events (p.processor.getBroadcasters().events);
        p.processor.getMacroKnobs().setMacroValueFromClipboard (0);

        EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (0)->value.load(), c.knob);
        EXPECT_NEAR (MacroPatch::valueOf (p.synth, 0), 0.8f * c.knob, 1.0e-5f);
        // The tolerance tells the two apart: rounding to 256 steps would give 77/255, about 0.302,
        // which is too far from 0.3 to pass.
        EXPECT_NEAR (MacroPatch::valueOf (p.synth, 1), c.knob, 1.0e-5f) << "a stepped link is interpolated here";
        EXPECT_EQ (MacroPatch::valueOf (p.fx[0], 0), 0.5f);
        EXPECT_EQ (events.ids, std::vector<int>{EngineEvents::macrosChanged});
        // The host parameter keeps the 0.25 set before the loop in each round, since the clipboard
        // value goes to the knob and its links and not to the host.
        EXPECT_FLOAT_EQ (p.processor.getMacroKnobs().getMacro (0)->hostParameter->get(), 0.25f);
    }
}

TEST (Macros, ResettingKeepsOnlyTheControllers)
{
    FreshCcAssignments fresh;
    MacroPatch p;
    p.processor.getMacroKnobs().setMacroCcNumber (6, 30);
    p.processor.getMacroKnobs().setMacroName (6, "Wobble");
    p.processor.getMacroKnobs().getMacro (6)->unit = "Hz";
    p.processor.getMacroKnobs().getMacro (6)->maxValue = 5.0f;
    p.link (6, "inst/2/plugin/Cutoff");
    p.processor.getMacroKnobs().setMacroHostValue (6, 0.5f);
    EventLog events (p.processor.getBroadcasters().events);

    // Unlike a paste, a reset also moves the host parameter back to 0, so the host and the knob
    // agree afterwards. The controller is left as it was.
    p.processor.getMacroKnobs().resetMacros();

    auto& macro = *p.processor.getMacroKnobs().getMacro (6);
    EXPECT_EQ (macro.paramID, "macro7");
    EXPECT_EQ (macro.name, "Macro7");
    EXPECT_EQ (macro.unit, "");
    EXPECT_EQ (macro.maxValue, 1.0f);
    EXPECT_EQ (macro.value.load(), 0.0f);
    EXPECT_EQ (macro.hostParameter->get(), 0.0f);
    EXPECT_EQ (macro.hostParameter->getName (100), "Macro7");
    EXPECT_TRUE (macro.links.isEmpty());
    EXPECT_EQ (macro.midiCCnumber, 30);
    EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::macrosChanged});
}

//==============================================================================
// The knobs as a service of their own, over a layer stack with no processor:
// a knob's links drive a layer's level and a built-in in the layer, the
// knob's host parameter follows, and the links go with their layer.
TEST (MacroKnobs, AKnobDrivesALayerAndItsBuiltinWithNoProcessor)
{
    EngineServicesKit kit;
    auto& layer = kit.addInstrumentLayer();
    // Released into a plain pointer so that the test can go on reading the parameter after the
    // layer has taken ownership two lines below. Nothing may return between the two except the
    // null check.
    auto* gain = kit.root.getBuiltinFormat().createInstanceByName ("Stereo Gain").release();
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (layer.addAudioInsert (std::unique_ptr<juce::AudioProcessor> (gain), nullptr, false));
    // The prefix depends on where the plug-in sits, so the path is built after the insert is in
    // its layer. The # form names a parameter by its index from 0 instead of by its name.
    const auto gainPath = kit.paths.getPathPrefix (gain) + "/#0";

    // Learned as a touched parameter is: the knob takes the parameter's
    // name and value.
    layer.mixLevel.setValue (0.6f, false);
    kit.macros.setPendingMacroLearn (2);
    // The level belongs to the layer itself, so there is no plug-in and no parameter index to
    // pass, and the path alone identifies it.
    kit.macros.linkParameterToMacro ("inst/1/mixLevel", nullptr, -1);
    EXPECT_NEAR (kit.macros.getMacro (2)->value.load(), 0.6f, 1.0e-6f);
    EXPECT_NE (kit.macros.getMacro (2)->name, "Macro3");
    // The first link switched learning off, so it must be armed again. Naming knob 2 explicitly
    // puts a second link on a knob that already has one.
    kit.macros.setPendingMacroLearn (2);
    kit.macros.linkParameterToMacro (gainPath, gain, 0);
    ASSERT_EQ (kit.macros.getMacroLinks (2)->size(), 2);

    for (auto x : {0.0f, 0.25f, 1.0f})
    {
        kit.macros.setMacroHostValue (2, x);
        EXPECT_NEAR (layer.mixLevel.getValue(), x, 1.0e-5f) << x;
        // Compares the value held by the plug-in with the one found through the path, which shows
        // that the path leads to this very plug-in.
        EXPECT_NEAR (gain->getParameters()[0]->getValue(), getParameterNormalisedValue (kit, gainPath), 1.0e-6f);
        EXPECT_NEAR (kit.knobHolder.getParameters()[2]->getValue(), x, 1.0e-6f) << "the host sees the knob";
    }

    // Moved by its host parameter, as a host's automation moves it.
    kit.knobHolder.getParameters()[2]->setValueNotifyingHost (0.5f);
    EXPECT_NEAR (layer.mixLevel.getValue(), 0.5f, 1.0e-5f);

    // The links go with their layer.
    EXPECT_TRUE (kit.commands.deleteInstrumentLayer (0));
    // Both links go, the one to the layer's level and the one to the insert inside it.
    EXPECT_EQ (kit.macros.getMacroLinks (2)->size(), 0);
    EXPECT_TRUE (kit.ui.shown.empty());
}
