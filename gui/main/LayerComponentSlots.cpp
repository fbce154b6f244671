// LayerComponent: the MIDI input row, the velocity curve, the insert boxes
// and the instrument slot. Message thread.
#include "LayerComponent.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "core/EngineEdition.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerProcessor.h"

namespace
{
// A plug-in's shown name and its colour, by how the layer made it.
void nameByKind (const LayerPluginInfo* info, const juce::String& name, juce::Colour dimText, juce::String& shown, juce::Colour& colour)
{
    // Without info the plug-in counts as ordinary. A plug-in called Reverb is shown as "(Reverb)"
    // in red when unchecked, as "[Reverb]" in green when a wrapper, and otherwise as plain
    // "Reverb" in the theme's dim text colour.
    const auto kind = info != nullptr ? info->kind : LayerPluginInfo::ordinary;

    if (kind == LayerPluginInfo::unchecked)
    {
        shown = "(" + name + ")";
        colour = juce::Colour (0xffff0000);
    }
    else if (kind == LayerPluginInfo::wrapper)
    {
        shown = "[" + name + "]";
        colour = juce::Colour (0xff00ff00);
    }
    else
    {
        shown = name;
        colour = dimText;
    }
}

// A slot's tooltip: how its plug-in's window opens and, in an edition with
// the plug-in selector, the right click that opens the selector for a swap.
juce::String slotTooltip (const juce::String& name, bool hasWindow)
{
    // With a window and the selector the result is "Reverb: Dbl-click to open, Right/Ctrl-click
    // for Quick Load/Swap". Without a window the first part becomes "Reverb (no GUI)".
    auto tooltip = name + (hasWindow ? ": Dbl-click to open" : " (no GUI)");

    if (EngineEdition::features.pluginSelector)
        tooltip << ", Right/Ctrl-click for Quick Load/Swap";

    return tooltip;
}
} // namespace

//==============================================================================
// The MIDI input row.

void LayerComponent::setUpMidiInput()
{
    // The row must already exist, as it is used without a test. The layer's values go in before
    // the callbacks are attached, so on a fresh row loading them cannot write back to the layer.
    auto& row = *midiInput;
    // The row counts sources one higher than the layer: the layer's -1 is the row's 0, and layer
    // index 2 is the row's 3. sourceChanged takes the 1 off again.
    row.setSource (layer->getMidiSettings().midiSourceIndex + 1);
    row.setChannel (layer->getMidiSettings().midiChannel);
    row.setConvChannel (layer->getMidiSettings().midiConvChannel);
    row.setKeyOffset (layer->getMidiSettings().keyOffset);
    row.lowKey = layer->getMidiSettings().lokey;
    row.highKey = layer->getMidiSettings().hikey;
    row.lowVelocity = layer->getMidiSettings().lovel;
    row.highVelocity = layer->getMidiSettings().hivel;

    // With no chooser installed the current source is returned, so the choice stays as it was.
    row.chooseSource = [this] (int current, bool includeMidiLayers)
    { return chooseMidiSource ? chooseMidiSource (current, includeMidiLayers) : current; };
    row.onSourceChange = [this] (int source)
    { sourceChanged (source); };
    // This and the next two callbacks each edit one field through changeMidiSettings and leave the
    // rest of the settings alone.
    row.onChannelChange = [this] (int channel)
    { layer->changeMidiSettings ([channel] (LayerProcessor::MidiSettings& s)
                                 { s.midiChannel = channel; }); };
    row.onConvChange = [this] (int channel)
    { layer->changeMidiSettings ([channel] (LayerProcessor::MidiSettings& s)
                                 { s.midiConvChannel = channel; }); };
    row.onKeyOffsetChange = [this] (int offset)
    { layer->changeMidiSettings ([offset] (LayerProcessor::MidiSettings& s)
                                 { s.keyOffset = offset; }); };
    row.onRangeChange = [this]
    { rangeChanged(); };

    // Comes last because the key and velocity limits above were plain field writes.
    row.refresh();
}

