// The graph editor panel and its connectors: matching the components to the
// graph, the add-plug-in menu and the drawing of connections.
#include "gui/builtins/combobox/GraphEditorPanel.h"

#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/toolkit/GuiTheme.h"
#include "platform/UiServices.h"

// No box or connector is made here. They first appear when the panel gets a size or the graph
// sends a change message, since both lead to updateComponents.
GraphEditorPanel::GraphEditorPanel (ComboBoxProcessor& c, ComboBoxEditor& e, PluginGraph& g)
    : graph (g)
    , comboBox (c)
    , editor (e)
{
    graph.addChangeListener (this);
}

// The listener goes first, so no change message can start updateComponents on a panel that is
// being taken down. The connector being dragged is held outside the array and has to be reset on
// its own.
GraphEditorPanel::~GraphEditorPanel()
{
    graph.removeChangeListener (this);
    draggingConnector.reset();
    connectorComponents.clear();
    nodeComponents.clear();
}

void GraphEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu (e.position.toInt());
}

void GraphEditorPanel::resized()
{
    // Boxes are placed by fractions of the panel's size, so a new size moves them and the
    // connector ends that sit on their pins.
    updateComponents();
}

void GraphEditorPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateComponents();
}

void GraphEditorPanel::updateComponents()
{
    // Counting down keeps the remaining indexes valid, because a removal only shifts the elements
    // after it.
    for (int i = nodeComponents.size(); --i >= 0;)
        if (graph.graph.getNodeForId (nodeComponents.getUnchecked (i)->nodeId) == nullptr)
            nodeComponents.remove (i);

    // The connector being dragged is not in this array, so it survives although its open
    // connection is not in the graph.
    for (int i = connectorComponents.size(); --i >= 0;)
        if (! graph.graph.isConnected (connectorComponents.getUnchecked (i)->connection))
            connectorComponents.remove (i);

    // Boxes come before connectors, because a connector reads its end points from the pins of the
    // boxes. In the other order the lines would be drawn to the old pin places.
    for (auto* box : nodeComponents)
        box->update();

    for (auto* connector : connectorComponents)
        connector->update();

    for (auto* node : graph.graph.getNodes())
    {
        if (findNodeComponent (node->nodeID) != nullptr)
            continue;

        auto* box = nodeComponents.add (new PluginComponent (comboBox, editor, *this, node->nodeID));
        addAndMakeVisible (box);
        // This makes the pins, which the connectors added in the next loop need for their end
        // points.
        box->update();
    }

    for (const auto& connection : graph.graph.getConnections())
    {
        if (findConnectorFor (connection) != nullptr)
            continue;

        auto* connector = connectorComponents.add (new ConnectorComponent (*this));
        addAndMakeVisible (connector);
        connector->setInput (connection.source);
        connector->setOutput (connection.destination);
    }
}

void GraphEditorPanel::showPopupMenu (juce::Point<int> position)
{
    juce::PopupMenu menu;
    editor.addPluginsToMenu (menu);
    // Only a positive result counts as a choice; with anything else the graph stays as it is.
    const auto result = EditorResources::uiOf (*this).showMenu (menu);

    if (result > 0)
        createNewPlugin (editor.getChosenPluginType (result), position);
}

void GraphEditorPanel::createNewPlugin (const juce::PluginDescription& description, juce::Point<int> position)
{
    // The graph stores a place as fractions of the panel: a click at (200, 150) in a panel of 800
    // x 600 becomes (0.25, 0.25). The lower limit of 1 avoids a division by zero while the panel
    // has no size.
    graph.addPluginAsync (description,
                          {position.x / (double) juce::jmax (1, getWidth()), position.y / (double) juce::jmax (1, getHeight())});
}

GraphEditorPanel::PinComponent* GraphEditorPanel::findPinAt (juce::Point<float> position) const
{
    // getComponentAt returns the box itself where no pin is hit, and null outside the box; the
    // cast turns both into null.
    for (auto* box : nodeComponents)
        if (auto* pin = dynamic_cast<PinComponent*> (box->getComponentAt (position.toInt() - box->getPosition())))
            return pin;

    return nullptr;
}

GraphEditorPanel::ConnectorComponent* GraphEditorPanel::findConnectorFor (const Connection& connection) const
{
    for (auto* connector : connectorComponents)
        if (connector->connection == connection)
            return connector;

    return nullptr;
}

GraphEditorPanel::PluginComponent* GraphEditorPanel::findNodeComponent (NodeID nodeID) const
{
    for (auto* box : nodeComponents)
        if (box->nodeId == nodeID)
            return box;

    return nullptr;
}

