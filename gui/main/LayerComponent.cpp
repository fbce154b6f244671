// LayerComponent: its making, what it shows of the layer (title, mute, solo,
// bypass, meters, sends) and hears from the engine, and dragging a strip
// onto another. Message thread.
#include "LayerComponent.h"

#include "LayerStackComponent.h"
#include "core/EngineEdition.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/RenderMeters.h"
#include "gui/toolkit/Icons.h"
#include "platform/UiServices.h"

LayerComponent::LayerComponent (LayerStackComponent* stackToUse, const LayerPanelServices& engineToUse, LayerProcessor* layerToShow, PlexaEditor* editorToUse, int kindOfStrip)
    : ViewTimer (static_cast<const juce::Component&> (*this))
    , layerMenuButton (Icons::smallTarget(), juce::Colour (0xffd9d9d9))
    , midiEffects (true, layerToShow, this)
    , audioEffects (false, layerToShow, this)
    , stack (stackToUse)
    , engine (engineToUse)
    , layer (layerToShow)
    , kind (kindOfStrip)
    , windows (*layerToShow, editorToUse)
    , layerMenu (*this, engineToUse, stackToUse)
    , slotMenu (*this, engineToUse, windows)
    , meterUpdates (*this, engineToUse.broadcasters.meters, [this]
                    { updateMeters(); })
{
    // An instrument strip has both MIDI and audio controls, a MIDI strip only the first. Any other
    // kind has audio only, and the master among them goes without pan, mute and solo.
    const auto hasMidi = kind == midiKind || kind == instrumentKind;
    const auto hasAudio = kind != midiKind;
    const auto isMaster = kind == masterKind;

    title.setTooltip ("Double-click to edit layer title");
    title.setText (getDisplayName(), juce::dontSendNotification);
    title.setFont (juce::Font (theme->montserratMedium).withHeight (13.0f));
    title.setColour (juce::Label::textColourId, towardsWhite (theme->dimTextColour, 5, 6));
    // Clicks pass through the title to what lies beneath it, until titleEditorShown lets the open
    // editor take them.
    title.setInterceptsMouseClicks (false, false);
    title.onEditorShow = [this]
    { titleEditorShown(); };
    title.onEditorHide = [this]
    { titleEditorHidden(); };

    layerMenuButton.setTooltip ("Layer operations");
    layerMenuButton.setTriggeredOnMouseDown (true);
    layerMenuButton.onClick = [this]
    { layerMenu.show (layerMenuButton.lastClickModifiers); };

    silencedWarning.setFont (juce::Font (theme->montserratMedium).withHeight (12.0f));
    silencedWarning.setColour (juce::Label::textColourId, theme->coralColour);
    silencedWarning.setJustificationType (juce::Justification::centredRight);
    silencedWarning.setInterceptsMouseClicks (false, false);

    // Added first, so it lies behind all the controls that follow and gets only the clicks they
    // leave.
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
        // Set without notification, as the layer already has this value and must not be written to
        // while the strip is being built.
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

        // The plot is given the address of the layer's own table, and the callbacks here use the
        // layer too, so the layer must outlive the strip.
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
            // This button has flipped itself by the time muteClicked runs. The solo button isn't
            // set to toggle, so soloClicked works out the new state from the layer and then sets
            // the button.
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
        { windows.showPlugin (layer->getMainPlugin()); };
        instrumentSlot.onQuickSwap = [this]
        {
            // Editions without the plug-in selector ignore the swap gesture, in line with the
            // slot's tooltip, which doesn't offer it there.
            if (! EngineEdition::features.pluginSelector)
                return;

            // The window goes first, because the plug-in it shows may be replaced by the choice
            // that follows.
            windows.closePlugin (layer->getMainPlugin(), true);
            engine.plugins.chooseInstrument (*layer, instrumentSlot.getScreenBounds());
        };
        // The -1 stands in the place of an insert index, as the instrument is not part of a chain.
        instrumentSlot.onOperationsMenu = [this] (juce::ModifierKeys mods)
        { slotMenu.show (false, -1, mods); };
        updateInstrumentSlot();
        addAndMakeVisible (instrumentSlot);

        static const char* const sendNames[] = {"Direct Send", "Aux 1 Send", "Aux 2 Send", "Aux 3 Send", "Aux 4 Send"};
        static const char* const sendTips[] = {"Direct Level", "Aux Send 1", "Aux Send 2", "Aux Send 3", "Aux Send 4"};

        // The name and tip tables have five entries, so sendKnobs must not grow past them. A layer
        // with fewer send parameters gives the remaining knobs a null parameter.
        for (int i = 0; i < (int) sendKnobs.size(); ++i)
        {
            auto* parameter = i < layer->sendParameters.size() ? layer->sendParameters[i] : nullptr;
            sendKnobs[(size_t) i] = std::make_unique<SimpleKnob> (parameter, sendNames[i], i == 0 ? "D" : juce::String (i), "dB", 0);
            sendKnobs[(size_t) i]->setTooltip (sendTips[i]);
            addChildComponent (*sendKnobs[(size_t) i]);
        }
    }

    // Each listener added here is taken off again in the destructor. Pan and level share one
    // readout, and the sends have their own.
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
        // A MIDI strip gets only the MIDI chain and an instrument strip both; the rest get only
        // the audio chain.
        if (isMidi ? ! hasMidi : ! hasAudio)
            continue;

        auto& box = isMidi ? midiEffectsBox : audioEffectsBox;
        // The strip is the box's owner, so slot clicks come back to it as calls with the chain
        // type and index.
        box = std::make_unique<InsertEffectsBox> (this, isMidi, &getInsertList (isMidi));
        box->onLoadMenu = [this, isMidi]
        { addInsertFromMenu (isMidi); };
        box->onQuickLoad = [this, isMidi]
        { quickLoadInsert (isMidi); };
        addAndMakeVisible (*box);
        fillInsertList (isMidi);
    }

    // Children added later are drawn in front, so the shading covers the controls made so far
    // where they overlap.
    addChildComponent (shading);

    if (hasMidi)
    {
        midiLamp.setValue (layer->getMidiSettings().midiDisabled ? 1 : 0);
        midiLamp.onClick = [this] (const juce::MouseEvent&)
        { engine.commands.toggleLayerMidiDisabled (*layer); };
        // Added after the shading to stay in front of it, since a click on this lamp is what
        // switches a shaded layer's MIDI back on.
        addAndMakeVisible (midiLamp);
    }

    setLayerColour (juce::Colour (layer->colour));

    if (hasMidi)
        setUpMidiInput();

    refreshMuteSolo();
    updateShading();

    // The strip listens to itself: a change message sent on it comes back to
    // changeListenerCallback, which rebuilds the insert boxes.
    addChangeListener (this);
    engine.broadcasters.events.addListener (this);

    // Once a second timerCallback reads the plug-in's program name again. Only instrument strips
    // have a main plug-in to ask.
    if (kind == instrumentKind)
        startTimer (1000);

    // Comes last, so that the resized() it sets off finds all the children made.
    setSize (600, theme->layerStripHeight);
}

