// The layer menu behind a strip's Layer operations button, its modifier
// short-cuts and the colour menu. Message thread.
#include "LayerMenu.h"

#include "LayerComponent.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "engine/EngineRoot.h"

#include "LayerStackComponent.h"
#include "core/EngineEdition.h"
#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/patch/LayerPresets.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchState.h"
#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"

namespace
{
// Used both straight from the menu and by the deferred operations, which pass the services' own
// UiServices because the strip may no longer exist when they report.
void showInfo (UiServices& ui, const juce::String& title, const juce::String& message)
{
    ui.showAlert (UiServices::AlertKind::info, title, message, "OK");
}

EmbeddedEngine* getEmbeddedEngine (const LayerProcessor& layer)
{
    // A null result stands for a layer that hosts no embedded engine, and the menu uses it as that
    // test.
    return EmbeddedEngine::find (layer.getMainPlugin());
}

// The element of an embedded engine's first instrument layer, or null.
std::unique_ptr<juce::XmlElement> firstEmbeddedLayerXml (const LayerProcessor& layer)
{
    auto* engine = getEmbeddedEngine (layer);
    return engine != nullptr ? engine->createFirstInstrumentLayerXml() : nullptr;
}

// Replaces the layer by an element: takeAll takes the element's channels,
// zone and latch too (a paste), else the layer keeps its own (a preset).
bool replaceLayer (const LayerPanelServices& engine, LayerProcessor& layer, int kind, const juce::XmlElement& element, bool takeAll)
{
    // The error list belongs to the patch and outlives a single operation. It is emptied here so
    // that a failure message built from it afterwards speaks of this replacement alone.
    engine.patch.clearLoadErrors();

    switch (kind)
    {
        case LayerComponent::instrumentKind:
            return engine.presets.replaceInstrumentLayerFromPreset (&layer, element, takeAll);
        case LayerComponent::midiKind:
            return engine.presets.replaceMidiLayerFromPreset (&layer, element, takeAll);
        case LayerComponent::auxKind:
            // takeAll has no effect for aux and master layers, whose calls do not accept it.
            return engine.presets.replaceAuxLayerFromPreset (&layer, element);
        default:
            // The master needs no layer argument. This branch also catches any kind value without
            // a case of its own.
            return engine.presets.replaceMasterLayerFromPreset (element);
    }
}

// Runs an operation that may replace or delete the strip's layer, and with
// it the strip, once the click that asked for it is over. The operation
// gets the processor and the layer and must not touch the strip.
void runOnLayerLater (LayerComponent& strip, const LayerPanelServices& engine, std::function<void (const LayerPanelServices&, LayerProcessor&)> operation)
{
    // The services are copied into the closure, so the posted call does not depend on the menu
    // object that asked for it. If the strip has been deleted before the call runs, the
    // SafePointer is null and the operation is skipped. The layer is looked up only then, through
    // the strip that still exists.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LayerComponent> (&strip), engine, operation = std::move (operation)]
                                     {
                                         if (safe != nullptr)
                                             operation (engine, safe->getLayer()); });
}
} // namespace

//==============================================================================
LayerMenu::LayerMenu (LayerComponent& stripToUse, const LayerPanelServices& engineToUse, LayerStackComponent* stackToUse)
    : strip (stripToUse)
    , engine (engineToUse)
    , stack (stackToUse)
    , layer (stripToUse.getLayer())
    , kind (stripToUse.getKind())
    , theme (stripToUse)
{
}

// Decides between a shortcut and the full menu, and each shortcut returns at once. Alt on one of
// two instrument layers deletes it. Alt on the only one falls through to the full menu, or to the
// colour menu if Ctrl or the right button is also down.
void LayerMenu::show (juce::ModifierKeys mods)
{
    const auto instrumentCount = engine.layers.getInstrumentLayers().size();

    // Must be tested before Alt alone, since Ctrl+Alt also satisfies that test and would delete
    // the layer with its embedded engine.
    if (mods.isCtrlDown() && mods.isAltDown() && getEmbeddedEngine (layer) != nullptr)
    {
        // Shortcuts go through chosen() like a menu pick, so both ways of asking run the same
        // code.
        chosen (replaceWithEmbeddedItem);
        return;
    }

    // Alt on the master or on the only instrument layer deletes nothing and
    // goes on as if it were not held.
    if (mods.isAltDown() && kind != LayerComponent::masterKind && ! (kind == LayerComponent::instrumentKind && instrumentCount < 2))
    {
        chosen (deleteLayerItem);
        return;
    }

    if (mods.isCtrlDown() || mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        const auto& palette = addColourMenu (menu);
        // The result is decoded with the palette that numbered the entries. A dismissed menu gives
        // no valid index and changes nothing.
        applyColourChoice (palette, engine.root.getUi().showMenu (menu));
        return;
    }

    // Filled by create() and read by chosen(), this array is what ties a preset entry's number to
    // its file. It has to live until the choice has been handled.
    juce::Array<juce::File> presetFiles;
    const auto menu = create (presetFiles);
    chosen (engine.root.getUi().showMenu (menu), presetFiles);
}

