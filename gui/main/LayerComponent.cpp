#include "LayerComponent.h"
#include "engine/EngineEvents.h"

#include "LayerStackComponent.h"
#include "PlexaEditor.h"
#include "core/EngineEdition.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "platform/UiServices.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/RenderMeters.h"

namespace
{
juce::Colour towardsWhite (juce::Colour c, int numerator, int denominator)
{
    auto channel = [=] (juce::uint8 x)
    { return (juce::uint8) (255 - (255 - x) * numerator / denominator); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour timesFraction (juce::Colour c, int numerator, int denominator)
{
    return juce::Colour ((juce::uint8) (c.getRed() * numerator / denominator),
                         (juce::uint8) (c.getGreen() * numerator / denominator),
                         (juce::uint8) (c.getBlue() * numerator / denominator),
                         c.getAlpha());
}

int roundHalfUp (float x)
{
    return (int) std::floor (x + 0.5f);
}
} // namespace

//==============================================================================
LayerComponent::MouseEventCatcher::MouseEventCatcher (LayerComponent& ownerToUse)
    : owner (ownerToUse)
{
}

void LayerComponent::MouseEventCatcher::mouseDown (const juce::MouseEvent& e) { owner.keyRangeMouseDown (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseDrag (const juce::MouseEvent& e) { owner.keyRangeMouseDrag (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseUp (const juce::MouseEvent& e) { owner.keyRangeMouseUp (e.getEventRelativeTo (&owner)); }
void LayerComponent::MouseEventCatcher::mouseDoubleClick (const juce::MouseEvent& e) { owner.keyRangeDoubleClick (e.getEventRelativeTo (&owner)); }

LayerComponent::ShadingOverlay::ShadingOverlay()
{
    setInterceptsMouseClicks (false, false);
}

void LayerComponent::ShadingOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x66000000));
}

//==============================================================================
LayerComponent::LayerComponent (LayerStackComponent* stackToUse, const LayerPanelServices& engineToUse, LayerProcessor* layerToShow, PlexaEditor* editorToUse, int kindOfStrip)
    : ViewTimer (static_cast<const juce::Component&> (*this))
    , layerMenuButton (Icons::smallTarget(), juce::Colour (0xffd9d9d9))
    , midiEffects (true, layerToShow, this)
    , audioEffects (false, layerToShow, this)
    , stack (stackToUse)
    , engine (engineToUse)
    , layer (layerToShow)
    , editor (editorToUse)
    , kind (kindOfStrip)
    , meterUpdates (*this, engineToUse.broadcasters.meters, [this]
                    { updateMeters(); })
{
    const auto hasMidi = kind == midiKind || kind == instrumentKind;
    const auto hasAudio = kind != midiKind;
    const auto isMaster = kind == masterKind;

    title.setTooltip ("Double-click to edit layer title");
    title.setText (getDisplayName(), juce::dontSendNotification);
    title.setFont (juce::Font (theme->montserratMedium).withHeight (13.0f));
    title.setColour (juce::Label::textColourId, towardsWhite (theme->dimTextColour, 5, 6));
    title.setInterceptsMouseClicks (false, false);
    title.onEditorShow = [this]
    { titleEditorShown(); };
    title.onEditorHide = [this]
    { titleEditorHidden(); };

    layerMenuButton.setTooltip ("Layer operations");
    layerMenuButton.setTriggeredOnMouseDown (true);
    layerMenuButton.onClick = [this]
    { showLayerMenu(); };

    silencedWarning.setFont (juce::Font (theme->montserratMedium).withHeight (12.0f));
    silencedWarning.setColour (juce::Label::textColourId, theme->coralColour);
    silencedWarning.setJustificationType (juce::Justification::centredRight);
    silencedWarning.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (catcher);
    addAndMakeVisible (title);
    addChildComponent (silencedWarning);
    addChildComponent (cpuMeter);
    addAndMakeVisible (layerMenuButton);
    addChildComponent (valueReadout);

    if (hasMidi)
    {
        latchButton.setButtonText ("L");
        latchButton.setClickingTogglesState (true);
        latchButton.setTooltip ("Enable latch");
        latchButton.setToggleState (layer->getMidiSettings().latchEnabled, juce::dontSendNotification);
        latchButton.onClick = [this]
        {
            layer->setLatchEnabled (latchButton.getToggleState());
        };
        addChildComponent (latchButton);

        midiInput = std::make_unique<MidiInputComponent> (kind == instrumentKind,
                                                          ! engine.root.getSettings().getInPlaceLayerRangeSetting(),
                                                          &engine.broadcasters.events,
                                                          engine.root.getSettings().getMiddleCOctave());
        addAndMakeVisible (*midiInput);

        curveButton = std::make_unique<FunctionTablePlotButton> (&layer->velocityCurve.table, 4);
        curveButton->setButtonText ("MC");
        curveButton->setTooltip ("Adjust MIDI velocity curve");
        curveButton->plot.setLineThickness (1.0f);
        curveButton->onClick = [this]
        { openCurveEditor(); };
        addAndMakeVisible (*curveButton);
    }

    if (hasAudio)
    {
        meter.setRange (-60.0f, 6.0f, -10.0f, -3.0f);

        if (! isMaster)
        {
            panKnob = std::make_unique<SimpleKnob> (&layer->panPos, layer->getName(), "Pan", "", 1);
            panKnob->setTooltip ("Layer pan L/R");
            addAndMakeVisible (*panKnob);
        }

        addAndMakeVisible (meter);
        levelSlider = std::make_unique<SimpleSlider> (&layer->mixLevel, isMaster ? juce::String() : layer->getName(), isMaster ? "Master Level" : "Level", "dB", juce::String());
        levelSlider->setTooltip (isMaster ? "Master level" : "Mix level");
        addAndMakeVisible (*levelSlider);

        if (! isMaster)
        {
            // Alt-dragging one level moves every other instrument and AUX
            // layer by the same decibels.
            levelSlider->onAltDrag = [this] (float delta)
            { engine.commands.offsetOtherLayerLevels (layer, delta); };

            muteButton.setButtonText ("M");
            muteButton.setClickingTogglesState (true);
            muteButton.setTooltip ("Mute this layer");
            muteButton.onClick = [this]
            { muteClicked(); };
            soloButton.setButtonText ("S");
            soloButton.setTooltip ("Solo this layer");
            soloButton.onClick = [this]
            { soloClicked (juce::ModifierKeys::currentModifiers); };
            addAndMakeVisible (muteButton);
            addAndMakeVisible (soloButton);
        }
        else
        {
            bypassButton.setButtonText ("B");
            bypassButton.setClickingTogglesState (true);
            bypassButton.setTooltip ("Bypass Master Layer");
            bypassButton.setToggleState (engine.commands.areMasterEffectsDisabled(), juce::dontSendNotification);
            bypassButton.onClick = [this]
            { bypassClicked(); };
            addAndMakeVisible (bypassButton);
        }
    }

    if (kind == instrumentKind)
    {
        instrumentSlot.onOpenWindow = [this]
        {
            if (editor != nullptr)
                editor->showPluginWindow (layer, layer->getMainPlugin());
        };
        instrumentSlot.onQuickSwap = [this]
        {
            if (! EngineEdition::features.pluginSelector)
                return;

            if (editor != nullptr)
                editor->closePluginWindow (layer->getMainPlugin(), true);
            engine.plugins.chooseInstrument (*layer, instrumentSlot.getScreenBounds());
        };
        instrumentSlot.onOperationsMenu = [this] (juce::ModifierKeys mods)
        { showPluginSlotMenu (false, -1, mods); };
        updateInstrumentSlot();
        addAndMakeVisible (instrumentSlot);

        static const char* const sendNames[] = {"Direct Send", "Aux 1 Send", "Aux 2 Send", "Aux 3 Send", "Aux 4 Send"};
        static const char* const sendTips[] = {"Direct Level", "Aux Send 1", "Aux Send 2", "Aux Send 3", "Aux Send 4"};

        for (int i = 0; i < (int) sendKnobs.size(); ++i)
        {
            auto* parameter = i < layer->sendParameters.size() ? layer->sendParameters[i] : nullptr;
            sendKnobs[(size_t) i] = std::make_unique<SimpleKnob> (parameter, sendNames[i], i == 0 ? "D" : juce::String (i), "dB", 0);
            sendKnobs[(size_t) i]->setTooltip (sendTips[i]);
            addChildComponent (*sendKnobs[(size_t) i]);
        }
    }

    if (panKnob != nullptr)
        panKnob->addChangeListener (&valueReadout);
    if (levelSlider != nullptr)
        levelSlider->addChangeListener (&valueReadout);

    if (kind == instrumentKind)
    {
        addChildComponent (sendReadout);
        for (auto& knob : sendKnobs)
            knob->addChangeListener (&sendReadout);
    }

    for (auto isMidi : {true, false})
    {
        if (isMidi ? ! hasMidi : ! hasAudio)
            continue;

        auto& box = isMidi ? midiEffectsBox : audioEffectsBox;
        box = std::make_unique<InsertEffectsBox> (this, isMidi, &getInsertList (isMidi));
        box->onLoadMenu = [this, isMidi]
        { addInsertFromMenu (isMidi); };
        box->onQuickLoad = [this, isMidi]
        { quickLoadInsert (isMidi); };
        addAndMakeVisible (*box);
        fillInsertList (isMidi);
    }

    addChildComponent (shading);

    if (hasMidi)
    {
        midiLamp.setValue (layer->getMidiSettings().midiDisabled ? 1 : 0);
        midiLamp.onClick = [this] (const juce::MouseEvent&)
        { engine.commands.toggleLayerMidiDisabled (*layer); };
        addAndMakeVisible (midiLamp);
    }

    setLayerColour (juce::Colour (layer->colour));

    if (hasMidi)
        setUpMidiInput();

    refreshMuteSolo();
    updateShading();

    addChangeListener (this);
    engine.broadcasters.events.addListener (this);

    if (kind == instrumentKind)
        startTimer (1000);

    setSize (600, theme->layerStripHeight);
}

LayerComponent::~LayerComponent()
{
    stopTimer();
    PopupCurveEditor::closeForOwner (curveEditor.getComponent());

    for (auto* control : {static_cast<ParameterSlider*> (panKnob.get()), static_cast<ParameterSlider*> (levelSlider.get())})
        if (control != nullptr)
            control->removeChangeListener (&valueReadout);

    for (auto& knob : sendKnobs)
        if (knob != nullptr)
            knob->removeChangeListener (&sendReadout);

    engine.broadcasters.events.removeListener (this);
    removeChangeListener (this);
}

//==============================================================================
void LayerComponent::setLayerColour (juce::Colour c)
{
    layerColour = c;
    darkShade = timesFraction (c, 2, 3);
    lightShade = towardsWhite (c, 10, 11);
    brightShade = c.withBrightness (juce::jmin (1.0f, c.getBrightness() * 4.0f));

    const auto knobColour = timesFraction (brightShade, 10, 13);

    for (auto* knob : {panKnob.get(), sendKnobs[0].get(), sendKnobs[1].get(), sendKnobs[2].get(), sendKnobs[3].get(), sendKnobs[4].get()})
        if (knob != nullptr)
            knob->setColours (knobColour, juce::Colours::white);

    if (levelSlider != nullptr)
        levelSlider->setBarColour (knobColour);

    for (auto* button : {&muteButton, &soloButton, &latchButton, &bypassButton})
    {
        button->backgroundColour = layerColour;
        button->backgroundOnColour = button == &soloButton ? juce::Colour (0xffb7a807) : juce::Colour (0xff217c84);
        button->textColour = brightShade;
    }

    latchButton.backgroundOnColour = theme->brightGreenColour;
    layerMenuButton.setIcon (Icons::smallTarget(), brightShade, theme->aquaColour);

    // The MIDI chain takes the standard MIDI colour's shades, whatever the
    // layer's colour.
    const auto standard = juce::Colour (engine.commands.getStandardLayerColour (LayerCommands::midiStandard));
    const auto paleShade = towardsWhite (c, 20, 21);
    const auto paleStandard = towardsWhite (standard, 20, 21);
    const auto brightStandard = standard.withBrightness (juce::jmin (1.0f, standard.getBrightness() * 3.5f));

    instrumentSlot.setColours (layerColour, theme->dimTextColour, brightShade);
    updateInstrumentSlot();

    if (audioEffectsBox != nullptr)
        audioEffectsBox->setColours (layerColour, paleShade, brightShade);
    if (midiEffectsBox != nullptr)
        midiEffectsBox->setColours (layerColour, paleStandard, brightStandard);
    if (midiInput != nullptr)
        midiInput->setColours (layerColour, theme->slateGreyColour, brightShade);
    if (curveButton != nullptr)
        curveButton->plot.setColours (layerColour, brightShade, brightShade);

    repaint();
}

void LayerComponent::updateSendCount()
{
    if (kind != instrumentKind)
        return;

    const auto numAudioFx = engine.layers.getAudioFxLayers().size();
    const auto count = numAudioFx <= 1 ? 0 : juce::jmin (numAudioFx, 5);

    if (count != sendCount)
    {
        sendCount = count;
        resized();
    }
}

void LayerComponent::setCpuMeterVisible (bool show)
{
    cpuMeter.setVisible (show);
    resized();
}

void LayerComponent::closePluginWindows()
{
    if (editor == nullptr)
        return;

    for (auto isMidi : {true, false})
        for (int i = 0; i < layer->getNumInserts (isMidi); ++i)
            editor->closePluginWindow (layer->getInsertPlugin (isMidi, i), false);

    if (kind == instrumentKind)
        editor->closePluginWindow (layer->getMainPlugin(), false);
}

//==============================================================================
juce::String LayerComponent::getDisplayName() const
{
    auto name = layer->getDisplayName (":    ");

    // The engine's name carries the bypass only beside a title; the strip
    // says it in any case.
    if (kind == masterKind && engine.commands.areMasterEffectsDisabled() && ! name.contains (" (DISABLED)"))
        name = name.replaceFirstOccurrenceOf (layer->getName(), layer->getName() + " (DISABLED)");

    return name;
}

void LayerComponent::refreshTitle()
{
    if (! title.isBeingEdited())
        title.setText (getDisplayName(), juce::dontSendNotification);
}

void LayerComponent::refreshMuteSolo()
{
    const auto state = layer->muteState.load();
    muteButton.setToggleState (state == LayerProcessor::muteStateMuted, juce::dontSendNotification);
    soloButton.setToggleState (state == LayerProcessor::muteStateSolo, juce::dontSendNotification);
}

void LayerComponent::updateShading()
{
    shading.setVisible (layer->getMidiSettings().midiDisabled || (kind == masterKind && engine.commands.areMasterEffectsDisabled()));
}

void LayerComponent::muteClicked()
{
    layer->muteState.store (muteButton.getToggleState() ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
    soloButton.setToggleState (false, juce::dontSendNotification);
}

void LayerComponent::soloClicked (juce::ModifierKeys mods)
{
    const auto old = layer->muteState.load();
    layer->muteState.store (old == LayerProcessor::muteStateSolo ? LayerProcessor::muteStatePlaying : LayerProcessor::muteStateSolo);
    muteButton.setToggleState (false, juce::dontSendNotification);

    if (mods.isCtrlDown() || mods.isRightButtonDown())
        engine.commands.clearOtherSolos (layer);
    else
        soloButton.setToggleState (layer->muteState.load() == LayerProcessor::muteStateSolo, juce::dontSendNotification);
}

void LayerComponent::bypassClicked()
{
    engine.commands.setMasterEffectsDisabled (bypassButton.getToggleState());
    refreshTitle();
    updateShading();
}

void LayerComponent::titleEditorShown()
{
    title.setInterceptsMouseClicks (true, true);
    titleBeforeEdit = title.getText();
}

void LayerComponent::titleEditorHidden()
{
    const auto text = title.getText();

    if (text != titleBeforeEdit)
    {
        layer->setTitle (text);
        if (kind == instrumentKind)
            layer->programName.clear();
    }

    title.setInterceptsMouseClicks (false, false);
    title.setText (getDisplayName(), juce::dontSendNotification);
}

//==============================================================================
void LayerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == this)
    {
        for (auto* box : {midiEffectsBox.get(), audioEffectsBox.get()})
            if (box != nullptr)
                box->rebuildSlots();
    }
}

void LayerComponent::updateMeters()
{
    if (layer->takeMidiActivity())
        midiLamp.flash();

    updateSilencedWarning();

    if (cpuMeter.isVisible())
        cpuMeter.setLoad ((float) layer->cpuLoad.load (std::memory_order_relaxed));

    if (kind == midiKind)
        return;

    if (kind == masterKind)
    {
        float left = 0, right = 0;
        engine.meters.getMasterMeterDb (left, right);
        meter.setLevels (left, right);
        return;
    }

    // Peaks this far below the meter's bottom stay below it at any level
    // and pan the strip can set.
    constexpr float headroomDb = 40.0f;
    const auto silentPeak = juce::Decibels::decibelsToGain (meter.minimum - headroomDb, -1000.0f);
    const auto peakLeft = layer->meterLeft.load (std::memory_order_relaxed);
    const auto peakRight = layer->meterRight.load (std::memory_order_relaxed);

    if (meterResting && peakLeft < silentPeak && peakRight < silentPeak)
        return;

    const auto state = layer->muteState.load();

    if (state == LayerProcessor::muteStateMuted || (state != LayerProcessor::muteStateSolo && engine.commands.isAnotherLayerSoloed (layer)))
    {
        meter.setLevels (-100.0f, -100.0f);
        meterResting = peakLeft < silentPeak && peakRight < silentPeak;
        return;
    }

    float gainLeft = 0, gainRight = 0;
    computePanGains (engine.root.getPanLaw().getTypeIndex(), layer->getCurrentPan(), layer->getCurrentLevelGain(), gainLeft, gainRight);
    meter.setLevels (juce::Decibels::gainToDecibels (gainLeft * peakLeft, -100.0f),
                     juce::Decibels::gainToDecibels (gainRight * peakRight, -100.0f));
    meterResting = peakLeft < silentPeak && peakRight < silentPeak && meter.getLevel (0) == 0.0f && meter.getLevel (1) == 0.0f;
}

void LayerComponent::updateSilencedWarning()
{
    const auto silenced = layer->isOutputSilenced();

    if (silenced)
    {
        // The report reaches the layer through the notices, a moment after
        // the render that silenced it.
        const auto& report = layer->getUnsoundOutputReport();
        const auto text = report.isNotEmpty() ? report : juce::String ("NaN, infinite or absurdly loud samples are silenced");
        silencedWarning.setText (text, juce::dontSendNotification);
        silencedWarning.setTooltip (text);
    }

    if (silenced != silencedWarning.isVisible())
        silencedWarning.setVisible (silenced);
}

void LayerComponent::eventReceived (EventBroadcaster* source, int eventId)
{
    if (source != &engine.broadcasters.events)
        return;

    if (eventId == EngineEvents::muteSoloChanged)
    {
        refreshMuteSolo();
    }
    else if (eventId == EngineEvents::layerEnableChanged)
    {
        midiLamp.setValue (layer->getMidiSettings().midiDisabled ? 1 : 0);
        bypassButton.setToggleState (engine.commands.areMasterEffectsDisabled(), juce::dontSendNotification);
        updateShading();
        refreshTitle();
    }
    else if (eventId == EngineEvents::insertBypassChanged)
    {
        for (auto* box : {midiEffectsBox.get(), audioEffectsBox.get()})
            if (box != nullptr)
                box->rebuildSlots();
    }
}

void LayerComponent::timerCallback()
{
    if (auto* plugin = layer->getMainPlugin(); plugin != nullptr && plugin->getNumPrograms() > 0)
        layer->programName = plugin->getProgramName (plugin->getCurrentProgram());

    refreshTitle();
}

//==============================================================================
int LayerComponent::getLayoutMode() const noexcept
{
    if (getHeight() < theme->compactStripHeight)
        return 0;
    return getHeight() < theme->mediumStripHeight ? 1 : 2;
}

void LayerComponent::updateControlVisibility()
{
    const auto mode = getLayoutMode();
    const auto hasMidi = kind == midiKind || kind == instrumentKind;
    const auto hasAudio = kind != midiKind;

    midiLamp.setVisible (hasMidi && mode >= 1);
    instrumentSlot.setVisible (kind == instrumentKind && mode >= 1);

    for (auto* c : std::initializer_list<juce::Component*>{midiInput.get(), midiEffectsBox.get(), curveButton.get()})
        if (c != nullptr)
            c->setVisible (mode >= 1);

    if (audioEffectsBox != nullptr)
        audioEffectsBox->setVisible (mode >= 1);
    meter.setVisible (hasAudio && mode >= 1);
    muteButton.setVisible ((kind == instrumentKind || kind == auxKind) && mode >= 1);
    soloButton.setVisible (muteButton.isVisible());

    if (levelSlider != nullptr)
        levelSlider->setVisible (mode == 2);
    if (panKnob != nullptr)
        panKnob->setVisible (mode == 2);

    for (int i = 0; i < (int) sendKnobs.size(); ++i)
        if (sendKnobs[(size_t) i] != nullptr)
            sendKnobs[(size_t) i]->setVisible (mode == 2 && i < sendCount);

    latchButton.setVisible (hasMidi && layer->getMidiSettings().latchMode() != 0);
}

void LayerComponent::resized()
{
    updateControlVisibility();

    const auto w = getWidth(), h = getHeight();
    const auto rowHeight = juce::jmin (h, 20);

    shading.setBounds (0, 0, w, h);
    catcher.setBounds (0, 0, w, rowHeight);

    auto right = juce::jmax (0, w - rowHeight - 2);
    layerMenuButton.setBounds (right, 0, rowHeight, rowHeight);

    const auto readoutWidth = juce::jmin (right, kind == masterKind ? 175 : 135);
    right -= readoutWidth;
    valueReadout.setBounds (right, 0, readoutWidth, rowHeight);
    right = juce::jmax (0, right - 50);
    const auto sendsWidth = juce::jmax (0, juce::jmin (right, 38 * sendCount - 10));
    sendReadout.setBounds (right - sendsWidth + (sendsWidth - 150) / 2, 0, 150, rowHeight);
    right -= sendsWidth;

    const auto titleX = rowHeight + 12;
    title.setBounds (titleX, juce::jmin (rowHeight, 1), juce::jmax (0, right - 20 - titleX), rowHeight - juce::jmin (rowHeight, 1));
    cpuMeter.setBounds (titleX, 0, 240, juce::jmin (rowHeight, 1));
    // Over the right half of the title, whose text starts on the left.
    silencedWarning.setBounds (title.getBounds().withTrimmedLeft (title.getWidth() / 2));

    const auto mode = getLayoutMode();
    if (mode == 0)
        return;

    const auto margin = juce::jmax ((h - rowHeight - 30) / 2, 2);
    const auto t = rowHeight + margin;
    const auto u = juce::jmax (h - rowHeight - 2 * margin, 0);
    const auto boxHeight = h - rowHeight - 2 * margin <= 3 ? 0 : u - 4;

    // The right-hand group, from the right.
    auto edge = juce::jmax (w - juce::jmin (w, 4) - 32, 0) + 16;

    if (kind == instrumentKind || kind == auxKind)
    {
        const auto g = juce::jmin (edge, 99);

        if (mode == 1)
        {
            meter.setBounds (edge - g, t + 1, g, juce::jmax (0, u - 2));
            edge -= g + 10;
            muteButton.setBounds (edge - 42, t, 19, u);
            soloButton.setBounds (edge - 19, t, 19, u);
            edge -= 52;
        }
        else
        {
            const auto meterHeight = juce::jmax (0, juce::jmin (boxHeight, boxHeight / 2 - 2));
            const auto sliderHeight = juce::jmax (0, juce::jmin (boxHeight - meterHeight, boxHeight / 2 - 2));
            meter.setBounds (edge - g, t + 2, g, meterHeight);
            levelSlider->setBounds (edge - g, t + boxHeight + 2 - sliderHeight, g, sliderHeight);
            edge -= g + 10;
            panKnob->setBounds (edge - 28, t, 28, u);
            edge -= 38;
            const auto muteHeight = juce::jmax (0, juce::jmin (u, u / 2 - 2));
            muteButton.setBounds (edge - 20, t, 20, muteHeight);
            const auto soloHeight = juce::jmax (0, juce::jmin (u - muteHeight, u / 2 - 2));
            soloButton.setBounds (edge - 20, t + u - soloHeight, 20, soloHeight);
            edge -= 30;

            for (int i = sendCount - 1; i >= 0; --i)
            {
                sendKnobs[(size_t) i]->setBounds (edge - 28, t, 28, u);
                edge -= 38;
            }
        }
    }
    else if (kind == masterKind)
    {
        bypassButton.setBounds (6, t, 20, u);
        const auto g = juce::jmin (edge, 139);

        if (mode == 1)
        {
            meter.setBounds (edge - g, t + 1, g, juce::jmax (0, u - 2));
        }
        else
        {
            const auto meterHeight = juce::jmax (0, juce::jmin (boxHeight, boxHeight / 2 - 2));
            const auto sliderHeight = juce::jmax (0, juce::jmin (boxHeight - meterHeight, boxHeight / 2 - 2));
            meter.setBounds (edge - g, t + 2, g, meterHeight);
            levelSlider->setBounds (edge - g, t + boxHeight + 2 - sliderHeight, g, sliderHeight);
        }

        edge = juce::jmax (0, edge - g - 10);
    }

    // The left-hand group.
    if (kind == midiKind || kind == instrumentKind)
    {
        if (latchButton.isVisible())
        {
            const auto latchHeight = juce::jmin (u, 16);
            const auto latchY = t + u - latchHeight;
            latchButton.setBounds (6, latchY, 20, latchHeight);
            midiLamp.setBounds (16, latchY - 16, 10, juce::jmin (u, 16));
        }
        else
        {
            midiLamp.setBounds (16, t, 10, u);
        }

        midiInput->setBounds (30, t, 112, u);
        curveButton->setBounds (146, t, u, u);
        auto x = 146 + u + 6;

        if (kind == instrumentKind)
        {
            const auto n = layer->getNumInserts (true);
            const auto midiWidth = juce::jmax (0, juce::jmin (edge - x, n == 0 ? boxHeight : 80 * n + 3 * boxHeight));
            midiEffectsBox->setBounds (x, t + 2, midiWidth, boxHeight);
            x += midiWidth + 6;
            const auto slotWidth = juce::jmax (0, juce::jmin (edge - x, 136));
            instrumentSlot.setBounds (x, t + 2, slotWidth, boxHeight);
            x += slotWidth + 10;
            audioEffectsBox->setBounds (x, t + 2, juce::jmax (0, edge - x), boxHeight);
        }
        else
        {
            midiEffectsBox->setBounds (x, t + 2, juce::jmax (0, edge - x), boxHeight);
        }
    }
    else if (audioEffectsBox != nullptr)
    {
        const auto x = kind == masterKind ? 40 : 30;
        audioEffectsBox->setBounds (x, t + 2, juce::jmax (0, edge - x), boxHeight);
    }
}

//==============================================================================
float LayerComponent::getKeyWidth() const noexcept
{
    return (float) (getWidth() - (juce::jmin (getHeight(), 20) + 4));
}

void LayerComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto rowHeight = juce::jmin (h, 20);

    g.fillAll (darkShade);
    g.setColour (layerColour);
    g.fillRect (0, 0, w, rowHeight);

    if (kind == midiKind || kind == instrumentKind)
    {
        const auto keyWidth = getKeyWidth();
        const auto lo = layer->getMidiSettings().lokey, hi = layer->getMidiSettings().hikey;
        const auto loFade = layer->getMidiSettings().loFadeKey, hiFade = layer->getMidiSettings().hiFadeKey;
        g.setColour (lightShade);

        if (lo < loFade || hiFade < hi)
        {
            juce::Path path;
            path.startNewSubPath (lo * keyWidth / 128.0f, (float) rowHeight);
            for (int k = lo; k <= hi; ++k)
                path.lineTo (k * keyWidth / 128.0f, (1.0f - layer->keyFadeCurve.table.get (k)) * (float) rowHeight);
            path.lineTo ((hi + 1) * keyWidth / 128.0f, (1.0f - layer->keyFadeCurve.table.get (hi)) * (float) rowHeight);
            path.lineTo ((hi + 1) * keyWidth / 128.0f, (float) rowHeight);
            path.closeSubPath();
            g.fillPath (path);
        }
        else
        {
            g.fillRect (roundHalfUp (lo * keyWidth / 128.0f), 0, roundHalfUp ((hi - lo + 1) * keyWidth / 128.0f), rowHeight);
        }

        if (lo >= 1 || hi < 127)
        {
            juce::String text;
            auto note = [this] (int key)
            { return engine.input.getMidiNoteName (key); };

            switch (editMode)
            {
                case editLowFadeKey:
                    text = note (loFade);
                    break;
                case editHighFadeKey:
                    text = note (hiFade);
                    break;
                case editLowCurvature:
                    text = juce::String (layer->getMidiSettings().loFadeCurvature, 2);
                    break;
                case editHighCurvature:
                    text = juce::String (layer->getMidiSettings().hiFadeCurvature, 2);
                    break;
                case editRange:
                    text = note (lo);
                    if (lo < loFade)
                        text << ">" << note (loFade);
                    text << "       ";
                    if (hiFade < hi)
                        text << note (hiFade) << "<";
                    text << note (hi);
                    break;
                default:
                    break;
            }

            if (text.isNotEmpty())
            {
                g.setColour (theme->textColour);
                g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, keyWidth, (float) rowHeight), juce::Justification::centred, false);
            }
        }

