#pragma once

#include "builtins/framework/CBInternalPluginFormat.h"
#include "builtins/framework/RealtimeGraph.h"
#include "core/ParameterAddressing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class BuiltInPluginFormat;
class ComboBoxProcessor;
class PluginManager;
class UiServices;

//==============================================================================
// The windows a node of the graph can open. They keep their state in node
// properties named after the type ("uiopen_Normal", "uiLastX_Normal", ...),
// which the graph XML carries.
enum class GraphNodeWindowType
{
    normal = 0,
    generic = 1,
    programs = 2,
    io = 3,
    debug = 4
};

constexpr int numGraphNodeWindowTypes = 5;

// "Normal", "Generic", "Programs", "IO", "Debug"; empty for any other number.
juce::String getWindowTypeName (int type);
juce::String getOpenPropertyName (int type);
juce::String getLastXPropertyName (int type);
juce::String getLastYPropertyName (int type);

//==============================================================================
// The document behind a ComboBox: the nested graph it renders, what the
// program keeps about each node (its place in the graph panel, its display
// name, the state of its windows), the making of nodes from plug-in
// descriptions, the graph's XML form ("FILTERGRAPH", also the content of a
// ".filtergraph" file) and the parameter-path words that name its nodes.
//
// The document keeps a file, a changed flag and sends change messages as the
// framework's file-based documents do, without being one: those live in a GUI
// module and bring load and save dialogs that nothing here offers.
//
// Threads: everything runs on the message thread, except that the ComboBox
// renders `graph` on the thread of its layer (reading hasNoConnections()) and
// that parameter paths are resolved on the threads that deliver them. Every
// change of the node list or of a node's properties therefore happens under
// the graph's path lock (ParameterPathLock::ScopedStructureChange), which
// joins the lock of the engine or graph that holds the ComboBox, and
// the audio thread never takes it: it renders the last render sequence the
// graph built (RealtimeGraph), which keeps its nodes alive. The edits here
// commit the graph, so the next block plays them; an edit made on `graph`
// directly is played once the graph's change message has arrived.
class PluginGraph : public juce::ChangeBroadcaster, public juce::AudioProcessorListener, public juce::ChangeListener, public ParametersManager
{
public:
    using Node = juce::AudioProcessorGraph::Node;
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using Connection = juce::AudioProcessorGraph::Connection;

    static constexpr const char* fileExtension = ".filtergraph";
    static constexpr const char* rootTag = "FILTERGRAPH";

    // Restored node ids must lie in 1..maxNodeId (0 lets the graph choose),
    // so the graph's own ids, which count up from the largest, never wrap.
    static constexpr int maxNodeId = 0x3fffffff;

    explicit PluginGraph (ComboBoxProcessor& owner);
    ~PluginGraph() override;

    //==========================================================================
    // The document.

    // Empties the graph and puts in the four I/O nodes: audio input (0.7,
    // 0.1), MIDI input (0.3, 0.1), audio output (0.7, 0.9), MIDI output
    // (0.3, 0.9). The changed flag is cleared by a step posted to the message
    // thread, which also makes the document follow the graph's change
    // messages again.
    void newDocument();

    // Removes every node and connection, then marks the document changed.
    void clear();

    // Makes an I/O node (the "Internal" format only) and adds it at the
    // given relative position; anything else is silently ignored.
    void addPlugin (const juce::PluginDescription& description, juce::Point<double> relativePosition);

    // Makes any plug-in: I/O nodes through the "Internal" format, the rest
    // through the plug-in manager's formats. The node is added when the
    // instance arrives (addPluginCallback), if this document still exists.
    void addPluginAsync (const juce::PluginDescription& description, juce::Point<double> relativePosition);

    // Adds an instance as a node named after the plug-in with a number ("Name
    // 1" for the first of its name). Without an instance, or with one that
    // cannot be taken (a ComboBox nested too deep), the user is told why
    // ("Couldn't create plugin"). Returns the new node, or null.
    Node::Ptr addPluginCallback (std::unique_ptr<juce::AudioPluginInstance> instance,
                                 const juce::String& error,
                                 juce::Point<double> relativePosition);