// Gives the folder for saving presets, with aux and master layers sharing one. The lookup on
// saving ignores case, so a folder spelled "Midi Layers" is found as well.
juce::String LayerMenu::getPresetKindFolder() const
{
    if (kind == LayerComponent::instrumentKind)
        return "Instrument Layers";
    return kind == LayerComponent::midiKind ? "MIDI Layers" : "Audio Layers";
}

// Only puts entries together and has no effect on the layer. Every id given out here is
// interpreted in chosen(), so the two methods have to change together.
juce::PopupMenu LayerMenu::create (juce::Array<juce::File>& presetFiles)
{
    juce::PopupMenu menu;
    auto& zones = engine.patch.getKeyZones();

    // A patch without key zones gets neither the submenu nor its separator.
    if ((kind == LayerComponent::midiKind || kind == LayerComponent::instrumentKind) && zones.getNumZones() > 0)
    {
        juce::PopupMenu zoneMenu;

        for (int i = 0; i < zones.getNumZones(); ++i)
            zoneMenu.addItem (firstKeyZoneItem + i, zones.getZoneName (i));

        menu.addSubMenu ("Key Zone", zoneMenu);
        menu.addSeparator();
    }

    if (kind == LayerComponent::instrumentKind)
    {
        // The embedded engine decides which of two opposite operations is offered, taking its
        // first instrument layer out or moving this layer into a new one.
        if (getEmbeddedEngine (layer) != nullptr)
            menu.addItem (replaceWithEmbeddedItem, "Replace with embedded INST1");
        else
            menu.addItem (moveIntoEmbeddedItem, "MOVE into new embedded Plexa");
    }

    menu.addItem (saveLayerItem, "Save layer as preset...");
    menu.addItem (copyLayerItem, "COPY layer");
    menu.addItem (pasteLayerItem, "PASTE-Replace layer");

    if (kind != LayerComponent::masterKind)
        menu.addItem (duplicateLayerItem, "Duplicate layer");

    if (kind == LayerComponent::instrumentKind)
    {
        // Affects the labels alone: channel 0 gives "Duplicate 7x", any other channel "Dup 7x next
        // MIDI ch", under the same id.
        const auto onNextChannels = layer.getMidiSettings().midiChannel != 0;
        const char* const counts[] = {"1x", "3x", "7x", "15x"};

        // The ids run on from duplicateOnceItem, so i = 2 is labelled 7x and must equal
        // duplicate7Item.
        for (int i = 0; i < 4; ++i)
            menu.addItem (duplicateOnceItem + i, onNextChannels ? juce::String ("Dup ") + counts[i] + " next MIDI ch" : juce::String ("Duplicate ") + counts[i]);
    }

    // The false that results for the only instrument layer greys the entry out instead of hiding
    // it.
    if (kind != LayerComponent::masterKind)
        menu.addItem (deleteLayerItem, "DELETE layer", ! (kind == LayerComponent::instrumentKind && engine.layers.getInstrumentLayers().size() < 2));

    // The Layers menu's folder name for MIDI layers; folders are found
    // regardless of case.
    juce::PopupMenu presets;
    // Without a stack no presets are listed, and presetFiles stays as the caller passed it.
    if (stack != nullptr)
        stack->addLayerPresetMenu (presets, firstPresetItem, kind == LayerComponent::instrumentKind ? "Instrument Layers" : (kind == LayerComponent::midiKind ? "Midi Layers" : "Audio Layers"), presetFiles);
    menu.addSubMenu ("Replace from layer preset", presets);

    juce::PopupMenu colours;
    addColourMenu (colours);
    menu.addSubMenu ("Change Layer Color", colours);
    return menu;
}

