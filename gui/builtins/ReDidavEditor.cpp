/*
 * Shows and edits a processor whose settings travel by two routes. The cycle box and the depth
 * knob are bound to value-tree parameters, while the channel, controller and sync switch are
 * processor members that the callbacks write directly. Change messages from the processor lead to
 * refresh, which reads those members and the phase back into the widgets. The destructor undoes
 * the links to the popup, processor, tree and look-and-feel before the members go.
 */
#include "gui/builtins/ReDidavEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Sliders.h"

#include "platform/UiServices.h"

ReDidavEditor::ReDidavEditor (ReDidav& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , curveButton (&p.curveTable, 0)
    , phaseBar (theme->accentColour)
{
    setLookAndFeel (theme->lookAndFeel.get());

    channelButton.onClick = [this]
    { showChannelMenu(); };
    controllerButton.onClick = [this]
    { showControllerMenu(); };
    syncButton.onClick = [this]
    { processor.syncToSongPos = syncButton.getToggleState(); };

    // The items must be in the box before the parameter is attached below, since the attachment
    // selects one of them at once.
    cycleBox.addItemList ({"8 Bars", "4 Bars", "2 Bars", "1 Bar", "1/2 Bar", "1 Beat", "1/2 Beat", "1/4 Beat"}, 1);
    cycleBox.setEditableText (false);

    curveButton.onClick = [this]
    { openCurveEditor(); };

    phaseBar.outlineColour = juce::Colours::white;
    phaseBar.backgroundColour = juce::Colours::black;

    for (auto* child : std::initializer_list<juce::Component*>{&group, &channelButton, &controllerButton, &syncButton, &cycleBox, &depthLabeledKnob, &curveButton, &phaseBar})
        addAndMakeVisible (child);

    // Change messages tell only of later changes, so the first state is read here.
    refresh();

    // The binding makes a double-click return the depth to its default.
    parameterControls.attach (processor.valueTreeState, {{cycleBox, "beatDiv"}, {depthKnob, "depth"}});
    processor.addChangeListener (this);
    setSize (width, height);
}

ReDidavEditor::~ReDidavEditor()
{
    // The popup points at the plot: it goes with the editor.
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());

    processor.removeChangeListener (this);
    parameterControls.detach();
    // The component holds only a plain pointer to the look-and-feel, so it lets go before the
    // theme member is destroyed.
    setLookAndFeel (nullptr);
}

void ReDidavEditor::refresh()
{
    channelButton.setButtonText ("Ch." + juce::String (processor.midiChannel.load()));
    const auto controller = processor.ccNumber.load();
    controllerButton.setButtonText (controller == ReDidav::channelPressure ? "CP/AT" : "CC#" + juce::String (controller));
    // Without notification, as this only mirrors the processor's state and is no click by the
    // user.
    syncButton.setToggleState (processor.syncToSongPos.load(), juce::dontSendNotification);
    phaseBar.setValue ((float) processor.getPhase());
}

void ReDidavEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void ReDidavEditor::showChannelMenu()
{
    juce::PopupMenu menu;

    for (int channel = 1; channel <= 16; ++channel)
        menu.addItem (channel, "MIDI Ch#" + juce::String (channel), true, channel == processor.midiChannel.load());

    channelMenuChosen (EditorResources::uiOf (*this).showMenu (menu));
}

void ReDidavEditor::channelMenuChosen (int itemId)
{
    // Also covers 0, the result a JUCE popup menu gives when it is dismissed; the channel then
    // stays as it was.
    if (itemId < 1 || itemId > 16)
        return;

    processor.midiChannel = itemId;
    channelButton.setButtonText ("Ch." + juce::String (itemId));
}

void ReDidavEditor::showControllerMenu()
{
    juce::PopupMenu menu;
    const auto current = processor.ccNumber.load();

    for (int controller = 0; controller < 128; ++controller)
    {
        const auto text = UnidirectionalSlider::getControllerItemText (controller);

        // The offset keeps controller 0 apart from the menu's 0 for no choice: controller 0
        // becomes 1000 and controller 74 becomes 1074. controllerMenuChosen takes the 1000 off
        // again, so both must change together.
        menu.addItem (1000 + controller, text, true, controller == current);
    }

    menu.addItem (channelPressureItemId, "Channel Pressure (Aftertouch)", true, current == ReDidav::channelPressure);
    controllerMenuChosen (EditorResources::uiOf (*this).showMenu (menu));
}

void ReDidavEditor::controllerMenuChosen (int itemId)
{
    if (itemId < 1000 || itemId > channelPressureItemId)
        return;

    const auto controller = itemId - 1000;
    processor.ccNumber = controller;
    controllerButton.setButtonText (controller == ReDidav::channelPressure ? "AT" : juce::String (controller));
}

void ReDidavEditor::openCurveEditor()
{
    // One popup at a time: a second click while it is open does nothing.
    if (curveEditor != nullptr)
        return;

    curveEditor = PopupCurveEditor::show (&processor.lfoCurve, "LFO Curve", "LFO Curves", &processor.curveTable, &curveButton, 8, 0, nullptr, nullptr);
}

void ReDidavEditor::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void ReDidavEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // In a very small window the subtractions below fall under zero; this keeps each length at 0
    // or more.
    auto nonNegative = [] (int length)
    { return juce::jmax (0, length); };

    const auto groupWidth = nonNegative (juce::jmin (w - 20, 210));
    const auto groupHeight = nonNegative (h - 20);
    group.setBounds (10, 10, groupWidth, groupHeight);

    // Inside: 10-pixel margins under a 20-pixel title strip.
    const auto left = 20, top = 40;
    const auto innerWidth = nonNegative (groupWidth - 20);
    const auto innerBottom = 10 + groupHeight - 10;
    const auto column = juce::jmin (innerWidth, 100);
    // Two buttons share the column with a 2-pixel gap: a column of 100 gives (100 - 2) / 2 = 49
    // each, at x = 20 and x = 71.
    const auto half = nonNegative ((column - 2) / 2);

    channelButton.setBounds (left, top, half, 24);
    controllerButton.setBounds (left + column - half, top, half, 24);
    cycleBox.setBounds (left, top + 30, column, 24);
    syncButton.setBounds (left + 20, top + 54, nonNegative (column - 40), 24);
    // The knob takes what the column leaves: a group 210 wide has 190 inside, so 90 remain.
    depthLabeledKnob.setBounds (left + column, top, nonNegative (innerWidth - column), nonNegative (innerBottom - top));

    const auto rightX = 10 + groupWidth + 10;
    const auto rightWidth = nonNegative (w - 10 - rightX);
    phaseBar.setBounds (rightX, 12, rightWidth, 6);
    // Starts 2 pixels below the phase bar, which ends at 18, and stops 4 pixels above the group's
    // lower edge.
    curveButton.setBounds (rightX, 20, rightWidth, nonNegative (10 + groupHeight - 4 - 20));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<ReDidav> (juce::AudioProcessor&);
