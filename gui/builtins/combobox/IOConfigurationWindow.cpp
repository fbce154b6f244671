// The bus-layout dialog of a plug-in in a ComboBox's graph.
#include "gui/builtins/combobox/IOConfigurationWindow.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"

namespace
{
// Upper end of the channel counts offered in the layout box. An item's id is its channel count, so
// ids run from 1 to this value.
constexpr int maxChannelsListed = 35;

// While a bus changes, the graph's render leaves the plug-in alone (its
// channel count is what the render sequence is built around).
std::unique_ptr<RealtimeGraph::ScopedNodeExclusion> excludeFromRender (ComboBoxProcessor& owner, juce::AudioProcessor& processor)
{
    // The exclusion lasts as long as the returned object. Callers hold it in an inner block around
    // the change and let it go before they refresh panels or call update().
    return std::make_unique<RealtimeGraph::ScopedNodeExclusion> (owner.getPluginGraph().graph, &processor);
}
} // namespace

//==============================================================================
IOConfigurationWindow::NumberedBoxes::NumberedBoxes (Listener& l)
    : juce::TableListBox ("NumberedBoxes")
    , listener (l)
{
    setModel (this);
    setHeaderHeight (0);
    setRowHeight (40);
    getViewport()->setScrollBarsShown (false, true);
    getHorizontalScrollBar().setAutoHide (false);

    // These sixteen columns are replaced as soon as the owning panel's constructor calls
    // updateBusButtons(), which clears the header and adds one column per bus.
    for (int i = 1; i <= 16; ++i)
        getHeader().addColumn (juce::String (i), i, 40, 30);
}

void IOConfigurationWindow::NumberedBoxes::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    g.fillAll (juce::Colour (0xff808080));
}

juce::Component* IOConfigurationWindow::NumberedBoxes::refreshComponentForCell (int, int columnId, bool, juce::Component* existing)
{
    // The table hands over ownership of the existing component: it must be returned or deleted
    // here. A null or differently typed one fails the cast and is replaced by a new button.
    auto* button = dynamic_cast<juce::TextButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        button = new juce::TextButton();
        button->addListener (this);
    }

    button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);

    if (columnId == plusButtonColumnId || columnId == minusButtonColumnId)
    {
        const auto isPlus = columnId == plusButtonColumnId;
        button->setButtonText (isPlus ? "+" : "-");
        // Group 0 means no radio group, so a click on "+" or "-" leaves the selected bus button
        // toggled on.
        button->setRadioGroupId (0);
        button->setClickingTogglesState (false);
        button->setEnabled (isPlus ? canAddColumn : canRemoveColumn);
    }
    else
    {
        auto colour = juce::Colour (0xff008000);
        // A fifth of a turn of hue per column, with whole turns dropped. Column 2 gives 0.4 and
        // column 7 gives 1.4, also 0.4, so the two share a colour; column 5 keeps the base green.
        const auto turn = (float) columnId / 5.0f;
        colour = colour.withRotatedHue (turn - std::floor (turn));

        button->setButtonText (juce::String (columnId));
        // One shared group makes the bus buttons exclusive: toggling one on turns off its siblings
        // in the row. Joining the group must not itself report a state change.
        button->setRadioGroupId (1, juce::dontSendNotification);
        button->setClickingTogglesState (true);
        button->setEnabled (true);
        button->setColour (juce::TextButton::buttonColourId, colour);
        // The base green has a brightness of about 0.502, which doubles to just over 1, hence the
        // limit.
        button->setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 2.0f)));
    }

    return button;
}

juce::TextButton* IOConfigurationWindow::NumberedBoxes::getButton (int columnId)
{
    // Row 0 is the only row. The result is null while the table has no component for that cell, so
    // callers test it.
    return dynamic_cast<juce::TextButton*> (getCellComponent (columnId, 0));
}

void IOConfigurationWindow::NumberedBoxes::setSelected (int columnId)
{
    // Set without notification, so a selection made by code does not come back through
    // columnSelected().
    if (auto* button = getButton (columnId))
        button->setToggleState (true, juce::dontSendNotification);
}

void IOConfigurationWindow::NumberedBoxes::setCanAddColumn (bool canAdd)
{
    // The flag is kept as well as applied, because refreshComponentForCell() reads it whenever it
    // sets up the button, which may not exist yet.
    canAddColumn = canAdd;

    if (auto* button = getButton (plusButtonColumnId))
        button->setEnabled (canAdd);
}