void LayerComponent::sourceChanged (int source)
{
    // A latch source starts the latch mode; the processor's input or a MIDI
    // layer ends it and lets go of the notes it held.
    layer->changeMidiSettings ([source] (LayerProcessor::MidiSettings& s)
                               {
                                   // Source 2 stores index 1 and clears the latch flag. Source -1
                                   // stores -2 and leaves the flag as it was, so a negative source
                                   // keeps a running latch but does not switch one on by itself.
                                   s.midiSourceIndex = source - 1;
                                   s.latchEnabled = s.latchEnabled && source < 0; });
    // The state is read back from the layer after the change, and setting it without a
    // notification keeps the button from reporting it as a user's click.
    latchButton.setToggleState (layer->getMidiSettings().latchEnabled, juce::dontSendNotification);
    latchButton.setVisible (source < 0);
    // Showing or hiding the latch button changes the space the strip has to share out.
    resized();
}

void LayerComponent::rangeChanged()
{
    const auto& row = *midiInput;

    layer->changeMidiSettings ([&row] (LayerProcessor::MidiSettings& s)
                               {
                                   // The fades move with their edges, so their widths stay the
                                   // same. With the low key at 36 and its fade at 40, a new low
                                   // key of 48 adds 12 and puts the fade at 52. The differences
                                   // need the old edges, so these two lines must run before lokey
                                   // and hikey are overwritten.
                                   s.loFadeKey += row.lowKey - s.lokey;
                                   s.hiFadeKey += row.highKey - s.hikey;
                                   s.lokey = row.lowKey;
                                   s.hikey = row.highKey;
                                   s.lovel = row.lowVelocity;
                                   s.hivel = row.highVelocity; });

    // Both ends are shown again even if only one moved, since the second value passed for each end
    // depends on the fade at the other.
    showLowKey();
    showHighKey();
    repaint();
}

void LayerComponent::showLowKey()
{
    if (midiInput == nullptr)
        return;

    auto& l = *layer;
    // The two fades may not cross.
    midiInput->setLowKey (l.getMidiSettings().lokey, l.getMidiSettings().loFadeKey + (l.getMidiSettings().hikey - l.getMidiSettings().hiFadeKey));
}

void LayerComponent::showHighKey()
{
    if (midiInput == nullptr)
        return;

    auto& l = *layer;
    // The mirror of showLowKey: with a high fade at 90, a low fade at 40 and a low key of 36 the
    // second value is 90 - 4 = 86.
    midiInput->setHighKey (l.getMidiSettings().hikey, l.getMidiSettings().hiFadeKey - (l.getMidiSettings().loFadeKey - l.getMidiSettings().lokey));
}

void LayerComponent::openCurveEditor()
{
    if (curveButton != nullptr)
        windows.openCurveEditor (*curveButton);
}

//==============================================================================
// Insert boxes.

EffectSlotInfo* LayerComponent::createEffectSlot (const LayerPluginInfo* info) const
{
    // The caller takes over the new object. The methods here pass it straight to an insert list.
    auto* slot = new EffectSlotInfo();
    const auto name = info != nullptr ? info->description.name : juce::String();
    nameByKind (info, name, theme->dimTextColour, slot->name, slot->colour);

    // The tooltip prefers the longer descriptive name and falls back to the plain one when the
    // plug-in gives none.
    const auto descriptive = info != nullptr && info->description.descriptiveName.isNotEmpty() ? info->description.descriptiveName : name;

    // The pass-through has no window of its own to open.
    slot->tooltip = slotTooltip (descriptive, ! slot->name.equalsIgnoreCase ("Passthru"));
    return slot;
}

void LayerComponent::fillInsertList (bool isMidi)
{
    // Slots are appended in the layer's insert order, so a list position equals an insert index,
    // which the other insert methods rely on. The list should be empty beforehand, or its old
    // slots would stay in front.
    auto& list = getInsertList (isMidi);

    for (int i = 0; i < layer->getNumInserts (isMidi); ++i)
        list.add (createEffectSlot (layer->getPluginInfo (layer->getInsertPlugin (isMidi, i))));
}

void LayerComponent::refreshInsertSlot (bool isMidi, int index)
{
    getInsertList (isMidi).set (index, createEffectSlot (layer->getPluginInfo (layer->getInsertPlugin (isMidi, index))));
    sendChangeMessage();
}

