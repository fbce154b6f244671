// LayerComponent: the layer menu behind the Layer operations button, its
// modifier short-cuts and the colour menu. Message thread.
#include "LayerComponent.h"

#include "engine/EngineRoot.h"

#include "LayerStackComponent.h"
#include "core/OutsideXml.h"
#include "engine/PlexaProcessor.h"
#include "engine/layers/LayerProcessor.h"
#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"

namespace
{
// Reports the outcome of the menu's operations in an information box with a single OK button. The
// deferred operations below reach it through the processor's own UiServices, since the strip may
// be gone by the time they fail.
void showInfo (UiServices& ui, const juce::String& title, const juce::String& message)
{
    ui.showAlert (UiServices::AlertKind::info, title, message, "OK");
}

PlexaProcessor* getEmbeddedEngine (const LayerProcessor& layer)
{
    // The cast gives null both for a layer with no main plug-in and for one that holds some other
    // kind of plug-in. Callers therefore use a non-null result as the test for whether this layer
    // hosts an embedded engine.
    return dynamic_cast<PlexaProcessor*> (layer.getMainPlugin());
}

// The element of an embedded engine's first instrument layer, or null.
std::unique_ptr<juce::XmlElement> firstEmbeddedLayerXml (const LayerProcessor& layer)
{
    auto* engine = getEmbeddedEngine (layer);

    // The empty test comes before getFirst() below, so an engine without instrument layers yields
    // null instead of a call through a null layer.
    if (engine == nullptr || engine->getLayers().getInstrumentLayers().isEmpty())
        return nullptr;

    return engine->getLayers().getInstrumentLayers().getFirst()->createXml();
}

// Replaces the layer by an element: takeAll takes the element's channels,
// zone and latch too (a paste), else the layer keeps its own (a preset).
bool replaceLayer (PlexaProcessor& processor, LayerProcessor& layer, int kind, const juce::XmlElement& element, bool takeAll)
{
    // The load errors are shared state of the patch. Clearing them first means that the list
    // joined into the message after a failure holds this attempt's errors and none from an earlier
    // load.
    processor.getPatchState().clearLoadErrors();

    switch (kind)
    {
        case LayerComponent::instrumentKind:
            return processor.getLayerPresets().replaceInstrumentLayerFromPreset (&layer, element, takeAll);
        case LayerComponent::midiKind:
            return processor.getLayerPresets().replaceMidiLayerFromPreset (&layer, element, takeAll);
        // The aux and master calls take no takeAll argument, so for these two kinds a paste and a
        // preset load run in exactly the same way.
        case LayerComponent::auxKind:
            return processor.getLayerPresets().replaceAuxLayerFromPreset (&layer, element);
        default:
            // The master is replaced without passing the layer, unlike the other kinds. Any kind
            // value not named above also ends here.
            return processor.getLayerPresets().replaceMasterLayerFromPreset (element);
    }
}

// Runs an operation that may replace or delete the strip's layer, and with
// it the strip, once the click that asked for it is over. The operation
// gets the processor and the layer and must not touch the strip.
void runOnLayerLater (LayerComponent& strip, PlexaProcessor& processor, std::function<void (PlexaProcessor&, LayerProcessor&)> operation)
{
    // The call is posted to the message queue and runs after the current event has returned. The
    // SafePointer turns null if the strip is deleted in between, and the operation is then
    // dropped. The layer is fetched from the strip at that later moment, not captured now, so no
    // layer pointer is held across the wait.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LayerComponent> (&strip), &processor, operation = std::move (operation)]
                                     {
                                         if (safe != nullptr)
                                             operation (processor, safe->getLayer()); });
}
} // namespace

//==============================================================================
void LayerComponent::showLayerMenu()
{
    showLayerMenu (layerMenuButton.lastClickModifiers);
}

