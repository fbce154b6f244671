// The box of a graph node and its pins: size and pin places from the
// node's channels, the node menu, the windows and the plug-in state on the
// clipboard.
#include "builtins/framework/ComboBoxProcessor.h"
#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/builtins/combobox/GraphEditorPanel.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginStateCheck.h"
#include "platform/UiServices.h"

#include <optional>

namespace
{
// The bus that holds an absolute channel of a direction; 0 when none does.
int busOfChannel (const juce::AudioProcessor& processor, bool isInput, int channel)
{
    int bus = 0;

    // After a failed search bus holds the number of buses, which is no valid index, so 0 is
    // returned instead. With two stereo buses, channel 3 gives bus 1 and channel 4 gives 0.
    if (processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, channel, bus) < 0)
        return 0;

    return bus;
}
} // namespace

//==============================================================================
GraphEditorPanel::PinComponent::PinComponent (GraphEditorPanel& p, NodeAndChannel pinToUse, bool input)
    : panel (p)
    , graph (p.graph)
    , pin (pinToUse)
    , isInput (input)
{
    setSize (16, 16);

    // The MIDI channel index belongs to no bus, so the search below is skipped and busIndex stays
    // 0.
    if (pin.isMIDI())
    {
        setTooltip (isInput ? "MIDI Input" : "MIDI Output");
        return;
    }

    if (auto* node = graph.graph.getNodeForId (pin.nodeID))
    {
        auto* processor = node->getProcessor();
        int bus = 0;
        const auto offset = processor->getOffsetInBusBufferForAbsoluteChannelIndex (isInput, pin.channelIndex, bus);

        // Both tests are needed, since a channel outside the buses has neither a bus nor a valid
        // offset. With two stereo inputs, channel 3 is offset 1 of bus 1, and the tooltip is that
        // bus's name followed by "R".
        if (auto* found = processor->getBus (isInput, bus); found != nullptr && offset >= 0)
        {
            busIndex = bus;
            setTooltip (found->getName() + ": "
                        + juce::AudioChannelSet::getAbbreviatedChannelTypeName (found->getCurrentLayout().getTypeOfChannel (offset)));
        }
        else
        {
            // Counted from 1 for the user: channel index 2 of an input reads "Main Input: 3".
            setTooltip ((isInput ? "Main Input: " : "Main Output: ") + juce::String (pin.channelIndex + 1));
        }
    }
}

void GraphEditorPanel::PinComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::Path path;
    path.addEllipse (w * 0.25f, h * 0.25f, w * 0.5f, h * 0.5f);
    // The stem runs from the circle towards the box: downwards for an input on the top edge,
    // upwards for an output on the bottom edge.
    path.addRectangle (w * 0.4f, isInput ? h * 0.5f : 0.0f, w * 0.2f, h * 0.5f);

    const auto colour = juce::Colour (pin.isMIDI() ? midiColour : audioColour);
    // Each bus turns the hue by a fifth of the circle, so bus 5 has the colour of bus 0 again.
    g.setColour (colour.withRotatedHue ((float) busIndex / 5.0f));
    g.fillPath (path);
}

void GraphEditorPanel::PinComponent::mouseDown (const juce::MouseEvent& e)
{
    // An open end has node id 0; the pin pressed becomes the fixed end of the new connector.
    const NodeAndChannel open{};

    if (isInput)
        panel.beginConnectorDrag (open, pin, e);
    else
        panel.beginConnectorDrag (pin, open, e);
}

void GraphEditorPanel::PinComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The mouse events of a drag keep coming to the pin that was pressed, even when the mouse is
    // far from it, so the pin passes them on to the panel.
    panel.dragConnector (e);
}

void GraphEditorPanel::PinComponent::mouseUp (const juce::MouseEvent& e)
{
    panel.endDraggingConnector (e);
}