void IOConfigurationWindow::NumberedBoxes::setCanRemoveColumn (bool canRemove)
{
    canRemoveColumn = canRemove;

    if (auto* button = getButton (minusButtonColumnId))
        button->setEnabled (canRemove);
}

void IOConfigurationWindow::NumberedBoxes::buttonClicked (juce::Button* button)
{
    // The text tells the buttons apart. Clicks on numbered buttons are ignored here, as they act
    // through buttonStateChanged().
    if (button->getButtonText() == "+")
        listener.addColumn();
    else if (button->getButtonText() == "-")
        listener.removeColumn();
}

void IOConfigurationWindow::NumberedBoxes::buttonStateChanged (juce::Button* button)
{
    const auto text = button->getButtonText();

    // This callback also arrives for hovering, pressing and toggling off, hence the test for a
    // toggled-on button. A selected button can still report repeatedly; columnSelected() drops the
    // repeats. The number in the text is the column id.
    if (text != "+" && text != "-" && button->getToggleState())
        listener.columnSelected (text.getIntValue());
}

//==============================================================================
IOConfigurationWindow::InputOutputConfig::InputOutputConfig (IOConfigurationWindow& w, bool input)
    : owner (w)
    , isInput (input)
{
    const juce::Font bold (15.0f, juce::Font::bold);
    ioTitle.setText (isInput ? "Input Configuration" : "Output Configuration", juce::dontSendNotification);
    ioTitle.setFont (bold);
    nameLabel.setFont (bold);
    layoutLabel.setFont (bold);

    layouts.addListener (this);
    enabledToggle.addListener (this);

    addAndMakeVisible (layoutLabel);
    addAndMakeVisible (layouts);
    addAndMakeVisible (enabledToggle);
    addAndMakeVisible (ioTitle);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (name);
    addAndMakeVisible (ioBuses);

    updateBusButtons();
    updateLayoutChoices();
}

void IOConfigurationWindow::InputOutputConfig::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void IOConfigurationWindow::InputOutputConfig::resized()
{
    const auto w = getWidth();
    ioTitle.setBounds (10, 10, w - 20, 14);
    ioBuses.setBounds (20, 40, w - 40, 60);
    nameLabel.setBounds (20, 100, 100, 24);
    enabledToggle.setBounds (w - 20 - 80, 100, 80, 24);
    // In a panel 360 wide, the name runs from 120 to 260, where the toggle begins, and the toggle
    // ends at 340, level with the right edge of the layout box.
    name.setBounds (120, 100, w - 40 - 100 - 80, 24);
    layoutLabel.setBounds (20, 124, 100, 24);
    layouts.setBounds (120, 124, w - 40 - 100, 24);
}

IOConfigurationWindow::InputOutputConfig* IOConfigurationWindow::InputOutputConfig::getOther() const
{
    // Null when the plug-in has no bus in the other direction and cannot add one, so callers must
    // test it.
    return isInput ? owner.outConfig.get() : owner.inConfig.get();
}

void IOConfigurationWindow::InputOutputConfig::updateBusButtons()
{
    auto& processor = owner.processor;
    auto& header = ioBuses.getHeader();
    header.removeAllColumns();

    // Column ids start at 1, so bus 0 sits in column 1. Every conversion between currentBus and a
    // column id carries this offset.
    for (int i = 0; i < processor.getBusCount (isInput); ++i)
        header.addColumn ({}, i + 1, 40);

    header.addColumn ("+", NumberedBoxes::plusButtonColumnId, 20);
    header.addColumn ("-", NumberedBoxes::minusButtonColumnId, 20);
    // The three calls below look up cell buttons, so the table is brought up to date with the new
    // columns first.
    ioBuses.updateContent();

    ioBuses.setCanAddColumn (processor.canAddBus (isInput));
    ioBuses.setCanRemoveColumn (processor.canRemoveBus (isInput));
    ioBuses.setSelected (currentBus + 1);
}

