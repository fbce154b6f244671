// A plug-in slot's operations menu on a layer's strip. Message thread.
#include "PluginSlotMenu.h"

#include "LayerComponent.h"
#include "LayerWindows.h"
#include "core/EngineEdition.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerProcessor.h"
#include "hosting/PluginFormats.h"
#include "platform/UiServices.h"

// The strip, its layer and the windows are held by reference and must outlive this object; the
// engine services are kept as a member copy.
PluginSlotMenu::PluginSlotMenu (LayerComponent& stripToUse, const LayerPanelServices& engineToUse, LayerWindows& windowsToUse)
    : strip (stripToUse)
    , engine (engineToUse)
    , layer (stripToUse.getLayer())
    , windows (windowsToUse)
    , states (engineToUse.root, stripToUse.getLayer())
{
}

// Builds the menu from the slot's current state, so it has to be made anew for each opening. Swap
// entries get their ids from the plug-in manager, and those must stay clear of the fixed item ids
// and the program range, or handleResult would take them for its own.
juce::PopupMenu PluginSlotMenu::create (bool isMidi, int index) const
{
    const auto isInstrument = index < 0;
    auto* plugin = isInstrument ? layer.getMainPlugin() : layer.getInsertPlugin (isMidi, index);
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
            // The id carries the program index: program 3 becomes 100003, and handleResult
            // subtracts firstProgramItem to get 3 back. Unnamed programs are numbered from 1, so
            // index 0 reads "prog #1".
            programs.addItem (firstProgramItem + n, name.isNotEmpty() ? name : "prog #" + juce::String (n + 1), true, n == plugin->getCurrentProgram());
        }

        menu.addSubMenu ("Change program", programs);
    }

    juce::PopupMenu operations;
    operations.addItem (openWindowItem, "Open plug-in GUI");

    if (EngineEdition::features.pluginWindowReset)
        operations.addItem (resetWindowItem, "Reset GUI Position");

    // Bypass and removal apply to inserts only; the instrument slot can be swapped but not emptied
    // from here.
    if (! isInstrument)
    {
        operations.addItem (bypassItem, layer.isInsertBypassed (isMidi, index) ? "Un-bypass plug-in" : "Bypass plug-in");

        if (! isMidi && layer.audioInsertAcceptsMidi (index))
            operations.addItem (allowMidiItem, "Allow MIDI In", true, layer.getInsertAllowMidiIn (index));

        operations.addItem (removeItem, "Remove plug-in");
    }

    operations.addSeparator();
    operations.addItem (copyStateItem, "Copy plug-in state");
    operations.addItem (pasteStateItem, "Paste plug-in state");

    auto* record = PluginFormats::find (SlotPlugin::formatOf (layer.getPluginInfo (plugin), plugin));
    // A format without a record counts as having no program files, so only the general state items
    // are offered.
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

void PluginSlotMenu::show (bool isMidi, int index, juce::ModifierKeys mods)
{
    // Alt is tested first and wins over Shift. On the instrument slot it does nothing, but it
    // still returns, so no menu opens.
    if (mods.isAltDown())
    {
        if (index >= 0)
            strip.removeInsertAt (isMidi, index);
        return;
    }

    if (mods.isShiftDown())
    {
        auto* plugin = index < 0 ? layer.getMainPlugin() : layer.getInsertPlugin (isMidi, index);

        // Ctrl matters here only together with Shift; Ctrl without Shift or Alt goes on to the
        // menu.
        if (mods.isCtrlDown())
            states.copyState (plugin);
        else
            states.pasteState (plugin);
        return;
    }

    chosen (isMidi, index, engine.root.getUi().showMenu (create (isMidi, index)));
}

// False means the choice is finished, including 0 for nothing chosen. True tells chosen to treat
// the id as a swap, so an operation added to the menu needs a case here or its id would be passed
// to the plug-in loaders.
bool PluginSlotMenu::handleResult (juce::AudioProcessor* plugin, bool isMidi, int index, int itemId)
{
    switch (itemId)
    {
        case 0:
            return false;
        case openWindowItem:
            windows.showPlugin (plugin);
            return false;
        case resetWindowItem:
            windows.resetPluginPosition (plugin);
            return false;
        case bypassItem:
            strip.setInsertBypassed (isMidi, index, ! layer.isInsertBypassed (isMidi, index));
            return false;
        case allowMidiItem:
            strip.setInsertAllowMidiIn (index, ! layer.getInsertAllowMidiIn (index));
            return false;
        case removeItem:
            strip.removeInsertAt (isMidi, index);
            return false;
        case copyStateItem:
            states.copyState (plugin);
            return false;
        case pasteStateItem:
            states.pasteState (plugin);
            return false;
        case saveStateItem:
            states.saveStateFile (plugin);
            return false;
        case loadStateItem:
            states.loadStateFile (plugin);
            return false;
        case loadFxbItem:
            states.loadFxbFile (plugin);
            return false;
        case loadFxpItem:
            states.loadFxpFile (plugin);
            return false;
        case loadVstPresetItem:
            states.loadVst3PresetFile (plugin);
            return false;
        default:
            break;
    }

    // Accepts 100000 to 199999. The swap ids 90000 to 90002 lie below this range and fall through
    // to the true result.
    if (itemId >= firstProgramItem && itemId < firstProgramItem + 100000)
    {
        if (plugin == nullptr)
            return false;

        plugin->setCurrentProgram (itemId - firstProgramItem);
        // Changing the program can alter parameter values, so the generic window is refreshed
        // after the change.
        windows.refreshGenericWindow (plugin);
        return false;
    }

    return true;
}

// The plug-in is looked up before handleResult, which needs it for the state, window and program
// items. Only swaps get past that call: quick swaps open a chooser, and other ids are passed to
// the loader for the kind of slot.
void PluginSlotMenu::chosen (bool isMidi, int index, int itemId)
{
    const auto isInstrument = index < 0;
    auto* plugin = isInstrument ? layer.getMainPlugin() : layer.getInsertPlugin (isMidi, index);

    if (! handleResult (plugin, isMidi, index, itemId))
        return;

    // The old plug-in's window must go before a swap replaces the plug-in it shows. This also
    // happens ahead of the quick swap chooser, before anything has been picked.
    windows.closePlugin (plugin, true);

    if (isInstrument)
    {
        if (itemId == instrumentQuickSwapItem)
        {
            engine.plugins.chooseInstrument (layer, strip.instrumentSlot.getScreenBounds());
            return;
        }

        if (engine.plugins.loadInstrumentIntoLayer (layer, itemId))
        {
            strip.sendInsertAddedEvent (false);
            // Asks the layer for its main plug-in again, because the pointer fetched above is the
            // one from before the swap.
            windows.showPlugin (layer.getMainPlugin());
        }

        // Runs after a failed load too, so the slot shows whatever the layer holds now.
        strip.updateInstrumentSlot();
        return;
    }

    if (itemId == midiQuickSwapItem || itemId == audioQuickSwapItem)
    {
        strip.replaceInsert (isMidi, index, strip.getInsertBox (isMidi)->getScreenBounds());
        return;
    }

    auto* loaded = isMidi ? engine.plugins.loadMidiEffectIntoLayer (layer, index, itemId) : engine.plugins.loadAudioEffectIntoLayer (layer, index, itemId);
    // The slot is refreshed whether or not the load worked; only a loaded effect gets its window
    // opened and the added event sent.
    strip.refreshInsertSlot (isMidi, index);

    if (loaded != nullptr)
    {
        windows.showPlugin (loaded);
        strip.sendInsertAddedEvent (false);
    }
}