// The shortcuts are tested from the most specific to the most general, and the first match
// returns. Ctrl+Alt on an ordinary layer passes the first test and is taken as Alt, which deletes.
// Ctrl+Alt on the only instrument layer, without an embedded engine, passes both and ends in the
// colour menu because Ctrl is held.
void LayerComponent::showLayerMenu (juce::ModifierKeys mods)
{
    const auto instrumentCount = processor.getLayers().getInstrumentLayers().size();

    // This has to stay ahead of the Alt test, or Ctrl+Alt on an embedded engine would delete the
    // layer.
    if (mods.isCtrlDown() && mods.isAltDown() && getEmbeddedEngine (*layer) != nullptr)
    {
        layerMenuChosen (replaceWithEmbeddedItem);
        return;
    }

    // Alt on the master or on the only instrument layer deletes nothing and
    // goes on as if it were not held.
    if (mods.isAltDown() && kind != masterKind && ! (kind == instrumentKind && instrumentCount < 2))
    {
        layerMenuChosen (deleteLayerItem);
        return;
    }

    if (mods.isCtrlDown() || mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        const auto& palette = addColourMenu (menu);
        // The palette that filled the menu is also the one used to decode the result, so the index
        // cannot refer to a different list of colours.
        applyColourChoice (palette, processor.getRoot().getUi().showMenu (menu));
        return;
    }

    // The menu items carry only numbers. This array links the preset numbers to their files, so
    // the array filled while building the menu must be the one handed to layerMenuChosen.
    juce::Array<juce::File> presetFiles;
    const auto menu = createLayerMenu (presetFiles);
    layerMenuChosen (processor.getRoot().getUi().showMenu (menu), presetFiles);
}

// Names the folder a layer is saved into. Aux and master layers share "Audio Layers". The MIDI
// spelling differs in case from the one used for the preset submenu, which is why saving looks the
// folder up without regard to case.
juce::String LayerComponent::getPresetKindFolder() const
{
    if (kind == instrumentKind)
        return "Instrument Layers";
    return kind == midiKind ? "MIDI Layers" : "Audio Layers";
}

// Builds the menu without acting on it. Each entry gets an id, either fixed or a range base plus
// an index, and layerMenuChosen turns that id back into an action. A change to the ids here needs
// the matching change there.
juce::PopupMenu LayerComponent::createLayerMenu (juce::Array<juce::File>& presetFiles)
{
    juce::PopupMenu menu;
    auto& zones = processor.getPatchState().getKeyZones();

    // Key zones are offered for MIDI and instrument layers only, and the submenu and its separator
    // are left out altogether when the patch defines none.
    if ((kind == midiKind || kind == instrumentKind) && zones.getNumZones() > 0)
    {
        juce::PopupMenu zoneMenu;

        for (int i = 0; i < zones.getNumZones(); ++i)
            zoneMenu.addItem (firstKeyZoneItem + i, zones.getZoneName (i));

        menu.addSubMenu ("Key Zone", zoneMenu);
        menu.addSeparator();
    }

    if (kind == instrumentKind)
    {
        // Exactly one of the two entries appears: a layer that already hosts an embedded engine
        // can be unpacked, and any other instrument layer can be moved into one.
        if (getEmbeddedEngine (*layer) != nullptr)
            menu.addItem (replaceWithEmbeddedItem, "Replace with embedded INST1");
        else
            menu.addItem (moveIntoEmbeddedItem, "MOVE into new embedded Plexa");
    }

    menu.addItem (saveLayerItem, "Save layer as preset...");
    menu.addItem (copyLayerItem, "COPY layer");
    menu.addItem (pasteLayerItem, "PASTE-Replace layer");

    if (kind != masterKind)
        menu.addItem (duplicateLayerItem, "Duplicate layer");

    if (kind == instrumentKind)
    {
        // The layer's channel setting changes only the wording. With channel 0 the entries read
        // "Duplicate 3x", with channel 5 "Dup 3x next MIDI ch", and the ids are the same in both
        // cases.
        const auto onNextChannels = layer->midiChannel.load() != 0;
        const char* const counts[] = {"1x", "3x", "7x", "15x"};

        for (int i = 0; i < 4; ++i)
            menu.addItem (duplicateOnceItem + i, onNextChannels ? juce::String ("Dup ") + counts[i] + " next MIDI ch" : juce::String ("Duplicate ") + counts[i]);
    }

    // The last argument is the enabled flag. With one instrument layer left the entry is still
    // shown but greyed out, in line with the Alt shortcut, which refuses to delete that layer.
    if (kind != masterKind)
        menu.addItem (deleteLayerItem, "DELETE layer", ! (kind == instrumentKind && processor.getLayers().getInstrumentLayers().size() < 2));

    // The Layers menu's folder name for MIDI layers; folders are found
    // regardless of case.
    juce::PopupMenu presets;
    if (stack != nullptr)
        stack->addLayerPresetMenu (presets, firstPresetItem, kind == instrumentKind ? "Instrument Layers" : (kind == midiKind ? "Midi Layers" : "Audio Layers"), presetFiles);
    menu.addSubMenu ("Replace from layer preset", presets);

    juce::PopupMenu colours;
    addColourMenu (colours);
    menu.addSubMenu ("Change Layer Color", colours);
    return menu;
}

