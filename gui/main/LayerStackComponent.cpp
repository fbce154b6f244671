/*
 * Keeps one strip component for each engine layer and turns what the user does to the column into
 * engine commands. Strips come from makeStrip, called by rebuild and by the add methods, and are
 * owned by the list of their kind; updateLayout then gathers them into displayList, which owns
 * nothing, and resized places them in that order. A strip's position in its own list doubles as
 * the layer's index in the engine's commands, so both must keep the same order. The Layers menu
 * pairs item ids with file arrays filled in step, which layersMenuChosen uses to find the preset.
 * Bad-pointer notices take strips out before their layers go.
 */
#include "LayerStackComponent.h"

#include "engine/EngineRoot.h"

#include "PlexaEditor.h"
#include "core/OutsideXml.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/patch/LayerPresets.h"
#include "engine/patch/PatchState.h"
#include "engine/render/MidiInputStage.h"
#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"

namespace
{
void showInfo (UiServices& ui, const juce::String& title, const juce::String& message)
{
    ui.showAlert (UiServices::AlertKind::info, title, message, "OK");
}

// The folder's layer presets (exactly ".xml") and sub-folders as menu items
// and sub-menus, by path ignoring case; ids from nextId.
int addPresetFolder (juce::PopupMenu& menu, const juce::File& folder, int& nextId, juce::Array<juce::File>& files)
{
    // Not recursive, because sub-folders are walked by the function calling itself, which gives
    // them their own sub-menus.
    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    int added = 0;

    for (const auto& entry : entries)
    {
        if (entry.isDirectory())
        {
            juce::PopupMenu sub;
            // The same nextId and files go down into the sub-folder, so ids run on without gaps
            // and id minus first id stays the index into files at every depth.
            const auto count = addPresetFolder (sub, entry, nextId, files);

            // A folder without presets at any depth gets no sub-menu and uses up no ids.
            if (count > 0)
            {
                menu.addSubMenu (entry.getFileName(), sub);
                added += count;
            }
        }
        else if (entry.getFileExtension() == ".xml")
        {
            // The id and the files entry must advance together: with a first id of 100000, the
            // third preset added gets 100002 and sits at files[2].
            menu.addItem (nextId++, entry.getFileNameWithoutExtension());
            files.add (entry);
            ++added;
        }
    }

    return added;
}
} // namespace

LayerStackComponent::LayerStackComponent (const LayerPanelServices& engineToUse, PlexaEditor& editorToUse)
    : engine (engineToUse)
    , settings (engineToUse.root.getSettings())
    , editor (editorToUse)
{
    // The strips are made before the listeners are registered and while the component still has no
    // size; setSize at the end gives them their first real bounds through resized.
    rebuild();
    engine.broadcasters.badPointers.addListener (this);
    settings.addListener (this);

    // False leaves ownership of content with this object, where it is a member that the viewport
    // must not delete.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    setSize (600, 400);
}

LayerStackComponent::~LayerStackComponent()
{
    // Listening stops first, so that no notice or settings change can reach the strips while they
    // are being taken down.
    settings.removeListener (this);
    engine.broadcasters.badPointers.removeListener (this);
    removeAllLayerComponents();
}

//==============================================================================
LayerComponent* LayerStackComponent::makeStrip (LayerProcessor& layer, int kind)
{
    // The strip is handed back as a raw pointer and content does not own it as a child, so the
    // caller must put it in one of the owning lists or in masterStrip.
    auto* strip = new LayerComponent (this, engine, &layer, &editor, kind);

    // The callback captures this object, which owns the strip and deletes it no later than its own
    // destruction.
    if (kind == LayerComponent::midiKind || kind == LayerComponent::instrumentKind)
        strip->chooseMidiSource = [this] (int current, bool includeMidiLayers)
        { return chooseMidiSource (current, includeMidiLayers); };

    content.addAndMakeVisible (strip);
    return strip;
}

void LayerStackComponent::rebuild()
{
    // Strips are made anew rather than matched with the old ones, so any LayerComponent pointer
    // held from before is invalid after this call.
    removeAllLayerComponents();

    for (auto* layer : engine.layers.getMidiLayers())
        midiStrips.add (makeStrip (*layer, LayerComponent::midiKind));

    for (auto* layer : engine.layers.getInstrumentLayers())
        instrumentStrips.add (makeStrip (*layer, LayerComponent::instrumentKind));

    const auto& audioFx = engine.layers.getAudioFxLayers();

    // The first audio-effects layer is the master, so aux strips start at 1: auxStrips[0] shows
    // audioFx[1]. deleteLayer adds this 1 back.
    for (int i = 1; i < audioFx.size(); ++i)
        auxStrips.add (makeStrip (*audioFx[i], LayerComponent::auxKind));

    if (! audioFx.isEmpty())
        masterStrip.reset (makeStrip (*audioFx[0], LayerComponent::masterKind));

    updateLayout();
}

