/*
 * Lays out the effect's filter, drive, curve and output controls and opens a popup for either
 * distortion curve. The constructor binds the boxes and morph slider to their parameters, then
 * listens to the processor, whose change messages lead to updateEnablement(). A popup opened by
 * openCurve() works directly on the processor's curve and table and belongs to its call-out box,
 * so the editor tracks it with a SafePointer and detaches it in the destructor.
 */
#include "gui/builtins/DizoVazEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

namespace
{
void setUpBox (juce::Component& editor, juce::ComboBox& box, const juce::StringArray& items, int selectedIndex)
{
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centredLeft);
    // IDs count from 1, so index 0 is the item with ID 1.
    box.addItemList (items, 1);
    box.setSelectedItemIndex (selectedIndex, juce::sendNotificationAsync);
    editor.addAndMakeVisible (box);
}

// The layout has no room for the boxes' labels (the group's title sits where
// they would go): each label names its box for screen readers, and is kept
// off the screen rather than shown with no room, which would show nothing.
void setUpLabel (juce::Component& editor, juce::Label& label, juce::ComboBox& box)
{
    label.setJustificationType (juce::Justification::centredRight);
    editor.addChildComponent (label);
    box.setTitle (label.getText());
}

// The parameter's integer value is used as the box index in the constructor, so the order of these
// names must match the parameter's values, with OFF first.
const juce::StringArray filterTypes{"OFF", "LP", "HP", "BP", "BR"};
const juce::StringArray filterStages{"12 dB", "24 dB", "36 dB", "48 dB"};
} // namespace

DizoVazEditor::DizoVazEditor (DizoVazProcessor& p)
    : EffectEditor (p, "PreFilter")
    , graph (p.getShaper())
    , processor (p)
{
    using P = DizoVazParameters;
    auto& fields = p.getEffectParameters();

    setUpLabel (*this, preTypeLabel, preTypeBox);
    setUpBox (*this, preTypeBox, filterTypes, (int) fields.preFilterType.load());
    setUpLabel (*this, preStagesLabel, preStagesBox);
    setUpBox (*this, preStagesBox, filterStages, fields.preFilterStages.load());

    curve0Button.onClick = [this]
    { openCurve (0, "Curve 0"); };
    curve1Button.onClick = [this]
    { openCurve (1, "Curve 1"); };
    addAndMakeVisible (curve0Button);
    addAndMakeVisible (curve1Button);

    graph.setTooltip ("Drag to adjust parameters");
    // A click on the graph edits curve 0, the same as the first button does under another title.
    graph.onClick = [this]
    { openCurve (0, "Distortion Curve"); };
    addAndMakeVisible (graph);

    morphSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    morphSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (morphSlider);

    postGroup.setText ("PostFilter");
    addAndMakeVisible (postGroup);
    setUpLabel (*this, postTypeLabel, postTypeBox);
    setUpBox (*this, postTypeBox, filterTypes, (int) fields.postFilterType.load());
    setUpLabel (*this, postStagesLabel, postStagesBox);
    setUpBox (*this, postStagesBox, filterStages, fields.postFilterStages.load());

    // These bindings and the knobs must be in place before updateEnablement() and setSize() below,
    // since both that method and resized() look knobs up with knobFor().
    addTableKnobs ({{preTypeBox, P::preFilterTypeId},
                    {preStagesBox, P::preFilterStagesId},
                    {morphSlider, P::morphId},
                    {postTypeBox, P::postFilterTypeId},
                    {postStagesBox, P::postFilterStagesId}});
    attachControls();
    p.addChangeListener (this);
    // Sets the starting state, because the listener hears only of later changes.
    updateEnablement();
    setSize (width, height);
}

DizoVazEditor::~DizoVazEditor()
{
    // An open popup edits the processor's curve and points at the graph: it
    // goes with the editor (its box is deleted on the next message).
    if (auto* open = popup.getComponent())
    {
        // Comes before the dismissal because the popup outlives this destructor until its box is
        // deleted; from here on its callbacks find no curve to edit.
        open->detach();

        if (auto* box = open->callOutBox)
        {
            // Hidden at once, as dismiss() does its work later through a message.
            box->setVisible (false);
            box->dismiss();
        }
    }

    processor.removeChangeListener (this);
    detachControls();
}

void DizoVazEditor::openCurve (int index, const juce::String& title)
{
    if (auto* open = popup.getComponent())
        if (auto* box = open->callOutBox)
            box->dismiss();

    // Shifted by one because 0 stands for no highlight: index 1 becomes 2, which brings plot1
    // forward.
    graph.curveEditorClosed (index + 1);
    // Table, colour and curve must all belong to the same index, since the popup renders the curve
    // it gets into the table it gets.
    auto& table = index == 0 ? processor.getShaper().table0 : processor.getShaper().table1;
    const auto colour = juce::Colour (index == 0 ? DistortionGraph::curve0Colour : DistortionGraph::curve1Colour);
    // The SafePointer turns null by itself when the box deletes the popup, for example after a
    // click outside it.
    popup = PopupDistortionCurveEditor::show (title, processor.getCurve (index), table, &graph, colour);
}