// Decodes the id by testing the range bases from the highest down. The bases must keep the order
// key zones, colours, presets, with the fixed ids below them all, and each range needs room for
// its entries, or an id would be taken for one of the next range.
void LayerComponent::layerMenuChosen (int itemId, const juce::Array<juce::File>& presetFiles)
{
    // Zero is what a JUCE menu returns when it is dismissed without a choice.
    if (itemId == 0)
        return;

    if (itemId >= firstPresetItem)
    {
        // The id firstPresetItem + 2 reads presetFiles[2]. An index outside a juce::Array gives a
        // default-constructed File and not an invalid access.
        auto xml = OutsideXml::read (presetFiles[itemId - firstPresetItem]);

        if (xml == nullptr)
            return;

        // std::function needs a copyable callable, so the element moves from its unique_ptr into a
        // shared_ptr. The kind is captured by value because the operation must not ask the strip
        // for it. The final false keeps the layer's own channels, zone and latch.
        runOnLayerLater (*this, processor, [k = kind, element = std::shared_ptr<juce::XmlElement> (std::move (xml))] (PlexaProcessor& p, LayerProcessor& l)
                         {
                             if (! replaceLayer (p, l, k, *element, false))
                                 showInfo (p.getRoot().getUi(), "Errors loading layer preset", p.getPatchState().getLoadErrors().joinIntoString ("\n")); });
        return;
    }

    if (itemId >= firstColourItem)
    {
        applyColourChoice (getKindPalette(), itemId);
        return;
    }

    if (itemId >= firstKeyZoneItem)
    {
        int low = 0, high = 127;

        // A zone that cannot be found ends the choice here, so the 0 to 127 defaults are not
        // written to the layer as if they had been chosen.
        if (! processor.getPatchState().getKeyZones().getZoneRange (itemId - firstKeyZoneItem, low, high))
            return;

        layer->setKeyRange (low, high);

        // Strips without a MIDI input row have no range display to update. Where there is one, it
        // is given the same numbers as the layer.
        if (midiInput != nullptr)
        {
            midiInput->setKeyRange (low, high);
            midiInput->refresh();
        }

        repaint();
        return;
    }

    switch (itemId)
    {
        case saveLayerItem:
        {
            const auto presetsFolder = processor.getUserSettings().getLayerPresetsFolder();
            // An existing folder is reused whatever its case. Only when none is found is the path
            // built with the standard spelling, which avoids a second folder on a case-sensitive
            // file system.
            auto folder = PlatformPaths::findChildIgnoringCase (presetsFolder, getPresetKindFolder());
            if (! folder.isDirectory())
                folder = presetsFolder.getChildFile (getPresetKindFolder());
            folder.createDirectory();
            const auto title = layer->title;
            const auto suggested = folder.getChildFile ((title.isNotEmpty() ? title : juce::String ("Untitled Layer Preset")) + ".xml");
            const auto file = processor.getRoot().getUi().chooseFileToSave ("Save new layer-preset file", suggested, "*.xml");

            // An empty File means no destination was picked, and nothing is written.
            if (file != juce::File())
                if (auto xml = layer->createXml())
                    processor.getPatchFiles().saveLayerPresetFile (*xml, file);
            break;
        }
        case copyLayerItem:
            if (auto xml = layer->createXml())
                processor.getRoot().getUi().copyTextToClipboard (xml->toString());
            break;
        case pasteLayerItem:
        {
            std::shared_ptr<juce::XmlElement> xml (OutsideXml::parse (processor.getRoot().getUi().getTextFromClipboard(), "the pasted text"));

            if (xml == nullptr)
            {
                showInfo (processor.getRoot().getUi(), "Copy before paste", "You must COPY a layer first, before you can PASTE.");
                break;
            }

            runOnLayerLater (*this, processor, [k = kind, xml] (PlexaProcessor& p, LayerProcessor& l)
                             {
                                 if (! replaceLayer (p, l, k, *xml, true))
                                     showInfo (p.getRoot().getUi(), "Errors creating layer", p.getPatchState().getLoadErrors().joinIntoString ("\n")); });
            break;
        }
        case duplicateLayerItem:
        case duplicateOnceItem:
        case duplicate3Item:
        case duplicate7Item:
        case duplicate15Item:
        {
            static constexpr int counts[] = {0, 1, 3, 7, 15};
            // The table is indexed by the distance from duplicateLayerItem, so the five ids must
            // be consecutive and in this order: duplicate7Item is 3 steps on and gives 7. The
            // plain entry gives 0, as do layers of the other kinds.
            const auto count = kind == instrumentKind ? counts[itemId - duplicateLayerItem] : 0;
            UiServices::get().setWaitCursor (true);
            processor.getPatchState().clearLoadErrors();

            if (! processor.getLayerPresets().duplicateInstrumentLayer (layer, count))
                showInfo (processor.getRoot().getUi(), "Errors loading duplicate layer(s)", processor.getPatchState().getLoadErrors().joinIntoString ("\n"));

            juce::Timer::callAfterDelay (100, []
                                         { UiServices::get().setWaitCursor (false); });
            break;
        }
        case deleteLayerItem:
            if (stack != nullptr)
            {
                // The deletion takes this strip and the button being clicked
                // away; it runs once the click is over.
                juce::MessageManager::callAsync ([stackToUse = juce::Component::SafePointer<LayerStackComponent> (stack),
                                                  strip = juce::Component::SafePointer<LayerComponent> (this)]
                                                 {
                                                     if (stackToUse != nullptr && strip != nullptr)
                                                         stackToUse->deleteLayer (*strip); });
            }
            break;
        case replaceWithEmbeddedItem:
        {
            // The element is created now, while the embedded engine still exists, because the
            // later replacement acts on the very layer that hosts it.
            std::shared_ptr<juce::XmlElement> xml (firstEmbeddedLayerXml (*layer));

            if (xml != nullptr)
                runOnLayerLater (*this, processor, [xml] (PlexaProcessor& p, LayerProcessor& l)
                                 {
                                     if (! replaceLayer (p, l, instrumentKind, *xml, true))
                                         showInfo (p.getRoot().getUi(), "Errors creating layer", p.getPatchState().getLoadErrors().joinIntoString ("\n")); });
            break;
        }
        case moveIntoEmbeddedItem:
            runOnLayerLater (*this, processor, [] (PlexaProcessor& p, LayerProcessor& l)
                             {
                                 // This path does not go through replaceLayer, so it has to clear
                                 // the old errors itself.
                                 p.getPatchState().clearLoadErrors();
                                 if (! p.getLayerPresets().moveLayerIntoEmbeddedInstance (&l))
                                     showInfo (p.getRoot().getUi(), "Errors creating layer", p.getPatchState().getLoadErrors().joinIntoString ("\n")); });
            break;
        default:
            break;
    }
}