void LayerStackComponent::removeAllLayerComponents()
{
    // displayList holds plain pointers to the strips, so it is emptied before the owning lists
    // delete them.
    displayList.clear();
    content.removeAllChildren();
    midiStrips.clear();
    instrumentStrips.clear();
    auxStrips.clear();
    masterStrip.reset();
}

void LayerStackComponent::updateLayout()
{
    // Rebuilds the display order from the owning lists, so it must follow every change to them;
    // resized sees only what is in displayList.
    displayList.clear();
    displayList.addArray (midiStrips);

    for (auto* strip : instrumentStrips)
        strip->updateSendCount();

    displayList.addArray (instrumentStrips);
    displayList.addArray (auxStrips);

    if (masterStrip != nullptr)
        displayList.add (masterStrip.get());

    // Strips made since the last setCpuMetersVisible call get the current setting here.
    for (auto* strip : displayList)
        strip->setCpuMeterVisible (cpuMetersVisible);

    resized();
}

void LayerStackComponent::setScrollingMode (bool scrolling)
{
    scrollingMode = scrolling;
    // Called directly because the component's size has not changed, so nothing else would trigger
    // a new layout.
    resized();
}

void LayerStackComponent::setCpuMetersVisible (bool show)
{
    cpuMetersVisible = show;

    for (auto* strip : displayList)
        strip->setCpuMeterVisible (show);
}

// Returns null when no strip shows the layer, also for a null layer. The pointer is good only
// until the strip is removed or the column rebuilt.
LayerComponent* LayerStackComponent::findStrip (const LayerProcessor* layer) const
{
    for (auto* strip : displayList)
        if (&strip->getLayer() == layer)
            return strip;

    return nullptr;
}

//==============================================================================
void LayerStackComponent::resized()
{
    // Without strips the height sum below would come to -4.
    if (displayList.isEmpty())
        return;

    const auto w = getWidth(), h = getHeight();
    const auto n = displayList.size();
    const auto m = midiStrips.size();
    const auto hidden = ! engine.patch.areMidiLanesShown() && m > 0;
    auto c = getStripHeight();
    // Read before the bounds change, since resizing the viewport or its content can shift the
    // view; the last line puts it back.
    const auto viewY = viewport.getViewPositionY();

    viewport.setBounds (0, 0, w, h);

    // Each strip counts with the gap below it, 16 + 2 for a hidden MIDI strip and c + 4 otherwise,
    // less the last gap. With c = 100 and 5 strips, 2 of them MIDI, that is 5 * 104 - 4 = 516 with
    // MIDI shown and 2 * 18 + 3 * 104 - 4 = 344 with it hidden.
    const auto needed = (hidden ? 18 : c + 4) * m + (c + 4) * (n - m) - 4;
    auto contentWidth = w;

    if (scrollingMode)
    {
        // The 16 pixels are left free for the vertical scroll bar, only when the strips don't fit
        // the height.
        contentWidth = needed > h ? w - 16 : w;
        content.setBounds (0, 0, contentWidth, needed);
    }
    else
    {
        content.setBounds (0, 0, w, h);

        // Accordion mode shrinks the strips to fit and never stretches them. With h = 300 and 5
        // full strips, c becomes (300 - 20 + 4) / 5 = 56, and 5 * 56 plus four gaps of 4 is 296.
        if (needed > h)
        {
            // Hidden MIDI strips keep their 16 pixels and the others share the rest: h = 300 with
            // 2 hidden of 5 gives (300 + 4 - 36 - 12) / 3 = 85. If there are only MIDI strips, c
            // stays as it is, which avoids dividing by zero.
            if (hidden)
                c = n > m ? (h + 4 - 18 * m - 4 * (n - m)) / (n - m) : c;
            else
                c = (h - 4 * n + 4) / n;
        }
    }

    // What is left of the content height limits each strip and gap, so nothing is placed below the
    // content's end.
    auto y = 0, remaining = content.getHeight();

    for (int i = 0; i < n; ++i)
    {
        auto* strip = displayList.getUnchecked (i);
        const auto isHiddenMidi = hidden && strip->getKind() == LayerComponent::midiKind;
        // In a very low window c can turn negative, as with h = 10 and 5 strips, where it is -6 /
        // 5 = -1; the strip then gets height 0.
        const auto stripHeight = juce::jmax (0, juce::jmin (remaining, isHiddenMidi ? 16 : c));
        strip->setBounds (0, y, contentWidth, stripHeight);
        y += stripHeight;
        remaining -= stripHeight;

        if (i < n - 1)
        {
            const auto gap = juce::jmax (0, juce::jmin (remaining, isHiddenMidi ? 2 : 4));
            y += gap;
            remaining -= gap;
        }
    }

    viewport.setViewPosition (0, viewY);
}

