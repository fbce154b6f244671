// The patch state: the "PlexaPreset" element as the host's state, its load
// modes, its refusals, and a round trip of a patch that holds every kind of
// layer, inserts, hosted and built-in plug-ins, macros with links, the
// transport, key zones and the XY units.
#include "EngineServicesKit.h"
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "core/PatchSchema.h"
#include "engine/patch/EmbeddedPatches.h"
#include "engine/patch/OrbState.h"
#include "engine/patch/PatchDocument.h"
#include "platform/ScriptedUiServices.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The settings these tests change, back to their defaults before and after.
struct PatchSettings
{
    PatchSettings() { reset(); }
    ~PatchSettings() { reset(); }

    void reset()
    {
        for (auto* key : {"threadPoolSize", "showMidiLayersByDefault", "forceLibraryNames", "forceStandardLayerColours", "numAutoSaves", "warnAboutChanges"})
            settings->getSettingsFile().removeValue (key);
    }

    void set (const char* key, const juce::var& value) { settings->getSettingsFile().setValue (key, value); }

    juce::SharedResourcePointer<UserSettings> settings;
};

juce::MemoryBlock stateOf (PlexaProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

std::unique_ptr<juce::XmlElement> xmlOf (PlexaProcessor& processor)
{
    const auto state = stateOf (processor);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock binaryOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return data;
}

// A patch element made by hand: a "Layer" around a built-in.
juce::XmlElement* addBuiltinLayer (juce::XmlElement& patch, const juce::String& tag, const juce::String& builtin)
{
    auto* layer = patch.createNewChildElement (tag);

    if (tag == "Layer")
    {
        auto* instrument = layer->createNewChildElement ("Instrument");
        instrument->addChildElement (makeBuiltinCatalogue().find (builtin)->info.describe().createXml().release());
    }

    return layer;
}

std::unique_ptr<juce::XmlElement> makePatch (const juce::String& name, int instruments, int midiLanes, int audioLanes)
{
    auto patch = std::make_unique<juce::XmlElement> ("PlexaPreset");
    patch->setAttribute ("formatVersion", "0.3");
    auto* metadata = patch->createNewChildElement ("PresetMetadata");
    metadata->setAttribute ("formatVersion", "0.1");
    metadata->setAttribute ("name", name);

    for (int i = 0; i < instruments; ++i)
        addBuiltinLayer (*patch, "Layer", "Sine Wave Synth")->setAttribute ("layerTitle", name + " inst " + juce::String (i + 1));

    for (int i = 0; i < midiLanes; ++i)
        addBuiltinLayer (*patch, "MidiLane", {})->setAttribute ("title", name + " midi " + juce::String (i + 1));

    for (int i = 0; i < audioLanes; ++i)
        addBuiltinLayer (*patch, "AudioFxLane", {})->setAttribute ("title", name + " fx " + juce::String (i + 1));

    return patch;
}

// A patch of width instrument layers, each an embedded engine whose patch is
// made the same way one level less deep; the innermost patch holds one sine
// layer. Every patch but the innermost has an audio-effect lane too.
std::unique_ptr<juce::XmlElement> makeNestedPatch (int depth, int width)
{
    if (depth == 0)
        return makePatch ("inner", 1, 0, 0);

    auto patch = makePatch ("X", 0, 0, 1);
    const auto inner = binaryOf (*makeNestedPatch (depth - 1, width)).toBase64Encoding();

    for (int i = 0; i < width; ++i)
    {
        auto* instrument = patch->createNewChildElement ("Layer")->createNewChildElement ("Instrument");
        instrument->addChildElement (PlexaProcessor::getDescription().createXml().release());
        instrument->setAttribute ("stateInformation", inner);
    }

    return patch;
}

template <typename List>
juce::StringArray titlesOf (const List& layers)
{
    juce::StringArray titles;

    for (auto* layer : layers)
        titles.add (layer->title);

    return titles;
}

std::unique_ptr<juce::AudioPluginInstance> loadKnown (PlexaProcessor& processor, const juce::PluginDescription& type, int ins, int outs)
{
    auto fromKnownList = false;
    auto plugin = processor.getLayerPlugins().loadPlugin (type, ins, outs, &fromKnownList);
    EXPECT_TRUE (fromKnownList) << type.name;
    return plugin;
}

// Every kind of layer with settings away from their defaults, built-in and
// hosted plug-ins (the project's VST3 test tone as an instrument, Debian's
// ZaMaximX2 as an insert), inserts bypassed and closed to MIDI, macros with
// links, the transport, a key-zone file, the XY units, routing.
void buildRichPatch (PlexaProcessor& p, const juce::File& librariesFolder)
{
    auto tone = scanVst3 (p, juce::String (PLEXA_TEST_PLUGIN_DIR) + "/vst3/PlexaTestTone.vst3");
    auto maximizer = scanInstalledVst3 (p, SystemPlugins::zamMaximX2Vst3);
    ASSERT_TRUE (tone.name.isNotEmpty() && maximizer.name.isNotEmpty());

    // INST 1, the default Sine Wave Synth: filter, curve, sends, latch.
    auto& inst1 = *p.getLayers().getInstrumentLayers()[0];
    inst1.title = "Lead";
    inst1.colour = 0xff00ff00;
    inst1.setKeyRange (36, 96);
    inst1.changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                              {
                                  ms.loFadeKey = 40;
                                  ms.hiFadeKey = 90;
                                  ms.loFadeCurvature = 0.25f;
                                  ms.hiFadeCurvature = -0.5f;
                                  ms.lovel = 10;
                                  ms.hivel = 120;
                                  ms.keyOffset = -12;
                                  ms.midiChannel = 3;
                                  ms.midiConvChannel = 5; });
    inst1.velocityCurve.curve.setSegments ({{0.0f, 0.2f, 1.0f, 0.9f, 0.3f}});
    inst1.setSendGain (0, 0.5f);
    inst1.setSendGain (1, 0.25f);
    inst1.muteState.store (LayerProcessor::muteStateSolo);
    inst1.setLatchEnabled (true);
    inst1.mixLevel.setValue (0.6f, true);
    inst1.panPos.setValue (0.3f, true);

    auto delay = loadKnown (p, InternalPluginFormat::getSampleDelayDescription(), 2, 2);
    dynamic_cast<SampleDelay&> (*delay).setLeftDelaySamples (37);
    dynamic_cast<SampleDelay&> (*delay).setRightDelaySamples (250);
    ASSERT_TRUE (inst1.addInsert (false, std::move (delay), &InternalPluginFormat::getSampleDelayDescription(), true));
    ASSERT_TRUE (inst1.addInsert (false, loadKnown (p, maximizer, 2, 2), &maximizer, true));
    inst1.setInsertBypassed (false, 1, true);
    inst1.setInsertAllowMidiIn (0, false);
    ASSERT_TRUE (inst1.addInsert (true, loadKnown (p, InternalPluginFormat::getPassThruDescription(), 0, 0), &InternalPluginFormat::getPassThruDescription(), true));

    // INST 2, the hosted test tone, routed to output pair 1.
    auto* inst2 = p.getLayerCommands().createNewInstrumentLayerWithPlugin (loadKnown (p, tone, 0, 2), &tone, true, 0.8f, 0.7f);
    ASSERT_NE (inst2, nullptr);
    p.getLayers().activate (*inst2);
    inst2->outputBusIndex.store (1);
    inst2->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.midiDisabled = true; });
    inst2->inputBusIndex = 1;
    inst2->outputMidi = true;

    // INST 3, a ComboBox; INST 4, an embedded engine with a patch of its own.
    const auto comboBox = ComboBoxProcessor::getDescription();
    auto* inst3 = p.getLayerCommands().createNewInstrumentLayerWithPlugin (loadKnown (p, comboBox, 0, 2), &comboBox, true, 1.0f, 0.5f);
    ASSERT_NE (inst3, nullptr);
    p.getLayers().activate (*inst3);
    auto& embedded = addEmbeddedInstanceLayer (p);
    embedded.getMidiInput().setGlobalTranspose (7);
    embedded.getLayers().getInstrumentLayers()[0]->title = "Inner";

    // MIDI 1 feeding INST 3; AUX 1 with a delay; the master with the
    // maximizer.
    auto* midi1 = p.getLayerCommands().createNewMidiLayer();
    ASSERT_NE (midi1, nullptr);
    p.getLayers().activate (*midi1);
    midi1->title = "Arp lane";
    midi1->setKeyRange (48, 72);
    midi1->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.midiChannel = 2; });
    midi1->outputMidi = true;
    midi1->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.keyOffset = 5; });
    ASSERT_TRUE (midi1->addInsert (true, loadKnown (p, InternalPluginFormat::getPassThruDescription(), 0, 0), &InternalPluginFormat::getPassThruDescription(), true));
    inst3->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                               { ms.midiSourceIndex = 0; });

    auto* aux1 = p.getLayerCommands().createNewAudioFxLayer (0.5f, 0.4f);
    ASSERT_NE (aux1, nullptr);
    p.getLayers().activate (*aux1);
    aux1->title = "Room";
    ASSERT_TRUE (aux1->addInsert (false, loadKnown (p, InternalPluginFormat::getSampleDelayDescription(), 2, 2), &InternalPluginFormat::getSampleDelayDescription(), true));
    ASSERT_TRUE (p.getLayers().getMasterLayer()->addInsert (false, loadKnown (p, maximizer, 2, 2), &maximizer, true));
    p.getLayers().getMasterLayer()->muteState.store (LayerProcessor::muteStateMuted);

    // Macros: knob 1 drives INST 1's level through a curve (at 0.4 the
    // level it has, 0.6: a load drives the links after the layers), knob 2
    // the maximizer on the master.
    auto addLink = [&p] (int macro, const juce::String& path) -> MacroLink&
    { return *p.getMacroKnobs().getMacroLinks (macro)->add (std::make_unique<MacroLink> (p.getParameterPaths().getLayerForPath (path), path)); };
    addLink (0, "inst/1/mixLevel").curve.setSegments ({{0.0f, 1.0f, 1.0f, 0.0f, 0.0f}});
    p.getMacroKnobs().setMacroHostValue (0, 0.4f);
    addLink (1, "master/effect/1/" + p.getLayers().getMasterLayer()->getInsertPlugin (false, 0)->getParameters()[0]->getName (100)).stepped.store (true);
    p.getMacroKnobs().getMacro (1)->name = "Ceiling";
    p.getMacroKnobs().setMacroHostValue (1, 0.4f);

    // Transport, metadata with a key-zone file of its library, flags, XY.
    p.getTransport().setTempo (97.5);
    p.getTransport().setTimeSigNumerator (7);
    p.getTransport().setTimeSigDenominator (8);
    p.getPatchState().getMetadata().name = "Rich";
    p.getPatchState().getMetadata().library = "Strings";
    p.getPatchState().getMetadata().author = "Tests";
    p.getPatchState().getMetadata().keyZonesFilePath = "Drums.txt";
    librariesFolder.getChildFile ("Strings/Key Zones/Drums.txt").create();
    librariesFolder.getChildFile ("Strings/Key Zones/Drums.txt").replaceWithText ("36 47 ff0000 Kicks\n48 59 00ff00 Snares\n");
    p.getPatchState().setMidiLanesShown (true);
    p.getLayerCommands().setMasterEffectsDisabled (true);
    p.getMidiInput().setGlobalTranspose (-3);
    p.getPatchState().getMixOrb().enabled = true;
    p.getPatchState().getMixOrb().fx = 0.25f;
    p.getPatchState().getMixOrb().change4Type = 1;
    p.getPatchState().getPanOrb().enabled = false;
}
} // namespace