//==============================================================================
const ColourPalette& LayerComponent::getKindPalette() const
{
    switch (kind)
    {
        case midiKind:
            return theme->midiPalette;
        case instrumentKind:
            return theme->instPalette;
        case auxKind:
            return theme->auxPalette;
        default:
            return theme->masterPalette;
    }
}

const ColourPalette& LayerComponent::addColourMenu (juce::PopupMenu& menu)
{
    const auto& palette = getKindPalette();

    for (int i = 0; i < palette.size(); ++i)
    {
        const auto& entry = palette.getReference (i);
        // The id is the base plus the palette index, which applyColourChoice subtracts again.
        menu.addCustomItem (firstColourItem + i, std::make_unique<CustomColourComponent> (entry.name, entry.colour), nullptr, entry.name);
    }

    return palette;
}

void LayerComponent::applyColourChoice (const ColourPalette& palette, int itemId)
{
    const auto index = itemId - firstColourItem;

    // Rejects both a dismissed menu, whose 0 gives a negative index, and an id past the end. With
    // a palette of 8 colours only indexes 0 to 7 get through.
    if (! juce::isPositiveAndBelow (index, palette.size()))
        return;

    const auto colour = palette.getReference (index).colour;
    // The layer keeps the colour as a packed ARGB number, and the strip is then given the same
    // colour to show.
    layer->colour = colour.getARGB();
    setLayerColour (colour);
}
