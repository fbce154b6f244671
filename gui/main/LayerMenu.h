#pragma once

#include "core/ColourPalettes.h"
#include "gui/main/LayerPanelServices.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LayerComponent;
class LayerProcessor;
class LayerStackComponent;

// The layer menu behind a strip's Layer operations button and its modifier
// short-cuts (Alt deletes, Ctrl+Alt replaces with an embedded engine's
// first instrument, Ctrl or the right button shows the colours): key zones,
// layer presets, copy and paste, duplicates, deletion, the embedded engine
// and the kind's colour palette. What replaces or deletes the strip's layer
// runs once the click is over, the strip being gone by then. Message thread
// only.
class LayerMenu
{
public:
    // The menu's items.
    static constexpr int saveLayerItem = 1, copyLayerItem = 2, pasteLayerItem = 3, duplicateLayerItem = 4;
    static constexpr int duplicateOnceItem = 5, duplicate3Item = 6, duplicate7Item = 7, duplicate15Item = 8;
    static constexpr int deleteLayerItem = 50, replaceWithEmbeddedItem = 60, moveIntoEmbeddedItem = 100;
    static constexpr int firstKeyZoneItem = 3000, firstColourItem = 90000, firstPresetItem = 100000;

    LayerMenu (LayerComponent& strip, const LayerPanelServices& engine, LayerStackComponent* stack);

    // The button's click with these modifiers: a short-cut, or the menu.
    void show (juce::ModifierKeys mods);
    juce::PopupMenu create (juce::Array<juce::File>& presetFiles);
    void chosen (int itemId, const juce::Array<juce::File>& presetFiles = {});

    // The kind's palette as colour rows (ids from firstColourItem); returns
    // the palette used.
    const ColourPalette& addColourMenu (juce::PopupMenu& menu);
    const ColourPalette& getKindPalette() const;
    void applyColourChoice (const ColourPalette& palette, int itemId);

    // The layer presets' kind folder: "Instrument Layers", "Audio Layers" or
    // "MIDI Layers".
    juce::String getPresetKindFolder() const;

private:
    LayerComponent& strip;
    const LayerPanelServices engine;
    LayerStackComponent* const stack;
    LayerProcessor& layer;
    const int kind;
    ThemeRef theme;

    JUCE_DECLARE_NON_COPYABLE (LayerMenu)
};
