// The windows of a ComboBox graph's nodes and two of their contents: the
// program list and the parameter log.
#include "gui/builtins/combobox/CBPluginWindow.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "gui/builtins/MyGenericEditor.h"
#include "gui/builtins/combobox/IOConfigurationWindow.h"
#include "gui/toolkit/PluginEditorViews.h"
#include "hosting/PluginFormats.h"

juce::String CBPluginWindow::getTypeName (WindowType type)
{
    return getWindowTypeName ((int) type);
}

juce::AudioProcessorEditor* CBPluginWindow::createProcessorEditor (ComboBoxProcessor& owner,
                                                                   juce::AudioProcessor& processor,
                                                                   WindowType type)
{
    // Each case returns a newly made editor that the caller must own; the window constructor puts
    // it into content.
    switch (type)
    {
        case WindowType::normal:
            if (auto* own = PluginEditorViews::createOwnEditor (processor))
                return own;

            return new MyGenericEditor (processor);

        case WindowType::generic:
            return new MyGenericEditor (processor);
        case WindowType::programs:
            return new ProgramAudioProcessorEditor (processor);
        case WindowType::io:
            return new IOConfigurationWindow (owner, processor);
        case WindowType::debug:
            return new PluginDebugWindow (processor);
    }

    return nullptr;
}

// The node must have a processor, as its name becomes the window title; getOrCreateWindowFor
// checks this first. The counted pointer in node keeps the node alive while the window exists,
// even after it has left the graph.
CBPluginWindow::CBPluginWindow (EditorResources& resources,
                                ComboBoxProcessor& owner,
                                PluginGraph& g,
                                Node& n,
                                WindowType t,
                                juce::OwnedArray<CBPluginWindow>& list)
    : CarryingWindow (resources,
                      n.getProcessor()->getName(),
                      juce::Colour (0xffd3d3d3),
                      juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    , activeWindowList (list)
    , graph (g)
    , node (&n)
    , type (t)
{
    auto& processor = *node->getProcessor();
    content.reset (createProcessorEditor (owner, processor, type));

    auto& random = juce::Random::getSystemRandom();
    const auto& properties = node->properties;
    // Both coordinates are read before the window moves, because moving it runs moved(), which
    // overwrites both properties. Without a stored place each coordinate is a random number from 0
    // to 499, so new windows don't pile up on one spot.
    const auto x = properties.getWithDefault (getLastXPropertyName ((int) type), random.nextInt (500));
    const auto y = properties.getWithDefault (getLastYPropertyName ((int) type), random.nextInt (500));
    setTopLeftPosition ((int) x, (int) y);

    if (content != nullptr)
    {
        // Some racks draw their own fixed-size editor yet can be resized.
        setResizable (content->isResizable() || processor.getName().startsWith ("Reason Rack"), false);
        fitted.show (*content, {});
    }

    // The destructor leaves this mark at true and closeButtonPressed() sets it to false, so a
    // window that goes with the whole set still counts as open in the node's properties.
    graph.setNodeProperty (*node, getOpenPropertyName ((int) type), true);

    // A node's window stays above the window of the graph it belongs to.
    if (auto* graphEditor = owner.getActiveEditor())
        WindowPlacement::belongTo (*this, *graphEditor);

    setVisible (true);
}

CBPluginWindow::~CBPluginWindow()
{
    // The order matters: the fitted view lets go of the editor first, then the processor is told
    // to forget it, and only then is it deleted. JUCE expects editorBeingDeleted() before an
    // editor's destructor runs.
    fitted.clear();

    if (content != nullptr)
        if (auto* processor = node->getProcessor())
            processor->editorBeingDeleted (content.get());

    content.reset();
}

void CBPluginWindow::closeButtonPressed()
{
    // Written first, because removeObject() deletes this window; no member may be touched after
    // that call.
    graph.setNodeProperty (*node, getOpenPropertyName ((int) type), false);
    activeWindowList.removeObject (this);
}

void CBPluginWindow::moved()
{
    graph.setNodeProperty (*node, getLastXPropertyName ((int) type), getX());
    graph.setNodeProperty (*node, getLastYPropertyName ((int) type), getY());
}

//==============================================================================
CBPluginWindow::ProgramAudioProcessorEditor::ProgramAudioProcessorEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setOpaque (true);
    addAndMakeVisible (panel);

    juce::Array<juce::PropertyComponent*> rows;
    auto totalHeight = 0;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        auto name = processor.getProgramName (i).trim();

        if (name.isEmpty())
            name = "Unnamed";

        // The panel takes ownership of the rows in addProperties(), so they are not deleted here.
        auto* row = new PropertyComp (name, processor);
        rows.add (row);
        totalHeight += row->getPreferredHeight();
    }

    panel.addProperties (rows);
    // With rows of 25 pixels, ten programs give a height of 250 and thirty are capped at 400,
    // where the panel scrolls. Without programs the height is still 25.
    setSize (400, juce::jlimit (25, 400, totalHeight));
}

