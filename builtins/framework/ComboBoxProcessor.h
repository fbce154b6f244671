#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/PluginGraph.h"
#include "core/ParametersManager.h"

#include <memory>

class ComboBoxEditor; // the GUI layer's (gui/builtins)

// The built-in that runs a whole plug-in graph as one plug-in: an instrument
// that takes and gives audio and MIDI through the graph's four I/O nodes.
// Its state is the graph XML; parameter paths continue into the graph with a
// node's display name. It reports the graph's latency (its slowest path) and
// follows it whenever the graph changes, so layers around it are aligned.
//
// ComboBoxes nest (a node of the graph may itself be a ComboBox) down to
// maxNestingDepth levels below the outermost one, so a saved state can never
// make rendering, restoring or path resolution recurse without bound.
class ComboBoxProcessor : public InternalPlugin, public ParametersManager, private juce::ChangeListener
{
public:
    static constexpr BuiltinInfo info{"ComboBox", BuiltinInfo::Kind::instrument, 2, 2, true, true};
    using Editor = ComboBoxEditor;

    static constexpr int maxNestingDepth = 8;

    static juce::PluginDescription getDescription();

    explicit ComboBoxProcessor (const juce::PluginDescription& description);
    ~ComboBoxProcessor() override;

    PluginGraph& getPluginGraph() const noexcept { return *pluginGraph; }

    // 0 for a ComboBox that no other holds; one more per level of nesting.
    int getNestingDepth() const noexcept { return nestingDepth; }
    // Sets this ComboBox's depth and that of the ComboBoxes inside it.
    void setNestingDepth (int depth);
    // How many levels of ComboBoxes lie inside this one (0 when none).
    int getNestedLevels() const;

    //==========================================================================
    // Message thread: forwarded to the graph.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    // Audio thread (the layer's, or the thread rendering an outer ComboBox):
    // no allocation, no lock, no message (the graph is a RealtimeGraph; what
    // its nodes do is theirs). An unprepared graph, or one without any
    // connection, gives silence; the output is clipped to -2..+2.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Its graph may hold hosted plug-ins.
    bool rendersOnlyOwnCode() const noexcept override { return false; }

    // The graph XML in the framework's binary form. A state that does not
    // decode leaves the graph as it was; every problem of a restore goes to
    // the graph's load errors and, for a ComboBox the engine made, to the
    // processor's loadErrors. Off the message thread the restore is passed
    // to the message thread (graphs are only edited there).
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Parameter paths: the graph answers.
    int resolveParameterPath (const juce::StringArray& words,
                              int firstWord,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex) override;
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) override;
    const UserSettings& getPathSettings() const override { return getUserSettings(); }
    ParameterPathLock& getPathLock() noexcept override { return pluginGraph->getPathLock(); }

private:
    std::unique_ptr<PluginGraph> pluginGraph;
    double lastSampleRate = 44100.0;
    int lastBlockSize = 512;
    int nestingDepth = 0;

    void restoreState (const void* data, int sizeInBytes);

    // Message thread: the latency of the graph's slowest audio path into its
    // audio output, reported as this plug-in's own. The framework's graph
    // cannot be asked: it takes whichever output-less node it renders last,
    // and the MIDI output node has no latency.
    void updateLatency();
    // The graph's topology changed.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateLatency(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComboBoxProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxProcessor)
};
