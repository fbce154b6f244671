// A ComboBox at work inside a layer: a chain built in its graph (two
// built-ins and a hosted zam plug-in, restored from the graph XML) sounds
// sample for sample like the same chain as the layer's own inserts, and the
// processor's parameter paths reach every node inside it.
#include "BuiltinTestSupport.h"
#include "ComboBoxTestSupport.h"
#include "engine/LayerTestPlugins.h"
#include "engine/ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "core/ParameterAddressing.h"
#include "engine/layers/LayerKinds.h"
#include "hosting/PluginManager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ComboBoxTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The three plug-ins of the chain, set up alike wherever they go.
struct Chain
{
    explicit Chain (PlexaProcessor& processor, const juce::PluginDescription& maximizerType)
    {
        delay = processor.getLayerPlugins().loadPlugin (SampleDelay::getDescription(), 2, 2, nullptr);
        auto& sampleDelay = dynamic_cast<SampleDelay&> (*delay);
        sampleDelay.setLeftDelaySamples (37);
        sampleDelay.setRightDelaySamples (250);

        passThru = processor.getLayerPlugins().loadPlugin (PassthruProcessor::getDescription(), 2, 2, nullptr);

        maximizer = ProcessorTestSupport::loadMaximizer (processor, maximizerType);
    }

    // Once in place: the values then reach both maximizers the same way,
    // with the first block they render.
    static void setMaximizer (juce::AudioProcessor& maximizer)
    {
        ProcessorTestSupport::setParameterByName (maximizer, "Threshold", 0.2f);
        ProcessorTestSupport::setParameterByName (maximizer, "Output Ceiling", 0.3f);
    }

    std::unique_ptr<juce::AudioPluginInstance> delay, passThru, maximizer;
};

// A ComboBox for the processor whose graph build makes, given to it through
// the graph's XML, as a patch would bring it.
std::unique_ptr<juce::AudioPluginInstance> comboBoxThroughItsXml (PlexaProcessor& processor, const std::function<void (PluginGraph&)>& build)
{
    auto design = createComboBox();
    build (design->getPluginGraph());

    juce::MemoryBlock state;
    design->getStateInformation (state);

    auto comboBox = processor.getLayerPlugins().loadPlugin (ComboBoxProcessor::getDescription(), 2, 2, nullptr);
    comboBox->setStateInformation (state.getData(), (int) state.getSize());
    return comboBox;
}

// Chords, releases and a fast run of notes over about a second.
juce::MidiBuffer playedNotes()
{
    juce::MidiBuffer midi;
    int position = 100;

    for (int note : {48, 55, 60, 64, 67})
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 120), position += 7);

    for (int step = 0; step < 24; ++step)
    {
        position += 1300;
        midi.addEvent (juce::MidiMessage::noteOn (1, 70 + step % 12, (juce::uint8) (60 + step * 2)), position);
        midi.addEvent (juce::MidiMessage::noteOff (1, 70 + (step + 11) % 12), position + 333);
    }

    for (int note : {48, 55, 60, 64, 67})
        midi.addEvent (juce::MidiMessage::noteOff (1, note), position += 5);

    return midi;
}
} // namespace

TEST (ComboBoxInALayer, AChainInsideSoundsExactlyLikeTheSameChainOfInserts)
{
    // A: the layer's sine through three inserts.
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamMaximX2Vst3);
    PlexaProcessor inserts (PlexaProcessor::Mode::plugin);
    const auto maximizerType = ProcessorTestSupport::scanInstalledVst3 (inserts, SystemPlugins::zamMaximX2Vst3);
    ASSERT_TRUE (maximizerType.name.isNotEmpty());

    Chain a (inserts, maximizerType);
    auto& layerA = *inserts.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (layerA.addAudioInsert (std::move (a.delay), nullptr, true));
    ASSERT_TRUE (layerA.addAudioInsert (std::move (a.passThru), nullptr, true));
    ASSERT_TRUE (layerA.addAudioInsert (std::move (a.maximizer), &maximizerType, true));

    // B: the same three in a ComboBox graph, which the layer gets as its only
    // insert through the graph's XML, as a patch would bring it.
    PlexaProcessor nested (PlexaProcessor::Mode::plugin);
    auto comboBox = comboBoxThroughItsXml (nested, [&] (PluginGraph& graph)
                                           {
                                               Chain b (nested, maximizerType);
                                               auto passThru = addInstance (graph, std::move (b.passThru));
                                               chainAudio (graph, { addInstance (graph, std::move (b.delay)), passThru, addInstance (graph, std::move (b.maximizer)) });
                                               ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), passThru));
                                               ASSERT_TRUE (connectMidi (graph, passThru, ioNode (graph, "MIDI Output"))); });

    auto& graph = dynamic_cast<ComboBoxProcessor&> (*comboBox).getPluginGraph();
    EXPECT_TRUE (graph.getLoadErrors().isEmpty()) << graph.getLoadErrors().joinIntoString ("\n");
    EXPECT_TRUE (nested.getPatchState().getLoadErrors().isEmpty());
    ASSERT_NE (graph.findNodeByDisplayName ("ZaMaximX2 1"), nullptr);
    EXPECT_EQ (graph.graph.getConnections().size(), 10u);
    ASSERT_TRUE (nested.getLayers().getInstrumentLayers()[0]->addAudioInsert (std::move (comboBox), nullptr, true));

    ProcessorTestSupport::prepare (inserts, rate, block);
    ProcessorTestSupport::prepare (nested, rate, block);
    Chain::setMaximizer (*layerA.getInsertPlugin (false, 2));
    Chain::setMaximizer (*graph.findNodeByDisplayName ("ZaMaximX2 1")->getProcessor());

    const auto midi = playedNotes();
    const auto expected = ProcessorTestSupport::render (inserts, (int) rate, block, midi);
    const auto actual = ProcessorTestSupport::render (nested, (int) rate, block, midi);

    // The maximizer works in both: held to its ceiling, well above silence.
    EXPECT_GT (expected.getMagnitude (0, (int) rate), 0.01f);
    EXPECT_LT (expected.getMagnitude (0, (int) rate), 0.2f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) rate; ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;

    // Both report the maximizer's look-ahead to the host: the ComboBox
    // reports its graph's.
    EXPECT_EQ (inserts.getLatencySamples(), 480);
    EXPECT_EQ (nested.getLatencySamples(), 480);
    EXPECT_EQ (nested.getLayers().getNumMissedStageWaits(), 0);
}