// Ids are sorted into ranges by comparing with the highest base first. This works only while the
// fixed ids lie below the key zones, those below the colours and those below the presets, with no
// range growing into the next.
void LayerMenu::chosen (int itemId, const juce::Array<juce::File>& presetFiles)
{
    // A menu closed without a choice returns 0.
    if (itemId == 0)
        return;

    if (itemId >= firstPresetItem)
    {
        // The position in the array is the distance from the base, so firstPresetItem + 4 reads
        // the fifth file.
        auto xml = OutsideXml::read (presetFiles[itemId - firstPresetItem]);

        // A file that gives no element ends the choice before anything is posted, and the layer
        // stays as it is.
        if (xml == nullptr)
            return;

        // The element is held by a shared_ptr because a lambda that owns a unique_ptr cannot be
        // copied, as std::function requires. The kind is copied too, since the strip is off limits
        // once the operation runs.
        runOnLayerLater (strip, engine, [k = kind, element = std::shared_ptr<juce::XmlElement> (std::move (xml))] (const LayerPanelServices& p, LayerProcessor& l)
                         {
                             if (! replaceLayer (p, l, k, *element, false))
                                 showInfo (p.root.getUi(), "Errors loading layer preset", p.patch.getLoadErrors().joinIntoString ("\n")); });
        return;
    }

    if (itemId >= firstColourItem)
    {
        // The id may still lie past the end of the palette, and applyColourChoice makes that
        // check.
        applyColourChoice (getKindPalette(), itemId);
        return;
    }

    if (itemId >= firstKeyZoneItem)
    {
        int low = 0, high = 127;

        // When the zone has no range the layer keeps its own, and the initial 0 to 127 is not
        // applied.
        if (! engine.patch.getKeyZones().getZoneRange (itemId - firstKeyZoneItem, low, high))
            return;

        // The range goes through the strip and not straight to the layer.
        strip.setKeyRange (low, high);
        return;
    }

    switch (itemId)
    {
        case saveLayerItem:
        {
            const auto presetsFolder = engine.root.getSettings().getLayerPresetsFolder();
            // Looks for a folder in any case first and falls back to the standard spelling, so
            // that no near-duplicate folder appears where file names are case-sensitive.
            auto folder = PlatformPaths::findChildIgnoringCase (presetsFolder, getPresetKindFolder());
            if (! folder.isDirectory())
                folder = presetsFolder.getChildFile (getPresetKindFolder());
            folder.createDirectory();
            const auto title = layer.title;
            const auto suggested = folder.getChildFile ((title.isNotEmpty() ? title : juce::String ("Untitled Layer Preset")) + ".xml");
            const auto file = engine.root.getUi().chooseFileToSave ("Save new layer-preset file", suggested, "*.xml");

            // Cancelling the file dialogue gives an empty File, and the layer is then not even
            // turned into XML.
            if (file != juce::File())
                if (auto xml = layer.createXml())
                    engine.files.saveLayerPresetFile (*xml, file);
            break;
        }
        case copyLayerItem:
            // The layer travels over the clipboard as XML text, which the paste below parses
            // again. It can therefore be pasted into another strip.
            if (auto xml = layer.createXml())
                engine.root.getUi().copyTextToClipboard (XmlWriter::toText (*xml));
            break;
        case pasteLayerItem:
        {
            std::shared_ptr<juce::XmlElement> xml (OutsideXml::parse (engine.root.getUi().getTextFromClipboard(), "the pasted text"));

            // Text that does not parse as XML, an empty clipboard included, gets the hint and
            // leaves the layer alone.
            if (xml == nullptr)
            {
                showInfo (engine.root.getUi(), "Copy before paste", "You must COPY a layer first, before you can PASTE.");
                break;
            }

            // The text was parsed before the call was posted, so a clipboard changed in the
            // meantime makes no difference. The true passed below takes the copied channels, zone
            // and latch along.
            runOnLayerLater (strip, engine, [k = kind, xml] (const LayerPanelServices& p, LayerProcessor& l)
                             {
                                 if (! replaceLayer (p, l, k, *xml, true))
                                     showInfo (p.root.getUi(), "Errors creating layer", p.patch.getLoadErrors().joinIntoString ("\n")); });
            break;
        }
        case duplicateLayerItem:
        case duplicateOnceItem:
        case duplicate3Item:
        case duplicate7Item:
        case duplicate15Item:
        {
            static constexpr int counts[] = {0, 1, 3, 7, 15};
            // The subtraction relies on five consecutive ids in the table's order:
            // duplicateOnceItem gives counts[1] = 1 and duplicate15Item gives counts[4] = 15. The
            // plain entry passes 0, and so does any layer that is not an instrument.
            const auto count = kind == LayerComponent::instrumentKind ? counts[itemId - duplicateLayerItem] : 0;
            auto& ui = engine.root.getUi();
            ui.setWaitCursor (true);
            // Duplicating does not use replaceLayer, so the errors of earlier loads are cleared
            // here.
            engine.patch.clearLoadErrors();

            if (! engine.presets.duplicateInstrumentLayer (&layer, count))
                showInfo (engine.root.getUi(), "Errors loading duplicate layer(s)", engine.patch.getLoadErrors().joinIntoString ("\n"));

            // Through the editor's services while it is open: an editor
            // closed meanwhile may have taken its root with it.
            juce::Timer::callAfterDelay (100, [editor = juce::Component::SafePointer<juce::Component> (strip.getTopLevelComponent())]
                                         {
                                             // If the editor has gone within the 100 ms, the
                                             // pointer is null and the cursor is left alone.
                                             if (editor != nullptr)
                                                 EditorResources::uiOf (*editor).setWaitCursor (false); });
            break;
        }
        case deleteLayerItem:
            if (stack != nullptr)
            {
                // The deletion takes this strip and the button being clicked
                // away; it runs once the click is over.
                juce::MessageManager::callAsync ([stackToUse = juce::Component::SafePointer<LayerStackComponent> (stack),
                                                  target = juce::Component::SafePointer<LayerComponent> (&strip)]
                                                 {
                                                     // Either component may disappear before the posted
                                                     // call runs, so both are tested.
                                                     if (stackToUse != nullptr && target != nullptr)
                                                         stackToUse->deleteLayer (*target); });
            }
            break;
        case replaceWithEmbeddedItem:
        {
            // The inner layer is turned into XML before anything is posted, since the replacement
            // does away with the embedded engine it comes from. A null element, from an engine
            // without instrument layers, makes the entry do nothing.
            std::shared_ptr<juce::XmlElement> xml (firstEmbeddedLayerXml (layer));

            if (xml != nullptr)
                runOnLayerLater (strip, engine, [xml] (const LayerPanelServices& p, LayerProcessor& l)
                                 {
                                     if (! replaceLayer (p, l, LayerComponent::instrumentKind, *xml, true))
                                         showInfo (p.root.getUi(), "Errors creating layer", p.patch.getLoadErrors().joinIntoString ("\n")); });
            break;
        }
        case moveIntoEmbeddedItem:
            runOnLayerLater (strip, engine, [] (const LayerPanelServices& p, LayerProcessor& l)
                             {
                                 // The move has its own error list to report, so it starts by
                                 // emptying the shared one.
                                 p.patch.clearLoadErrors();
                                 if (! p.presets.moveLayerIntoEmbeddedInstance (&l))
                                     showInfo (p.root.getUi(), "Errors creating layer", p.patch.getLoadErrors().joinIntoString ("\n")); });
            break;
        default:
            break;
    }
}