//==============================================================================
TEST (PatchState, ARichPatchComesBackByteForByte)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamMaximX2Vst3);
    PatchSettings settings;
    ScriptedUi ui;
    const auto libraries = settings.settings->getLibrariesFolder();

    juce::MemoryBlock saved;

    {
        PlexaProcessor original (PlexaProcessor::Mode::plugin);
        prepare (original, rate, block);
        buildRichPatch (original, libraries);
        saved = stateOf (original);
    }

    // Loaded on the message thread, as a host that sets it there.
    PlexaProcessor loaded (PlexaProcessor::Mode::plugin);
    prepare (loaded, rate, block);
    loaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (loaded.getPatchState().getLoadErrors().isEmpty()) << loaded.getPatchState().getLoadErrors().joinIntoString ("\n");
    const auto first = stateOf (loaded);

    PlexaProcessor again (PlexaProcessor::Mode::plugin);
    prepare (again, rate, block);
    again.setStateInformation (first.getData(), (int) first.getSize());
    const auto second = stateOf (again);

    EXPECT_EQ (second, first) << "after one normalising round the state must not change";
    EXPECT_EQ (first, saved) << juce::String (static_cast<const char*> (saved.getData()) + 8).toStdString()
                             << "\n\nloaded:\n"
                             << juce::String (static_cast<const char*> (first.getData()) + 8).toStdString();
    EXPECT_FALSE (loaded.getPatchFiles().isPatchModified());

    // The same bytes through the patch document alone.
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        juce::String refusal;
        const auto document = PatchDocument::fromXml (xml.get(), refusal);
        ASSERT_TRUE (document.has_value()) << refusal;
        EXPECT_EQ (binaryOf (*document->toXml()), saved);
    }

    // What the state carries, in the loaded patch.
    ASSERT_EQ (loaded.getLayers().getInstrumentLayers().size(), 4);
    ASSERT_EQ (loaded.getLayers().getMidiLayers().size(), 1);
    ASSERT_EQ (loaded.getLayers().getAudioFxLayers().size(), 2);
    EXPECT_EQ (titlesOf (loaded.getLayers().getInstrumentLayers()), (juce::StringArray{"Lead", "", "", ""}));
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[0]->colour, 0xff00ff00u);
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[0]->getMidiSettings().loFadeKey, 40);
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[0]->getInsertPlugin (false, 1)->getName(), "ZaMaximX2");
    EXPECT_TRUE (loaded.getLayers().getInstrumentLayers()[0]->isInsertBypassed (false, 1));
    EXPECT_FALSE (loaded.getLayers().getInstrumentLayers()[0]->getInsertAllowMidiIn (0));
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[1]->getMainPlugin()->getName(), "Plexa Test Tone");
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[1]->outputBusIndex.load(), 1) << "routing is kept";
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[1]->inputBusIndex, 1);
    EXPECT_TRUE (loaded.getLayers().getInstrumentLayers()[1]->outputMidi);
    EXPECT_TRUE (loaded.getLayers().getMidiLayers()[0]->outputMidi);
    EXPECT_EQ (loaded.getLayers().getMidiLayers()[0]->getMidiSettings().keyOffset, 5);
    EXPECT_EQ (loaded.getLayers().getInstrumentLayers()[2]->getMidiSettings().midiSourceIndex, 0);
    auto* inner = dynamic_cast<PlexaProcessor*> (loaded.getLayers().getInstrumentLayers()[3]->getMainPlugin());
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getMidiInput().getGlobalTranspose(), 7);
    EXPECT_EQ (inner->getLayers().getInstrumentLayers()[0]->title, "Inner");
    EXPECT_EQ (loaded.getMacroKnobs().getMacroLinks (0)->size(), 1);
    EXPECT_EQ ((*loaded.getMacroKnobs().getMacroLinks (0))[0]->targetLayer, loaded.getLayers().getInstrumentLayers()[0]);
    EXPECT_EQ (loaded.getParameters()[1]->getName (100), "Ceiling");
    EXPECT_NEAR (loaded.getParameters()[1]->getValue(), 0.4f, 1.0e-6f);
    EXPECT_EQ (loaded.getTransport().playHead.getTimeSignature().numerator, 7);
    EXPECT_EQ (loaded.getPatchState().getKeyZones().getNumZones(), 2) << "the key-zone file the metadata names";
    EXPECT_TRUE (loaded.getPatchState().getMixOrb().enabled);
    EXPECT_FALSE (loaded.getPatchState().getPanOrb().enabled);
    EXPECT_EQ (loaded.getMidiInput().getGlobalTranspose(), -3);
}