//==============================================================================
GraphEditorPanel::PluginComponent::PluginComponent (ComboBoxProcessor& c, ComboBoxEditor& e, GraphEditorPanel& p, NodeID id)
    : comboBox (&c)
    , editor (&e)
    , panel (&p)
    , graph (&p.graph)
    , nodeId (id)
{
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 3, {0, 1}));
    setComponentEffect (&shadow);

    if (auto* node = graph->graph.getNodeForId (nodeId))
    {
        // The parameter is assigned inside the condition. It stays null for a plug-in without a
        // bypass parameter, and then there is neither a listener nor a timer.
        if (auto* processor = node->getProcessor(); processor != nullptr && (bypassParameter = processor->getBypassParameter()) != nullptr)
        {
            // Held so the parameter outlives the listening, whenever the
            // node leaves the graph.
            bypassNode = node;
            bypassParameter->addListener (this);
            // A bypass change shows after at most about 50 milliseconds.
            startTimerHz (20);
        }
    }

    // A provisional size; update sets the real one from the name and the pins.
    setSize (150, 60);
}

GraphEditorPanel::PluginComponent::~PluginComponent()
{
    stopTimer();

    // bypassNode still holds the processor here, because members are destroyed only after this
    // body has run.
    if (bypassParameter != nullptr)
        bypassParameter->removeListener (this);

    // The component does not own its effect, and shadow is a member that is destroyed before the
    // base class.
    setComponentEffect (nullptr);
    pins.clear();
}

void GraphEditorPanel::PluginComponent::parameterValueChanged (int, float)
{
    // Relaxed order is enough, because the flag carries no other data with it.
    repaintPending.store (true, std::memory_order_relaxed);
}

void GraphEditorPanel::PluginComponent::timerCallback()
{
    // Reads and clears in one step, so a change arriving in between is not lost. Several changes
    // within one timer period cost one repaint.
    if (repaintPending.exchange (false, std::memory_order_relaxed))
        repaint();
}

juce::AudioProcessor* GraphEditorPanel::PluginComponent::getProcessor() const
{
    // Looked up by id on each call, since the node can leave the graph before this box is removed.
    auto* node = graph->graph.getNodeForId (nodeId);
    return node != nullptr ? node->getProcessor() : nullptr;
}

void GraphEditorPanel::PluginComponent::update()
{
    auto* node = graph->graph.getNodeForId (nodeId);
    auto* processorOfNode = getProcessor();

    if (processorOfNode == nullptr)
        return;

    auto& processor = *processorOfNode;

    // MIDI takes one more pin on its side. These counts have to be set before setSize, whose call
    // to resized spaces the pins by them.
    numIns = processor.getTotalNumInputChannels() + (processor.acceptsMidi() ? 1 : 0);
    numOuts = processor.getTotalNumOutputChannels() + (processor.producesMidi() ? 1 : 0);

    // Gives 20 pixels per pin and one spacing extra: eight channels and MIDI are 9 pins and 200
    // pixels, while a stereo plug-in stays at the minimum of 100.
    auto width = juce::jmax (100, (juce::jmax (numIns, numOuts) + 1) * 20);

    setName (node->properties["displayName"].toString());
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (getName()));

    // A name 200 pixels wide asks for 224. One above 300 counts as 300, which gives 324, and the
    // box grows to a height of 100 so that paint can use two lines.
    width = juce::jmax (width, juce::jmin (textWidth, 300) + 24);
    setSize (width, textWidth <= 300 ? 60 : 100);

    const auto relative = graph->getNodeRelativePosition (nodeId);
    // The stored fractions mean the centre of the box: 0.25 across a panel of 800 puts it at x =
    // 200.
    setCentrePosition (juce::roundToInt (panel->getWidth() * relative.x), juce::roundToInt (panel->getHeight() * relative.y));

    // With equal counts the pins are kept. Rebuilding them on each call would delete a pin whose
    // connector is just being drawn, as changes of the graph can arrive during a drag.
    if (numIns == numInputsShown && numOuts == numOutputsShown)
        return;

    numInputsShown = numIns;
    numOutputsShown = numOuts;
    pins.clear();

    for (int i = 0; i < processor.getTotalNumInputChannels(); ++i)
        addAndMakeVisible (pins.add (new PinComponent (*panel, {nodeId, i}, true)));

    if (processor.acceptsMidi())
        addAndMakeVisible (pins.add (new PinComponent (*panel, {nodeId, juce::AudioProcessorGraph::midiChannelIndex}, true)));

    for (int i = 0; i < processor.getTotalNumOutputChannels(); ++i)
        addAndMakeVisible (pins.add (new PinComponent (*panel, {nodeId, i}, false)));

    if (processor.producesMidi())
        addAndMakeVisible (pins.add (new PinComponent (*panel, {nodeId, juce::AudioProcessorGraph::midiChannelIndex}, false)));

    // The setSize above ran before these pins existed, or did nothing because the size was the
    // same, so they are placed here.
    resized();
}