// Needs the new content height, so callers run updateLayout first. In accordion mode the column
// fits the view and there is nothing to scroll.
void LayerStackComponent::scrollToBottom()
{
    if (scrollingMode)
        viewport.setViewPositionProportionately (0.0, 1.0);
}

//==============================================================================
void LayerStackComponent::showLayersMenu()
{
    // Each kind has its own file array and id range, and an item's offset from the start of its
    // range is its index in that array.
    juce::Array<juce::File> instrumentFiles, auxFiles, midiFiles;

    juce::PopupMenu instruments, aux, midi;
    instruments.addItem (emptyInstrumentItem, "Empty INST layer");
    instruments.addSeparator();
    addLayerPresetMenu (instruments, firstInstrumentPresetItem, "Instrument Layers", instrumentFiles);
    aux.addItem (emptyAuxItem, "Empty AUX layer");
    aux.addSeparator();
    addLayerPresetMenu (aux, firstAuxPresetItem, "Audio Layers", auxFiles);
    midi.addItem (emptyMidiItem, "Empty MIDI layer");
    midi.addSeparator();
    addLayerPresetMenu (midi, firstMidiPresetItem, "Midi Layers", midiFiles);

    juce::PopupMenu menu;
    menu.addSubMenu ("Add Instrument", instruments);
    menu.addSeparator();
    menu.addSubMenu ("Add Aux Effects", aux);
    menu.addSeparator();
    menu.addSubMenu ("Add MIDI Effects", midi);
    menu.addSeparator();
    menu.addItem (pasteItem, "PASTE Layer");
    menu.addSeparator();
    menu.addItem (showMidiItem, juce::String (engine.patch.areMidiLanesShown() ? "Hide" : "Show") + " Midi layers");

    // The menu's result is used while the local file arrays still exist.
    layersMenuChosen (engine.root.getUi().showMenu (menu), instrumentFiles, auxFiles, midiFiles);
}

void LayerStackComponent::layersMenuChosen (int itemId, const juce::Array<juce::File>& instrumentFiles, const juce::Array<juce::File>& auxFiles, const juce::Array<juce::File>& midiFiles)
{
    // The ranges are tested from the highest down, because an id such as 300002 also passes the
    // lower two tests. 200003 means auxFiles[3]; 0, a dismissed menu, matches no branch.
    if (itemId >= firstMidiPresetItem)
    {
        // Shown before the layer is added, so that the new MIDI strip doesn't end up at the hidden
        // height.
        setMidiLayersShown (true);
        loadLayerPreset (midiFiles[itemId - firstMidiPresetItem]);
    }
    else if (itemId >= firstAuxPresetItem)
    {
        loadLayerPreset (auxFiles[itemId - firstAuxPresetItem]);
    }
    else if (itemId >= firstInstrumentPresetItem)
    {
        loadLayerPreset (instrumentFiles[itemId - firstInstrumentPresetItem]);
    }
    else if (itemId == emptyInstrumentItem)
    {
        addInstrumentLayer();
    }
    else if (itemId == emptyAuxItem)
    {
        addAuxLayer();
    }
    else if (itemId == emptyMidiItem)
    {
        setMidiLayersShown (true);
        addMidiLayer();
    }
    else if (itemId == pasteItem)
    {
        pasteLayer();
    }
    else if (itemId == showMidiItem)
    {
        setMidiLayersShown (! engine.patch.areMidiLanesShown());
    }
}