//==============================================================================
TEST (PatchState, TheLoadModesReplaceAddAllOrAddTheFirstInstrument)
{
    PatchSettings settings;
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    ProcessorEventLog events (p.getBroadcasters().events);

    // Mode 0: the patch A (one instrument, one MIDI lane, master and AUX).
    auto a = makePatch ("A", 1, 1, 2);
    ASSERT_TRUE (p.getPatchState().loadPatchXml (a.get(), PlexaProcessor::loadReplace, nullptr));
    EXPECT_EQ (titlesOf (p.getLayers().getInstrumentLayers()), (juce::StringArray{"A inst 1"}));
    EXPECT_EQ (titlesOf (p.getLayers().getMidiLayers()), (juce::StringArray{"A midi 1"}));
    EXPECT_EQ (titlesOf (p.getLayers().getAudioFxLayers()), (juce::StringArray{"A fx 1", "A fx 2"}));
    EXPECT_EQ (p.getPatchState().getMetadata().name, "A");
    EXPECT_EQ (events.take(), std::vector<int>{EngineEvents::patchLoaded});

    // B's first instrument listens to B's MIDI lane 1 and sends to B's AUX 1.
    auto b = makePatch ("B", 2, 1, 3);
    auto* bInst1 = b->getChildByName ("Layer");
    bInst1->setAttribute ("midiSourceIndex", 0);
    bInst1->setAttribute ("fxSendLevel1", 1.0);

    // Mode 1: every layer of B but its master; the sends and the MIDI source
    // move past A's own layers; the name says it was changed, once.
    ASSERT_TRUE (p.getPatchState().loadPatchXml (b.get(), PlexaProcessor::loadAddAllLayers, nullptr));
    EXPECT_EQ (titlesOf (p.getLayers().getInstrumentLayers()), (juce::StringArray{"A inst 1", "B inst 1", "B inst 2"}));
    EXPECT_EQ (titlesOf (p.getLayers().getMidiLayers()), (juce::StringArray{"A midi 1", "B midi 1"}));
    EXPECT_EQ (titlesOf (p.getLayers().getAudioFxLayers()), (juce::StringArray{"A fx 1", "A fx 2", "B fx 2", "B fx 3"}));
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[1]->getMidiSettings().midiSourceIndex, 1);
    EXPECT_FLOAT_EQ (p.getLayers().getInstrumentLayers()[1]->getSendGain (2), 1.0f);
    EXPECT_FLOAT_EQ (p.getLayers().getInstrumentLayers()[1]->getSendGain (1), 0.0f);
    EXPECT_EQ (p.getPatchState().getMetadata().name, "A [modified]");
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[1]->name, "INST 2");
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[3]->name, "AUX 3");

    // Again: only one AUX layer fits beside the master and four AUX layers.
    ASSERT_TRUE (p.getPatchState().loadPatchXml (b.get(), PlexaProcessor::loadAddAllLayers, nullptr));
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 5);
    EXPECT_EQ (p.getLayers().getAudioFxLayers()[4]->title, "B fx 2");
    EXPECT_EQ (p.getPatchState().getMetadata().name, "A [modified]");
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 5);

    // Mode 2: B's first instrument layer alone.
    ASSERT_TRUE (p.getPatchState().loadPatchXml (b.get(), PlexaProcessor::loadAddFirstInstrument, nullptr));
    EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), 6);
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[5]->title, "B inst 1");
    EXPECT_EQ (p.getLayers().getMidiLayers().size(), 3);
    EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), 5);

    // Mode 0 again: everything of before goes.
    ASSERT_TRUE (p.getPatchState().loadPatchXml (b.get(), PlexaProcessor::loadReplace, nullptr));
    EXPECT_EQ (titlesOf (p.getLayers().getInstrumentLayers()), (juce::StringArray{"B inst 1", "B inst 2"}));
    EXPECT_EQ (titlesOf (p.getLayers().getAudioFxLayers()), (juce::StringArray{"B fx 1", "B fx 2", "B fx 3"}));
    EXPECT_EQ (p.getPatchState().getMetadata().name, "B");
    EXPECT_EQ (p.getLayers().getNumDetached(), 0);
    EXPECT_TRUE (p.getPatchState().getLoadErrors().isEmpty()) << p.getPatchState().getLoadErrors().joinIntoString ("\n");

    // The patch still plays: INST 1's sine reaches the output.
    auto out = render (p, 9600, block, notesOn ({69}));
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 4800), 4800, rate), 440.0, 2.0);
}

TEST (PatchState, RefusedAndLimitedPatchesAsOneTable)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::XmlElement>()> makeXml; // null: bytes that are no state
        int threadPoolSize;
        bool loads;
        juce::StringArray errors;
        int instruments, midiLanes, audioLanes;
        bool limitAlert;
    };

    const Case cases[] = {
        {"no state", nullptr, 24, false, {"getXmlFromBinary returned null (invalid data format)"}, 1, 0, 1, false},
        {"wrong tag", []
         { auto x = makePatch ("X", 2, 0, 1); x->setTagName ("PlexaMacroPreset"); return x; },
         24,
         false,
         {"preset XML does not have expected tag name PlexaPreset"},
         1,
         0,
         1,
         false},
        {"wrong version", []
         { auto x = makePatch ("X", 2, 0, 1); x->setAttribute ("formatVersion", "0.2"); return x; },
         24,
         false,
         {"preset Format version is '0.2', '0.3' expected"},
         1,
         0,
         1,
         false},
        {"no version", []
         { auto x = makePatch ("X", 2, 0, 1); x->removeAttribute ("formatVersion"); return x; },
         24,
         false,
         {"preset Format version is '', '0.3' expected"},
         1,
         0,
         1,
         false},
        {"newer version", []
         { auto x = makePatch ("X", 2, 0, 1); x->setAttribute ("formatVersion", "0.4"); return x; },
         24,
         false,
         {"preset Format version is '0.4', '0.3' expected (saved by a newer version of Plexa)"},
         1,
         0,
         1,
         false},
        {"no version number", []
         { auto x = makePatch ("X", 2, 0, 1); x->setAttribute ("formatVersion", "v3"); return x; },
         24,
         false,
         {"preset Format version is 'v3', '0.3' expected (not a version number)"},
         1,
         0,
         1,
         false},
        {"too many lanes", []
         { return makePatch ("X", 1, 0, 7); },
         24,
         true,
         {},
         1,
         0,
         5,
         false},
        {"too many layers", []
         { return makePatch ("X", 3, 2, 1); },
         4,
         true,
         {},
         3,
         1,
         0,
         true},
        // Plug-in states whose size prefix does not fit their text: each one
        // is refused before anything is allocated, the rest of the patch
        // loads (before, "-1" threw std::bad_alloc into the host and a
        // prefix of 1000000000 took a gigabyte).
        {"damaged plug-in states",
         []
         {
             auto x = makePatch ("X", 3, 0, 1);
             const char* states[] = {"-1.A", "1000000000.AAAA", "99.AB"};
             int i = 0;

             for (auto* layer : x->getChildWithTagNameIterator ("Layer"))
                 layer->getChildByName ("Instrument")->setAttribute ("stateInformation", states[i++]);

             auto* insert = x->getChildByName ("AudioFxLane")->createNewChildElement ("AudioInserts")->createNewChildElement ("InsertEffect");
             insert->addChildElement (PassthruProcessor::getDescription().createXml().release());
             insert->setAttribute ("stateInformation", "x.y");
             return x;
         },
         24,
         true,
         {"INST 1, Built-In/Sine Wave Synth: the saved state has no valid size (\"-1\"); the plug-in keeps its defaults",
          "INST 2, Built-In/Sine Wave Synth: the saved state's size of 1000000000 bytes is over the limit of 256 MB; the plug-in keeps its defaults",
          "INST 3, Built-In/Sine Wave Synth: the saved state claims 99 bytes but holds only 1; the plug-in keeps its defaults",
          "MASTER, Built-In/PassThru: the saved state has no valid size (\"x\"); the plug-in keeps its defaults"},
         3,
         0,
         1,
         false},
        // The framework's parser recurses once per level.
        {"nested too deep",
         []
         {
             auto x = makePatch ("X", 1, 0, 1);
             auto* element = x->createNewChildElement ("Deep");

             for (int i = 0; i < 300; ++i)
                 element = element->createNewChildElement ("Deep");

             return x;
         },
         24,
         false,
         {"the patch nests XML elements more than 256 levels deep and was not read"},
         1,
         0,
         1,
         false},
        // Embedded engines whose patches hold embedded engines: each one
        // starts threads of its own, so the whole tree is measured before any
        // of it is built (it used to be built whatever its depth and width).
        {"embedded patches at the nesting limit", []
         { return makeNestedPatch (8, 1); },
         24,
         true,
         {},
         1,
         0,
         1,
         false},
        {"embedded patches nested too deep",
         []
         { return makeNestedPatch (9, 1); },
         24,
         false,
         {"the patch nests embedded patches more than 8 levels deep (the nesting limit); it was not loaded"},
         1,
         0,
         1,
         false},
        {"embedded patches over the layer limit squared in all",
         []
         { return makeNestedPatch (3, 9); },
         24,
         false,
         {"the patch and the patches embedded in it hold more than 576 layers in all (the layer limit squared); it was not loaded"},
         1,
         0,
         1,
         false},
        {"embedded patches within the layer limit squared in all", []
         { return makeNestedPatch (1, 4); },
         24,
         true,
         {},
         4,
         0,
         1,
         false},
        {"embedded engines holding more than the layer limit together", []
         { return makeNestedPatch (1, 13); },
         24,
         true,
         {},
         13,
         0,
         1,
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatchSettings settings;
        settings.set ("threadPoolSize", c.threadPoolSize);
        ScriptedUi ui;
        PlexaProcessor p (PlexaProcessor::Mode::plugin);
        prepare (p, rate, block);
        ProcessorEventLog events (p.getBroadcasters().events);
        const auto before = stateOf (p);

        juce::MemoryBlock data ("not a patch", 11);

        if (c.makeXml != nullptr)
            data = binaryOf (*c.makeXml());

        p.setStateInformation (data.getData(), (int) data.getSize());

        EXPECT_EQ (p.getPatchState().getLoadErrors(), c.errors);
        EXPECT_EQ (p.getLayers().getInstrumentLayers().size(), c.instruments);
        EXPECT_EQ (p.getLayers().getMidiLayers().size(), c.midiLanes);
        EXPECT_EQ (p.getLayers().getAudioFxLayers().size(), c.audioLanes);
        // A host's call opens no window: the plug-in keeps the alert for
        // its editor.
        EXPECT_EQ (ui.ui.titles(), juce::StringArray());
        juce::StringArray keptTitles;

        for (const auto& alert : p.getPatchState().takeKeptAlerts())
            keptTitles.add (alert.title);

        EXPECT_EQ (keptTitles, c.limitAlert ? juce::StringArray{"Layer limit reached"} : juce::StringArray());
        std::vector<int> expectedEvents;

        if (c.limitAlert)
            expectedEvents.push_back (EngineEvents::alertsKept);

        if (c.loads)
            expectedEvents.push_back (EngineEvents::patchLoaded);

        EXPECT_EQ (events.take(), expectedEvents);

        if (! c.loads)
            EXPECT_EQ (stateOf (p), before) << "a refused state changes nothing";

        EXPECT_FALSE (p.getPatchFiles().isPatchModified());
    }
}

