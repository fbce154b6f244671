#pragma once

#include "core/EventBus.h"
#include "core/UserSettings.h"
#include "gui/main/LayerComponent.h"
#include "gui/main/LayerPanelServices.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PlexaEditor;
class LayerProcessor;

// The column of layer strips: MIDI layers, instrument layers, AUX layers,
// then the master-effects layer, in scrolling or accordion mode. It follows
// the processor's layer lists (the editor rebuilds it on the layer events)
// and drops a strip as soon as the processor announces that the strip's
// layer is about to go, so no strip ever outlives its layer. The Layers menu
// adds layers (empty or from layer presets), pastes a copied layer and shows
// or hides the MIDI layers. Message thread only.
class LayerStackComponent final : public juce::Component, private BadPointerListener, private EventListener
{
public:
    LayerStackComponent (const LayerPanelServices& engine, PlexaEditor& editor);
    ~LayerStackComponent() override;

    void rebuild();
    void updateLayout();
    void removeAllLayerComponents();

    void setScrollingMode (bool scrolling);
    bool isScrollingMode() const noexcept { return scrollingMode; }
    void setCpuMetersVisible (bool show);

    // The Layers menu and what its items do.
    static constexpr int emptyInstrumentItem = 1, emptyAuxItem = 2, emptyMidiItem = 3, pasteItem = 4, showMidiItem = 5;
    static constexpr int firstInstrumentPresetItem = 100000, firstAuxPresetItem = 200000, firstMidiPresetItem = 300000;
    void showLayersMenu();
    void layersMenuChosen (int itemId, const juce::Array<juce::File>& instrumentFiles, const juce::Array<juce::File>& auxFiles, const juce::Array<juce::File>& midiFiles);

    // Adds the layer presets of a kind folder ("Instrument Layers", "Audio
    // Layers", "Midi Layers") from the user's folder and every library, ids
    // from firstId; files receives them in id order. Returns the number of
    // items added.
    int addLayerPresetMenu (juce::PopupMenu& menu, int firstId, const juce::String& kindFolder, juce::Array<juce::File>& files);
    void loadLayerPreset (const juce::File& file);
    void pasteLayer();

    void addInstrumentLayer();
    void addAuxLayer();
    void addMidiLayer();
    void setMidiLayersShown (bool shown);

    void deleteLayer (LayerComponent& strip);
    void moveLayer (LayerComponent& dragged, LayerComponent& target, bool before);
    int chooseMidiSource (int current, bool includeMidiLayers);

    // Strips in display order.
    const juce::Array<LayerComponent*>& getStrips() const noexcept { return displayList; }
    LayerComponent* findStrip (const LayerProcessor* layer) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    void resized() override;

private:
    // The strips' parent; being the drag container lets a strip be dragged
    // onto another.
    class LayerStack final : public juce::Component, public juce::DragAndDropContainer
    {
    };

    void badPointerReceived (BadPointerBroadcaster* source, void* pointer) override;
    void eventReceived (EventBroadcaster* source, int eventId) override;
    LayerComponent* makeStrip (LayerProcessor& layer, int kind);
    void scrollToBottom();
    int getStripHeight() const noexcept { return theme->layerStripHeight; }

    ThemeRef theme{*this};
    const LayerPanelServices engine;
    UserSettings& settings;
    PlexaEditor& editor;

    juce::OwnedArray<LayerComponent> midiStrips, instrumentStrips, auxStrips;
    std::unique_ptr<LayerComponent> masterStrip;
    juce::Array<LayerComponent*> displayList;

    bool scrollingMode = true;
    bool cpuMetersVisible = false;

    juce::Viewport viewport;
    LayerStack content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerStackComponent)
};