// Reads the filter types from the processor and not from the boxes, so changes that come from
// elsewhere count as well. Drive, gain and mix are left alone.
void DizoVazEditor::updateEnablement()
{
    const auto& fields = processor.getEffectParameters();
    using P = DizoVazParameters;
    const auto preOn = fields.preFilterType.load() > P::OFF;
    const auto postOn = fields.postFilterType.load() > P::OFF;

    for (auto* control : std::initializer_list<juce::Component*>{&preStagesBox, &knobFor (P::preFilterFreqId), &knobFor (P::preFilterQId)})
        control->setEnabled (preOn);

    for (auto* control : std::initializer_list<juce::Component*>{&postStagesBox, &knobFor (P::postFilterFreqId), &knobFor (P::postFilterQId)})
        control->setEnabled (postOn);

    // The graph does not listen for changes itself, so a moved morph shows up in the blend through
    // this repaint.
    graph.repaint();
}

void DizoVazEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateEnablement();
}

void DizoVazEditor::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto placeBoxes = [] (juce::Rectangle<int> g, int typeOffset, juce::ComboBox& typeBox, juce::ComboBox& stagesBox)
    {
        // In the 260 wide pre-filter group with offset 80, the type box is 65 wide, and the stages
        // box starts at 80 + 65 + 8 = 153 with its full 90. In a group only 100 wide, the type box
        // shrinks to 20 and the stages box to 0, so neither leaves the group.
        const auto typeX = juce::jmin (g.getWidth(), typeOffset);
        const auto typeWidth = juce::jmin (juce::jmax (0, g.getWidth() - typeOffset), 65);
        const auto boxHeight = juce::jmin (g.getHeight(), 18);
        typeBox.setBounds (g.getX() + typeX, g.getY() - 2, typeWidth, boxHeight);

        const auto stagesX = juce::jmin (g.getWidth(), typeX + typeWidth + 8);
        stagesBox.setBounds (g.getX() + stagesX, g.getY() - 2, juce::jmin (juce::jmax (0, g.getWidth() - stagesX), 90), boxHeight);
    };

    auto knobArea = [] (juce::Rectangle<int> g)
    {
        // A group of 260 by 120 leaves 240 by 90 here, exactly three knobs of 80 side by side; the
        // extra 10 at the top keeps them clear of the title and boxes.
        auto inner = g.reduced (10);
        inner.removeFromTop (10);
        return inner;
    };

    using P = DizoVazParameters;
    preGroup.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 260)));
    placeBoxes (preGroup.getBounds(), 80, preTypeBox, preStagesBox);
    auto preKnobs = knobArea (preGroup.getBounds());
    for (auto* id : {P::preFilterFreqId, P::preFilterQId, P::driveId})
        knobFor (id).setBounds (preKnobs.removeFromLeft (80));

    // Beneath the graph, where the layout leaves room: the two curve buttons
    // with the morph slider between them.
    area.removeFromLeft (10);
    // A separate rectangle with its own top at 14, so area has to be moved past it by hand on the
    // next line. At full size it is 140 by 112: 20 for the controls, 2 of gap and 90 for the
    // graph.
    auto graphColumn = juce::Rectangle<int> (area.getX(), 14, juce::jmin (area.getWidth(), 140), juce::jmax (0, area.getHeight() - 8));
    area.removeFromLeft (graphColumn.getWidth());
    auto controls = graphColumn.removeFromBottom (20);
    graphColumn.removeFromBottom (2);
    graph.setBounds (graphColumn);
    curve0Button.setBounds (controls.removeFromLeft (40));
    curve1Button.setBounds (controls.removeFromRight (40));
    // Gets what the two buttons leave, 140 - 80 = 60, less 2 pixels on each side.
    morphSlider.setBounds (controls.reduced (2, 0));

    area.removeFromLeft (10);
    postGroup.setBounds (area);
    placeBoxes (postGroup.getBounds(), 85, postTypeBox, postStagesBox);
    auto postKnobs = knobArea (postGroup.getBounds());
    for (auto* id : {P::postFilterFreqId, P::postFilterQId, P::gainId})
        knobFor (id).setBounds (postKnobs.removeFromLeft (80));
    // The mix knob sits at the right edge. At full width the group's inner 330 less three knobs
    // leaves 90, so a gap of 10 separates it from the gain knob.
    knobFor (P::dryWetMixId).setBounds (postKnobs.removeFromRight (juce::jmin (80, postKnobs.getWidth())));
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DizoVazProcessor> (juce::AudioProcessor&);