// A tree at the nesting limit is built all the way down. The levels count
// on whatever route an embedded engine's state arrives by: a patch loaded
// while the limit's levels of loads are running on the thread (as inside a
// built-in that holds engines of its own) may hold no further embedded
// patch.
TEST (PatchState, EmbeddedPatchesLoadToTheNestingLimitWhateverTheRoute)
{
    PatchSettings settings;
    ScriptedUi ui;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    const auto data = binaryOf (*makeNestedPatch (EmbeddedPatches::maxNestingDepth, 1));
    p.setStateInformation (data.getData(), (int) data.getSize());

    auto* engine = &p;

    for (int level = 0; level < EmbeddedPatches::maxNestingDepth; ++level)
    {
        ASSERT_EQ (engine->getLayers().getInstrumentLayers().size(), 1) << "level " << level;
        engine = dynamic_cast<PlexaProcessor*> (engine->getLayers().getInstrumentLayers()[0]->getMainPlugin());
        ASSERT_NE (engine, nullptr) << "level " << level;
    }

    ASSERT_EQ (engine->getLayers().getInstrumentLayers().size(), 1);
    EXPECT_EQ (engine->getLayers().getInstrumentLayers()[0]->title, "inner inst 1");

    PlexaProcessor q (PlexaProcessor::Mode::embedded);
    const auto nested = binaryOf (*makeNestedPatch (1, 1));
    const auto flat = binaryOf (*makePatch ("flat", 1, 0, 0));
    const EmbeddedPatches::ScopedLoadLevel levels[EmbeddedPatches::maxNestingDepth];

    q.setStateInformation (nested.getData(), (int) nested.getSize());
    EXPECT_EQ (q.getPatchState().getLoadErrors(), juce::StringArray{"the patch nests embedded patches more than 8 levels deep (the nesting limit); it was not loaded"});

    q.setStateInformation (flat.getData(), (int) flat.getSize());
    EXPECT_TRUE (q.getPatchState().getLoadErrors().isEmpty()) << q.getPatchState().getLoadErrors().joinIntoString ("\n");
    EXPECT_EQ (titlesOf (q.getLayers().getInstrumentLayers()), juce::StringArray{"flat inst 1"});
}

// What a load raises goes, in a plug-in instance, to the list its editor
// shows (no window may open inside a host's call), each text once however
// often a host loads; the standalone program and an embedded instance show
// it as it comes.
TEST (PatchState, APlugInInstanceKeepsItsLoadsAlertsForItsEditor)
{
    struct Case
    {
        const char* what;
        PlexaProcessor::Mode mode;
        bool kept;
    };

    for (const auto& c : {Case{"plug-in", PlexaProcessor::Mode::plugin, true},
                          Case{"standalone", PlexaProcessor::Mode::standalone, false},
                          Case{"embedded", PlexaProcessor::Mode::embedded, false}})
    {
        SCOPED_TRACE (c.what);
        PatchSettings settings;
        settings.set ("threadPoolSize", 2);
        ScriptedUi ui;
        PlexaProcessor p (c.mode);
        ProcessorEventLog events (p.getBroadcasters().events);
        const auto data = binaryOf (*makePatch ("X", 3, 0, 1));

        for (int load = 0; load < 3; ++load)
            p.setStateInformation (data.getData(), (int) data.getSize());

        const auto kept = p.getPatchState().takeKeptAlerts();
        EXPECT_TRUE (p.getPatchState().takeKeptAlerts().empty()) << "taken once";

        if (c.kept)
        {
            ASSERT_EQ (kept.size(), 1u) << "three loads, one text";
            EXPECT_EQ (kept[0].title, "Layer limit reached");
            EXPECT_TRUE (kept[0].message.startsWith ("To create more than 2 layers"));
            EXPECT_TRUE (ui.ui.shown.empty());

            const auto sent = events.take();
            EXPECT_EQ (std::count (sent.begin(), sent.end(), EngineEvents::alertsKept), 1) << "the editor hears of a new alert";
        }
        else
        {
            EXPECT_TRUE (kept.empty());
            EXPECT_EQ (ui.ui.titles(), juce::StringArray ({"Layer limit reached", "Layer limit reached", "Layer limit reached"}));
        }
    }
}

// Hostile text in the binary form a host hands back: each state is refused
// with the reason as its one error (it once came second, after the general
// words for a state that could not be read) and the host's call returns (the
// first one used to send the framework's parser into an endless loop, the
// second to read past its buffer).
TEST (PatchState, HostileStateTextIsRefusedWithTheReason)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* reason;
    };

    const Case cases[] = {
        {"text after a processing instruction", "<?"
                                                "?><P n=\"\"><?"
                                                "?>o",
         "the patch is not well-formed XML"},
        {"a processing instruction of invalid UTF-8", "<PlexaPreset formatVersion=\"0.3\"><?a \xff\xfe?></PlexaPreset>", "the patch is not well-formed XML"},
        {"a layer name of invalid UTF-8", "<PlexaPreset formatVersion=\"0.3\"><Layer name=\"\xc3\"/></PlexaPreset>", "the patch is not well-formed XML"},
        {"entities", "<!DOCTYPE P [<!ENTITY a \"aaaa\">]><PlexaPreset formatVersion=\"0.3\">&a;</PlexaPreset>", "the patch declares XML entities"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScriptedUi ui;
        PlexaProcessor p (PlexaProcessor::Mode::plugin);
        prepare (p, rate, block);
        const auto before = stateOf (p);

        const auto data = binaryXmlOfText (c.text);
        p.setStateInformation (data.getData(), (int) data.getSize());

        ASSERT_EQ (p.getPatchState().getLoadErrors().size(), 1) << p.getPatchState().getLoadErrors().joinIntoString ("\n");
        EXPECT_TRUE (p.getPatchState().getLoadErrors()[0].startsWith (c.reason)) << p.getPatchState().getLoadErrors()[0];
        EXPECT_EQ (stateOf (p), before);
    }
}

// The knobs of a loaded patch are applied last: their links reach the new
// layers (a level the layer element stores gives way to the knob that
// drives it), and links to the patch commands do not run inside the load.
TEST (PatchState, ALoadDrivesItsKnobsAgainstItsNewLayersAndRunsNoPatchCommands)
{
    PatchSettings settings;
    ScriptedUi ui;

    juce::MemoryBlock patch;

    {
        PlexaProcessor source (PlexaProcessor::Mode::plugin);
        source.getPatchState().getMetadata().name = "Knobs last";
        auto& knobs = source.getMacroKnobs();
        knobs.getMacroLinks (0)->add (std::make_unique<MacroLink> (source.getLayers().getInstrumentLayers()[0], "inst/1/mixLevel"));
        knobs.getMacro (0)->value.store (0.5f);
        source.getLayers().getInstrumentLayers()[0]->mixLevel.setValue (1.0f, true); // +10 dB in the layer element

        // Stored knobs on the commands, as a load would meet them; turned
        // here they would act at once.
        const char* commands[] = {"init", "load", "embed", "variation"};

        for (int i = 0; i < 4; ++i)
        {
            knobs.getMacroLinks (i + 1)->add (std::make_unique<MacroLink> (nullptr, commands[i]));
            knobs.getMacro (i + 1)->value.store (0.7f);
        }

        patch = stateOf (source);
    }

    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    p.getLayerCommands().addInstrumentLayer()->mixLevel.setValue (0.2f, true);

    p.setStateInformation (patch.getData(), (int) patch.getSize());

    ASSERT_EQ (p.getLayers().getInstrumentLayers().size(), 1);
    EXPECT_NEAR (p.getLayers().getInstrumentLayers()[0]->mixLevel.getValue(), 0.5f, 1.0e-6f) << "the knob drives the loaded layer";
    EXPECT_NEAR (p.getParameters()[0]->getValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (p.getParameters()[1]->getValue(), 0.7f, 1.0e-6f);

    // No INIT, no other patch, no variation came from the knobs.
    EXPECT_EQ (p.getPatchState().getMetadata().name, "Knobs last");
    EXPECT_EQ (p.getPatchState().getMetadata().variation, 0.0f);
    EXPECT_TRUE (ui.ui.titles().isEmpty()) << ui.ui.titles().joinIntoString (", ");

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.getMacroKnobs().getMacroLinks (i)->size(), 1) << "macro " << i + 1;

    EXPECT_FALSE (p.getPatchFiles().isPatchModified());

    // Outside a load, a knob on a command runs it.
    p.getMacroKnobs().setMacroHostValue (4, 0.25f);
    pumpMessages();
    EXPECT_NEAR (p.getPatchState().getMetadata().variation, 0.25f, 1.0e-6f);
}

