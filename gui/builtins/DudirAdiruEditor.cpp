/*
 * Controls a stereo delay with feedback filter, distortion and chorus. The constructor creates and
 * binds the controls, then calls changeListenerCallback() with a null source to bring everything
 * up to date; later calls come from the processor and redo a section only when its mode differs
 * from the cached one. In synced mode the delay knobs show values the processor converted, so they
 * are set without notification and the parameters stay as they are.
 */
#include "gui/builtins/DudirAdiruEditor.h"

#include "gui/builtins/BuiltinEditorMaker.h"

namespace
{
using P = DudirAdiruParameters;

void setUpBox (juce::Component& editor, juce::ComboBox& box, const juce::StringArray& items, bool selectFirst)
{
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centredLeft);
    box.addItemList (items, 1);

    // Without this the box shows no selection until something else sets one.
    if (selectFirst)
        box.setSelectedItemIndex (0, juce::sendNotificationAsync);

    editor.addAndMakeVisible (box);
}
} // namespace

DudirAdiruEditor::DudirAdiruEditor (DudirAdiruProcessor& p)
    : EffectEditor (p, "Delay")
    , tablePlot (&p.getDistortion().table, 2)
    , processor (p)
{
    syncBox.addItemList (P::getSyncModeNames(), 1);
    addAndMakeVisible (syncBox);

    filterGroup.setText ("Feedback Filter");
    addAndMakeVisible (filterGroup);
    setUpBox (*this, filterTypeBox, P::getFilterTypeNames(), true);
    setUpBox (*this, feedbackModeBox, P::getFeedbackModeNames(), true);
    killButton.onClick = [this]
    { processor.reset(); };
    addAndMakeVisible (killButton);

    distortionGroup.setText ("Distortion");
    addAndMakeVisible (distortionGroup);
    setUpBox (*this, distortionTypeBox, P::getDistortionTypeNames(), false);
    addAndMakeVisible (tablePlot);

    chorusGroup.setText ("Chorus");
    addAndMakeVisible (chorusGroup);
    setUpBox (*this, chorusModeBox, P::getChorusModeNames(), false);

    // The knobs sit 2 pixels inside their areas, but for the narrow drift
    // knob's.
    addTableKnobs ({{syncBox, P::syncModeId},
                    {filterTypeBox, P::filterTypeId},
                    {feedbackModeBox, P::fbModeId},
                    {distortionTypeBox, P::distTypeId},
                    {chorusModeBox, P::chorusModeId}},
                   2);
    // Has to follow addTableKnobs, which creates the knob and gives it the margin of 2; that would
    // leave 56 of its 60 pixels.
    knobFor (P::driftAmountId).margin = 0;
    attachControls();

    // Runs after attachControls so that the values it gives the delay knobs are the last ones set.
    // It also calls resized() before setSize() has given the editor its size, so the layout must
    // cope with very small bounds.
    changeListenerCallback (nullptr);
    p.addChangeListener (this);
    setSize (width, height);
}

DudirAdiruEditor::~DudirAdiruEditor()
{
    processor.removeChangeListener (this);
    detachControls();
}

std::unique_ptr<BasicKnob> DudirAdiruEditor::makeKnob (const EffectParameterInfo& row)
{
    // The delay times are knob positions: free times or, synced, notes.
    if (juce::StringRef (row.id) == juce::StringRef (P::delayTimeLId) || juce::StringRef (row.id) == juce::StringRef (P::delayTimeRId))
        return std::make_unique<DelayTimeKnob> (processor.getMaximumDelay());

    return EffectEditor::makeKnob (row);
}

DelayTimeKnob& DudirAdiruEditor::getDelayTimeKnob (int side) const
{
    // The unchecked cast holds because makeKnob() builds a DelayTimeKnob for exactly these two
    // ids. Any side other than 0 means the right one.
    return static_cast<DelayTimeKnob&> (*knobFor (side == 0 ? P::delayTimeLId : P::delayTimeRId).knob);
}

void DudirAdiruEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A null source forces all three sections below to update, whatever the cached modes hold.
    const auto refresh = source == nullptr;
    const auto& fields = processor.getEffectParameters();

    const auto syncMode = (int) fields.syncMode.load();
    if (refresh || syncMode != cachedSyncMode)
    {
        cachedSyncMode = syncMode;
        const auto synced = syncMode == P::bpmSync;
        // Drift can be adjusted only in the BPM-synced mode.
        knobFor (P::driftAmountId).setEnabled (synced);

        // The knobs show the times the processor converted to, not the
        // parameters, which a sync switch leaves alone.
        const double values[] = {synced ? processor.getSyncedValue (0) : (double) fields.delayTimeL.load(),
                                 synced ? processor.getSyncedValue (1) : (double) fields.delayTimeR.load()};
        for (int side = 0; side < 2; ++side)
        {
            auto& knob = getDelayTimeKnob (side);
            // Set before the value, since it decides whether the knob's position is read as a note
            // or as a free time.
            knob.synced = synced;
            // A double click returns to about 0.684 when synced and to 0.25 when free, so it has
            // to be renewed at every switch.
            knob.setDoubleClickReturnValue (true, synced ? 13.0 / 19.0 : 0.25, juce::ModifierKeys());
            knob.setValue (values[side], juce::dontSendNotification);
            // A Slider does not refresh its text when the new value equals the old one, yet the
            // same position reads differently after a sync switch.
            knob.updateText();
        }

        resized();
    }

    const auto distortionType = (int) fields.distType.load();
    if (refresh || distortionType != cachedDistortionType)
    {
        cachedDistortionType = distortionType;
        const auto on = distortionType != P::distortionOff;

        // The plot is disabled together with the knobs that shape its curve.
        for (auto* c : std::initializer_list<juce::Component*>{&knobFor (P::distDriveId), &knobFor (P::distStrengthId), &knobFor (P::distGainId), &tablePlot})
            c->setEnabled (on);
    }

    const auto chorusMode = (int) fields.chorusMode.load();
    if (refresh || chorusMode != cachedChorusMode)
    {
        cachedChorusMode = chorusMode;
        const auto on = chorusMode != P::chorusOff;

        for (auto* id : {P::chorusModFreqId, P::chorusModDepthId, P::chorusFeedbackId, P::chorusWetMixId})
            knobFor (id).setEnabled (on);
    }

    // Outside the cached checks, because a drive or strength change alters the curve while the
    // type stays the same.
    tablePlot.repaint();
}

void DudirAdiruEditor::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Keeps sizes from going below zero: at a width of 0, W - 40 would otherwise give -40.
    auto nonNegative = [] (int v)
    { return juce::jmax (0, v); };

    const auto delayWidth = nonNegative (juce::jmin (W - 40, 518));
    const auto delayHeight = nonNegative (juce::jmin (H - 40, 140));
    delayGroup.setBounds (20, 20, delayWidth, delayHeight);
    syncBox.setBounds (90, 16, 110, 24);

    const auto rowHeight = nonNegative (delayHeight - 30);
    // Left knob, drift and right knob share a strip of 228: they start at 30, 114 and 30 + 228 -
    // 80 = 178, with 4 pixels between neighbours.
    const auto strip = nonNegative (juce::jmin (delayWidth - 20, 228));
    knobFor (P::delayTimeLId).setBounds (30, 40, 80, rowHeight);
    knobFor (P::driftAmountId).setBounds (30 + 80 + 4, 40, 60, rowHeight);
    knobFor (P::delayTimeRId).setBounds (30 + strip - 80, 40, 80, rowHeight);
    knobFor (P::fbLeftId).setBounds (268, 40, 80, rowHeight);
    knobFor (P::fbRightId).setBounds (358, 40, 80, rowHeight);
    knobFor (P::dryWetMixId).setBounds (448, 40, 80, rowHeight);

    // Starts 10 pixels right of the delay group and runs to 20 before the edge. At a width of 1000
    // that is 20 + 518 + 10 = 548, leaving 432 for the group.
    const auto filterX = 20 + delayWidth + 10;
    filterGroup.setBounds (filterX, 20, nonNegative (W - 20 - filterX), 140);
    filterTypeBox.setBounds (filterX + 20, 50, 110, 24);
    feedbackModeBox.setBounds (filterX + 20, 82, 110, 24);
    killButton.setBounds (filterX + 20, 114, 110, 26);
    knobFor (P::filterFreqId).setBounds (filterX + 140, 40, 80, 110);
    knobFor (P::filterQId).setBounds (filterX + 230, 40, 80, 110);
    knobFor (P::filterGainId).setBounds (filterX + 320, 40, 80, 110);

    // Measured from the bottom, so the lower groups, 140 high, keep a margin of 20 beneath them at
    // any height.
    const auto lowerY = H - 160;
    const auto lowerWidth = nonNegative (juce::jmin (W - 40, 360));
    distortionGroup.setBounds (20, lowerY, lowerWidth, 140);
    const auto chorusX = W - 20 - lowerWidth;
    chorusGroup.setBounds (chorusX, lowerY, lowerWidth, 140);

    distortionTypeBox.setBounds (120, lowerY - 4, 150, 24);
    knobFor (P::distDriveId).setBounds (40, lowerY + 30, 80, 100);
    knobFor (P::distStrengthId).setBounds (120, lowerY + 30, 80, 100);
    // The plot fills the gap between the strength and gain knobs, from 208 to 272, with 8 pixels
    // free on either side.
    tablePlot.setBounds (208, lowerY + 38, 64, 64);
    knobFor (P::distGainId).setBounds (280, lowerY + 30, 80, 100);

    chorusModeBox.setBounds (chorusX + 80, lowerY - 4, 100, 24);
    // Four knobs of 80 take 320, so in the full 360 a margin of 20 remains on both sides.
    auto chorusKnobX = chorusX + 20;

    for (auto* id : {P::chorusModFreqId, P::chorusModDepthId, P::chorusFeedbackId, P::chorusWetMixId})
    {
        knobFor (id).setBounds (chorusKnobX, lowerY + 30, 80, 100);
        chorusKnobX += 80;
    }
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DudirAdiruProcessor> (juce::AudioProcessor&);