//==============================================================================
void GraphEditorPanel::beginConnectorDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e)
{
    // The drag started either on an existing connector, which is then moved, or on a pin, which
    // needs a new one.
    auto* dragged = dynamic_cast<ConnectorComponent*> (e.originalComponent);

    if (dragged != nullptr)
    {
        // Taken out of the array without being deleted: the mouse events of the running drag still
        // go to this very component. Left in the array, it would be deleted by the next
        // updateComponents, as its connection is gone from the graph.
        connectorComponents.removeObject (dragged, false);
        draggingConnector.reset (dragged);
    }
    else
    {
        draggingConnector = std::make_unique<ConnectorComponent> (*this);
    }

    draggingConnector->setInput (source);
    draggingConnector->setOutput (destination);
    addAndMakeVisible (draggingConnector.get());
    draggingConnector->toFront (false);
    dragConnector (e);
}

void GraphEditorPanel::dragConnector (const juce::MouseEvent& e)
{
    if (draggingConnector == nullptr)
        return;

    // The event comes in the coordinates of the pin or connector that forwards it.
    const auto event = e.getEventRelativeTo (this);
    auto position = event.position;
    draggingConnector->setTooltip ({});

    if (auto* pin = findPinAt (position))
    {
        // Works on a copy, so hovering over a pin does not change the connection. A pin of the
        // wrong direction leaves the open end at node id 0, which fails the node test below, and
        // the line just follows the mouse.
        auto candidate = draggingConnector->connection;

        if (candidate.source.nodeID == NodeID() && ! pin->isInput)
            candidate.source = pin->pin;
        else if (candidate.destination.nodeID == NodeID() && pin->isInput)
            candidate.destination = pin->pin;

        if (graph.graph.getNodeForId (candidate.source.nodeID) != nullptr
            && graph.graph.getNodeForId (candidate.destination.nodeID) != nullptr
            && graph.graph.canConnect (candidate))
        {
            // On a pin that can be connected, the loose end snaps to the pin's centre and the line
            // borrows its tooltip.
            position = getLocalArea (pin, pin->getLocalBounds()).getCentre().toFloat();
            draggingConnector->setTooltip (pin->getTooltip());
        }
    }

    if (draggingConnector->connection.source.nodeID == NodeID())
        draggingConnector->dragStart (position);
    else
        draggingConnector->dragEnd (position);
}

void GraphEditorPanel::endDraggingConnector (const juce::MouseEvent& e)
{
    if (draggingConnector == nullptr)
        return;

    // Connection and position are taken before the reset: when an existing connector was moved,
    // the reset deletes the component that e refers to.
    draggingConnector->setTooltip ({});
    const auto event = e.getEventRelativeTo (this);
    auto connection = draggingConnector->connection;
    draggingConnector.reset();

    auto* pin = findPinAt (event.position);

    // A connector dropped on no pin is not put back. Its old connection was removed when the drag
    // began, so this is how a user deletes one.
    if (pin == nullptr)
        return;

    if (connection.source.nodeID == NodeID())
    {
        if (pin->isInput)
            return;

        connection.source = pin->pin;
    }
    else
    {
        if (! pin->isInput)
            return;

        connection.destination = pin->pin;
    }

    // The lasting connector is made by updateComponents once the graph reports the change.
    graph.addConnection (connection);
}

//==============================================================================
GraphEditorPanel::ConnectorComponent::ConnectorComponent (GraphEditorPanel& p)
    : panel (p)
    , graph (p.graph)
{
    setAlwaysOnTop (true);
}

void GraphEditorPanel::ConnectorComponent::setInput (NodeAndChannel newSource)
{
    if (connection.source != newSource)
    {
        connection.source = newSource;
        update();
    }
}

void GraphEditorPanel::ConnectorComponent::setOutput (NodeAndChannel newDestination)
{
    if (connection.destination != newDestination)
    {
        connection.destination = newDestination;
        update();
    }
}

void GraphEditorPanel::ConnectorComponent::dragStart (juce::Point<float> position)
{
    sourceEnd = position;
    resizeToFit();
}

void GraphEditorPanel::ConnectorComponent::dragEnd (juce::Point<float> position)
{
    destinationEnd = position;
    resizeToFit();
}

// The stored ends are those of the last layout, so the paths are only rebuilt when a pin has
// moved.
void GraphEditorPanel::ConnectorComponent::update()
{
    juce::Point<float> p1, p2;
    getPoints (p1, p2);

    if (sourceEnd != p1 || destinationEnd != p2)
        resizeToFit();
}

