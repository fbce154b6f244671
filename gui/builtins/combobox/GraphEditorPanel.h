#pragma once

#include "builtins/framework/PluginGraph.h"
#include "gui/builtins/combobox/CBPluginWindow.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ComboBoxProcessor;
class ComboBoxEditor;
class GuiTheme;

// The drawing surface of the ComboBox editor: a box per node of the graph,
// a curved arrow per connection from an output pin to an input pin. The
// user adds plug-ins from its menu, draws, moves and removes connections,
// and drags, opens and removes the boxes. It keeps no model of its own:
// after every change of the document it matches its components to the
// graph (updateComponents). Message thread only.
class GraphEditorPanel : public juce::Component, public juce::ChangeListener
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using Connection = juce::AudioProcessorGraph::Connection;
    using NodeAndChannel = juce::AudioProcessorGraph::NodeAndChannel;

    // Audio pins and connectors; MIDI ones are red.
    static constexpr juce::uint32 audioColour = 0xff09c485;
    static constexpr juce::uint32 midiColour = 0xffff0000;

    class PinComponent;
    class PluginComponent;
    class ConnectorComponent;

    GraphEditorPanel (ComboBoxProcessor& comboBox, ComboBoxEditor& editor, PluginGraph& graph);
    ~GraphEditorPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Removes the components of nodes and connections that are gone, updates
    // the others and makes those that are missing.
    void updateComponents();

    // The add-plug-in menu; a chosen plug-in is added where the menu was
    // opened.
    void showPopupMenu (juce::Point<int> position);
    // Adds a plug-in with its centre at position (panel coordinates).
    void createNewPlugin (const juce::PluginDescription& description, juce::Point<int> position);

    // Drawing a connection. A pin is a node id and a channel; node id 0 is
    // an open end.
    void beginConnectorDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e);
    void dragConnector (const juce::MouseEvent& e);
    void endDraggingConnector (const juce::MouseEvent& e);

    PinComponent* findPinAt (juce::Point<float> positionInPanel) const;
    ConnectorComponent* findConnectorFor (const Connection& connection) const;
    PluginComponent* findNodeComponent (NodeID nodeID) const;

    int getNumNodeComponents() const noexcept { return nodeComponents.size(); }
    PluginComponent* getNodeComponent (int index) const noexcept { return nodeComponents[index]; }
    int getNumConnectorComponents() const noexcept { return connectorComponents.size(); }
    ConnectorComponent* getConnectorComponent (int index) const noexcept { return connectorComponents[index]; }
    ConnectorComponent* getDraggingConnector() const noexcept { return draggingConnector.get(); }

    PluginGraph& graph;
    ComboBoxProcessor& comboBox;
    ComboBoxEditor& editor;

private:
    ThemeRef theme{*this};
    juce::OwnedArray<PluginComponent> nodeComponents;
    juce::OwnedArray<ConnectorComponent> connectorComponents;
    std::unique_ptr<ConnectorComponent> draggingConnector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};

//==============================================================================
// One pin of a node's box: an input on the top edge, an output on the
// bottom edge; it starts, follows and ends the drawing of a connection.
class GraphEditorPanel::PinComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    PinComponent (GraphEditorPanel& panel, NodeAndChannel pin, bool isInput);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    GraphEditorPanel& panel;
    PluginGraph& graph;
    const NodeAndChannel pin;
    const bool isInput;
    // The bus that holds the pin's channel (0 for MIDI).
    int busIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinComponent)
};

//==============================================================================
// The box of one node: its display name, its pins, its menu, and its
// windows on a double click.
class GraphEditorPanel::PluginComponent : public juce::Component, public juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // Items of the node menu.
    enum MenuItem
    {
        removeItem = 1,
        disconnectItem = 2,
        bypassItem = 3,
        showGuiItem = 10,
        configureIOItem = 20,
        copyStateItem = 1000,
        pasteStateItem = 1001,
        latencyItem = 9999
    };

    static constexpr int pinSize = 16;

    PluginComponent (ComboBoxProcessor& comboBox, ComboBoxEditor& editor, GraphEditorPanel& panel, NodeID nodeID);
    ~PluginComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    // Places the pins along the edges.
    void resized() override;

    // Any thread (a host may move the bypass on its audio thread): only
    // marks the box for a repaint, which a timer on the message thread does.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    // Name, size, place and pins from the node; only while it exists.
    void update();

    // The centre of the pin of that channel and direction in panel
    // coordinates; (0, 0) when the box has no such pin.
    juce::Point<float> getPinPos (int channelIndex, bool isInput) const;

    void showPopupMenu();
    void handleMenuResult (int itemId);

    // The clipboard's "pluginPreset" element.
    void copyPluginState (juce::AudioProcessor& processor);
    void pastePluginState (juce::AudioProcessor& processor);

    void showWindowOfType (CBPluginWindow::WindowType type);

    ComboBoxProcessor* const comboBox;
    ComboBoxEditor* const editor;
    GraphEditorPanel* const panel;
    PluginGraph* const graph;
    const NodeID nodeId;
    juce::OwnedArray<PinComponent> pins;
    int numInputsShown = 0, numOutputsShown = 0;
    juce::Font font{13.0f, juce::Font::bold};
    int numIns = 0, numOuts = 0;

private:
    juce::Point<int> dragStartPosition;
    juce::DropShadowEffect shadow;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    juce::AudioProcessorGraph::Node::Ptr bypassNode;
    std::atomic<bool> repaintPending{false};

    void timerCallback() override;

    bool isBypassed() const;
    // The node's processor; null once the node is gone.
    juce::AudioProcessor* getProcessor() const;
    // Opens a node window the way a box does: to the front, kept on top as
    // the theme says.
    CBPluginWindow* openWindow (CBPluginWindow::WindowType type);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginComponent)
};

//==============================================================================
// One connection, drawn as a curve with an arrow head from its source pin to
// its destination pin; dragging it detaches the nearer end.
class GraphEditorPanel::ConnectorComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ConnectorComponent (GraphEditorPanel& panel);

    void setInput (NodeAndChannel newSource);
    void setOutput (NodeAndChannel newDestination);
    void dragStart (juce::Point<float> position);
    void dragEnd (juce::Point<float> position);

    void update();
    void resizeToFit();
    void getPoints (juce::Point<float>& sourcePoint, juce::Point<float>& destinationPoint) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    GraphEditorPanel& panel;
    PluginGraph& graph;
    Connection connection{{{}, 0}, {{}, 0}};
    juce::Point<float> sourceEnd, destinationEnd;
    juce::Path linePath, hitPath;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorComponent)
};