LayerComponent::~LayerComponent()
{
    stopTimer();

    // The casts give both pointers one common type for the list. Either can be null: MIDI strips
    // have neither control and the master has no pan.
    for (auto* control : {static_cast<ParameterSlider*> (panKnob.get()), static_cast<ParameterSlider*> (levelSlider.get())})
        if (control != nullptr)
            control->removeChangeListener (&valueReadout);

    for (auto& knob : sendKnobs)
        if (knob != nullptr)
            knob->removeChangeListener (&sendReadout);

    engine.broadcasters.events.removeListener (this);
    removeChangeListener (this);
}

void LayerComponent::updateSendCount()
{
    if (kind != instrumentKind)
        return;

    const auto numAudioFx = engine.layers.getAudioFxLayers().size();
    // A single audio layer needs no sends and gives 0, three give 3, and seven give 5, the number
    // of send names.
    const auto count = numAudioFx <= 1 ? 0 : juce::jmin (numAudioFx, 5);

    // Laying out again only on a real change keeps repeated calls cheap.
    if (count != sendCount)
    {
        sendCount = count;
        resized();
    }
}

void LayerComponent::setCpuMeterVisible (bool show)
{
    cpuMeter.setVisible (show);
    // Changing a child's visibility doesn't make JUCE lay out the parent, so the strip does it
    // itself.
    resized();
}