// Each XY unit is kept with the patch by its own state alone: whichever of
// the two is on comes back with its point, rates and weight law, whatever
// the other one is.
TEST (PatchState, EachXyUnitComesBackWhateverTheOtherIs)
{
    PatchSettings settings;
    ScriptedUi ui;

    struct Unit
    {
        bool enabled;
        float fx, fy, xFreqHz;
        int change4Type;
    };

    const auto setUp = [] (OrbState& orb, const Unit& unit)
    {
        orb.enabled = unit.enabled;
        orb.fx = unit.fx;
        orb.fy = unit.fy;
        orb.xFreqHz = unit.xFreqHz;
        orb.change4Type = unit.change4Type;
    };

    const auto expectBack = [] (const OrbState& orb, const Unit& unit, const char* which)
    {
        EXPECT_EQ (orb.enabled, unit.enabled) << which;

        if (! unit.enabled)
            return;

        EXPECT_FLOAT_EQ (orb.fx, unit.fx) << which;
        EXPECT_FLOAT_EQ (orb.fy, unit.fy) << which;
        EXPECT_FLOAT_EQ (orb.xFreqHz, unit.xFreqHz) << which;
        EXPECT_EQ (orb.change4Type, unit.change4Type) << which;
    };

    for (const auto mixOn : {false, true})
    {
        for (const auto panOn : {false, true})
        {
            SCOPED_TRACE (juce::String ("mix unit ") + (mixOn ? "on" : "off") + ", pan unit " + (panOn ? "on" : "off"));
            const Unit mix{mixOn, 0.2f, 0.7f, 0.5f, 0};
            const Unit pan{panOn, 0.9f, 0.1f, 3.0f, 1};

            juce::MemoryBlock saved;

            {
                PlexaProcessor original (PlexaProcessor::Mode::plugin);
                prepare (original, rate, block);
                setUp (original.getPatchState().getMixOrb(), mix);
                setUp (original.getPatchState().getPanOrb(), pan);
                saved = stateOf (original);
            }

            PlexaProcessor loaded (PlexaProcessor::Mode::plugin);
            prepare (loaded, rate, block);
            loaded.setStateInformation (saved.getData(), (int) saved.getSize());
            expectBack (loaded.getPatchState().getMixOrb(), mix, "mix unit");
            expectBack (loaded.getPatchState().getPanOrb(), pan, "pan unit");
        }
    }
}

TEST (PatchState, TheInitPatchStateHoldsWhatItMust)
{
    PatchSettings settings;
    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    auto xml = xmlOf (p);
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "PlexaPreset");
    EXPECT_EQ (xml->getStringAttribute ("formatVersion"), "0.3");
    EXPECT_EQ (xml->getStringAttribute ("globalTranspose"), "0");
    EXPECT_EQ (xml->getStringAttribute ("masterEffectsDisabled"), "0");
    EXPECT_TRUE (xml->hasAttribute ("showMidiLanes"));

    juce::StringArray tags;

    for (auto* child : xml->getChildIterator())
        if (child->getTagName() != "MacroParameter")
            tags.add (child->getTagName());

    EXPECT_EQ (tags, (juce::StringArray{"PresetMetadata", "bpmData", "Layer", "AudioFxLane"}));

    int index = 0;

    for (auto* macro : xml->getChildWithTagNameIterator ("MacroParameter"))
        EXPECT_EQ (macro->getIntAttribute ("index", -1), index++);

    EXPECT_EQ (index, p.getMacroKnobs().getNumMacros());
    EXPECT_FALSE (p.getPatchFiles().isPatchModified());
    p.getMidiInput().setGlobalTranspose (2);
    EXPECT_TRUE (p.getPatchFiles().isPatchModified());
}

TEST (PatchState, AReplaceLeavesALayerWhoseJobIsStuckDetachedAndSaysSo)
{
    // Long enough for the healthy layers' blocks to end on a loaded machine.
    Timeouts::ScopedValue shortStageWait (Timeouts::stageWaitMs, 50);
    Timeouts::ScopedValue shortRemoval (Timeouts::layerRemovalLongMs, 1000);
    PatchSettings settings;
    ScriptedUi ui;

    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    StuckLayer stuck (p);
    prepare (p, rate, block);
    ASSERT_TRUE (stuck.renderUntilHeld (block));

    // Heard through the master layer (a layer element without a direct
    // send sends nothing there).
    auto after = makePatch ("After", 1, 0, 1);
    after->getChildByName ("Layer")->setAttribute ("directSendLevel", 1.0);
    const auto patch = binaryOf (*after);
    p.setStateInformation (patch.getData(), (int) patch.getSize());

    EXPECT_EQ (p.getPatchState().getLoadErrors().joinIntoString ("\n"), "INST 2 did not stop in time and was left running");
    EXPECT_EQ (titlesOf (p.getLayers().getInstrumentLayers()), juce::StringArray{"After inst 1"});
    EXPECT_EQ (p.getLayers().getNumDetached(), 0);
    EXPECT_FALSE (stuck.destroyed.load());

    // The new patch plays while the old layer is stuck.
    auto out = render (p, 4800, block, notesOn ({69}));
    EXPECT_GT (out.getMagnitude (0, 2400, 2400), 0.01f);

    stuck.release();
    ASSERT_TRUE (stuck.waitUntilLayerGone());
    delete stuck.layer;
    EXPECT_TRUE (stuck.destroyed.load());
}

TEST (PatchState, LayerElementsAreReadAsTheirAttributesSay)
{
    PatchSettings settings;
    ScriptedUi ui;

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit; // on a patch of one "Layer", one "MidiLane", two "AudioFxLane"
        std::function<void (PlexaProcessor&)> check;
    };

    const Case cases[] = {
        {"a missing send is silence", [] (auto& x)
         { x.getChildByName ("Layer")->setAttribute ("fxSendLevel1", 0.5); },
         [] (auto& p)
         { EXPECT_FLOAT_EQ (p.getLayers().getInstrumentLayers()[0]->getSendGain (1), 0.5f); EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getSendGain (3), 0.0f); }},
        {"source -3 is polyphonic latch", [] (auto& x)
         { x.getChildByName ("Layer")->setAttribute ("midiSourceIndex", -3); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMidiSettings().latchMode(), 1); EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMidiSettings().midiSourceIndex, -3); }},
        {"source -2 is monophonic latch", [] (auto& x)
         { x.getChildByName ("MidiLane")->setAttribute ("midiSourceIndex", -2); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getMidiLayers()[0]->getMidiSettings().latchMode(), 2); }},
        {"a bank selects no state", [] (auto& x)
         { auto* i = x.getChildByName ("Layer")->getChildByName ("Instrument"); i->setAttribute ("midiBank", 2); i->setAttribute ("stateInformation", "AAAA"); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->midiBank, 2); EXPECT_TRUE (p.getLayers().getInstrumentLayers()[0]->stateBlob.isEmpty()); }},
        {"a colour of its own", [] (auto& x)
         { x.getChildByName ("Layer")->setAttribute ("colour", "ff00ff00"); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->colour, 0xff00ff00u); }},
        {"a generated MIDI title is not kept", [] (auto& x)
         { x.getChildByName ("MidiLane")->setAttribute ("title", "MIDI Effects layer 3"); },
         [] (auto& p)
         { EXPECT_NE (p.getLayers().getMidiLayers()[0]->title, "MIDI Effects layer 3"); }},
        {"the master and an AUX", [] (auto&) {}, [] (auto& p)
         {
              EXPECT_EQ (p.getLayers().getAudioFxLayers()[0]->getName(), "MASTER");
              EXPECT_EQ (p.getLayers().getAudioFxLayers()[0]->outputBusIndex.load(), 0);
              EXPECT_EQ (p.getLayers().getAudioFxLayers()[1]->getName(), "AUX 1");
              EXPECT_EQ (p.getLayers().getAudioFxLayers()[1]->outputBusIndex.load(), -1); }},
        {"fades inside the key range", [] (auto& x)
         { auto* l = x.getChildByName ("Layer"); l->setAttribute ("lokey", 40); l->setAttribute ("hikey", 80); l->setAttribute ("loFadeKey", 20); l->setAttribute ("hiFadeKey", 100); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMidiSettings().loFadeKey, 40); EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMidiSettings().hiFadeKey, 80); }},
        {"an insert without a description", [] (auto& x)
         { x.getChildByName ("Layer")->createNewChildElement ("MidiInserts")->createNewChildElement ("InsertEffect"); },
         [] (auto& p)
         { EXPECT_EQ (p.getPatchState().getLoadErrors(), juce::StringArray{"Layer MIDI insert descriptor XML missing"}); }},
        {"an instrument without a description", [] (auto& x)
         { x.getChildByName ("Layer")->deleteAllChildElementsWithTagName ("Instrument"); },
         [] (auto& p)
         { EXPECT_EQ (p.getPatchState().getLoadErrors(), juce::StringArray { "Layer instrument descriptor XML missing" }); EXPECT_TRUE (p.getLayers().getInstrumentLayers().isEmpty()); }},
        {"non-finite levels", [] (auto& x)
         { x.getChildByName ("Layer")->setAttribute ("mixLevel", "nan"); x.getChildByName ("Layer")->setAttribute ("panPos", "inf"); },
         [] (auto& p)
         { EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMixGain(), 1.0f); EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getPanPosition(), 0.5f); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto xml = makePatch ("L", 1, 1, 2);
        c.edit (*xml);

        PlexaProcessor p (PlexaProcessor::Mode::plugin);
        ASSERT_TRUE (p.getPatchState().loadPatchXml (xml.get(), PlexaProcessor::loadReplace, nullptr));
        c.check (p);

        // Whatever was read is written back the same way.
        const auto first = stateOf (p);
        PlexaProcessor again (PlexaProcessor::Mode::plugin);
        again.setStateInformation (first.getData(), (int) first.getSize());
        EXPECT_EQ (stateOf (again), first);
    }
}