TEST (ComboBoxInALayer, ProcessorPathsReachEveryNodeInsideIt)
{
    using LayerTestPlugins::ParameterPlugin;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // INST 1 plays a ComboBox with a knob box and a ComboBox inside it; its
    // first audio insert is a second ComboBox.
    auto instrument = createComboBox();
    auto& graph = instrument->getPluginGraph();
    auto* knobs = new ParameterPlugin ("Knobs", {"Cutoff", "Depth"});
    addInstance (graph, std::unique_ptr<juce::AudioPluginInstance> (knobs));

    auto inner = createComboBox();
    auto* innerKnobs = new ParameterPlugin ("Knobs", {"Cutoff"});
    addInstance (inner->getPluginGraph(), std::unique_ptr<juce::AudioPluginInstance> (innerKnobs));
    addInstance (graph, std::move (inner));

    auto insert = createComboBox();
    auto* insertKnobs = new ParameterPlugin ("Knobs", {"Cutoff", "Depth"});
    addInstance (insert->getPluginGraph(), std::unique_ptr<juce::AudioPluginInstance> (insertKnobs));

    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    layer.setMainPlugin (std::move (instrument), nullptr, false);
    ASSERT_TRUE (layer.addAudioInsert (std::move (insert), nullptr, false));

    struct Case
    {
        const char* path;
        juce::AudioProcessor* plugin;
        int index;
    };

    const Case cases[] = {
        {"inst/1/plugin/Knobs 1/Depth", knobs, 1},
        {"inst/1/plugin/Knobs 1/#0", knobs, 0},
        {"inst/1/plugin/ComboBox 1/Knobs 1/Cutoff", innerKnobs, 0},
        {"inst/1/effect/1/Knobs 1/Depth", insertKnobs, 1},
        {"inst/1/plugin/Knobs 1", nullptr, -1},
        {"inst/1/plugin/Knobs 2/Depth", nullptr, -1},
        {"inst/1/plugin/ComboBox 1/Knobs 1", nullptr, -1},
        {"inst/1/effect/1/Knobs 1", nullptr, -1},
        {"inst/1/effect/2/Knobs 1/Depth", nullptr, -1},
    };

    for (auto& c : cases)
    {
        MyParameter* parameter = nullptr;
        juce::AudioProcessor* plugin = nullptr;
        int index = -1;
        const auto kind = resolveParameterFromPath (processor, c.path, parameter, plugin, index);
        EXPECT_EQ (kind, c.plugin != nullptr ? ParametersManager::resolvedPluginParameter : ParametersManager::resolvedNothing) << c.path;
        EXPECT_EQ (plugin, c.plugin) << c.path;
        EXPECT_EQ (index, c.index) << c.path;
    }

    setParameterValueFromPath (processor, "inst/1/plugin/ComboBox 1/Knobs 1/Cutoff", 0.75f);
    EXPECT_EQ (innerKnobs->getParameters()[0]->getValue(), 0.75f);
    EXPECT_EQ (getParameterValueText (processor, "inst/1/plugin/ComboBox 1/Knobs 1/Cutoff"), "0.75 u");
    EXPECT_TRUE (isBuiltInParameterPath (processor, "inst/1/effect/1/Knobs 1/Cutoff"));

    // The pickers see the graphs as branches of the layer.
    auto tree = processor.getParameterPaths().buildParameterTree ("root");
    auto* layerTree = tree->findChild ("inst")->children[0];
    auto* pluginTree = layerTree->findChild ("plugin: ComboBox");
    ASSERT_NE (pluginTree, nullptr) << layerTree->getChildNames().joinIntoString (", ").toStdString();
    EXPECT_EQ (pluginTree->getChildNames(), juce::StringArray ({"Knobs 1", "ComboBox 1"}));
    EXPECT_EQ (pluginTree->findChild ("ComboBox 1")->findChild ("Knobs 1")->getChildNames(), juce::StringArray ({"Cutoff"}));

    auto* insertTree = layerTree->findChild ("effect")->findChild ("1: ComboBox");
    ASSERT_NE (insertTree, nullptr);
    EXPECT_EQ (insertTree->getChildNames(), juce::StringArray ({"_bypass", "Knobs 1"}));
}