void LayerComponent::closePluginWindows()
{
    windows.closeAllPlugins (kind == instrumentKind);
}

void LayerComponent::setKeyRange (int low, int high)
{
    layer->setKeyRange (low, high);

    // Strips without MIDI have no range display, but the layer's range is set all the same.
    if (midiInput != nullptr)
    {
        midiInput->setKeyRange (low, high);
        midiInput->refresh();
    }

    repaint();
}

//==============================================================================
juce::String LayerComponent::getDisplayName() const
{
    // The bypass mark goes in after the layer's name, and only at its first occurrence: with the
    // name "Main", the first "Main" in the text becomes "Main (DISABLED)". The contains test keeps
    // it from being added twice.
    auto name = layer->getDisplayName (":    ");

    // The engine's name carries the bypass only beside a title; the strip
    // says it in any case.
    if (kind == masterKind && engine.commands.areMasterEffectsDisabled() && ! name.contains (" (DISABLED)"))
        name = name.replaceFirstOccurrenceOf (layer->getName(), layer->getName() + " (DISABLED)");

    return name;
}

void LayerComponent::refreshTitle()
{
    // The timer calls this every second on instrument strips and would otherwise overwrite what
    // the user is typing.
    if (! title.isBeingEdited())
        title.setText (getDisplayName(), juce::dontSendNotification);
}

void LayerComponent::refreshMuteSolo()
{
    // Mute and solo are values of one state, so at most one of the two buttons is lit. This brings
    // both in line after a change made elsewhere.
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
    // Unmuting leads to playing, never back to solo, so the solo button is off in both cases.
    layer->muteState.store (muteButton.getToggleState() ? LayerProcessor::muteStateMuted : LayerProcessor::muteStatePlaying);
    soloButton.setToggleState (false, juce::dontSendNotification);
}

void LayerComponent::soloClicked (juce::ModifierKeys mods)
{
    // Starts from the layer's state, not the button's. A muted layer goes to solo on the first
    // click and to playing on the second; the earlier mute is not restored.
    const auto old = layer->muteState.load();
    layer->muteState.store (old == LayerProcessor::muteStateSolo ? LayerProcessor::muteStatePlaying : LayerProcessor::muteStateSolo);
    muteButton.setToggleState (false, juce::dontSendNotification);

    // Ctrl or a right click also clears the solo of the other layers, where a plain click leaves
    // theirs alone.
    if (mods.isCtrlDown() || mods.isRightButtonDown())
        engine.commands.clearOtherSolos (layer);
    else
        soloButton.setToggleState (layer->muteState.load() == LayerProcessor::muteStateSolo, juce::dontSendNotification);
}

void LayerComponent::bypassClicked()
{
    engine.commands.setMasterEffectsDisabled (bypassButton.getToggleState());
    // The display name carries the bypass mark, so the title has to follow the switch.
    refreshTitle();
    updateShading();
}

void LayerComponent::titleEditorShown()
{
    title.setInterceptsMouseClicks (true, true);
    // Kept to tell a real edit from an editor that was opened and closed again.
    titleBeforeEdit = title.getText();
}