//==============================================================================
// A patch as this program has stored it (every layer kind, inserts, routing,
// fades, latch, colours): it must load and be stored again byte for byte, so
// no change of the patch format's schema can reorder, rename or reform what
// stored files hold. The built-ins' descriptions and the macro knobs are
// filled in as the program makes them.
TEST (PatchState, AStoredPatchIsStoredAgainByteForByte)
{
    PatchSettings settings;
    ScriptedUi ui;

    juce::String text (
        "<PlexaPreset formatVersion=\"0.3\" showMidiLanes=\"0\" globalTranspose=\"-2\" masterEffectsDisabled=\"0\">"
        "<PresetMetadata formatVersion=\"0.1\" name=\"Stored patch\" library=\"\" category=\"\" tags=\"\" genre=\"\" author=\"\" comment=\"\" hasBpmData=\"1\" masterFxLocked=\"0\" variationsFilePath=\"\" variation=\"0.0\" keyZonesFilePath=\"\"/>"
        "<bpmData bpm=\"120.0\" timeSigNumerator=\"4\" timeSigDenominator=\"4\" beatDivision=\"16\" loopBarCount=\"0\" triggerMode=\"1\" followHost=\"1\" lokey=\"0\" hikey=\"127\"/>"
        "<Layer layerTitle=\"Stored\" colour=\"ff123456\" mixLevel=\"0.2371373772621155\" panPos=\"0.5\" muteState=\"1\" midiDisabled=\"0\" midiChannel=\"0\" midiConvChannel=\"0\" midiSourceIndex=\"-1\" lovel=\"0\" hivel=\"127\" keyOffset=\"3\" lokey=\"24\" hikey=\"100\" loFadeKey=\"30\" hiFadeKey=\"100\" loFadeCurvature=\"0.300000011920929\" hiFadeCurvature=\"0.0\" latchEnabled=\"0\" directSendLevel=\"0.699999988079071\" fxSendLevel1=\"0.0\" fxSendLevel2=\"0.0\" fxSendLevel3=\"0.0\" fxSendLevel4=\"0.0\" outputBusIndex=\"2\" inputBusIndex=\"1\" outputMidi=\"1\">"
        "<Instrument stateInformation=\"0.\" currentProgram=\"0\">{SINE}</Instrument>"
        "<MidiVelCurve><Segment fxMin=\"0.0\" fxMax=\"1.0\" fyMin=\"0.0\" fyMax=\"1.0\" curvature=\"0.0\"/></MidiVelCurve>"
        "<MidiInserts>"
        "<InsertEffect stateInformation=\"0.\" currentProgram=\"0\" isBypassed=\"0\">{PASSTHRU}</InsertEffect></MidiInserts>"
        "<AudioInserts>"
        "<InsertEffect stateInformation=\"141.VMjLgPH....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BOSEVavwVYDUFagkGHrUlYzQTYrEVdSEVavwVYy0iHvHBHxk1YnQGQkwVX4MUXsAGakMWOh.iHfzVZrwVZyU1Xu4FYy0zajUVOh.iHfvVZtsVYj0zajUVOh.iHu3C.\" currentProgram=\"0\" isBypassed=\"1\" allowMidiIn=\"0\">{DELAY}</InsertEffect></AudioInserts></Layer>"
        "<MidiLane title=\"Lane\" colour=\"ff362b0b\" lokey=\"48\" hikey=\"72\" loFadeKey=\"48\" hiFadeKey=\"72\" loFadeCurvature=\"0.0\" hiFadeCurvature=\"0.0\" lovel=\"0\" hivel=\"127\" keyOffset=\"0\" midiChannel=\"0\" midiConvChannel=\"0\" midiSourceIndex=\"-2\" latchEnabled=\"0\" midiDisabled=\"0\" outputMidi=\"1\">"
        "<MidiVelCurve><Segment fxMin=\"0.0\" fxMax=\"1.0\" fyMin=\"0.0\" fyMax=\"1.0\" curvature=\"0.0\"/></MidiVelCurve>"
        "<MidiInserts/></MidiLane>"
        "<AudioFxLane title=\"\" colour=\"ff360b30\" mixLevel=\"1.0\" panPos=\"0.5\" muteState=\"1\">"
        "<AudioInserts/></AudioFxLane>"
        "<AudioFxLane title=\"Aux\" colour=\"ff0b3236\" mixLevel=\"0.5\" panPos=\"0.25\" muteState=\"1\" outputBusIndex=\"1\">"
        "<AudioInserts/></AudioFxLane>"
        "{MACROS}"
        "<MixOrbState scale=\"0.300000011920929\" enabled=\"1\" xFreqHz=\"0.5\" yFreqHz=\"2.0\" fx=\"0.25\" fy=\"0.75\" change4Type=\"1\"/></PlexaPreset>");

    auto describe = [] (const juce::PluginDescription& d)
    { return d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()); };
    text = text.replace ("{SINE}", describe (InternalPluginFormat::getSineWaveSynthDescription()))
               .replace ("{PASSTHRU}", describe (InternalPluginFormat::getPassThruDescription()))
               .replace ("{DELAY}", describe (InternalPluginFormat::getSampleDelayDescription()));

    PlexaProcessor p (PlexaProcessor::Mode::plugin);
    prepare (p, rate, block);
    juce::String macros;

    for (int k = 0; k < p.getMacroKnobs().getNumMacros(); ++k)
        macros << "<MacroParameter id=\"macro" << (k + 1) << "\" name=\"Macro" << (k + 1)
               << "\" unit=\"\" value=\"0.0\" minValue=\"0.0\" maxValue=\"1.0\" valueStep=\"0.0\" defaultValue=\"0.0\" index=\"" << k << "\"/>";

    const auto stored = juce::parseXML (text.replace ("{MACROS}", macros));
    ASSERT_NE (stored, nullptr);
    const auto bytes = binaryOf (*stored);

    p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_TRUE (p.getPatchState().getLoadErrors().isEmpty()) << p.getPatchState().getLoadErrors().joinIntoString ("\n");
    EXPECT_EQ (p.getLayers().getInstrumentLayers()[0]->getMidiSettings().loFadeCurvature, 0.3f);
    EXPECT_EQ (p.getLayers().getMidiLayers()[0]->getMidiSettings().latchMode(), 2);
    EXPECT_TRUE (p.getPatchState().getMixOrb().enabled);
    EXPECT_EQ (p.getPatchState().getMixOrb().change4Type, 1);
    EXPECT_EQ (stateOf (p), bytes) << xmlOf (p)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    juce::String refusal;
    const auto document = PatchDocument::fromXml (stored.get(), refusal);
    ASSERT_TRUE (document.has_value()) << refusal;
    EXPECT_EQ (binaryOf (*document->toXml()), bytes);

    // Its layers as layer presets (the element's text) make layers that are
    // saved as the same text.
    for (auto* element : stored->getChildIterator())
    {
        if (! PatchDocument::isLayerTag (element->getTagName()))
            continue;

        SCOPED_TRACE (element->getTagName() + " " + element->getStringAttribute ("title"));
        const auto preset = element->toString();
        PlexaProcessor fresh (PlexaProcessor::Mode::plugin);
        prepare (fresh, rate, block);
        ASSERT_TRUE (fresh.getLayerPresets().addLayersFromXml (*juce::parseXML (preset), true, false));

        const auto& layers = fresh.getLayers();
        const auto tag = element->getTagName();
        const LayerProcessor* added = tag == "Layer" ? static_cast<const LayerProcessor*> (layers.getInstrumentLayers().getLast())
                                                     : (tag == "MidiLane" ? static_cast<const LayerProcessor*> (layers.getMidiLayers().getLast())
                                                                          : layers.getAudioFxLayers().getLast());
        EXPECT_EQ (added->createXml()->toString(), preset);
    }
}