        const auto loVel = layer->getMidiSettings().lovel, hiVel = layer->getMidiSettings().hivel;

        if (loVel >= 1 || hiVel < 127)
        {
            const auto step = (float) (h - rowHeight) / 127.0f;
            g.setColour (timesFraction (brightShade, 10, 13));
            g.fillRect (0, rowHeight + roundHalfUp ((127 - hiVel) * step), 6, roundHalfUp ((hiVel - loVel + 1) * step));
        }
    }

    if (dropPosition != 0)
    {
        const auto bar = juce::jmin (4, rowHeight), side = juce::jmin (4, w);
        g.setColour (juce::Colour (0xffff0000));

        if (dropPosition == 1)
        {
            g.fillRect (0, 0, w, bar);
            g.fillRect (0, 0, side, rowHeight);
            g.fillRect (w - side, 0, side, rowHeight);
        }
        else
        {
            g.fillRect (0, h - bar, w, bar);
            g.fillRect (0, h - rowHeight, side, rowHeight - bar);
            g.fillRect (w - side, h - rowHeight, side, rowHeight - bar);
        }
    }
}

//==============================================================================
bool LayerComponent::isRightOrCtrl (const juce::MouseEvent& e) noexcept
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

void LayerComponent::keyRangeMouseDown (const juce::MouseEvent& e)
{
    if (! isRightOrCtrl (e))
    {
        editMode = editDragStrip;
        return;
    }

    const auto lo = layer->getMidiSettings().lokey, hi = layer->getMidiSettings().hikey;

    if (hi - lo > 6)
    {
        editMode = editNone;

        if (kind == midiKind || kind == instrumentKind)
        {
            const auto s = (float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 127.0f;
            const auto hx = roundHalfUp ((hi + 1) * s), lx = roundHalfUp (lo * s);
            const auto third = (hx - lx) / 3;
            const auto x = e.x;

            // The low end's edits and the high end's are one mode apart.
            auto startEndEdit = [&] (bool low)
            {
                const auto offset = low ? 0 : 1;

                if (e.mods.isShiftDown())
                {
                    editMode = editLowCurvature + offset;
                    editStartCurvature = low ? layer->getMidiSettings().loFadeCurvature : layer->getMidiSettings().hiFadeCurvature;
                }
                else if (e.mods.isAltDown())
                {
                    editMode = editLowFadeKey + offset;
                    editStart = low ? layer->getMidiSettings().loFadeKey : layer->getMidiSettings().hiFadeKey;
                }
                else
                {
                    editMode = editLowKey + offset;
                    editStart = low ? lo : hi;
                }
            };

            if (! (lo == 0 && hi == 127) && lx + third < x && x < hx - third)
            {
                editMode = editRange;
                editStart = lo + 256 * hi;
            }
            else if (lx < x && x < lx + third)
            {
                startEndEdit (true);
            }
            else if (hx - third < x && x < hx)
            {
                startEndEdit (false);
            }
        }
    }

    repaint();
}

void LayerComponent::keyRangeMouseDrag (const juce::MouseEvent& e)
{
    if (editMode == editDragStrip)
    {
        if (e.getDistanceFromDragStart() > 4 && kind != masterKind)
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                if (! container->isDragAndDropActive())
                    container->startDragging (layer->getDisplayName (": "), this);
        return;
    }

    const auto dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    const auto d = (int) ((float) dx / ((float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 128.0f) + 0.5f);
    const auto curvature = juce::jlimit (-2.0f, 2.0f, editStartCurvature - 0.01f * (float) dy);

    // The edit goes to the audio thread as one change.
    auto s = layer->getMidiSettings();
    const auto lo = s.lokey, hi = s.hikey;
    const auto loFade = s.loFadeKey, hiFade = s.hiFadeKey;

    switch (editMode)
    {
        case editLowKey:
        {
            const auto newLo = editStart + d;
            if (newLo < 0 || loFade + newLo - lo > hiFade)
                return;
            s.loFadeKey = loFade + newLo - lo;
            s.lokey = newLo;
            break;
        }
        case editHighKey:
        {
            const auto newHi = editStart + d;
            if (newHi > 127 || hiFade + newHi - hi < loFade)
                return;
            s.hiFadeKey = hiFade + newHi - hi;
            s.hikey = newHi;
            break;
        }
        case editRange:
        {
            const auto newLo = (editStart & 0xff) + d, newHi = (editStart >> 8) + d;
            if (newLo < 0 || newHi > 127)
                return;
            s.loFadeKey = loFade + newLo - lo;
            s.hiFadeKey = hiFade + newHi - hi;
            s.lokey = newLo;
            s.hikey = newHi;
            break;
        }
        case editLowFadeKey:
        {
            const auto key = editStart + d;
            if (key < lo || key > hiFade)
                return;
            s.loFadeKey = key;
            break;
        }
        case editHighFadeKey:
        {
            const auto key = editStart + d;
            if (key < loFade || key > hi)
                return;
            s.hiFadeKey = key;
            break;
        }
        case editLowCurvature:
            s.loFadeCurvature = curvature;
            break;
        case editHighCurvature:
            s.hiFadeCurvature = curvature;
            break;
        default:
            return;
    }

    layer->setMidiSettings (s);

    if (editMode == editLowKey || editMode == editRange)
        showLowKey();

    if (editMode == editHighKey || editMode == editRange)
        showHighKey();

    repaint();
}

void LayerComponent::keyRangeMouseUp (const juce::MouseEvent&)
{
    editMode = editNone;
    repaint();
}

void LayerComponent::keyRangeDoubleClick (const juce::MouseEvent& e)
{
    if (! isRightOrCtrl (e))
    {
        auto text = layer->getTitle (false);
        title.setText (text, juce::dontSendNotification);
        title.showEditor();
        return;
    }

    if (kind != midiKind && kind != instrumentKind)
        return;

    auto m = layer->getMidiSettings();
    const auto lo = m.lokey, hi = m.hikey;
    const auto s = (float) (getWidth() - juce::jmin (getHeight(), 20) - 4) / 128.0f;
    const auto hx = roundHalfUp ((hi + 2) * s), lx = roundHalfUp ((lo - 1) * s);
    const auto third = (hx - lx) / 3;
    const auto narrow = hi - lo < 7;
    const auto x = e.x;

    if (narrow || (lx < x && x < lx + third))
    {
        if (e.mods.isShiftDown())
            m.loFadeCurvature = 0.0f;
        else if (e.mods.isAltDown())
            m.loFadeKey = m.lokey;
        else if (m.loFadeKey - m.lokey <= m.hiFadeKey)
        {
            m.loFadeKey = m.loFadeKey - m.lokey;
            m.lokey = 0;
        }
    }

    if (narrow || (hx - third < x && x < hx))
    {
        if (e.mods.isShiftDown())
            m.hiFadeCurvature = 0.0f;
        else if (e.mods.isAltDown())
            m.hiFadeKey = m.hikey;
        else if (m.hiFadeKey + 127 - m.hikey >= m.loFadeKey)
        {
            m.hiFadeKey = m.hiFadeKey + 127 - m.hikey;
            m.hikey = 127;
        }
    }

    layer->setMidiSettings (m);
    showLowKey();
    showHighKey();
    repaint();
}

//==============================================================================
bool LayerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = dynamic_cast<LayerComponent*> (details.sourceComponent.get());
    return source != nullptr && source != this && source->kind == kind && kind != masterKind;
}

void LayerComponent::itemDragMove (const SourceDetails& details)
{
    const auto position = details.localPosition.y < getHeight() / 2 ? 1 : 2;

    if (position != dropPosition)
    {
        dropPosition = position;
        repaint();
    }
}

void LayerComponent::itemDragExit (const SourceDetails&)
{
    dropPosition = 0;
    repaint();
}

void LayerComponent::itemDropped (const SourceDetails& details)
{
    dropPosition = 0;
    repaint();

    if (auto* source = dynamic_cast<LayerComponent*> (details.sourceComponent.get()); source != nullptr && stack != nullptr)
        stack->moveLayer (*source, *this, details.localPosition.y < getHeight() / 2);
}
