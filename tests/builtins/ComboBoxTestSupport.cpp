/*
 * Makes ComboBox processors and fills their graphs with built-ins, Sample Delays and stereo or
 * MIDI links. The adders share one path: a processor is created by name, set up if needed, and
 * handed to the graph by addInstance, which returns the new node's id. Those ids then feed the
 * connect functions, and chainAudio strings them between the two audio I/O nodes.
 */
#include "ComboBoxTestSupport.h"

#include "BuiltinTestSupport.h"

#include "builtins/framework/SampleDelay.h"

#include <gtest/gtest.h>

namespace ComboBoxTestSupport
{
std::unique_ptr<ComboBoxProcessor> createComboBox()
{
    auto instance = BuiltinTestSupport::create ("ComboBox");
    auto* comboBox = dynamic_cast<ComboBoxProcessor*> (instance.get());

    if (comboBox == nullptr)
    {
        ADD_FAILURE() << "the catalogue's ComboBox is not a ComboBoxProcessor";
        return nullptr;
    }

    // Both pointers name the same object, so the first owner must let go before the second takes
    // over, or it would be deleted twice.
    instance.release();
    return std::unique_ptr<ComboBoxProcessor> (comboBox);
}

NodeID addInstance (PluginGraph& graph, std::unique_ptr<juce::AudioPluginInstance> instance, juce::Point<double> position)
{
    auto node = graph.addPluginCallback (std::move (instance), {}, position);
    EXPECT_NE (node, nullptr);
    // A refused node is recorded as a test failure, but the test goes on with a default id.
    return node != nullptr ? node->nodeID : NodeID();
}

NodeID addBuiltin (PluginGraph& graph, const juce::String& name, juce::Point<double> position)
{
    return addInstance (graph, BuiltinTestSupport::create (name), position);
}

NodeID addSampleDelay (PluginGraph& graph, int leftSamples, int rightSamples, juce::Point<double> position)
{
    auto delay = BuiltinTestSupport::create ("Sample Delay");
    auto& lines = dynamic_cast<SampleDelay&> (*delay);
    lines.setLeftDelaySamples (leftSamples);
    lines.setRightDelaySamples (rightSamples);
    return addInstance (graph, std::move (delay), position);
}

NodeID ioNode (PluginGraph& graph, const juce::String& name)
{
    auto node = graph.findNodeByProcessorName (name);
    EXPECT_NE (node, nullptr) << name;
    return node != nullptr ? node->nodeID : NodeID();
}

bool connectStereo (PluginGraph& graph, NodeID source, NodeID destination)
{
    auto ok = true;

    // The call stands before "&& ok", so the second channel is still tried when the first link
    // fails.
    for (int channel = 0; channel < 2; ++channel)
        ok = graph.addConnection ({{source, channel}, {destination, channel}}) && ok;

    return ok;
}

bool connectMidi (PluginGraph& graph, NodeID source, NodeID destination)
{
    constexpr auto midi = juce::AudioProcessorGraph::midiChannelIndex;
    return graph.addConnection ({{source, midi}, {destination, midi}});
}

bool chainAudio (PluginGraph& graph, std::initializer_list<NodeID> nodes)
{
    auto previous = ioNode (graph, "Audio Input");
    auto ok = true;

    for (auto node : nodes)
    {
        ok = connectStereo (graph, previous, node) && ok;
        previous = node;
    }

    return connectStereo (graph, previous, ioNode (graph, "Audio Output")) && ok;
}
} // namespace ComboBoxTestSupport
