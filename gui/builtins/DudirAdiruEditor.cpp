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

    if (selectFirst)
        box.setSelectedItemIndex (0, juce::sendNotificationAsync);

    editor.addAndMakeVisible (box);
}
} // namespace

DudirAdiruEditor::DudirAdiruEditor (DudirAdiruProcessor& p)
    : EffectEditor (p, "Delay")
    , leftTimeKnob (p.getMaximumDelay())
    , rightTimeKnob (p.getMaximumDelay())
    , tablePlot (&p.getDistortion().table, 2)
    , processor (p)
{
    addKnob (leftTimeLabeledKnob, P::delayTimeLId);
    addKnob (rightTimeLabeledKnob, P::delayTimeRId);
    syncBox.addItemList (P::getSyncModeNames(), 1);
    addAndMakeVisible (syncBox);
    addKnob (driftLabeledKnob, P::driftId);
    addKnob (fbLeftLabeledKnob, P::fbLeftId);
    addKnob (fbRightLabeledKnob, P::fbRightId);
    addKnob (mixLabeledKnob, P::mixId);

    filterGroup.setText ("Feedback Filter");
    addAndMakeVisible (filterGroup);
    addKnob (frequencyLabeledKnob, P::filterFreqId);
    addKnob (qLabeledKnob, P::filterQId);
    setUpBox (*this, filterTypeBox, P::getFilterTypeNames(), true);
    addKnob (filterGainLabeledKnob, P::filterGainId);
    setUpBox (*this, feedbackModeBox, P::getFeedbackModeNames(), true);
    killButton.onClick = [this]
    { processor.reset(); };
    addAndMakeVisible (killButton);

    distortionGroup.setText ("Distortion");
    addAndMakeVisible (distortionGroup);
    setUpBox (*this, distortionTypeBox, P::getDistortionTypeNames(), false);
    addKnob (driveLabeledKnob, P::distDriveId);
    addKnob (strengthLabeledKnob, P::distStrengthId);
    addKnob (distortionGainLabeledKnob, P::distGainId);
    addAndMakeVisible (tablePlot);

    chorusGroup.setText ("Chorus");
    addAndMakeVisible (chorusGroup);
    setUpBox (*this, chorusModeBox, P::getChorusModeNames(), false);
    addKnob (rateLabeledKnob, P::chorusModFreqId);
    addKnob (depthLabeledKnob, P::chorusModDepthId);
    addKnob (chorusFeedbackLabeledKnob, P::chorusFeedbackId);
    addKnob (chorusMixLabeledKnob, P::chorusWetMixId);

    attachControls (p.getParameterTree(),
                    {{syncBox, DudirAdiruParameters::syncId},
                     {filterTypeBox, DudirAdiruParameters::filterTypeId},
                     {feedbackModeBox, DudirAdiruParameters::fbModeId},
                     {distortionTypeBox, DudirAdiruParameters::distTypeId},
                     {chorusModeBox, DudirAdiruParameters::chorusModeId}});

    changeListenerCallback (nullptr);
    p.addChangeListener (this);
    setSize (width, height);
}

DudirAdiruEditor::~DudirAdiruEditor()
{
    processor.removeChangeListener (this);
    detachControls();
}

void DudirAdiruEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    const auto refresh = source == nullptr;
    const auto& fields = processor.getEffectParameters();

    const auto syncMode = (int) fields.syncMode.load();
    if (refresh || syncMode != cachedSyncMode)
    {
        cachedSyncMode = syncMode;
        const auto synced = syncMode == P::bpmSync;
        driftLabeledKnob.setEnabled (synced);

        // The knobs show the times the processor converted to, not the
        // parameters, which a sync switch leaves alone.
        const double values[] = {synced ? processor.getSyncedValue (0) : (double) fields.delayTimeL.load(),
                                 synced ? processor.getSyncedValue (1) : (double) fields.delayTimeR.load()};
        DelayTimeKnob* knobs[] = {&leftTimeKnob, &rightTimeKnob};

        for (int side = 0; side < 2; ++side)
        {
            knobs[side]->synced = synced;
            knobs[side]->setDoubleClickReturnValue (true, synced ? 13.0 / 19.0 : 0.25, juce::ModifierKeys());
            knobs[side]->setValue (values[side], juce::dontSendNotification);
            knobs[side]->updateText();
        }

        resized();
    }

    const auto distortionType = (int) fields.distType.load();
    if (refresh || distortionType != cachedDistortionType)
    {
        cachedDistortionType = distortionType;
        const auto on = distortionType != P::distortionOff;

        for (auto* c : std::initializer_list<juce::Component*>{&driveLabeledKnob, &strengthLabeledKnob, &distortionGainLabeledKnob, &tablePlot})
            c->setEnabled (on);
    }

    const auto chorusMode = (int) fields.chorusMode.load();
    if (refresh || chorusMode != cachedChorusMode)
    {
        cachedChorusMode = chorusMode;
        const auto on = chorusMode != P::chorusOff;

        for (auto* c : std::initializer_list<juce::Component*>{&rateLabeledKnob, &depthLabeledKnob, &chorusFeedbackLabeledKnob, &chorusMixLabeledKnob})
            c->setEnabled (on);
    }

    tablePlot.repaint();
}

void DudirAdiruEditor::resized()
{
    const auto W = getWidth(), H = getHeight();
    auto nonNegative = [] (int v)
    { return juce::jmax (0, v); };

    const auto delayWidth = nonNegative (juce::jmin (W - 40, 518));
    const auto delayHeight = nonNegative (juce::jmin (H - 40, 140));
    delayGroup.setBounds (20, 20, delayWidth, delayHeight);
    syncBox.setBounds (90, 16, 110, 24);

    const auto rowHeight = nonNegative (delayHeight - 30);
    const auto strip = nonNegative (juce::jmin (delayWidth - 20, 228));
    leftTimeLabeledKnob.setBounds (30, 40, 80, rowHeight);
    driftLabeledKnob.setBounds (30 + 80 + 4, 40, 60, rowHeight);
    rightTimeLabeledKnob.setBounds (30 + strip - 80, 40, 80, rowHeight);
    fbLeftLabeledKnob.setBounds (268, 40, 80, rowHeight);
    fbRightLabeledKnob.setBounds (358, 40, 80, rowHeight);
    mixLabeledKnob.setBounds (448, 40, 80, rowHeight);

    const auto filterX = 20 + delayWidth + 10;
    filterGroup.setBounds (filterX, 20, nonNegative (W - 20 - filterX), 140);
    filterTypeBox.setBounds (filterX + 20, 50, 110, 24);
    feedbackModeBox.setBounds (filterX + 20, 82, 110, 24);
    killButton.setBounds (filterX + 20, 114, 110, 26);
    frequencyLabeledKnob.setBounds (filterX + 140, 40, 80, 110);
    qLabeledKnob.setBounds (filterX + 230, 40, 80, 110);
    filterGainLabeledKnob.setBounds (filterX + 320, 40, 80, 110);

    const auto lowerY = H - 160;
    const auto lowerWidth = nonNegative (juce::jmin (W - 40, 360));
    distortionGroup.setBounds (20, lowerY, lowerWidth, 140);
    const auto chorusX = W - 20 - lowerWidth;
    chorusGroup.setBounds (chorusX, lowerY, lowerWidth, 140);

    distortionTypeBox.setBounds (120, lowerY - 4, 150, 24);
    driveLabeledKnob.setBounds (40, lowerY + 30, 80, 100);
    strengthLabeledKnob.setBounds (120, lowerY + 30, 80, 100);
    tablePlot.setBounds (208, lowerY + 38, 64, 64);
    distortionGainLabeledKnob.setBounds (280, lowerY + 30, 80, 100);

    chorusModeBox.setBounds (chorusX + 80, lowerY - 4, 100, 24);
    rateLabeledKnob.setBounds (chorusX + 20, lowerY + 30, 80, 100);
    depthLabeledKnob.setBounds (chorusX + 100, lowerY + 30, 80, 100);
    chorusFeedbackLabeledKnob.setBounds (chorusX + 180, lowerY + 30, 80, 100);
    chorusMixLabeledKnob.setBounds (chorusX + 260, lowerY + 30, 80, 100);
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<DudirAdiruProcessor> (juce::AudioProcessor&);
