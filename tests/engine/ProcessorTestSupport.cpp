/*
 * Drives a PlexaProcessor from a test and observes what its render threads do. Plug-in
 * descriptions are scanned into the processor's known list first, so that later loads can find
 * them there. Probes are handed over to layers while the test keeps a plain reference, and it
 * reads the atomics that processBlock fills on whichever thread renders. StuckLayer builds on this
 * by parking a render thread inside a probe's block: construct it, render until it is held,
 * release it, then wait for the layer to fall idle.
 */
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "common/TestMessageLoop.h"
#include "hosting/PluginManager.h"

#include <gtest/gtest.h>

namespace ProcessorTestSupport
{
// One counter for all probes, so the numbers order calls across layers and threads. The first call
// gets 0, which stays distinct from the -1 of a probe that has not run.
std::atomic<juce::int64> ProbePlugin::sequence{0};

void prepare (PlexaProcessor& processor, double sampleRate, int blockSize)
{
    // JUCE's getSampleRate and getBlockSize answer from what is set here; prepareToPlay receives
    // the values only as arguments.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> render (PlexaProcessor& processor, int numSamples, int blockSize, const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> output (2, numSamples);
    // A new AudioBuffer holds uninitialised samples.
    output.clear();
    BuiltinTestSupport::renderInBlocks (processor, output, midi, blockSize);
    return output;
}

juce::MidiBuffer notesOn (std::initializer_list<int> notes, int velocity, int channel, int position)
{
    juce::MidiBuffer midi;

    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), position);

    return midi;
}

juce::PluginDescription scanPluginFile (PlexaProcessor& processor, const juce::String& formatName, const juce::String& path)
{
    auto& manager = processor.getLayerPlugins().getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;

    // With rescanning off, a file already listed and up to date makes scanAndAddFile return false
    // yet still fills found, so success is judged by found and not by the return value. A format
    // name that matches nothing leaves found empty too.
    for (auto* format : manager.formatManager.getFormats())
        if (format->getName() == formatName)
            manager.knownList.scanAndAddFile (path, true, found, *format);

    pumpMessages(); // the manager rebuilds its views

    if (found.isEmpty())
    {
        ADD_FAILURE() << path << " could not be scanned";
        return {};
    }

    // Copied out, because found deletes its descriptions on return. A file with several plug-ins
    // yields the first.
    return *found[0];
}

juce::PluginDescription scanLv2 (PlexaProcessor& processor, const juce::File& folderOfBundles, const juce::String& uri)
{
    // An LV2 plug-in is identified by URI, not by path, so its bundle has to be loaded by this
    // search before the URI can be resolved. The search's own result is not needed.
    for (auto* format : processor.getLayerPlugins().getPluginManager().formatManager.getFormats())
        if (format->getName() == "LV2")
            format->searchPathsForPlugins (juce::FileSearchPath (folderOfBundles.getFullPathName()), false);

    return scanPluginFile (processor, "LV2", uri);
}

juce::File testLv2Folder()
{
    return juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("lv2");
}

juce::PluginDescription scanVst3 (PlexaProcessor& processor, const juce::String& bundlePath)
{
    return scanPluginFile (processor, "VST3", bundlePath);
}

juce::PluginDescription scanInstalledVst3 (PlexaProcessor& processor, const SystemPlugins::Plugin& plugin)
{
    return scanVst3 (processor, plugin.path);
}

std::unique_ptr<juce::AudioPluginInstance> loadMaximizer (PlexaProcessor& processor, const juce::PluginDescription& type)
{
    // Starts false, so a loader that leaves it untouched fails the expectation below.
    auto fromKnownList = false;
    auto plugin = processor.getLayerPlugins().loadPlugin (type, 2, 2, &fromKnownList);
    EXPECT_TRUE (fromKnownList);
    EXPECT_EQ (plugin->getName(), "ZaMaximX2");
    return plugin;
}

void setParameterByName (juce::AudioProcessor& plugin, const juce::String& name, float normalised)
{
    for (auto* parameter : plugin.getParameters())
    {
        // The first match wins. Names are cut to 100 characters, so a longer one cannot match.
        if (parameter->getName (100) == name)
        {
            parameter->setValueNotifyingHost (normalised);
            return;
        }
    }

    ADD_FAILURE() << "no parameter " << name;
}

ProbePlugin::ProbePlugin (bool instrument, float outputValue)
    : InternalPlugin (InternalPlugin::makeDescription ("Probe", instrument, instrument ? 0 : 2, 2))
    , value (outputValue)
{
    acceptsMidiFlag = true;
}

ProbePlugin::~ProbePlugin()
{
    // The flag must outlive the probe, whose layer may destroy it late.
    if (destroyedFlag != nullptr)
        destroyedFlag->store (true);
}

void ProbePlugin::releaseResources()
{
    if (releasedFlag != nullptr)
        releasedFlag->store (true);
}

void ProbePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    lastSequence.store (sequence.fetch_add (1));
    lastThread.store (juce::Thread::getCurrentThreadId());
    lastMidiEvents.store (midi.getNumEvents());
    // Counted after the other records and before onProcess: whoever sees the new count also sees
    // this call's records, even while onProcess blocks.
    calls.fetch_add (1);

    if (onProcess)
        onProcess();

    // Overwrites the buffer instead of adding to it, so an effect's input is lost.
    if (value != 0.0f)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, buffer.getNumSamples());
}

juce::StringArray describeMidi (const juce::MidiBuffer& midi)
{
    juce::StringArray result;

    for (const auto event : midi)
        result.add (juce::String (event.samplePosition) + ":" + juce::String::toHexString (event.data, event.numBytes));

    return result;
}

void MidiRecordingProbe::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Runs before the lock is taken, so an onProcess that blocks cannot also block getLastMidi.
    ProbePlugin::processBlock (buffer, midi);
    const std::lock_guard<std::mutex> guard (mutex);
    last = describeMidi (midi);
}

juce::StringArray MidiRecordingProbe::getLastMidi()
{
    // The returned copy is made while the lock is still held.
    const std::lock_guard<std::mutex> guard (mutex);
    return last;
}

MidiRecordingProbe& addMidiRecordingLayer (PlexaProcessor& processor)
{
    auto plugin = std::make_unique<MidiRecordingProbe>();
    auto& result = *plugin;
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (plugin), 1.0f, 0.5f));
    return result;
}

ProbePlugin& addProbeToLayer (LayerProcessor& layer, bool hosted)
{
    auto probe = std::make_unique<ProbePlugin> (false);
    // Set before the graph and the placement update below can ask rendersOnlyOwnCode.
    probe->posesAsHosted = hosted;
    auto& result = *probe;
    auto& graph = layer.getGraph();
    auto node = graph.addNode (std::move (probe));

    for (auto* other : graph.getNodes())
    {
        auto* io = dynamic_cast<juce::AudioProcessorGraph::AudioGraphIOProcessor*> (other->getProcessor());

        if (io != nullptr && io->getType() == juce::AudioProcessorGraph::AudioGraphIOProcessor::midiInputNode)
            graph.addConnection ({{other->nodeID, juce::AudioProcessorGraph::midiChannelIndex},
                                  {node->nodeID, juce::AudioProcessorGraph::midiChannelIndex}});
    }

    graph.commit();
    layer.updateRenderPlacement();
    return result;
}

PlexaProcessor& addEmbeddedInstanceLayer (PlexaProcessor& processor)
{
    auto engine = std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::embedded);
    auto& embedded = *engine;
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (engine), 1.0f, 0.5f));
    return embedded;
}

StuckLayer::StuckLayer (PlexaProcessor& processorToUse)
    : processor (processorToUse)
{
    auto plugin = std::make_unique<ProbePlugin> (true, 0.125f);
    plugin->posesAsHosted = true;
    probe = plugin.get();
    // The flag and the hook are in place before the layer is activated, since a render thread may
    // call the probe from then on.
    probe->destroyedFlag = &destroyed;
    probe->onProcess = [this]
    {
        // The wait ends by itself after 10 s, so a test that never releases cannot hang a render
        // thread for good.
        if (holding.load())
            released.wait (10000);
    };

    layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (plugin), 1.0f, 0.5f);
    processor.getLayers().activate (*layer);
}

bool renderUntilCalled (PlexaProcessor& processor, const ProbePlugin& probe, int blockSize)
{
    // A block whose stage time runs out before a thread could take the layer
    // (a loaded machine) leaves it untaken, and so not stuck.
    const auto before = probe.calls.load();
    // Calls are compared with the count on entry, so earlier blocks do not satisfy the wait. Each
    // turn renders exactly one block.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (probe.calls.load() == before && juce::Time::getMillisecondCounter() < deadline)
        render (processor, blockSize, blockSize);

    return probe.calls.load() > before;
}

bool StuckLayer::renderUntilHeld (int blockSize)
{
    return renderUntilCalled (processor, *probe, blockSize);
}

void StuckLayer::release()
{
    // Cleared before the signal: a woken thread that began another block while this was still true
    // would wait again, with the signal already used up. A thread that has read true but not yet
    // begun to wait is covered too, as the event stays signalled until a wait takes it.
    holding.store (false);
    released.signal();
}

bool StuckLayer::waitUntilLayerGone()
{
    // The thread that rendered it lets go of it just after the block ends
    // (a busy machine may keep it from running for a while).
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while ((! layer->isIdle() || processor.getLayers().isInUse (layer)) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    // Asked afresh, so the result is right whether the loop ended by success or by the deadline.
    return layer->isIdle() && ! processor.getLayers().isInUse (layer);
}

std::vector<int> ProcessorEventLog::take()
{
    // Asynchronous events reach ids only while messages run, so this comes before the copy.
    pumpMessages();
    auto taken = ids;
    ids.clear();
    return taken;
}
} // namespace ProcessorTestSupport