void LayerComponent::titleEditorHidden()
{
    const auto text = title.getText();

    // The label shows the composed display name. Storing it unchanged would turn that decoration
    // into the layer's title.
    if (text != titleBeforeEdit)
    {
        layer->setTitle (text);
        // An old program name must not stay beside the new title. If the plug-in has programs, the
        // next timer tick fills it in again.
        if (kind == instrumentKind)
            layer->programName.clear();
    }

    title.setInterceptsMouseClicks (false, false);
    // Goes back to the composed name, which can differ from the text just typed.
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
    // The lamp, the warning and the CPU load come before the early returns below, as MIDI strips
    // and resting meters need them too.
    if (layer->takeMidiActivity())
        midiLamp.flash();

    updateSilencedWarning();

    if (cpuMeter.isVisible())
        cpuMeter.setLoad ((float) layer->cpuLoad.load (std::memory_order_relaxed));

    if (kind == midiKind)
        return;

    // The master's levels come ready in decibels and skip the mute, solo and pan steps below.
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
    // With a meter bottom of -60 dB this is -100 dB, a gain of 0.00001. The explicit floor of
    // -1000 matters: with JUCE's default floor of -100 the result would be 0, no peak could be
    // below it, and the meter would never rest.
    const auto silentPeak = juce::Decibels::decibelsToGain (meter.minimum - headroomDb, -1000.0f);
    const auto peakLeft = layer->meterLeft.load (std::memory_order_relaxed);
    const auto peakRight = layer->meterRight.load (std::memory_order_relaxed);

    // A resting meter with silent input has nothing new to show, so idle layers skip the work. The
    // first louder peak on either side gets past this test.
    if (meterResting && peakLeft < silentPeak && peakRight < silentPeak)
        return;

    const auto state = layer->muteState.load();

    // A layer is silent when muted, or when another one is soloed and this one isn't. Its peaks
    // can still be high then, so the meter is given -100 dB instead of them.
    if (state == LayerProcessor::muteStateMuted || (state != LayerProcessor::muteStateSolo && engine.commands.isAnotherLayerSoloed (layer)))
    {
        meter.setLevels (-100.0f, -100.0f);
        meterResting = peakLeft < silentPeak && peakRight < silentPeak;
        return;
    }

    float gainLeft = 0, gainRight = 0;
    // The layer's peaks don't include pan and level, so both gains are applied here and the meter
    // follows the knob and the slider.
    computePanGains (engine.root.getPanLaw().getTypeIndex(), layer->getCurrentPan(), layer->getCurrentLevelGain(), gainLeft, gainRight);
    meter.setLevels (juce::Decibels::gainToDecibels (gainLeft * peakLeft, -100.0f),
                     juce::Decibels::gainToDecibels (gainRight * peakRight, -100.0f));
    // Quiet peaks alone are not enough: the meter goes on being updated until both of its bars
    // read zero, or it could stop with a level still showing.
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
        // Until the report arrives a general text stands in. The text is set on each update while
        // silenced, so the report replaces it as soon as it is there.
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
        // A rebuild reads each insert's bypass from the layer again, so the event need not say
        // which insert changed.
        for (auto* box : {midiEffectsBox.get(), audioEffectsBox.get()})
            if (box != nullptr)
                box->rebuildSlots();
    }
}

void LayerComponent::timerCallback()
{
    // Polling picks up a program changed inside the plug-in without relying on a notice from it. A
    // slot with no plug-in, or one without programs, keeps the name it had.
    if (auto* plugin = layer->getMainPlugin(); plugin != nullptr && plugin->getNumPrograms() > 0)
        layer->programName = plugin->getProgramName (plugin->getCurrentProgram());

    refreshTitle();
}

//==============================================================================
bool LayerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = dynamic_cast<LayerComponent*> (details.sourceComponent.get());
    // A strip can be dropped only on another strip of its own kind, and the master neither moves
    // nor accepts one.
    return source != nullptr && source != this && source->kind == kind && kind != masterKind;
}

void LayerComponent::itemDragMove (const SourceDetails& details)
{
    // 1 is the upper half and 2 the lower: in a strip 60 pixels high, y 29 gives 1 and y 30 gives
    // 2. Repainting only when the half changes spares a redraw on each mouse move.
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

    // The half is worked out again from the drop point, as dropPosition is already cleared. The
    // flag is true for the upper half, the same split that itemDragMove marks.
    if (auto* source = dynamic_cast<LayerComponent*> (details.sourceComponent.get()); source != nullptr && stack != nullptr)
        stack->moveLayer (*source, *this, details.localPosition.y < getHeight() / 2);
}