    // Edits of the graph's structure. They keep path readers out while the
    // node list changes and keep hasNoConnections() current at once.
    bool removeNode (NodeID nodeID);
    bool addConnection (const Connection& connection);
    bool removeConnection (const Connection& connection);
    bool disconnectNode (NodeID nodeID);

    // (0, 0) for an id no node has.
    juce::Point<double> getNodeRelativePosition (NodeID nodeID) const;
    // Each coordinate clamped to 0..1. Does not mark the document changed.
    void setNodeRelativePosition (NodeID nodeID, juce::Point<double> position);

    // Passed on to the graph (and so to every node) only when it changes.
    void setNonRealtime (bool isNonRealtime);

    // The first node whose processor has exactly this name, or null.
    Node::Ptr findNodeByProcessorName (const juce::String& name) const;

    // The node whose "displayName" is exactly this, or null.
    Node::Ptr findNodeByDisplayName (const juce::String& name) const;

    // Sets one property of a node (a window's place or open state). Path
    // readers read the properties, so they are kept out meanwhile.
    void setNodeProperty (Node& node, const juce::Identifier& name, const juce::var& value);

    //==========================================================================
    // The windows of the graph's nodes. They belong to the GUI, which hands
    // the document the set that holds them; the document closes them all
    // when it is cleared or goes, and those of removed nodes at each graph
    // change message.
    class NodeWindows
    {
    public:
        virtual ~NodeWindows() = default;
        // True when at least one window was open.
        virtual bool closeAll() = 0;
        virtual void closeWindowsOfRemovedNodes() = 0;
    };

    void setNodeWindows (std::unique_ptr<NodeWindows> windows);
    NodeWindows* getNodeWindows() const noexcept { return nodeWindows.get(); }
    // Deletes every node window; true when there was at least one.
    bool closeAllNodeWindows();

    //==========================================================================
    // Preparing the graph (the ComboBox's life cycle). The graph remembers
    // how it was prepared, so nodes restored under ids that the graph used
    // before are prepared too (the framework prepares a node only once per
    // id).
    void prepareGraph (double sampleRate, int blockSize);
    void releaseGraph();
    bool isGraphPrepared() const noexcept { return prepared.load (std::memory_order_acquire); }
    bool isPreparedFor (double sampleRate, int blockSize) const noexcept
    {
        return isGraphPrepared() && preparedSampleRate == sampleRate && preparedBlockSize == blockSize;
    }

    // Any thread: true while the graph has no connection.
    bool hasNoConnections() const noexcept { return noConnections.load (std::memory_order_relaxed); }

    //==========================================================================
    // The graph XML (PluginGraphXml.cpp).

    // The whole "FILTERGRAPH" element. Any thread: off the message thread it
    // reads the node list under the path lock.
    std::unique_ptr<juce::XmlElement> createXml() const;

    // One "FILTER"; null when the node's processor is not a plug-in
    // instance.
    std::unique_ptr<juce::XmlElement> createNodeXml (Node& node) const;

    // Replaces the graph's content with the nodes and connections of any
    // element (the root tag is not examined). What cannot be made (a node
    // whose plug-in is unknown, a taken or invalid id, a state that cannot be
    // decoded, a connection the graph refuses, a bus index out of range, a
    // ComboBox nested too deep) is left out and described in
    // getLoadErrors(); the rest is loaded. An element with more nodes or
    // connections than PatchLimits allows is refused whole and the graph
    // stays as it was. The render sequence is rebuilt once, at the end, so
    // the audio thread plays the old graph until the new one is complete.
    void restoreFromXml (const juce::XmlElement& xml);

    // Why a graph element is over the node or connection limit ("holds ...
    // more than the limit of ..."), or empty when it is within both.
    static juce::String getLimitRefusal (const juce::XmlElement& xml);

    // Makes one node from a "FILTER" element; false when it was left out
    // (and why is added to the load errors).
    bool createNodeFromXml (const juce::XmlElement& filter);

    // What the last restore could not load, one line each (cleared when a
    // restore starts).
    const juce::StringArray& getLoadErrors() const noexcept { return loadErrors; }
    void setLoadErrors (const juce::StringArray& errors) { loadErrors = errors; }

    //==========================================================================
    // The file side.