void LayerComponent::sendInsertAddedEvent (bool isMidi)
{
    engine.broadcasters.events.sendSynchronousEvent (isMidi ? EngineEvents::midiInsertAdded : EngineEvents::audioInsertAdded);
}

void LayerComponent::addInsertFromMenu (bool isMidi)
{
    auto* box = getInsertBox (isMidi);
    auto* plugin = isMidi ? engine.plugins.showMidiEffectMenu (*layer, box->getScreenBounds())
                          : engine.plugins.showAudioEffectMenu (*layer, box->getScreenBounds());

    // Null means no plug-in was added, and the strip is left untouched.
    if (plugin == nullptr)
        return;

    // The list gets its slot before the box rebuilds, and the event goes out once both show the
    // new insert.
    getInsertList (isMidi).add (createEffectSlot (layer->getPluginInfo (plugin)));
    box->rebuildSlots();
    sendInsertAddedEvent (isMidi);

    // The MIDI box is as wide as its slots need.
    if (isMidi)
        resized();

    windows.showPlugin (plugin);
}

void LayerComponent::quickLoadInsert (bool isMidi)
{
    // In an edition without the plug-in selector the request is ignored.
    if (! EngineEdition::features.pluginSelector)
        return;

    if (isMidi)
        engine.plugins.chooseMidiEffectToAdd (*layer, midiEffectsBox->getScreenBounds());
    else
        engine.plugins.chooseAudioEffectToAdd (*layer, audioEffectsBox->getScreenBounds());
}

void LayerComponent::replaceInsert (bool isMidi, int index, juce::Rectangle<int> screenArea)
{
    if (! EngineEdition::features.pluginSelector)
        return;

    // The window of the present plug-in is closed before the selector that may replace it opens.
    windows.closePlugin (layer->getInsertPlugin (isMidi, index), true);

    if (isMidi)
        engine.plugins.chooseMidiEffectForSlot (*layer, index, screenArea);
    else
        engine.plugins.chooseAudioEffectForSlot (*layer, index, screenArea);
}

void LayerComponent::openInsertWindow (bool isMidi, int index)
{
    windows.showPlugin (layer->getInsertPlugin (isMidi, index));
}

void LayerComponent::setInsertBypassed (bool isMidi, int index, bool bypassed)
{
    layer->setInsertBypassed (isMidi, index, bypassed);

    // The layer takes the new state even when the strip has no box to show it.
    if (auto* box = getInsertBox (isMidi))
        box->setSlotBypassed (index, bypassed);
}

void LayerComponent::setInsertAllowMidiIn (int index, bool allow)
{
    layer->setInsertAllowMidiIn (index, allow);

    if (audioEffectsBox != nullptr)
        audioEffectsBox->setSlotMidiMuted (index, allow);
}

void LayerComponent::showInsertOperationsMenu (bool isMidi, int index, juce::ModifierKeys mods)
{
    slotMenu.show (isMidi, index, mods);
}

void LayerComponent::removeInsertAt (bool isMidi, int index)
{
    // An index with no plug-in behind it changes nothing and sends no event.
    if (layer->getInsertPlugin (isMidi, index) == nullptr)
        return;

    // The window is closed while its plug-in still exists. The layer then drops the insert and the
    // list its slot, so that the indexes of both match again.
    windows.closePlugin (layer->getInsertPlugin (isMidi, index), true);

    layer->removeInsert (isMidi, index);

    // The slots follow on the list's change message: the click that asked
    // for this may be running in one of them.
    getInsertList (isMidi).remove (index);

    if (isMidi)
        resized();

    sendInsertAddedEvent (false);
}

//==============================================================================
// The instrument slot.

void LayerComponent::updateInstrumentSlot()
{
    // Only instrument strips have a main plug-in to show here.
    if (kind != instrumentKind)
        return;

    auto* plugin = layer->getMainPlugin();
    auto* info = layer->getPluginInfo (plugin);
    const auto name = SlotPlugin::nameOf (info, plugin);

    juce::String shown;
    juce::Colour colour;
    nameByKind (info, name, theme->dimTextColour, shown, colour);

    // The default instrument has no window of its own.
    instrumentSlot.setSlot (shown, colour, slotTooltip (name, name != "Sine Wave Synth"));
}