//==============================================================================
const ColourPalette& LayerMenu::getKindPalette() const
{
    // The palette is returned by reference, not copied, and the master's serves for every kind
    // without a case.
    switch (kind)
    {
        case LayerComponent::midiKind:
            return theme->midiPalette;
        case LayerComponent::instrumentKind:
            return theme->instPalette;
        case LayerComponent::auxKind:
            return theme->auxPalette;
        default:
            return theme->masterPalette;
    }
}

const ColourPalette& LayerMenu::addColourMenu (juce::PopupMenu& menu)
{
    const auto& palette = getKindPalette();

    for (int i = 0; i < palette.size(); ++i)
    {
        const auto& entry = palette.getReference (i);

        // Both kinds of entry use the same ids, so applyColourChoice works the same way whichever
        // the edition shows.
        if (EngineEdition::features.colourPalettes)
            menu.addCustomItem (firstColourItem + i, std::make_unique<CustomColourComponent> (entry.name, entry.colour), nullptr, entry.name);
        else
            menu.addColouredItem (firstColourItem + i, entry.name, entry.colour);
    }

    return palette;
}

void LayerMenu::applyColourChoice (const ColourPalette& palette, int itemId)
{
    const auto index = itemId - firstColourItem;

    // The id 0 of a dismissed menu becomes a negative index and is turned away here, as is one
    // equal to or above the palette's size.
    if (! juce::isPositiveAndBelow (index, palette.size()))
        return;

    const auto colour = palette.getReference (index).colour;
    // The layer holds the colour as a packed ARGB value, while the strip is handed the Colour
    // itself, so both must be set for them to agree.
    layer.colour = colour.getARGB();
    strip.setLayerColour (colour);
}