    // Sets the changed flag and sends a change message.
    void changed();
    // Sends a change message only when the flag changes.
    void setChangedFlag (bool hasChanged);
    bool hasChangedSinceSaved() const noexcept { return changedSinceSave; }

    const juce::File& getFile() const noexcept { return documentFile; }
    // A different file marks the document changed.
    void setFile (const juce::File& file);

    // "Unnamed" while the document has no existing file, else the file's
    // name without its extension.
    juce::String getDocumentTitle() const;

    // Reads a ".filtergraph" file: "Not a valid graph file" (the document
    // untouched) unless it holds a "FILTERGRAPH" element.
    juce::Result loadDocument (const juce::File& file);
    // Writes the graph XML as text: "Couldn't write to the file" on failure.
    juce::Result saveDocument (const juce::File& file);

    // As above; on success the document takes the file and is unchanged.
    juce::Result loadFrom (const juce::File& file);
    juce::Result saveAs (const juce::File& file);

    // The document remembers no last file.
    juce::File getLastDocumentOpened() const { return {}; }
    void setLastDocumentOpened (const juce::File&) {}

    // juce::AudioProcessorListener (the graph's)
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    // juce::ChangeListener (the graph's change messages)
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==========================================================================
    // Parameter paths: a node's "displayName", then the node's parameter
    // word, or (for a ComboBox node) the words of the next graph down.
    int resolveParameterPath (const juce::StringArray& words,
                              int startIndex,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& processor,
                              int& parameterIndex) override;
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& prefix) override;
    const UserSettings& getPathSettings() const override;
    // Its own until the ComboBox is put where an engine's paths reach it;
    // the nodes that resolve paths of their own join it.
    ParameterPathLock& getPathLock() noexcept override { return pathLock; }

    //==========================================================================
    ComboBoxProcessor& getComboBox() const noexcept { return comboBox; }

    // The built-ins of the engine that owns the ComboBox (its root's
    // catalogue), which nodes of the built-in format are made from; null:
    // the process's plug-in manager's.
    BuiltInPluginFormat* getOwnersBuiltins() const;

    // The UI services of the ComboBox's root; null without one.
    UiServices* getUi() const noexcept;
    // The plug-in manager of the ComboBox's settings (its root's, which
    // stamps them after making it). Not the audio thread: a state may be
    // read on a host's thread while the message thread edits the graph.
    PluginManager& getPluginManager() const;
    const CBInternalPluginFormat& getIONodeFormat() const noexcept { return *ioNodeFormat; }

private:
    // Before the graph: its nodes leave the lock as they go.
    mutable ParameterPathLock pathLock;

public:
    RealtimeGraph graph;

private:
    std::atomic<bool> noConnections{true};
    mutable std::shared_ptr<PluginManager> pluginManager;
    mutable std::mutex pluginManagerLock;
    ComboBoxProcessor& comboBox;
    std::unique_ptr<CBInternalPluginFormat> ioNodeFormat;
    bool nonRealtime = false;

    std::atomic<bool> prepared{false};
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    juce::StringArray loadErrors;
    // While a restore runs: how many nodes of each processor name it has
    // added, so numbering a node needs no walk over the others.
    std::map<juce::String, int>* restoredNameCounts = nullptr;

    juce::File documentFile;
    bool changedSinceSave = false;

    std::unique_ptr<NodeWindows> nodeWindows;

    void updateNoConnections();

    // After a load or save: on success the document takes the file and
    // counts as unchanged.
    juce::Result takeFileWhenOk (juce::Result result, const juce::File& file);

    // Clears the graph without rebuilding the render sequence at once when
    // updateKind is async (a restore rebuilds it at the end).
    void clearGraph (juce::AudioProcessorGraph::UpdateKind updateKind);

    // Clears the changed flag and follows the graph's change messages again,
    // later on the message thread, if the document still exists then.
    void postListeningStep();

    // A ComboBox instance gets its nesting depth; false (with the reason)
    // when it would nest deeper than allowed. Every instance gets the
    // non-realtime flag.
    bool adoptInstance (juce::AudioPluginInstance& instance, juce::String& error);

    // How many nodes have a processor of this name.
    int countNodesNamed (const juce::String& name) const;

    void setWindowProperties (Node& node, const juce::XmlElement& filter);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginGraph)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGraph)
};