//==============================================================================
// Every stored attribute is read back. A patch whose elements hold each
// attribute of their schema away from its default is loaded into a second
// engine and stored there: each value comes back as it went in. So do the
// macro and controller presets of that engine's knobs. An attribute a writer
// stores and no reader takes comes back at its default and fails here, and
// an attribute added to the schema takes part without a line more.
namespace
{
const PatchSchema::Element* schemaOf (const juce::String& tag)
{
    if (tag == PatchSchema::Tags::panOrb)
        return &PatchSchema::xyUnit();

    for (const auto* element : PatchSchema::allElements())
        if (tag == element->tag)
            return element;

    return nullptr;
}

// The value an attribute is moved to. Each type has its own step away from
// the default (within the range); the rows below give a value the engine
// must be able to take where that step does not give one (a colour, a MIDI
// lane's source, a signature, an output pair, knob numbers that make a
// range), or distinct values where a swap would otherwise go unseen. A null
// text keeps what the first engine wrote: the knob's place, a link's target,
// a plug-in's state and program, the format versions.
struct AwayValue
{
    const char* tag;
    const char* attribute;
    const char* text;
};

const AwayValue awayValues[] = {
    {"PlexaPreset", "formatVersion", nullptr},
    {"PresetMetadata", "formatVersion", nullptr},
    {"Layer", "colour", "ff123456"},
    {"MidiLane", "colour", "ff654321"},
    {"AudioFxLane", "colour", "ff0a0b0c"},
    {"MidiLane", "midiSourceIndex", "-2"},
    {"Layer", "outputBusIndex", "2"},
    {"Layer", "inputBusIndex", "1"},
    {"AudioFxLane", "outputBusIndex", "1"},
    {"Layer", "fxSendLevel1", "0.125"},
    {"Layer", "fxSendLevel2", "0.375"},
    {"Layer", "fxSendLevel3", "0.625"},
    {"Layer", "fxSendLevel4", "0.875"},
    {"Layer", "loFadeCurvature", "0.5"},
    {"MidiLane", "hiFadeCurvature", "-0.75"},
    {"Instrument", "stateInformation", nullptr},
    {"Instrument", "currentProgram", nullptr},
    {"InsertEffect", "stateInformation", nullptr},
    {"InsertEffect", "currentProgram", nullptr},
    {"bpmData", "timeSigDenominator", "8"},
    {"bpmData", "beatDivision", "8"},
    {"MacroParameter", "id", nullptr},
    {"MacroParameter", "index", nullptr},
    {"MacroParameter", "value", "0.5"},
    {"MacroParameter", "minValue", "-2.0"},
    {"MacroParameter", "maxValue", "3.0"},
    {"MacroParameter", "valueStep", "0.25"},
    {"MacroParameter", "defaultValue", "1.5"},
    {"link", "paramPath", nullptr},
    {"KnobCCAssignment", "index", nullptr},
    {"KnobCCAssignment", "ccNumber", "21"},
    {"Layer", "lovel", "10"},
    {"Layer", "hivel", "100"},
    {"MidiLane", "lovel", "12"},
    {"MidiLane", "hivel", "110"},
    {"Layer", "midiConvChannel", "5"},
    {"MidiLane", "midiConvChannel", "6"},
    {"MixOrbState", "xFreqHz", "0.5"},
    {"MixOrbState", "yFreqHz", "2.0"},
    {"MixOrbState", "fy", "0.75"},
    {"PanOrbState", "scale", "1.5"},
    {"MixOrbState", "change4Type", "1"},
    {"PanOrbState", "change4Type", "0"},
};

// Attributes these stores cannot hold away from their default, and why;
// those read only are not compared either.
struct Exception
{
    const char* tag;
    const char* attribute;
    bool readOnly;
    const char* why;
};

const Exception exceptions[] = {
    {"PlexaPreset", "formatVersion", false, "the format's own version"},
    {"Instrument", "currentProgram", false, "a built-in plays its one program"},
    {"InsertEffect", "currentProgram", false, "a built-in plays its one program"},
    {"Instrument", "midiBank", true, "read only: a bank chosen in place of the state"},
    {"Instrument", "midiProg", true, "read only: a program chosen in place of the state"},
    {"Instrument", "pluginStateIsSingleProgram", true, "read only"},
    {"MacroParameter", "midiCCnumber", true, "an embedded engine's own; this engine's knobs are the host's"},
};

const Exception* exceptionFor (const juce::String& tag, const juce::String& attribute)
{
    for (const auto& e : exceptions)
        if (tag == e.tag && attribute == e.attribute)
            return &e;

    return nullptr;
}

juce::String awayText (const juce::String& tag, const PatchSchema::Attribute& attribute, const juce::XmlElement& element)
{
    for (const auto& a : awayValues)
        if (tag == a.tag && juce::String (attribute.name) == a.attribute)
            return a.text != nullptr ? juce::String (a.text) : element.getStringAttribute (attribute.name);

    switch (attribute.type)
    {
        case PatchSchema::Type::integer:
            return juce::String ((int) (attribute.defaultValue + 1 <= attribute.maximum ? attribute.defaultValue + 1 : attribute.defaultValue - 1));
        case PatchSchema::Type::real:
            return juce::String (attribute.defaultValue + 0.25 <= attribute.maximum ? attribute.defaultValue + 0.25 : attribute.defaultValue - 0.25);
        case PatchSchema::Type::boolean:
            return attribute.defaultValue != 0.0 ? "0" : "1";
        case PatchSchema::Type::text:
            break;
    }

    return "Away " + tag + " " + attribute.name;
}

// Moves every schema attribute of every stored element in the tree (not
// into plug-in states) away from its default, and checks it is away.
void moveAwayFromDefaults (juce::XmlElement& element, std::set<juce::String>& tags)
{
    if (const auto* schema = schemaOf (element.getTagName()))
    {
        const auto tag = element.getTagName();
        tags.insert (tag);
        const auto& attributes = schema->getAttributes();

        for (const auto& attribute : attributes)
            if (auto* e = exceptionFor (tag, attribute.name); e == nullptr || ! e->readOnly)
                element.setAttribute (attribute.name, awayText (tag, attribute, element));

        PatchSchema::AnyValues read (*schema), defaults (*schema);
        PatchSchema::readInto (read, element);

        for (size_t i = 0; i < attributes.size(); ++i)
            if (exceptionFor (tag, attributes[i].name) == nullptr)
                EXPECT_TRUE (read.isRowGiven ((int) i) && read.getRow ((int) i) != defaults.getRow ((int) i))
                    << tag << " " << attributes[i].name << "=\"" << element.getStringAttribute (attributes[i].name) << "\" is its default";
    }

    for (auto* child : element.getChildIterator())
        moveAwayFromDefaults (*child, tags);
}

// Each schema attribute of each stored element, as the second store holds it.
void expectSameValues (const juce::XmlElement& expected, const juce::XmlElement& actual, const juce::String& where)
{
    const auto tag = expected.getTagName();
    const auto place = where + "/" + tag;
    ASSERT_EQ (actual.getTagName(), tag) << place;

    if (const auto* schema = schemaOf (tag))
    {
        for (const auto& attribute : schema->getAttributes())
        {
            if (auto* e = exceptionFor (tag, attribute.name); e != nullptr && e->readOnly)
                continue;

            EXPECT_EQ (actual.hasAttribute (attribute.name), expected.hasAttribute (attribute.name)) << place << " " << attribute.name;
            EXPECT_EQ (actual.getStringAttribute (attribute.name), expected.getStringAttribute (attribute.name)) << place << " " << attribute.name;
        }
    }

    ASSERT_EQ (actual.getNumChildElements(), expected.getNumChildElements()) << place;

    for (int i = 0; i < expected.getNumChildElements(); ++i)
        expectSameValues (*expected.getChildElement (i), *actual.getChildElement (i), place + "[" + juce::String (i) + "]");
}
} // namespace

