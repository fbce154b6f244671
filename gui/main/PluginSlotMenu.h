#pragma once

#include "gui/main/LayerPanelServices.h"
#include "gui/main/PluginStateOperations.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LayerComponent;
class LayerProcessor;
class LayerWindows;

// A plug-in slot's operations on a layer's strip (index -1 with isMidi
// false: the instrument): Alt removes an insert at once; otherwise the menu
// of quick swap, swap choices, programs and the window, bypass, MIDI,
// removal, state and preset-file operations; Shift pastes the plug-in's
// state, Shift with Ctrl copies it. The slots themselves stay the strip's;
// the windows are the strip's windows'. Message thread only.
class PluginSlotMenu
{
public:
    static constexpr int instrumentQuickSwapItem = 90000, midiQuickSwapItem = 90001, audioQuickSwapItem = 90002;
    static constexpr int openWindowItem = 1, resetWindowItem = 2, bypassItem = 3, allowMidiItem = 4, removeItem = 5;
    static constexpr int copyStateItem = 6, pasteStateItem = 7, saveStateItem = 8, loadStateItem = 9;
    static constexpr int loadFxbItem = 12, loadFxpItem = 13, loadVstPresetItem = 14;
    static constexpr int firstProgramItem = 100000;

    PluginSlotMenu (LayerComponent& strip, const LayerPanelServices& engine, LayerWindows& windows);

    // The slot's click with these modifiers: Alt removes the plug-in, Shift
    // pastes its state (with Ctrl copies it), a plain click opens the menu.
    void show (bool isMidi, int index, juce::ModifierKeys mods);
    juce::PopupMenu create (bool isMidi, int index) const;
    void chosen (bool isMidi, int index, int itemId);

private:
    // Carries out the window, bypass, MIDI, removal, state and program
    // items; true for the others (swaps), which chosen carries out.
    bool handleResult (juce::AudioProcessor* plugin, bool isMidi, int index, int itemId);

    LayerComponent& strip;
    const LayerPanelServices engine;
    LayerProcessor& layer;
    LayerWindows& windows;
    PluginStateOperations states;

    JUCE_DECLARE_NON_COPYABLE (PluginSlotMenu)
};