TEST (ComboBoxInALayer, AsTheInstrumentItPlaysItsGraphAndTheLayerKeepsItsState)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // MIDI input -> Sine Wave Synth -> audio output.
    auto comboBox = processor.getLayerPlugins().loadPlugin (ComboBoxProcessor::getDescription(), 0, 2, nullptr);
    auto& graph = dynamic_cast<ComboBoxProcessor&> (*comboBox).getPluginGraph();
    auto sine = addBuiltin (graph, "Sine Wave Synth");
    ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), sine));
    ASSERT_TRUE (connectStereo (graph, sine, ioNode (graph, "Audio Output")));

    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    layer.setMainPlugin (std::move (comboBox), nullptr, false);
    ProcessorTestSupport::prepare (processor, rate, block);

    auto play = [&processor]
    {
        auto out = ProcessorTestSupport::render (processor, 8192, block, ProcessorTestSupport::notesOn ({69}, 127));
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
        ProcessorTestSupport::render (processor, 8192, block, off);
        return out;
    };

    auto out = play();
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 4096), 4096, rate), 440.0, 1.0);
    EXPECT_NEAR (out.getMagnitude (0, 4096, 4096), 0.12f, 0.005f);

    // The layer keeps the graph as the plug-in's state (as patches and layer
    // presets hold it) and brings it back while the patch plays.
    layer.storeMainPluginState();
    graph.clear();
    EXPECT_EQ (play().getMagnitude (0, 8192), 0.0f);

    layer.restorePluginState();
    EXPECT_TRUE (graph.getLoadErrors().isEmpty());
    out = play();
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, 4096), 4096, rate), 440.0, 1.0);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

TEST (ComboBoxInALayer, AnLv2NodeRestoredFromTheGraphsXmlKeepsItsStateAndItsExactGain)
{
    PlexaProcessor dryProcessor (PlexaProcessor::Mode::plugin);
    ProcessorTestSupport::prepare (dryProcessor, rate, block);
    const auto midi = playedNotes();
    const auto dry = ProcessorTestSupport::render (dryProcessor, (int) rate, block, midi);

    PlexaProcessor nested (PlexaProcessor::Mode::plugin);
    const auto gainType = ProcessorTestSupport::scanLv2 (nested, ProcessorTestSupport::testLv2Folder(), ProcessorTestSupport::testGainLv2Uri);
    ASSERT_EQ (gainType.pluginFormatName, "LV2");
    // The gain at half (an eighth of 0 to 4). The framework's LV2 hosting
    // hands a moved value to the plug-in, and so to its state, with the next
    // block: one is rendered.
    auto comboBox = comboBoxThroughItsXml (nested, [&] (PluginGraph& graph)
                                           {
                                               auto gain = nested.getLayerPlugins().loadPlugin (gainType, 2, 2, nullptr);
                                               ProcessorTestSupport::setParameterByName (*gain, "Gain", 0.125f);
                                               juce::AudioBuffer<float> buffer (2, block);
                                               juce::MidiBuffer midi;
                                               gain->processBlock (buffer, midi);
                                               ASSERT_TRUE (chainAudio (graph, { addInstance (graph, std::move (gain)) })); });

    auto& graph = dynamic_cast<ComboBoxProcessor&> (*comboBox).getPluginGraph();
    EXPECT_TRUE (graph.getLoadErrors().isEmpty()) << graph.getLoadErrors().joinIntoString ("\n");
    auto node = graph.findNodeByDisplayName ("PlexaTestGain 1");
    ASSERT_NE (node, nullptr);
    auto* restored = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getPluginDescription().pluginFormatName, "LV2");
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.125f, 1.0e-6f);

    ASSERT_TRUE (nested.getLayers().getInstrumentLayers()[0]->addAudioInsert (std::move (comboBox), nullptr, true));
    ProcessorTestSupport::prepare (nested, rate, block);
    const auto halved = ProcessorTestSupport::render (nested, (int) rate, block, midi);

    ASSERT_GT (dry.getMagnitude (0, (int) rate), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) rate; ++i)
            ASSERT_EQ (halved.getSample (ch, i), dry.getSample (ch, i) * 0.5f) << "channel " << ch << " sample " << i;
}
