// Restoring a ComboBox graph from its state: PassThru nodes in a chain from
// the audio input to the audio output, up to the node limit. The time per
// node should stay flat as the graph grows.
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/PassthruProcessor.h"
#include "common/TestFolders.h"
#include "core/PatchLimits.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// Each node is linked to the next on both channels: 128 nodes give 127 links, so 254 CONNECTION
// elements. With one node there are none.
std::unique_ptr<juce::XmlElement> makeChainedGraph (int numNodes)
{
    auto xml = std::make_unique<juce::XmlElement> (PluginGraph::rootTag);
    const auto passThru = PassthruProcessor::getDescription();

    for (int i = 0; i < numNodes; ++i)
    {
        auto* filter = xml->createNewChildElement ("FILTER");
        // Numbered from 1, which the connection loop below relies on when it names nodes i and i +
        // 1.
        filter->setAttribute ("uid", i + 1);
        filter->setAttribute ("x", 0.5);
        // The cast keeps the division fractional: node index 64 of 128 gets 0.5, not 0.
        filter->setAttribute ("y", (double) i / numNodes);
        // The parent element deletes its children, so ownership is released to it.
        filter->addChildElement (passThru.createXml().release());
    }

    for (int i = 1; i < numNodes; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* connection = xml->createNewChildElement ("CONNECTION");
            connection->setAttribute ("srcFilter", i);
            connection->setAttribute ("srcChannel", channel);
            connection->setAttribute ("dstFilter", i + 1);
            connection->setAttribute ("dstChannel", channel);
        }
    }

    return xml;
}

void restoreChainedGraph (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-graph"};
    setTestFolderEnvironment (root.getFile());

    const auto numNodes = (int) state.range (0);
    // Built before the timed loop, so the cost of making the XML is not measured.
    const auto xml = makeChainedGraph (numNodes);

    auto description = ComboBoxProcessor::getDescription();
    ComboBoxProcessor comboBox (description);

    for (auto _ : state)
        comboBox.getPluginGraph().restoreFromXml (*xml);

    // Rate and invert together turn nodes per second into seconds per node: 10 passes of 256 nodes
    // in 0.512 s are 5000 nodes per second, reported as 0.0002 s.
    state.counters["perNode"] = benchmark::Counter ((double) numNodes * (double) state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (restoreChainedGraph)->Arg (128)->Arg (256)->Arg (512)->Arg (PatchLimits::maxGraphNodes)->Unit (benchmark::kMillisecond);