void GraphEditorPanel::PluginComponent::resized()
{
    auto* processorOfNode = getProcessor();

    if (processorOfNode == nullptr)
        return;

    auto& processor = *processorOfNode;

    for (auto* pin : pins)
    {
        const auto total = pin->isInput ? numIns : numOuts;
        // The MIDI pin takes the last place of its side, after the audio channels. Its channel
        // index is a special value and cannot serve as a place.
        const auto index = pin->pin.isMIDI() ? total - 1 : pin->pin.channelIndex;
        const auto bus = busOfChannel (processor, pin->isInput, index);
        const auto buses = processor.getBusCount (pin->isInput);

        // Channels of later buses are set off by half a spacing per bus.
        const auto position = (index + bus * 0.5 + 1.0) / (total + juce::jmax (0, buses - 1) * 0.5 + 1.0);
        // One stereo bus in a box 100 wide puts its pins at 33 and 67. Two stereo buses divide by
        // 4 + 0.5 + 1 = 5.5 and give 18, 36, 64 and 82, with the wider gap between the buses.
        const auto centreX = juce::roundToInt (position * getWidth());

        pin->setBounds (centreX - pinSize / 2, pin->isInput ? 0 : getHeight() - pinSize, pinSize, pinSize);
    }
}

juce::Point<float> GraphEditorPanel::PluginComponent::getPinPos (int channelIndex, bool isInput) const
{
    // A MIDI pin is found by the special MIDI channel index, as that is what its pin holds. Pin
    // and box positions add up to panel coordinates because the box is a child of the panel: a box
    // at (200, 100) with a pin at (25, 0) gives (233, 108).
    for (auto* pin : pins)
        if (pin->pin.channelIndex == channelIndex && pin->isInput == isInput)
            return (getPosition() + pin->getPosition() + juce::Point<int> (pin->getWidth() / 2, pin->getHeight() / 2)).toFloat();

    return {};
}

bool GraphEditorPanel::PluginComponent::hitTest (int x, int y)
{
    for (auto* pin : pins)
        if (pin->getBounds().contains (x, y))
            return true;

    // The strips between the pins do not belong to the box, so clicks there reach what lies behind
    // it. A box of 150 x 60 takes x from 3 to 143 and y from 16 to 43.
    return x >= 3 && x < getWidth() - 6 && y >= pinSize && y < getHeight() - pinSize;
}

bool GraphEditorPanel::PluginComponent::isBypassed() const
{
    auto* node = graph->graph.getNodeForId (nodeId);

    if (node == nullptr)
        return false;

    // The plug-in's own bypass parameter, where it has one, is asked before the node's flag.
    if (auto* bypass = node->getProcessor() != nullptr ? node->getProcessor()->getBypassParameter() : nullptr)
        return bypass->getValue() != 0.0f;

    return node->isBypassed();
}

void GraphEditorPanel::PluginComponent::paint (juce::Graphics& g)
{
    // Leaves out the top and bottom strips, where the pins are drawn.
    const auto area = getLocalBounds().reduced (4, pinSize);
    auto fill = getLookAndFeel().findColour (juce::TextEditor::backgroundColourId);

    if (isBypassed())
        fill = fill.brighter (0.4f);

    g.setColour (fill);
    g.fillRect (area);

    g.setColour (getLookAndFeel().findColour (juce::TextEditor::textColourId));
    g.setFont (font);
    g.drawFittedText (getName(), area, juce::Justification::centred, 2);
}

