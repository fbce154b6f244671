#pragma once

#include "builtins/framework/ComboBoxProcessor.h"

#include <initializer_list>
#include <memory>

// Building ComboBox graphs in tests: made through the catalogue as the
// engine makes them, wired through the document's own edit functions.
namespace ComboBoxTestSupport
{
using NodeID = juce::AudioProcessorGraph::NodeID;

std::unique_ptr<ComboBoxProcessor> createComboBox();

// The built-in of that catalogue name as a node of the graph.
NodeID addBuiltin (PluginGraph& graph, const juce::String& name, juce::Point<double> position = {0.5, 0.5});
NodeID addInstance (PluginGraph& graph, std::unique_ptr<juce::AudioPluginInstance> instance, juce::Point<double> position = {0.5, 0.5});

// A Sample Delay node whose lines delay by these numbers of samples.
NodeID addSampleDelay (PluginGraph& graph, int leftSamples, int rightSamples, juce::Point<double> position = {0.5, 0.5});

// The I/O node whose processor has this name ("Audio Input", ...).
NodeID ioNode (PluginGraph& graph, const juce::String& name);

// Both channels of source into destination; true when both links were made.
bool connectStereo (PluginGraph& graph, NodeID source, NodeID destination);
bool connectMidi (PluginGraph& graph, NodeID source, NodeID destination);

// Audio input -> nodes in order -> audio output, in stereo.
bool chainAudio (PluginGraph& graph, std::initializer_list<NodeID> nodes);
} // namespace ComboBoxTestSupport