void CBPluginWindow::ProgramAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The component is declared opaque, so paint() has to cover all of it.
    g.fillAll (juce::Colours::grey);
}

void CBPluginWindow::ProgramAudioProcessorEditor::resized()
{
    panel.setBounds (getLocalBounds());
}

CBPluginWindow::ProgramAudioProcessorEditor::PropertyComp::PropertyComp (const juce::String& name, juce::AudioProcessor& processor)
    : juce::PropertyComponent (name, 25)
    , owner (processor)
{
    owner.addListener (this);
}

CBPluginWindow::ProgramAudioProcessorEditor::PropertyComp::~PropertyComp()
{
    // The processor keeps a plain pointer to its listeners, so the row must take itself off the
    // list before it goes.
    owner.removeListener (this);
}

//==============================================================================
PluginDebugWindow::PluginDebugWindow (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
    , entries ((size_t) queueSize)
    , audioProcessor (processor)
{
    setSize (500, 200);
    addAndMakeVisible (list);

    // Comes after the queue and its storage are built, since a callback may arrive from another
    // thread as soon as a listener is added.
    for (auto* parameter : audioProcessor.getParameters())
        parameter->addListener (this);

    log.add ("Parameter debug log started");
    list.updateContent();
    // Twenty times a second the timer empties the queue through handleAsyncUpdate().
    startTimer (50);
}

PluginDebugWindow::~PluginDebugWindow()
{
    // The timer and the callbacks both use the queue, so both end before the members are
    // destroyed.
    stopTimer();

    for (auto* parameter : audioProcessor.getParameters())
        parameter->removeListener (this);
}

void PluginDebugWindow::resized()
{
    list.setBounds (getLocalBounds());
}

// Any thread, the audio thread included: no allocation, no lock, no message.
void PluginDebugWindow::parameterValueChanged (int parameterIndex, float newValue)
{
    push ({parameterIndex, newValue, 0});
}

void PluginDebugWindow::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    push ({parameterIndex, 0.0f, gestureIsStarting ? 1 : 2});
}

void PluginDebugWindow::push (const Entry& entry) noexcept
{
    // The scope marks the slot as written when it is destroyed, after the entry has been stored.
    // AbstractFifo keeps one slot free, so at most 4095 records wait; on a full queue blockSize1
    // is 0 and the record is only counted.
    const auto scope = pending.write (1);

    if (scope.blockSize1 > 0)
        entries[(size_t) scope.startIndex1] = entry;
    else
        dropped.fetch_add (1, std::memory_order_relaxed);
}

// Runs on the message thread, so building strings and asking the parameter for its text cost the
// audio thread nothing. For parameter 3 named "Cutoff" at 0.5, shown by the plug-in as "1 kHz",
// the line is: parameter change "Cutoff" [3]: "1 kHz" (0.5000).
juce::String PluginDebugWindow::formatLine (const Entry& entry) const
{
    auto* parameter = audioProcessor.getParameters()[entry.parameterIndex];

    // Array's operator[] gives null for an index out of range; the empty line is then skipped by
    // the caller.
    if (parameter == nullptr)
        return {};

    juce::String action, value;

    if (entry.kind == 0)
    {
        action = "parameter change";
        value = "\"" + parameter->getText (entry.value, 1024) + "\" (" + juce::String (entry.value, 4) + ")";
    }
    else
    {
        action = "gesture";
        value = entry.kind == 1 ? "start" : "end";
    }

    return action + " \"" + parameter->getName (30) + "\" [" + juce::String (entry.parameterIndex) + "]: " + value;
}