TEST (PatchState, EveryStoredAttributeAwayFromItsDefaultComesBackFromAnotherEngine)
{
    PatchSettings settings;
    ScriptedUi ui;

    // Each stored element once: an instrument layer with an audio insert,
    // a MIDI layer, an AUX layer, the master layer, knobs with a link, the
    // transport, metadata and both XY units.
    PlexaProcessor first (PlexaProcessor::Mode::plugin);
    prepare (first, rate, block);
    auto& inst1 = *first.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (inst1.addInsert (false, loadKnown (first, InternalPluginFormat::getSampleDelayDescription(), 2, 2), &InternalPluginFormat::getSampleDelayDescription(), true));
    auto* midi1 = first.getLayerCommands().createNewMidiLayer();
    ASSERT_NE (midi1, nullptr);
    first.getLayers().activate (*midi1);
    auto* aux1 = first.getLayerCommands().createNewAudioFxLayer (0.5f, 0.4f);
    ASSERT_NE (aux1, nullptr);
    first.getLayers().activate (*aux1);
    first.getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (first.getParameterPaths().getLayerForPath ("inst/1/panPos"), "inst/1/panPos"));
    first.getPatchState().getMixOrb().enabled = true;
    first.getPatchState().getPanOrb().enabled = true;

    std::set<juce::String> tags;
    auto patch = xmlOf (first);
    ASSERT_NE (patch, nullptr);
    moveAwayFromDefaults (*patch, tags);
    const auto bytes = binaryOf (*patch);

    PlexaProcessor second (PlexaProcessor::Mode::plugin);
    prepare (second, rate, block);
    second.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_TRUE (second.getPatchState().getLoadErrors().isEmpty()) << second.getPatchState().getLoadErrors().joinIntoString ("\n");
    const auto stored = xmlOf (second);
    ASSERT_NE (stored, nullptr);
    expectSameValues (*patch, *stored, {});

    // The knobs' presets: those of the second engine, moved away, into the
    // first (which now holds the same patch), and back out.
    first.setStateInformation (bytes.getData(), (int) bytes.getSize());
    auto& knobs = second.getMacroKnobs();
    auto& otherKnobs = first.getMacroKnobs();

    auto throughTheOtherKnobs = [&] (auto create, auto load)
    {
        auto preset = (knobs.*create)();
        SCOPED_TRACE (preset->getTagName());
        moveAwayFromDefaults (*preset, tags);
        (otherKnobs.*load) (*preset);
        expectSameValues (*preset, *(otherKnobs.*create)(), {});
    };

    throughTheOtherKnobs (&MacroKnobs::createMacroPresetXml, &MacroKnobs::loadMacroPresetXml);
    throughTheOtherKnobs (&MacroKnobs::createMidiCcPresetXml, &MacroKnobs::loadMidiCcPresetXml);

    // Every element but the key zones', which no writer stores (a patch's
    // zones come from the file its metadata names; their element is read
    // only, and its reader has its own tests).
    for (const auto* element : PatchSchema::allElements())
        if (element != &PatchSchema::keyZones() && element != &PatchSchema::keyZone())
            EXPECT_EQ (tags.count (element->tag), 1u) << element->tag << " was not stored";

    EXPECT_EQ (tags.count (PatchSchema::Tags::panOrb), 1u);
}

//==============================================================================
// The patch state needs only the engine's services: a kit with no processor
// writes a patch of its layers, inserts, knobs, transpose and XY units;
// another kit loads it, and after that one normalising round (the load
// applies the settings' transport rules) a third loads the same bytes.
TEST (PatchState, AKitWritesItsPatchAndAnotherLoadsItByteForByte)
{
    PatchSettings settings;
    juce::MemoryBlock saved;

    {
        EngineServicesKit source;
        auto& first = source.addInstrumentLayer();
        source.addInstrumentLayer();
        auto gain = source.root.getBuiltinFormat().createInstanceByName ("Stereo Gain");
        ASSERT_NE (gain, nullptr);
        ASSERT_TRUE (first.addAudioInsert (std::unique_ptr<juce::AudioProcessor> (gain.release()), nullptr, false));
        source.macros.setMacroName (1, "Tone");
        source.macros.getMacroLinks (1)->add (std::make_unique<MacroLink> (source.paths.getLayerForPath ("inst/2/mixLevel"), "inst/2/mixLevel"));
        source.patchState.getMetadata().name = "Kit Patch";
        source.patchState.getMixOrb().enabled = true;
        source.input.setGlobalTranspose (3);
        source.getStateBytes (saved);
    }

    EngineServicesKit loaded;
    ProcessorEventLog events (loaded.broadcasters.events);
    ASSERT_TRUE (loaded.patchState.loadStateData (saved.getData(), (int) saved.getSize(), 0, nullptr));
    EXPECT_TRUE (loaded.patchState.getLoadErrors().isEmpty()) << loaded.patchState.getLoadErrors().joinIntoString ("\n");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return std::count (events.ids.begin(), events.ids.end(), EngineEvents::patchLoaded) == 1; },
                                      2000));

    const auto& instruments = loaded.layers.getInstrumentLayers();
    ASSERT_EQ (instruments.size(), 2);
    EXPECT_EQ (instruments[0]->getMainPlugin()->getName(), "Sine Wave Synth");
    EXPECT_EQ (instruments[0]->getNumInserts (false), 1);
    EXPECT_EQ (loaded.layers.getAudioFxLayers().size(), 1) << "the master layer, replaced";
    EXPECT_EQ (loaded.macros.getMacro (1)->name, "Tone");
    ASSERT_EQ (loaded.macros.getMacroLinks (1)->size(), 1);
    loaded.macros.setMacroHostValue (1, 0.75f);
    EXPECT_NEAR (instruments[1]->mixLevel.getValue(), 0.75f, 1.0e-5f) << "the loaded link drives the loaded layer";
    EXPECT_EQ (loaded.patchState.getMetadata().name, "Kit Patch");
    EXPECT_TRUE (loaded.patchState.getMixOrb().enabled);
    EXPECT_EQ (loaded.input.getGlobalTranspose(), 3);

    // The knob was moved: back to where it was saved.
    ASSERT_TRUE (loaded.patchState.loadStateData (saved.getData(), (int) saved.getSize(), 0, nullptr));
    juce::MemoryBlock first;
    loaded.getStateBytes (first);
    EXPECT_EQ (loaded.patchState.getStateDigest(), juce::MD5 (first));

    EngineServicesKit again;
    ASSERT_TRUE (again.patchState.loadStateData (first.getData(), (int) first.getSize(), 0, nullptr));
    juce::MemoryBlock second;
    again.getStateBytes (second);
    EXPECT_EQ (second, first) << juce::String (static_cast<const char*> (first.getData()) + 8).toStdString()
                              << "\n\nloaded again:\n"
                              << juce::String (static_cast<const char*> (second.getData()) + 8).toStdString();
}

// INIT on a kit: first the extra instrument layers go; then the whole
// patch starts anew (a Sine Wave Synth layer and the master layer, fresh
// metadata, no row, no XY units, no transpose), faded out and in again.
TEST (PatchState, InitOnAKitStartsThePatchAnew)
{
    PatchSettings settings;
    EngineServicesKit kit;
    kit.addInstrumentLayer();
    kit.addInstrumentLayer();
    kit.layers.activate (*kit.commands.createNewMidiLayer());
    kit.patchState.getMetadata().name = "Old";
    kit.patchState.setPatchRowId (4);
    kit.patchState.getMixOrb().enabled = true;
    kit.input.setGlobalTranspose (5);
    ProcessorEventLog events (kit.broadcasters.events);

    kit.patchState.initPatch (true);
    EXPECT_EQ (kit.layers.getInstrumentLayers().size(), 1);
    EXPECT_EQ (kit.layers.getMidiLayers().size(), 1);
    EXPECT_EQ (kit.patchState.getMetadata().name, "Old");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return std::count (events.ids.begin(), events.ids.end(), EngineEvents::patchLoaded) == 1; },
                                      2000));

    kit.patchState.initPatch (false);
    ASSERT_EQ (kit.layers.getInstrumentLayers().size(), 1);
    EXPECT_EQ (kit.layers.getInstrumentLayers()[0]->getMainPlugin()->getName(), "Sine Wave Synth");
    EXPECT_TRUE (kit.layers.getMidiLayers().isEmpty());
    ASSERT_EQ (kit.layers.getAudioFxLayers().size(), 1);
    EXPECT_EQ (kit.layers.getMasterLayer(), kit.layers.getAudioFxLayers()[0]);
    EXPECT_EQ (kit.patchState.getMetadata().name, PresetMetadata::defaultName);
    EXPECT_EQ (kit.patchState.getPatchRowId(), -1);
    EXPECT_FALSE (kit.patchState.getMixOrb().enabled);
    EXPECT_EQ (kit.input.getGlobalTranspose(), 0);
    EXPECT_EQ (kit.mutes, (std::vector<bool>{true, false})) << "INIT fades out and ends unmuted";
    EXPECT_FALSE (kit.patchFiles.isPatchModified());
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return std::count (events.ids.begin(), events.ids.end(), EngineEvents::patchLoaded) == 2; },
                                      2000));

    // The INIT patch holds what the processor's holds.
    const auto xml = kit.patchState.createPatchXml();
    juce::StringArray tags;

    for (auto* child : xml->getChildIterator())
        if (child->getTagName() != "MacroParameter")
            tags.add (child->getTagName());

    EXPECT_EQ (tags, (juce::StringArray{"PresetMetadata", "bpmData", "Layer", "AudioFxLane"}));
}
