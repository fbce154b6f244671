#pragma once

#include "builtins/framework/PluginGraph.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/WindowPlacement.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ComboBoxProcessor;

// A window that shows one node of a ComboBox's graph: the plug-in's own
// editor, the generic editor, its program names, its bus layout or a log of
// its parameter changes. It keeps where it was and whether it is open in the
// node's properties ("uiLastX_", "uiLastY_", "uiopen_" + the type's name),
// which the graph XML carries, and opens wholly on the screen that holds
// that place (ScreenFittedContent). Windows are made and held by the
// graph's window set (GraphNodeWindows). A window of its own, it shows the
// resources of the editor it was opened from to the editor inside. Message
// thread only.
class CBPluginWindow : public CarryingWindow
{
public:
    using WindowType = GraphNodeWindowType;
    using Node = juce::AudioProcessorGraph::Node;

    // "Normal", "Generic", "Programs", "IO", "Debug"; empty for any other.
    static juce::String getTypeName (WindowType type);

    // The content for a type; "Normal" falls back to the generic editor for
    // a processor without an editor of its own. Null for an unknown type.
    static juce::AudioProcessorEditor* createProcessorEditor (ComboBoxProcessor& owner,
                                                              juce::AudioProcessor& processor,
                                                              WindowType type);

    // resources: those of the editor it was opened from (its root's, which
    // outlive every window of its engines' graphs), which it carries.
    CBPluginWindow (EditorResources& resources, ComboBoxProcessor& owner, PluginGraph& graph, Node& node, WindowType type, juce::OwnedArray<CBPluginWindow>& activeWindowList);
    ~CBPluginWindow() override;

    void closeButtonPressed() override;
    void moved() override;

    Node* getNode() const noexcept { return node.get(); }
    WindowType getType() const noexcept { return type; }
    // What the window shows; null for an unknown type.
    juce::AudioProcessorEditor* getEditor() const noexcept { return content.get(); }

    class ProgramAudioProcessorEditor;

private:
    juce::OwnedArray<CBPluginWindow>& activeWindowList;
    PluginGraph& graph;
    const Node::Ptr node;
    const WindowType type;
    std::unique_ptr<juce::AudioProcessorEditor> content;
    ScreenFittedContent fitted{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CBPluginWindow)
};

//==============================================================================
// The names of a processor's programs, one row each (choosing one is not
// offered here).
class CBPluginWindow::ProgramAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProgramAudioProcessorEditor (juce::AudioProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;

    class PropertyComp : public juce::PropertyComponent, private juce::AudioProcessorListener
    {
    public:
        PropertyComp (const juce::String& name, juce::AudioProcessor& processor);
        ~PropertyComp() override;

        void refresh() override {}

    private:
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        juce::AudioProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyComp)
    };

    juce::PropertyPanel panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramAudioProcessorEditor)
};

//==============================================================================
// A live log of a processor's parameter changes and gestures. They may come
// from any thread, the audio thread included, so a callback only puts a
// small record into a lock-free queue; the message thread turns the records
// into lines on a timer. The log keeps at most 400 lines between updates:
// an update first cuts it back to the newest 300, then appends what came.
class PluginDebugWindow : public juce::AudioProcessorEditor, private juce::AudioProcessorParameter::Listener, private juce::ListBoxModel, private juce::Timer
{
public:
    static constexpr int maxLines = 400;
    static constexpr int linesKept = 300;
    // Records waiting for the message thread; a burst beyond this is
    // dropped (and counted in one line).
    static constexpr int queueSize = 4096;

    explicit PluginDebugWindow (juce::AudioProcessor& processor);
    ~PluginDebugWindow() override;

    void resized() override;

    // The update: cut back the log, append the waiting lines, show the last.
    void handleAsyncUpdate();

    const juce::StringArray& getLog() const noexcept { return log; }

    juce::ListBox list{"Log", this};

private:
    struct Entry
    {
        int parameterIndex;
        float value;
        int kind; // 0 value change, 1 gesture start, 2 gesture end
    };

    juce::StringArray log;
    juce::AbstractFifo pending{queueSize};
    std::vector<Entry> entries;
    std::atomic<int> dropped{0};
    juce::AudioProcessor& audioProcessor;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void push (const Entry& entry) noexcept;
    juce::String formatLine (const Entry& entry) const;

    int getNumRows() override { return log.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void timerCallback() override { handleAsyncUpdate(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginDebugWindow)
};

//==============================================================================
// The open windows of one graph's nodes. The graph document holds the set
// (PluginGraph::NodeWindows) and closes the windows when it is cleared or
// goes, and those of removed nodes after each change of the graph.
class GraphNodeWindows : public PluginGraph::NodeWindows
{
public:
    using Node = juce::AudioProcessorGraph::Node;

    // The set of a graph, made and handed to the graph when it has none.
    static GraphNodeWindows& of (PluginGraph& graph);

    // The window of that node and type: the open one, or a new one that
    // carries resources (those of the editor it is opened from). Null for a
    // node without a processor or with one of a format without a record
    // (PluginFormats).
    CBPluginWindow* getOrCreateWindowFor (Node* node, CBPluginWindow::WindowType type, EditorResources& resources);

    // Each window to the front, without taking the keyboard focus.
    void bringWindowsToFront();

    bool closeAll() override;
    void closeWindowsOfRemovedNodes() override;

    juce::OwnedArray<CBPluginWindow>& getWindows() noexcept { return windows; }

private:
    explicit GraphNodeWindows (PluginGraph& graph);

    PluginGraph& graph;
    juce::OwnedArray<CBPluginWindow> windows;
};
