// What a hosted plug-in's large state costs to load (goal: in proportion to
// its size): a patch of one layer whose instrument is a test plug-in that
// keeps every byte of the state it is given (VST3: its component's stream;
// VST2: a bank's chunk), handed over as a host hands a plug-in its state.
// The state is decoded, checked for its format and rebuilt within the patch
// limits, then read by the framework's hosting into the plug-in. Seconds per
// MB of the plug-in's state, for states of 1, 16 and 64 MB, in real time and
// the process's CPU time (every thread's), with the process's peak memory.
#include "common/TestFolders.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/processor/PlexaProcessor.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginManager.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>
#include <sys/resource.h>

namespace
{
const juce::File testPlugins (PLEXA_TEST_PLUGIN_DIR);

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock data (size);
    std::mt19937 random (17);
    auto* words = static_cast<juce::uint32*> (data.getData());

    for (size_t i = 0; i < size / 4; ++i)
        words[i] = random();

    return data;
}

juce::PluginDescription scan (PlexaProcessor& processor, const juce::String& formatName, const juce::File& file)
{
    auto& manager = processor.getLayerPlugins().getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : manager.formatManager.getFormats())
        if (format->getName() == formatName)
            manager.knownList.scanAndAddFile (file.getFullPathName(), true, found, *format);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// The plug-in's whole state as its format's host writes it: the framework's
// VST3 state with the component's bytes, or a VST2 bank of one chunk.
juce::MemoryBlock hostedState (bool isVst3, const juce::MemoryBlock& bytes)
{
    if (! isVst3)
        return FxpFile::writeChunkBank ({0x50785374, 1}, 1, 0, bytes);

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (encodeStateText (bytes));
    juce::MemoryBlock data;
    writeBinaryXml (state, data);
    return data;
}

juce::MemoryBlock makePatch (const juce::PluginDescription& description, const juce::MemoryBlock& pluginState)
{
    juce::XmlElement patch ("PlexaPreset");
    patch.setAttribute ("formatVersion", "0.3");
    auto* metadata = patch.createNewChildElement ("PresetMetadata");
    metadata->setAttribute ("formatVersion", "0.1");
    metadata->setAttribute ("name", "Large state");

    auto* instrument = patch.createNewChildElement ("Layer")->createNewChildElement ("Instrument");
    instrument->addChildElement (description.createXml().release());
    instrument->setAttribute ("stateInformation", encodeStateText (pluginState));

    juce::MemoryBlock data;
    writeBinaryXml (patch, data);
    return data;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

void bmLargeHostedState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-state"};
    setTestFolderEnvironment (root.getFile());

    const auto isVst3 = state.range (0) == 3;
    const auto megabytes = (size_t) state.range (1);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    processor.setRateAndBufferSizeDetails (48000.0, 256);

    const auto description = isVst3 ? scan (processor, "VST3", testPlugins.getChildFile ("state/vst3/PlexaTestState.vst3"))
                                    : scan (processor, "VST", testPlugins.getChildFile ("state/vst2/PlexaTestState.so"));

    if (description.name.isEmpty())
    {
        state.SkipWithError ("the test plug-in that keeps its state was not found");
        return;
    }

    const auto bytes = randomBytes (megabytes * 1024 * 1024);
    const auto patch = makePatch (description, hostedState (isVst3, bytes));

    for (auto _ : state)
        processor.setStateInformation (patch.getData(), (int) patch.getSize());

    // The plug-in holds the state it was handed.
    auto* layer = processor.getLayers().getInstrumentLayers()[0];
    auto* plugin = layer != nullptr ? layer->getMainPlugin() : nullptr;
    juce::MemoryBlock held;

    if (plugin != nullptr)
        plugin->getStateInformation (held);

    if (! processor.getPatchState().getLoadErrors().isEmpty() || held.getSize() < bytes.getSize())
        state.SkipWithError (("the state did not reach the plug-in: " + processor.getPatchState().getLoadErrors().joinIntoString ("; ")).toRawUTF8());

    state.counters["secondsPerMB"] = benchmark::Counter ((double) state.iterations() * (double) megabytes,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["patchMB"] = (double) patch.getSize() / (1024.0 * 1024.0);
    state.counters["peakMB"] = peakMegabytes();
}
// VST3 (3) and VST2 (2) states of 1, 16 and 64 MB.
BENCHMARK (bmLargeHostedState)
    ->ArgsProduct ({{3, 2}, {1, 16, 64}})
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
} // namespace
