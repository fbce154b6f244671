// LayerComponent: the MIDI input row, the velocity curve, the insert boxes,
// the instrument slot and the plug-in slot operations. Message thread.
#include "LayerComponent.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "PlexaEditor.h"
#include "core/EngineEdition.h"
#include "core/PatchLimits.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerProcessor.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "hosting/FxpFile.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginStatePresets.h"
#include "hosting/VstPresetFile.h"
#include "hosting/VstPresetLoading.h"
#include "platform/UiServices.h"

namespace
{
// A plug-in's shown name and its colour, by how the layer made it.
void nameByKind (const LayerPluginInfo* info, const juce::String& name, juce::Colour dimText, juce::String& shown, juce::Colour& colour)
{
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

juce::String pluginName (const LayerPluginInfo* info, const juce::AudioProcessor* plugin)
{
    if (info != nullptr && info->description.name.isNotEmpty())
        return info->description.name;
    return plugin != nullptr ? plugin->getName() : juce::String();
}

juce::String formatName (const LayerPluginInfo* info, const juce::AudioProcessor* plugin)
{
    if (info != nullptr)
        return info->description.pluginFormatName;
    if (auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (plugin))
        return instance->getPluginDescription().pluginFormatName;
    return {};
}

PluginStatePresets::Identity identityOf (const LayerProcessor& layer, const juce::AudioProcessor* plugin)
{
    const auto* info = layer.getPluginInfo (plugin);
    return {formatName (info, plugin), pluginName (info, plugin)};
}

// The save or open dialog of plugin-state files, in their folder (made when
// missing); an invalid File when cancelled.
juce::File choosePluginStateFile (EngineRoot& root, bool toSave)
{
    auto& ui = root.getUi();
    const auto folder = PluginStatePresets::getFolder (root.getSettings());
    folder.createDirectory();
    return toSave ? ui.chooseFileToSave ("Save new plugin-state preset file", folder, "*.xml")
                  : ui.chooseFileToOpen ("Select a plugin-state preset file", folder, "*.xml");
}

// A preset file's bytes, or a message when it cannot be read. Files are read
// whole, so their size is bounded first.
bool readWholeFile (const juce::File& file, juce::MemoryBlock& data, juce::String& error)
{
    if (file.getSize() > (juce::int64) PatchLimits::maxPatchBytes)
        error = "The file is larger than " + juce::String ((juce::int64) (PatchLimits::maxPatchBytes >> 20)) + " MB";
    else if (! file.loadFileAsData (data))
        error = "The file could not be read";
    else
        return true;

    return false;
}

// A slot's tooltip: how its plug-in's window opens and, in an edition with
// the plug-in selector, the right click that opens the selector for a swap.
juce::String slotTooltip (const juce::String& name, bool hasWindow)
{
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
    auto& row = *midiInput;
    row.setSource (layer->getMidiSettings().midiSourceIndex + 1);
    row.setChannel (layer->getMidiSettings().midiChannel);
    row.setConvChannel (layer->getMidiSettings().midiConvChannel);
    row.setKeyOffset (layer->getMidiSettings().keyOffset);
    row.lowKey = layer->getMidiSettings().lokey;
    row.highKey = layer->getMidiSettings().hikey;
    row.lowVelocity = layer->getMidiSettings().lovel;
    row.highVelocity = layer->getMidiSettings().hivel;

    row.chooseSource = [this] (int current, bool includeMidiLayers)
    { return chooseMidiSource ? chooseMidiSource (current, includeMidiLayers) : current; };
    row.onSourceChange = [this] (int source)
    { sourceChanged (source); };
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

    row.refresh();
}

void LayerComponent::sourceChanged (int source)
{
    // A latch source starts the latch mode; the processor's input or a MIDI
    // layer ends it and lets go of the notes it held.
    layer->changeMidiSettings ([source] (LayerProcessor::MidiSettings& s)
                               {
                                   s.midiSourceIndex = source - 1;
                                   s.latchEnabled = s.latchEnabled && source < 0; });
    latchButton.setToggleState (layer->getMidiSettings().latchEnabled, juce::dontSendNotification);
    latchButton.setVisible (source < 0);
    resized();
}

void LayerComponent::rangeChanged()
{
    const auto& row = *midiInput;

    layer->changeMidiSettings ([&row] (LayerProcessor::MidiSettings& s)
                               {
                                   s.loFadeKey += row.lowKey - s.lokey;
                                   s.hiFadeKey += row.highKey - s.hikey;
                                   s.lokey = row.lowKey;
                                   s.hikey = row.highKey;
                                   s.lovel = row.lowVelocity;
                                   s.hivel = row.highVelocity; });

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
    midiInput->setHighKey (l.getMidiSettings().hikey, l.getMidiSettings().hiFadeKey - (l.getMidiSettings().loFadeKey - l.getMidiSettings().lokey));
}

void LayerComponent::openCurveEditor()
{
    if (curveEditor != nullptr)
        return;

    curveEditor = PopupCurveEditor::show (&layer->velocityCurve.curve, "Velocity Curve", "Velocity Curves", &layer->velocityCurve.table, curveButton.get(), 0, 0, nullptr, [safe = juce::Component::SafePointer<LayerComponent> (this)]
                                          {
                                              if (safe != nullptr && safe->curveButton != nullptr)
                                                  safe->curveButton->repaint(); });
}

//==============================================================================
// Insert boxes.

EffectSlotInfo* LayerComponent::createEffectSlot (const LayerPluginInfo* info) const
{
    auto* slot = new EffectSlotInfo();
    const auto name = info != nullptr ? info->description.name : juce::String();
    nameByKind (info, name, theme->dimTextColour, slot->name, slot->colour);

    const auto descriptive = info != nullptr && info->description.descriptiveName.isNotEmpty() ? info->description.descriptiveName : name;

    // The pass-through has no window of its own to open.
    slot->tooltip = slotTooltip (descriptive, ! slot->name.equalsIgnoreCase ("Passthru"));
    return slot;
}

void LayerComponent::fillInsertList (bool isMidi)
{
    auto& list = getInsertList (isMidi);

    for (int i = 0; i < layer->getNumInserts (isMidi); ++i)
        list.add (createEffectSlot (layer->getPluginInfo (layer->getInsertPlugin (isMidi, i))));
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

    if (plugin == nullptr)
        return;

    getInsertList (isMidi).add (createEffectSlot (layer->getPluginInfo (plugin)));
    box->rebuildSlots();
    sendInsertAddedEvent (isMidi);

    // The MIDI box is as wide as its slots need.
    if (isMidi)
        resized();

    if (editor != nullptr)
        editor->showPluginWindow (layer, plugin);
}

void LayerComponent::quickLoadInsert (bool isMidi)
{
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

    if (editor != nullptr)
        editor->closePluginWindow (layer->getInsertPlugin (isMidi, index), true);

    if (isMidi)
        engine.plugins.chooseMidiEffectForSlot (*layer, index, screenArea);
    else
        engine.plugins.chooseAudioEffectForSlot (*layer, index, screenArea);
}

void LayerComponent::openInsertWindow (bool isMidi, int index)
{
    if (editor != nullptr)
        editor->showPluginWindow (layer, layer->getInsertPlugin (isMidi, index));
}

void LayerComponent::setInsertBypassed (bool isMidi, int index, bool bypassed)
{
    layer->setInsertBypassed (isMidi, index, bypassed);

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
    const auto text = showPluginSlotMenu (isMidi, index, mods);

    if (text.isNotEmpty())
        if (auto* slot = getInsertBox (isMidi)->getSlot (index))
            slot->setName (text);
}

void LayerComponent::removeInsertAt (bool isMidi, int index)
{
    if (layer->getInsertPlugin (isMidi, index) == nullptr)
        return;

    if (editor != nullptr)
        editor->closePluginWindow (layer->getInsertPlugin (isMidi, index), true);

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
    if (kind != instrumentKind)
        return;

    auto* plugin = layer->getMainPlugin();
    auto* info = layer->getPluginInfo (plugin);
    const auto name = pluginName (info, plugin);

    juce::String shown;
    juce::Colour colour;
    nameByKind (info, name, theme->dimTextColour, shown, colour);

    // The default instrument has no window of its own.
    instrumentSlot.setSlot (shown, colour, slotTooltip (name, name != "Sine Wave Synth"));
}

//==============================================================================
// The plug-in slot operations.

juce::PopupMenu LayerComponent::createPluginSlotMenu (bool isMidi, int index) const
{
    const auto isInstrument = index < 0;
    auto* plugin = isInstrument ? layer->getMainPlugin() : layer->getInsertPlugin (isMidi, index);
    auto& manager = engine.plugins.getPluginManager();

    juce::PopupMenu menu;

    if (EngineEdition::features.pluginSelector)
    {
        menu.addItem (isInstrument ? instrumentQuickSwapItem : (isMidi ? midiQuickSwapItem : audioQuickSwapItem), "Quick Swap/Search [Right/Ctrl click]");
        menu.addSeparator();
    }

    MenuModel swaps;

    if (isInstrument)
        manager.addInstrumentSubsetsToMenu (swaps, "Swap: ", "Swap: All Instruments");
    else if (isMidi)
        manager.addMidiEffectSubsetsToMenu (swaps, "Swap: ", "Swap: All Effects");
    else
        manager.addAudioEffectSubsetsToMenu (swaps, "Swap: ", "Swap: All Effects");

    addToPopupMenu (menu, swaps);

    if (plugin != nullptr && plugin->getNumPrograms() > 1)
    {
        juce::PopupMenu programs;

        for (int n = 0; n < plugin->getNumPrograms(); ++n)
        {
            const auto name = plugin->getProgramName (n);
            programs.addItem (firstProgramItem + n, name.isNotEmpty() ? name : "prog #" + juce::String (n + 1), true, n == plugin->getCurrentProgram());
        }

        menu.addSubMenu ("Change program", programs);
    }

    juce::PopupMenu operations;
    operations.addItem (openWindowItem, "Open plug-in GUI");

    if (EngineEdition::features.pluginWindowReset)
        operations.addItem (resetWindowItem, "Reset GUI Position");

    if (! isInstrument)
    {
        operations.addItem (bypassItem, layer->isInsertBypassed (isMidi, index) ? "Un-bypass plug-in" : "Bypass plug-in");

        if (! isMidi && layer->audioInsertAcceptsMidi (index))
            operations.addItem (allowMidiItem, "Allow MIDI In", true, layer->getInsertAllowMidiIn (index));

        operations.addItem (removeItem, "Remove plug-in");
    }

    operations.addSeparator();
    operations.addItem (copyStateItem, "Copy plug-in state");
    operations.addItem (pasteStateItem, "Paste plug-in state");

    auto* record = PluginFormats::find (formatName (layer->getPluginInfo (plugin), plugin));
    const auto programFiles = record != nullptr ? record->programFiles : PluginFormats::ProgramFiles::none;

    if (programFiles == PluginFormats::ProgramFiles::fxpAndFxb)
    {
        operations.addSeparator();
        operations.addItem (loadFxbItem, "Load FXB Bank...");
        operations.addItem (loadFxpItem, "Load FXP Preset...");
    }
    else if (programFiles == PluginFormats::ProgramFiles::vstPreset)
    {
        operations.addSeparator();
        operations.addItem (loadVstPresetItem, "Load .vstpreset...");
    }

    operations.addSeparator();
    operations.addItem (saveStateItem, "Save plugin state...");
    operations.addItem (loadStateItem, "Load plugin state...");

    menu.addSeparator();
    menu.addSubMenu ("Operations", operations);
    return menu;
}

juce::String LayerComponent::showPluginSlotMenu (bool isMidi, int index, juce::ModifierKeys mods)
{
    if (mods.isAltDown())
    {
        if (index >= 0)
            removeInsertAt (isMidi, index);
        return {};
    }

    if (mods.isShiftDown())
    {
        auto* plugin = index < 0 ? layer->getMainPlugin() : layer->getInsertPlugin (isMidi, index);

        if (mods.isCtrlDown())
            copyPluginState (plugin);
        else
            pastePluginState (plugin);
        return {};
    }

    pluginSlotMenuChosen (isMidi, index, engine.root.getUi().showMenu (createPluginSlotMenu (isMidi, index)));
    return {};
}

bool LayerComponent::handlePluginSlotMenuResult (juce::AudioProcessor* plugin, bool isMidi, int index, int itemId)
{
    switch (itemId)
    {
        case 0:
            return false;
        case openWindowItem:
            if (editor != nullptr)
                editor->showPluginWindow (layer, plugin);
            return false;
        case resetWindowItem:
            if (editor != nullptr)
                editor->resetPluginWindowPosition (plugin);
            return false;
        case bypassItem:
            setInsertBypassed (isMidi, index, ! layer->isInsertBypassed (isMidi, index));
            return false;
        case allowMidiItem:
            setInsertAllowMidiIn (index, ! layer->getInsertAllowMidiIn (index));
            return false;
        case removeItem:
            removeInsertAt (isMidi, index);
            return false;
        case copyStateItem:
            copyPluginState (plugin);
            return false;
        case pasteStateItem:
            pastePluginState (plugin);
            return false;
        case saveStateItem:
            savePluginStatePreset (plugin);
            return false;
        case loadStateItem:
            loadPluginStatePreset (plugin);
            return false;
        case loadFxbItem:
            loadFxbFile (plugin);
            return false;
        case loadFxpItem:
            loadFxpFile (plugin);
            return false;
        case loadVstPresetItem:
            loadVst3PresetFile (plugin);
            return false;
        default:
            break;
    }

    if (itemId >= firstProgramItem && itemId < firstProgramItem + 100000)
    {
        if (plugin == nullptr)
            return false;

        plugin->setCurrentProgram (itemId - firstProgramItem);

        // A generic window shows the values it was made with: it is made
        // again in the same place and size.
        if (editor != nullptr && ! plugin->hasEditor())
        {
            if (auto* window = editor->getPluginWindow (plugin))
            {
                const auto bounds = window->getBounds();
                editor->closePluginWindow (plugin, false);
                editor->showPluginWindow (layer, plugin);

                if (auto* reopened = editor->getPluginWindow (plugin))
                    reopened->setBounds (bounds);
            }
        }
        return false;
    }

    return true;
}

void LayerComponent::pluginSlotMenuChosen (bool isMidi, int index, int itemId)
{
    const auto isInstrument = index < 0;
    auto* plugin = isInstrument ? layer->getMainPlugin() : layer->getInsertPlugin (isMidi, index);

    if (! handlePluginSlotMenuResult (plugin, isMidi, index, itemId))
        return;

    if (editor != nullptr)
        editor->closePluginWindow (plugin, true);

    if (isInstrument)
    {
        if (itemId == instrumentQuickSwapItem)
        {
            engine.plugins.chooseInstrument (*layer, instrumentSlot.getScreenBounds());
            return;
        }

        if (engine.plugins.loadInstrumentIntoLayer (*layer, itemId))
        {
            sendInsertAddedEvent (false);

            if (editor != nullptr)
                editor->showPluginWindow (layer, layer->getMainPlugin());
        }

        updateInstrumentSlot();
        return;
    }

    if (itemId == midiQuickSwapItem || itemId == audioQuickSwapItem)
    {
        replaceInsert (isMidi, index, getInsertBox (isMidi)->getScreenBounds());
        return;
    }

    auto* loaded = isMidi ? engine.plugins.loadMidiEffectIntoLayer (*layer, index, itemId) : engine.plugins.loadAudioEffectIntoLayer (*layer, index, itemId);
    getInsertList (isMidi).set (index, createEffectSlot (layer->getPluginInfo (layer->getInsertPlugin (isMidi, index))));
    sendChangeMessage();

    if (loaded != nullptr)
    {
        if (editor != nullptr)
            editor->showPluginWindow (layer, loaded);
        sendInsertAddedEvent (false);
    }
}

//==============================================================================
// The state operations of a slot's plug-in.

void LayerComponent::copyPluginState (juce::AudioProcessor* plugin)
{
    if (plugin != nullptr)
        engine.root.getUi().copyTextToClipboard (PluginStatePresets::copyText (*plugin, identityOf (*layer, plugin)));
}

void LayerComponent::pastePluginState (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    const auto error = PluginStatePresets::paste (*plugin, identityOf (*layer, plugin), engine.root.getUi().getTextFromClipboard());

    if (error.isNotEmpty())
        engine.root.getUi().showAlert (UiServices::AlertKind::warning, "Error pasting plug-in state", error);
}

void LayerComponent::savePluginStatePreset (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    auto file = choosePluginStateFile (engine.root, true);

    // The load dialog lists "*.xml" only: a name typed without it would be
    // saved where it can never be loaded from.
    if (file != juce::File() && ! file.hasFileExtension ("xml"))
        file = file.getSiblingFile (file.getFileName() + ".xml");

    if (file == juce::File())
        return;

    if (const auto error = PluginStatePresets::save (*plugin, identityOf (*layer, plugin), file); error.isNotEmpty())
        engine.root.getUi().showAlert (UiServices::AlertKind::warning, "Error saving plugin-state file", error);
}

void LayerComponent::loadPluginStatePreset (juce::AudioProcessor* plugin)
{
    if (plugin == nullptr)
        return;

    const auto file = choosePluginStateFile (engine.root, false);

    if (file == juce::File())
        return;

    const auto error = PluginStatePresets::load (*plugin, identityOf (*layer, plugin), file);

    if (error.isNotEmpty())
        engine.root.getUi().showAlert (UiServices::AlertKind::info, "Errors loading plugin-state file", error);
}

// The framework's VST 2 hosting reads a program or bank trusting every size
// in it: a file is handed over only when it checks out, and one that does
// not is refused with the reason.
static void loadVst2File (UiServices& ui, juce::AudioProcessor* plugin, bool isBank)
{
    if (plugin == nullptr)
        return;

    const auto file = ui.chooseFileToOpen (isBank ? "Select FXB file" : "Select FXP file", {}, isBank ? "*.fxb" : "*.fxp");

    if (file == juce::File())
        return;

    juce::MemoryBlock data;
    juce::String error;

    if (readWholeFile (file, data, error))
    {
        data = FxpFile::makeSafeForHost (data, error);

        if (! data.isEmpty())
        {
            if (isBank)
                plugin->setStateInformation (data.getData(), (int) data.getSize());
            else
                plugin->setCurrentProgramStateInformation (data.getData(), (int) data.getSize());
            return;
        }
    }

    ui.showAlert (UiServices::AlertKind::warning, isBank ? "Error loading FXB file" : "Error loading FXP file", file.getFileName() + ": " + error);
}

void LayerComponent::loadFxbFile (juce::AudioProcessor* plugin) { loadVst2File (engine.root.getUi(), plugin, true); }

void LayerComponent::loadFxpFile (juce::AudioProcessor* plugin) { loadVst2File (engine.root.getUi(), plugin, false); }

void LayerComponent::loadVst3PresetFile (juce::AudioProcessor* plugin)
{
    auto* instance = dynamic_cast<juce::AudioPluginInstance*> (plugin);

    if (instance == nullptr)
        return;

    const auto file = engine.root.getUi().chooseFileToOpen ("Select .vstpreset file", {}, "*.vstpreset");

    if (file == juce::File())
        return;

    // The older engine reads no chunk list: the plug-in gets the
    // length-prefixed data behind the header as its component state, and
    // a plug-in that rejects it keeps what its own restore leaves.
    if (! EngineEdition::features.vst3PresetLoader)
    {
        if (! VstPresetLoading::loadFile (*instance, file))
            engine.root.getUi().showAlert (UiServices::AlertKind::warning, "Error loading .vstpreset file", file.getFileName() + ": The file could not be read");
        return;
    }

    juce::MemoryBlock data;
    juce::String error;
    VstPresetFile preset;

    if (readWholeFile (file, data, error) && (data.isEmpty() || preset.read (data.getData(), data.getSize())))
    {
        // A preset of another plug-in, or an empty file, is no error: the
        // plug-in's reader leaves the plug-in as it was.
        if (! data.isEmpty())
        {
            MyVst3PresetLoader loader (data);
            instance->getExtensions (loader);
        }
        return;
    }

    engine.root.getUi().showAlert (UiServices::AlertKind::warning, "Error loading .vstpreset file", file.getFileName() + ": " + (error.isNotEmpty() ? error : preset.error));
}