int LayerStackComponent::addLayerPresetMenu (juce::PopupMenu& menu, int firstId, const juce::String& kindFolder, juce::Array<juce::File>& files)
{
    // One counter runs through the user's folder and then every library, so files stays a single
    // list indexed by id minus firstId.
    auto nextId = firstId;
    auto added = 0;

    if (auto own = PlatformPaths::findChildIgnoringCase (settings.getLayerPresetsFolder(), kindFolder); own.isDirectory())
        added += addPresetFolder (menu, own, nextId, files);

    menu.addSeparator();

    auto libraries = settings.getDataDirectory().getChildFile ("Libraries").findChildFiles (juce::File::findDirectories, false);
    std::sort (libraries.begin(), libraries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });

    for (const auto& library : libraries)
    {
        auto folder = PlatformPaths::findChildIgnoringCase (library, "Presets");
        folder = PlatformPaths::findChildIgnoringCase (folder, "Layer Presets");
        folder = PlatformPaths::findChildIgnoringCase (folder, kindFolder);

        // Only the last folder of the path is tested, so a library that has no presets of this
        // kind is skipped whichever level is absent.
        if (! folder.isDirectory())
            continue;

        juce::PopupMenu sub;
        const auto count = addPresetFolder (sub, folder, nextId, files);

        if (count > 0)
        {
            menu.addSubMenu (library.getFileName(), sub);
            added += count;
        }
    }

    return added;
}

void LayerStackComponent::loadLayerPreset (const juce::File& file)
{
    // Emptied first, so that the message shown on failure lists only what this load reported. No
    // strip is made here, unlike in the add methods below.
    engine.patch.clearLoadErrors();
    auto xml = OutsideXml::read (file);

    if (xml == nullptr)
    {
        // The layer loader takes elements only; a file that is no XML is
        // reported like a layer it refuses.
        showInfo (engine.root.getUi(), "Errors loading layer preset", "Layer XML invalid: " + file.getFileName());
        return;
    }

    if (! engine.presets.addLayersFromXml (*xml, false, false))
        showInfo (engine.root.getUi(), "Errors loading layer preset", engine.patch.getLoadErrors().joinIntoString ("\n"));
}

void LayerStackComponent::pasteLayer()
{
    auto xml = OutsideXml::parse (engine.root.getUi().getTextFromClipboard(), "the pasted text");

    // Clipboard text that doesn't parse as XML gets a hint to copy first, without touching the
    // patch's load errors.
    if (xml == nullptr)
    {
        showInfo (engine.root.getUi(), "Copy before paste", "You must COPY a layer first, before you can PASTE.");
        return;
    }

    engine.patch.clearLoadErrors();

    if (! engine.presets.addLayersFromXml (*xml, true, false))
        showInfo (engine.root.getUi(), "Errors creating layer", engine.patch.getLoadErrors().joinIntoString ("\n"));
}

void LayerStackComponent::addInstrumentLayer()
{
    // A null result means that no layer was added, and the column stays as it is. The strip is
    // appended at the end of its list, as the layer's index is taken from there later.
    if (auto* layer = engine.commands.addInstrumentLayer())
    {
        instrumentStrips.add (makeStrip (*layer, LayerComponent::instrumentKind));
        updateLayout();
        scrollToBottom();
    }
}

void LayerStackComponent::addAuxLayer()
{
    if (auto* layer = engine.commands.addAuxLayer())
    {
        auxStrips.add (makeStrip (*layer, LayerComponent::auxKind));
        updateLayout();
        scrollToBottom();
    }
}

// MIDI strips stand at the top of the column, so this does not scroll to the bottom as the other
// two do.
void LayerStackComponent::addMidiLayer()
{
    if (auto* layer = engine.commands.addMidiLayer())
    {
        layer->colour = engine.commands.getStandardLayerColour (LayerCommands::midiStandard);
        midiStrips.add (makeStrip (*layer, LayerComponent::midiKind));
        updateLayout();
    }
}

// The patch holds the state, and resized reads it from there. Hidden strips are not removed: they
// stay in the column at 16 pixels.
void LayerStackComponent::setMidiLayersShown (bool shown)
{
    engine.patch.setMidiLanesShown (shown);
    updateLayout();
}

//==============================================================================
void LayerStackComponent::deleteLayer (LayerComponent& strip)
{
    // The master-effects layer cannot be deleted.
    if (&strip == masterStrip.get())
        return;

    auto& layer = strip.getLayer();
    // Done while the strip still exists; after the delete command below, the reference must not be
    // used.
    strip.closePluginWindows();

    // The bad-pointer notice takes the strip away during the deletion.
    if (auto index = midiStrips.indexOf (&strip); index >= 0)
    {
        engine.commands.deleteMidiLayer (index);
    }
    else if (index = instrumentStrips.indexOf (&strip); index >= 0)
    {
        // The last instrument layer is kept, so deletion leaves at least one.
        if (instrumentStrips.size() < 2)
            return;
        engine.commands.deleteInstrumentLayer (index);
    }
    else if (index = auxStrips.indexOf (&strip); index >= 0)
    {
        // Skips the master at index 0 of the audio-effects layers: the first aux strip, index 0,
        // is layer 1.
        engine.commands.deleteAudioFxLayer (index + 1);
    }

    juce::ignoreUnused (layer);
    rebuild();
}