void PluginDebugWindow::handleAsyncUpdate()
{
    // A log of 450 lines loses its oldest 150, while one of exactly 400 is left alone. The cut
    // comes before the append, so lines added by this update stay at least until the next.
    if (log.size() > maxLines)
        log.removeRange (0, log.size() - linesKept);

    // The count is taken once, so records that arrive during the loop wait for the next tick.
    // forEach also covers the second block when the waiting records wrap round the end of the
    // storage.
    const auto numReady = pending.getNumReady();
    const auto scope = pending.read (numReady);
    scope.forEach ([this] (int index)
                   {
                       const auto line = formatLine (entries[(size_t) index]);

                       if (line.isNotEmpty())
                           log.add (line); });

    // exchange() reads and clears the counter in one step, so a drop counted at the same moment is
    // reported now or next time, but not lost.
    if (const auto lost = dropped.exchange (0, std::memory_order_relaxed); lost > 0)
        log.add (juce::String (lost) + " changes came too fast to be shown");

    // The list must learn the new row count before it can scroll to the last row. The repaint is
    // needed because after a cut the same row numbers hold other text.
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen (log.size() - 1);
    list.repaint();
}

void PluginDebugWindow::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // A ListBox may ask for rows past the end of the model, to paint the empty space below.
    if (! juce::isPositiveAndBelow (row, log.size()))
        return;

    g.setColour (getLookAndFeel().findColour (juce::TextEditor::textColourId));
    g.drawText (log[row], 0, 0, width, height, juce::Justification::centredLeft, true);
}

//==============================================================================
GraphNodeWindows::GraphNodeWindows (PluginGraph& g)
    : graph (g)
{
}

GraphNodeWindows& GraphNodeWindows::of (PluginGraph& graph)
{
    if (auto* existing = dynamic_cast<GraphNodeWindows*> (graph.getNodeWindows()))
        return *existing;

    // The constructor is private, out of make_unique's reach, hence the plain new. The graph owns
    // the set from the next line on, and the returned reference lasts as long as the graph keeps
    // it.
    auto* windows = new GraphNodeWindows (graph);
    graph.setNodeWindows (std::unique_ptr<PluginGraph::NodeWindows> (windows));
    return *windows;
}

CBPluginWindow* GraphNodeWindows::getOrCreateWindowFor (Node* node, CBPluginWindow::WindowType type, EditorResources& resources)
{
    if (node == nullptr)
        return nullptr;

    // One window per node and type: the same node may have its normal and its debug window open
    // together, but not two of either.
    for (auto* window : windows)
        if (window->getNode() == node && window->getType() == type)
            return window;

    auto* processor = node->getProcessor();

    if (processor == nullptr || PluginFormats::of (*processor) == nullptr)
        return nullptr;

    // Older plug-ins draw themselves unscaled unless the node says
    // otherwise (the property only travels with the graph's XML).
    const auto dpiAware = (double) node->properties.getWithDefault ("DPIAware", 0.0) != 0.0 || processor->getName().contains ("Kontakt");

    auto make = [&]
    { return new CBPluginWindow (resources, graph.getComboBox(), graph, *node, type, windows); };

    CBPluginWindow* window = nullptr;

    if (dpiAware)
    {
        window = make();
    }
    else
    {
        // Lives until the end of the block, so the native windows made while the constructor runs
        // are created without DPI awareness.
        const juce::ScopedDPIAwarenessDisabler unaware;
        window = make();
    }

    // The array takes ownership. The window holds a reference to the same array, through which its
    // close button removes and deletes it.
    return windows.add (window);
}

void GraphNodeWindows::bringWindowsToFront()
{
    for (auto* window : windows)
        window->toFront (false);
}

bool GraphNodeWindows::closeAll()
{
    // Noted before the clearing, so the result tells whether there was anything to close.
    const auto any = ! windows.isEmpty();
    windows.clear();
    return any;
}

void GraphNodeWindows::closeWindowsOfRemovedNodes()
{
    // Goes backwards because remove() shifts the later windows down. Nodes are compared by pointer
    // and not just by id, so a window also closes when another node now has its node's id. The
    // window's own reference keeps the old node alive, so its address can't have been reused.
    for (int i = windows.size(); --i >= 0;)
        if (graph.graph.getNodeForId (windows.getUnchecked (i)->getNode()->nodeID) != windows.getUnchecked (i)->getNode())
            windows.remove (i);
}