void GraphEditorPanel::ConnectorComponent::resizeToFit()
{
    juce::Point<float> p1, p2;
    getPoints (p1, p2);

    // The curve stays within the rectangle of its ends; the margin of 4 is half the width of the
    // 8-pixel hit stroke. Ends at (100, 50) and (160, 200) give a component at (96, 46) of 68 x
    // 158.
    const auto newBounds = juce::Rectangle<float> (p1, p2).expanded (4.0f).getSmallestIntegerContainer();

    // setBounds does not call resized for equal bounds, yet an end may have shifted within the
    // same whole-pixel rectangle.
    if (newBounds == getBounds())
        resized();
    else
        setBounds (newBounds);

    repaint();
}

void GraphEditorPanel::ConnectorComponent::getPoints (juce::Point<float>& p1, juce::Point<float>& p2) const
{
    // The stored ends are the fallback for an end without a box, such as the loose one during a
    // drag; an end whose box exists follows its pin.
    p1 = sourceEnd;
    p2 = destinationEnd;

    if (auto* source = panel.findNodeComponent (connection.source.nodeID))
        p1 = source->getPinPos (connection.source.channelIndex, false);

    if (auto* destination = panel.findNodeComponent (connection.destination.nodeID))
        p2 = destination->getPinPos (connection.destination.channelIndex, true);
}

void GraphEditorPanel::ConnectorComponent::resized()
{
    juce::Point<float> p1, p2;
    getPoints (p1, p2);

    // Kept in panel coordinates for update and hitTest, before p1 and p2 are made local for the
    // paths.
    sourceEnd = p1;
    destinationEnd = p2;

    const auto origin = getPosition().toFloat();
    p1 -= origin;
    p2 -= origin;

    linePath.clear();
    linePath.startNewSubPath (p1);
    // The control points lie straight below or above the ends, so the curve leaves both pins
    // vertically. From (4, 4) to (64, 154) they are (4, 53.5) and (64, 103).
    linePath.cubicTo (p1.x, p1.y + (p2.y - p1.y) * 0.33f, p2.x, p1.y + (p2.y - p1.y) * 0.66f, p2.x, p2.y);

    juce::PathStrokeType wideStroke (8.0f);
    // Has to come before the next stroke, which replaces the bare curve in linePath by its
    // outline.
    wideStroke.createStrokedPath (hitPath, linePath);

    juce::PathStrokeType stroke (2.5f);
    stroke.createStrokedPath (linePath, linePath);

    juce::Path arrow;
    // The arrow points right until it is turned. For a line straight down atan2 gives 0, so the
    // turn is a quarter circle and the tip points down, towards the destination.
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    arrow.applyTransform (juce::AffineTransform()
                              .rotated (juce::MathConstants<float>::halfPi - std::atan2 (p2.x - p1.x, p2.y - p1.y))
                              .translated ((p1 + p2) * 0.5f));
    linePath.addPath (arrow);
    // Fills the places where arrow and line overlap, which the even-odd rule could leave as holes.
    linePath.setUsingNonZeroWinding (true);
}

void GraphEditorPanel::ConnectorComponent::paint (juce::Graphics& g)
{
    // Either end decides, because during a drag only one of them is set.
    const auto isMidi = connection.source.isMIDI() || connection.destination.isMIDI();
    g.setColour (juce::Colour (isMidi ? midiColour : audioColour));
    g.fillPath (linePath);
}

bool GraphEditorPanel::ConnectorComponent::hitTest (int x, int y)
{
    const auto position = juce::Point<int> (x, y).toFloat();

    if (! hitPath.contains (position))
        return false;

    // The 7 pixels around each end are left to the pins, which lie below this always-on-top
    // component.
    const auto origin = getPosition().toFloat();
    return position.getDistanceFrom (sourceEnd - origin) > 7.0f && position.getDistanceFrom (destinationEnd - origin) > 7.0f;
}

void GraphEditorPanel::ConnectorComponent::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
}

void GraphEditorPanel::ConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
    {
        panel.dragConnector (e);
        return;
    }

    if (! e.mouseWasDraggedSinceMouseDown())
        return;

    dragging = true;
    // Removed only once the mouse has really moved, so a plain click keeps the connection. The
    // member still holds both ends for the calls below.
    graph.removeConnection (connection);

    // If the mouse is equally far from both ends, the destination end comes loose.
    juce::Point<float> p1, p2;
    getPoints (p1, p2);
    const auto mouse = e.getEventRelativeTo (&panel).position;

    // The end nearer the mouse comes loose; the other stays on its pin.
    if (mouse.getDistanceFrom (p1) < mouse.getDistanceFrom (p2))
        panel.beginConnectorDrag ({}, connection.destination, e);
    else
        panel.beginConnectorDrag (connection.source, {}, e);
}

void GraphEditorPanel::ConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    // Nothing may follow this call, as it deletes this connector.
    if (dragging)
        panel.endDraggingConnector (e);
}