void IOConfigurationWindow::InputOutputConfig::updateLayoutChoices()
{
    auto* bus = owner.processor.getBus (isInput, currentBus);

    // A direction may have a panel but no bus yet, when the plug-in can only add one. The controls
    // then stay as they are.
    if (bus == nullptr)
        return;

    name.setText (bus->getName(), juce::dontSendNotification);

    auto rebuild = false;

    // Looks for the first channel count whose support differs from what the box lists. If the box
    // holds 1 and 2 and the bus now also takes 6, the scan stops at 6 and the list is rebuilt;
    // with no difference the items are left alone.
    for (int channels = 1; channels <= maxChannelsListed && ! rebuild; ++channels)
        rebuild = (! bus->supportedLayoutWithChannels (channels).isDisabled()) != (layouts.indexOfItemId (channels) >= 0);

    if (rebuild)
    {
        // Cleared silently, since a notification would run comboBoxChanged() while the list is
        // half built.
        layouts.clear (juce::dontSendNotification);

        for (int channels = 1; channels <= maxChannelsListed; ++channels)
        {
            const auto set = bus->supportedLayoutWithChannels (channels);

            if (! set.isDisabled() && set.getDescription().isNotEmpty())
                layouts.addItem (set.getDescription(), channels);
        }
    }

    // The last enabled layout is used because a disabled bus has no channels at present; the box
    // then shows what enabling it would bring back.
    layouts.setSelectedId (bus->getLastEnabledLayout().size(), juce::dontSendNotification);

    // The toggle is usable only if the bus accepts the disabled layout, so a bus that must stay on
    // cannot be switched off.
    enabledToggle.setEnabled (bus->isLayoutSupported (juce::AudioChannelSet::disabled()));
    enabledToggle.setToggleState (bus->isEnabled(), juce::dontSendNotification);
}

void IOConfigurationWindow::InputOutputConfig::comboBoxChanged (juce::ComboBox*)
{
    auto* bus = owner.processor.getBus (isInput, currentBus);
    const auto channels = layouts.getSelectedId();

    // Picking the count already in use stops here; otherwise update() would drop the node's
    // connections for nothing.
    if (bus == nullptr || channels == bus->getLastEnabledLayout().size() || ! juce::isPositiveAndNotGreaterThan (channels, maxChannelsListed))
        return;

    bool changed;
    {
        const auto exclusion = excludeFromRender (owner.owner, owner.processor);
        // A disabled bus only remembers the new layout and stays disabled; an enabled one switches
        // to it now.
        changed = bus->setCurrentLayoutWithoutEnabling (bus->supportedLayoutWithChannels (channels));
    }

    if (changed)
    {
        // A plug-in may tie its input and output layouts together, so a change on this side can
        // alter what the other panel has to show.
        if (auto* other = getOther())
            other->updateLayoutChoices();

        owner.update();
    }
}

void IOConfigurationWindow::InputOutputConfig::buttonStateChanged (juce::Button* button)
{
    auto* bus = owner.processor.getBus (isInput, currentBus);

    if (button != &enabledToggle || ! enabledToggle.isEnabled() || bus == nullptr)
        return;

    const auto wanted = enabledToggle.getToggleState();

    // Hovering and pressing also arrive here. Only a toggle that disagrees with the bus is a
    // request, so the rest ends at this test.
    if (bus->isEnabled() == wanted)
        return;

    bool changed;
    {
        const auto exclusion = excludeFromRender (owner.owner, owner.processor);
        // Enabling restores the last enabled layout, while disabling means setting the empty
        // channel set.
        changed = wanted ? bus->enable (true) : bus->setCurrentLayout (juce::AudioChannelSet::disabled());
    }

    if (! changed)
    {
        // The plug-in refused, so the toggle goes back to match the bus, silently to avoid another
        // round through this method.
        enabledToggle.setToggleState (! wanted, juce::dontSendNotification);
        return;
    }

    updateLayoutChoices();

    if (auto* other = getOther())
        other->updateLayoutChoices();

    owner.update();
}

void IOConfigurationWindow::InputOutputConfig::addColumn()
{
    auto& processor = owner.processor;

    if (processor.canAddBus (isInput))
    {
        bool added;
        {
            const auto exclusion = excludeFromRender (owner.owner, processor);
            added = processor.addBus (isInput);
        }

        if (added)
        {
            for (auto* config : {this, getOther()})
            {
                if (config != nullptr)
                {
                    config->updateBusButtons();
                    config->updateLayoutChoices();
                }
            }
        }
    }

    owner.update();
}

void IOConfigurationWindow::InputOutputConfig::removeColumn()
{
    auto& processor = owner.processor;

    // The last bus of a direction is kept even if the plug-in would let it go, so at least one
    // remains to be selected.
    if (processor.getBusCount (isInput) <= 1 || ! processor.canRemoveBus (isInput))
        return;

    {
        const auto exclusion = excludeFromRender (owner.owner, processor);

        if (! processor.removeBus (isInput))
            return;
    }

    // The bus at the end is the one removed. With three buses and currentBus at 2, two are left
    // and currentBus becomes 1; a lower selection stays put.
    currentBus = juce::jmin (currentBus, processor.getBusCount (isInput) - 1);

    for (auto* config : {this, getOther()})
    {
        if (config != nullptr)
        {
            config->updateBusButtons();
            config->updateLayoutChoices();
        }
    }

    owner.update();
}