void GraphEditorPanel::PluginComponent::mouseDown (const juce::MouseEvent& e)
{
    // Kept in screen coordinates as the fixed start of a drag, because the box itself moves while
    // the mouse does.
    dragStartPosition = getScreenPosition();
    toFront (true);

    if (e.mods.isPopupMenu())
        showPopupMenu();
}

void GraphEditorPanel::PluginComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;

    // The start plus the whole mouse movement, not the last step, so rounding does not add up. A
    // start at (500, 300) moved by (30, -10) gives (530, 290) on the screen, which is then turned
    // into panel coordinates.
    const auto topLeft = panel->getLocalPoint (nullptr, dragStartPosition + e.getOffsetFromDragStart());
    const auto centre = topLeft + juce::Point<int> (getWidth() / 2, getHeight() / 2);

    graph->setNodeRelativePosition (nodeId,
                                    {centre.x / (double) juce::jmax (1, panel->getWidth()),
                                     centre.y / (double) juce::jmax (1, panel->getHeight())});
    // The box is not moved directly: this call reads the stored place back, sets the box by it and
    // lets the connectors follow.
    panel->updateComponents();
}

void GraphEditorPanel::PluginComponent::mouseUp (const juce::MouseEvent& e)
{
    // The document is marked as changed once, at the end of the drag, and not on each step. A drag
    // also never counts as a double click.
    if (e.mouseWasDraggedSinceMouseDown())
    {
        graph->setChangedFlag (true);
        return;
    }

    if (e.getNumberOfClicks() < 2)
        return;

    auto* window = openWindow (CBPluginWindow::WindowType::normal);

    if (window == nullptr)
        return;

    auto* node = graph->graph.getNodeForId (nodeId);
    const auto displayName = node != nullptr ? node->properties["displayName"].toString() : juce::String();

    // Inside a nested window the title says which graph the node is in.
    if (auto* slotWindow = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (slotWindow->getName() + " | " + displayName);
}

CBPluginWindow* GraphEditorPanel::PluginComponent::openWindow (CBPluginWindow::WindowType type)
{
    auto* node = graph->graph.getNodeForId (nodeId);

    // A node's window carries the resources of the editor the graph is
    // shown in; outside any there is no root whose window it could be.
    auto* resources = EditorResources::find (*this);

    // Without the node there is nothing to show, so callers have to expect null.
    if (node == nullptr || resources == nullptr)
        return nullptr;

    if (auto* processor = node->getProcessor(); processor != nullptr)
    {
        // A text that is not empty is the reason why this plug-in gets no window. It is tested
        // before any window is made.
        if (const auto refusal = PluginFormats::windowRefusalFor (*processor); refusal.isNotEmpty())
        {
            EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, PluginFormats::windowRefusalTitle, refusal);
            return nullptr;
        }
    }

    auto* window = GraphNodeWindows::of (*graph).getOrCreateWindowFor (node, type, *resources);

    if (window != nullptr)
    {
        // The window may already exist behind others. The setting is applied on each opening, so
        // an older window follows a change of it too.
        window->toFront (true);
        window->setAlwaysOnTop (graph->getPluginManager().pluginWindowsAlwaysOnTop);
    }

    return window;
}

void GraphEditorPanel::PluginComponent::showWindowOfType (CBPluginWindow::WindowType type)
{
    openWindow (type);
}