void LayerStackComponent::moveLayer (LayerComponent& dragged, LayerComponent& target, bool before)
{
    // Gives the index the dragged layer has after the move, allowing for the gap it leaves.
    // Dropping 1 before 3 gives 2, because the target moves up to 2 once 1 is out; dropping 3
    // after 1 also gives 2. In the other cases the target's own index is right.
    auto newIndex = [before] (int d, int t)
    {
        if (before && d < t)
            return t - 1;
        if (! before && t < d)
            return t + 1;
        return t;
    };

    // Both strips must be in the same list: a drop on another kind, or a drag of the master, does
    // nothing. Only the engine is told; the strips are not reordered here.
    if (auto d = instrumentStrips.indexOf (&dragged); d >= 0)
    {
        if (auto t = instrumentStrips.indexOf (&target); t >= 0)
            engine.commands.moveInstrumentLayer (d, newIndex (d, t));
    }
    else if (d = auxStrips.indexOf (&dragged); d >= 0)
    {
        if (auto t = auxStrips.indexOf (&target); t >= 0)
            engine.commands.moveAuxLayer (d, newIndex (d, t));
    }
    else if (d = midiStrips.indexOf (&dragged); d >= 0)
    {
        if (auto t = midiStrips.indexOf (&target); t >= 0)
            engine.commands.moveMidiLayer (d, newIndex (d, t));
    }
}

int LayerStackComponent::chooseMidiSource (int current, bool includeMidiLayers)
{
    // Requested before the menu opens, so it also happens when the user then dismisses the menu.
    engine.input.requestAllNotesOff();

    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI source");
    // Item ids are the source plus 3, which keeps them above 0, the result of a dismissed menu.
    // Poly latch -2 is item 1, raw input 0 is item 3, and the second MIDI layer, source 2, is item
    // 5.
    menu.addItem (1, "MIDI IN, Poly Latch", true, current == -2);
    menu.addItem (2, "MIDI IN, Mono Latch", true, current == -1);
    menu.addItem (3, "Raw MIDI IN", true, current == 0);

    if (includeMidiLayers)
        for (int k = 1; k <= engine.layers.getMidiLayers().size(); ++k)
            menu.addItem (3 + k, engine.layers.getMidiLayers()[k - 1]->getDisplayName (": "), true, current == k);

    const auto chosen = engine.root.getUi().showMenu (menu);

    if (chosen <= 0)
        return current;

    return chosen - 3;
}

//==============================================================================
void LayerStackComponent::badPointerReceived (BadPointerBroadcaster*, void* pointer)
{
    // A null pointer stands for all layers: every strip goes, and the column stays empty until the
    // next rebuild or added layer.
    if (pointer == nullptr)
    {
        editor.closeAllPluginWindows();
        removeAllLayerComponents();
        return;
    }

    // Takes the strip out of everything that points to it without owning it; the caller deletes it
    // afterwards.
    auto takeOut = [this] (LayerComponent* strip)
    {
        strip->closePluginWindows();
        content.removeChildComponent (strip);
        displayList.removeFirstMatchingValue (strip);
    };

    for (auto* list : {&midiStrips, &instrumentStrips, &auxStrips})
        for (int i = 0; i < list->size(); ++i)
            if (&(*list)[i]->getLayer() == pointer)
            {
                takeOut ((*list)[i]);
                list->remove (i);
                updateLayout();
                // The list has just changed under the loop, and a layer has one strip, so the
                // search ends here.
                return;
            }

    if (masterStrip != nullptr && &masterStrip->getLayer() == pointer)
    {
        takeOut (masterStrip.get());
        masterStrip.reset();
        updateLayout();
    }
}

void LayerStackComponent::eventReceived (EventBroadcaster* source, int eventId)
{
    // Event ids are compared with settings positions, which mean nothing for another source.
    if (source != &settings)
        return;

    if (eventId == UserSettings::getPosition (UserSettings::SettingId::showMidiLayersByDefault))
        updateLayout();
    else if (eventId == UserSettings::getPosition (UserSettings::SettingId::middleCOctave))
        rebuild();
}