void IOConfigurationWindow::InputOutputConfig::columnSelected (int columnId)
{
    // Ends the repeated reports of a button that is already selected.
    if (columnId - 1 == currentBus)
        return;

    currentBus = columnId - 1;
    ioBuses.setSelected (columnId);
    updateLayoutChoices();
}

//==============================================================================
IOConfigurationWindow::IOConfigurationWindow (ComboBoxProcessor& o, juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , owner (o)
{
    title.setText (p.getName(), juce::dontSendNotification);
    title.setFont (juce::Font (15.0f, juce::Font::bold));
    addAndMakeVisible (title);
    setOpaque (true);

    {
        // Taking the callback lock waits for a running block to finish before resources are
        // released. The lock is re-entrant, so suspendProcessing() may take it again. The
        // suspension outlasts this block and is lifted in the destructor.
        const auto exclusion = excludeFromRender (owner, processor);
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.suspendProcessing (true);
        processor.releaseResources();
    }

    // A direction without buses still gets a panel if one can be added, since its "+" button is
    // the way to do that.
    if (processor.getBusCount (true) > 0 || processor.canAddBus (true))
    {
        inConfig = std::make_unique<InputOutputConfig> (*this, true);
        addAndMakeVisible (inConfig.get());
    }

    if (processor.getBusCount (false) > 0 || processor.canAddBus (false))
    {
        outConfig = std::make_unique<InputOutputConfig> (*this, false);
        addAndMakeVisible (outConfig.get());
    }

    // Called once the panels exist, because it triggers resized(). The title strip of 24 and two
    // panels of 160 need 344 of the 360; one panel needs 184 of the 200.
    setSize (400, inConfig != nullptr && outConfig != nullptr ? 360 : 200);
}

IOConfigurationWindow::~IOConfigurationWindow()
{
    if (auto* graph = getOwnerGraph())
    {
        auto& document = owner.getPluginGraph();
        // Rate, block size and prepared state are read before releaseGraph(), as they are needed
        // to restore the graph afterwards.
        const auto sampleRate = graph->getSampleRate();
        const auto blockSize = graph->getBlockSize();
        const auto wasPrepared = document.isGraphPrepared();

        if (wasPrepared)
            document.releaseGraph();

        {
            const auto exclusion = excludeFromRender (owner, processor);
            const juce::ScopedLock lock (processor.getCallbackLock());
            // Prepared before the suspension is lifted, both under the lock, so no block can reach
            // the plug-in in between.
            processor.prepareToPlay (sampleRate, blockSize);
            processor.suspendProcessing (false);
        }

        if (wasPrepared)
            document.prepareGraph (sampleRate, blockSize);
        else
            document.graph.commit();
    }

    // The panels refer back to this window, so they are destroyed while its members still exist.
    inConfig.reset();
    outConfig.reset();
}

void IOConfigurationWindow::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void IOConfigurationWindow::resized()
{
    auto area = getLocalBounds().reduced (10);
    title.setBounds (area.removeFromTop (14));
    area = getLocalBounds().withTrimmedTop (24).reduced (20, 0);

    // A missing panel takes no space, so a lone output panel moves up to the top.
    if (inConfig != nullptr)
        inConfig->setBounds (area.removeFromTop (160));

    if (outConfig != nullptr)
        outConfig->setBounds (area.removeFromTop (160));
}

juce::AudioProcessorGraph* IOConfigurationWindow::getOwnerGraph() const
{
    return &owner.getPluginGraph().graph;
}

juce::AudioProcessorGraph::NodeID IOConfigurationWindow::findPluginNodeId() const
{
    for (auto* node : owner.getPluginGraph().graph.getNodes())
        if (node->getProcessor() == &processor)
            return node->nodeID;

    return {};
}

void IOConfigurationWindow::update()
{
    const auto id = findPluginNodeId();

    // A default id means no node holds the plug-in, so there is nothing to disconnect. The
    // connections go before the panel below is refreshed, so that it reads the new state.
    if (id != juce::AudioProcessorGraph::NodeID())
        owner.getPluginGraph().disconnectNode (id);

    // Either pointer may be null, for instance when the ComboBox has no open editor; the graph has
    // been changed all the same.
    if (auto* editor = dynamic_cast<ComboBoxEditor*> (owner.getActiveEditor()))
        if (auto* panel = editor->getGraphPanel())
            panel->updateComponents();
}