void GraphEditorPanel::PluginComponent::showPopupMenu()
{
    auto* node = graph->graph.getNodeForId (nodeId);

    if (node == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (showGuiItem, "Show plug-in GUI");
    menu.addItem (copyStateItem, "Copy plug-in state");
    menu.addItem (pasteStateItem, "Paste plug-in state");
    menu.addSeparator();
    menu.addItem (bypassItem, "Toggle Bypass");
    menu.addItem (disconnectItem, "Disconnect all pins");
    menu.addItem (removeItem, "Remove plug-in");
    menu.addSeparator();
    // Disabled, as it only shows a value.
    menu.addItem (latencyItem, "Latency: " + juce::String (node->getProcessor()->getLatencySamples()), false);
    menu.addItem (configureIOItem, "Configure Audio I/O");

    handleMenuResult (EditorResources::uiOf (*this).showMenu (menu));
}

void GraphEditorPanel::PluginComponent::handleMenuResult (int itemId)
{
    // Looked up again, because the graph may have changed while the menu was open. A result that
    // matches no item falls through to the default and does nothing.
    auto* node = graph->graph.getNodeForId (nodeId);

    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    switch (itemId)
    {
        case showGuiItem:
            showWindowOfType (CBPluginWindow::WindowType::normal);
            break;
        case copyStateItem:
            copyPluginState (*node->getProcessor());
            break;
        case pasteStateItem:
            pastePluginState (*node->getProcessor());
            break;
        case bypassItem:
            node->setBypassed (! node->isBypassed());
            // Needed for plug-ins without a bypass parameter, for which no listener asks for a
            // repaint.
            repaint();
            break;
        case disconnectItem:
            graph->disconnectNode (nodeId);
            break;
        case removeItem:
            // The box goes with the next change message: nothing of it may
            // be touched after this.
            graph->removeNode (nodeId);
            break;
        case configureIOItem:
            showWindowOfType (CBPluginWindow::WindowType::io);
            break;
        default:
            break;
    }
}

void GraphEditorPanel::PluginComponent::copyPluginState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    // Takes the state of the current program only; pastePluginState puts it back through the
    // matching call.
    processor.getCurrentProgramStateInformation (state);

    juce::XmlElement preset ("pluginPreset");
    // The name is what pastePluginState compares before it accepts the state for another node.
    preset.setAttribute ("pluginName", processor.getName());
    preset.setAttribute ("stateInformation", encodeStateText (state));
    preset.setAttribute ("currentProgram", processor.getCurrentProgram());
    preset.setAttribute ("programName", processor.getProgramName (processor.getCurrentProgram()));

    EditorResources::uiOf (*this).copyTextToClipboard (preset.toString());
}

void GraphEditorPanel::PluginComponent::pastePluginState (juce::AudioProcessor& processor)
{
    const auto xml = OutsideXml::parse (EditorResources::uiOf (*this).getTextFromClipboard(), "the pasted text");
    juce::String error;

    // Covers a clipboard that holds ordinary text or other XML.
    if (xml == nullptr || ! xml->hasTagName ("pluginPreset"))
    {
        error = "You must Copy plug-in state before you can paste.";
    }
    else if (xml->getStringAttribute ("pluginName") != processor.getName())
    {
        error = "Copied state data are for plug-in \"" + xml->getStringAttribute ("pluginName") + "\" not \"" + processor.getName() + "\"";
    }
    else
    {
        // A program the plug-in does not have is not asked for.
        const auto program = juce::jlimit (0, juce::jmax (0, processor.getNumPrograms() - 1), OutsideNumbers::intAttribute (*xml, "currentProgram", 0));

        // The pasted text comes from outside: its state is decoded within
        // the limits and checked for the plug-in's format before the
        // framework's hosting reads it. A refused one changes nothing, not
        // even the program.
        juce::MemoryBlock state;
        // Empty means refused. A state of zero bytes that passed the check is a value, so the two
        // cases stay apart.
        std::optional<juce::MemoryBlock> safe;

        if (decodeStateText (xml->getStringAttribute ("stateInformation"), state, error))
            safe = PluginStateCheck::makeSafe (processor, state, error);

        if (! safe.has_value())
        {
            // By now error holds the reason given by the decoding or by the check, and it is kept
            // behind the general message.
            error = "The stored plug-in state is damaged: " + error;
        }
        else
        {
            // Comes before the state, which is loaded into the program that is current. The number
            // is already limited: 7 for a plug-in with 4 programs selects 3.
            processor.setCurrentProgram (program);

            // With an empty state only the program and its name are set.
            if (! safe->isEmpty())
                processor.setCurrentProgramStateInformation (safe->getData(), (int) safe->getSize());

            processor.changeProgramName (program, xml->getStringAttribute ("programName"));
            // Selected again, as loading the state may have moved the plug-in to another program.
            processor.setCurrentProgram (program);
        }
    }

    if (error.isNotEmpty())
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Error pasting plug-in state", error);
}
