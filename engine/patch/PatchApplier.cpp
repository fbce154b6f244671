/*
 * Carries a parsed patch document into the engine's services and reads the patch-level settings
 * back out of them. For a replacing load the settings, macro definitions, XY units and key zones
 * go in through separate calls, and parts the document lacks are reset, cleared or switched off.
 * The layer walk serves all three modes and reaches the patch only through the LayerLoader it is
 * handed, so it holds no layer itself.
 */
#include "engine/patch/PatchApplier.h"

#include "core/MessageThreadCall.h"
#include "core/OutsideNumbers.h"
#include "core/UserSettings.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/LayerXml.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/KeyZoneSet.h"
#include "engine/patch/OrbState.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/Transport.h"

#include <utility>

PatchApplier::Mode PatchApplier::modeOf (int loadMode) noexcept
{
    if (loadMode == 0)
        return Mode::replace;

    return loadMode == 2 ? Mode::addFirstInstrument : Mode::addAllLayers;
}

void PatchApplier::captureSettings (PatchDocument& document, bool showMidiLanes, bool wholePatch) const
{
    const auto& schema = PatchSchema::patch();
    document.attributes.set (schema.showMidiLanes, showMidiLanes);
    document.attributes.set (schema.globalTranspose, s.input.getGlobalTranspose());

    if (wholePatch)
        document.attributes.set (schema.masterEffectsDisabled, s.layers.areMasterEffectsDisabled());

    document.transport = s.transport.createXml (PatchDocument::transportTag);
}

bool PatchApplier::applySettings (const PatchDocument& document)
{
    if (auto* bpmData = document.transport.get())
        s.transport.restoreFromXml (*bpmData);
    else
        s.transport.resetToDefaults();

    // Runs after both branches above, so the forced value replaces whatever the patch or the
    // defaults left in followHost.
    if (s.settings.getForceFollowHost())
        s.transport.followHost.store (Transport::followHostWhenRunning);

    const auto& schema = PatchSchema::patch();
    s.input.setGlobalTranspose (document.attributes.get (schema.globalTranspose));
    s.layers.setMasterEffectsDisabled (document.attributes.get (schema.masterEffectsDisabled));
    return document.attributes.get (schema.showMidiLanes) || s.settings.getShowMidiLayersByDefault();
}

void PatchApplier::applyMacroDefinitions (const PatchDocument& document)
{
    // The controllers come from the settings; an embedded engine keeps them
    // in its patch.
    if (! s.isEmbedded)
        s.macros.loadMacroCcAssignments();

    std::vector<bool> restored ((size_t) s.macros.getNumMacros(), false);

    for (const auto& element : document.macros)
    {
        const auto index = PatchSchema::read (PatchSchema::macro(), *element).get (PatchSchema::macro().index);

        // An index outside the knobs would overrun restored and name no knob, so the element is
        // passed over. Two elements with the same index are both restored onto that knob, in
        // document order.
        if (! juce::isPositiveAndBelow (index, s.macros.getNumMacros()))
            continue;

        auto* macro = s.macros.getMacro (index);
        macro->restoreFromXml (*element, true, true, s.isEmbedded);

        if (macro->hostParameter != nullptr)
            macro->hostParameter->setName (macro->name);

        restored[(size_t) index] = true;
    }

    // A knob the patch does not define must not go on driving the previous
    // patch's parameters (through its links) in this one.
    for (int i = 0; i < s.macros.getNumMacros(); ++i)
        if (! restored[(size_t) i])
            s.macros.resetMacro (i);
}

void PatchApplier::applyXyUnits (const PatchDocument& document, OrbState& mix, OrbState& pan)
{
    // Restoring runs only for units the document has, so the switch is cleared first; a unit
    // without an element keeps its other values but is off.
    mix.enabled = pan.enabled = false;

    if (document.mixOrb != nullptr)
        mix.restoreFromXml (*document.mixOrb);

    if (document.panOrb != nullptr)
        pan.restoreFromXml (*document.panOrb);
}

void PatchApplier::applyKeyZones (const PatchDocument& document, KeyZoneSet& zones)
{
    if (document.keyZones != nullptr)
        zones.loadFromXml (*document.keyZones);
    else
        zones.clear();
}

bool PatchApplier::loadLayers (const PatchDocument& document, Mode mode, LayerLoader& loader)
{
    const auto limit = loader.getLayerLimit();
    const auto instrumentQuota = mode == Mode::addFirstInstrument ? 1 : 10000;
    // Both offsets are read once, before anything loads, so layers added by this walk do not shift
    // later ones: with two MIDI layers in the patch, an instrument loaded here gets offset 2
    // however many the walk has added.
    const auto midiSourceOffset = loader.getNumMidiLayers();
    // When adding, one audio layer, the current patch's master, is left out of the count: three
    // audio layers give 2, and none gives 0 rather than -1.
    const auto auxOffset = mode == Mode::replace ? loader.getNumAudioLayers() : juce::jmax (0, loader.getNumAudioLayers() - 1);
    auto instrumentsAdded = 0;

    // An added patch's master-effects layer stays out: the current patch
    // keeps its own.
    auto skipAudioLayer = mode != Mode::replace;

    for (const auto& element : document.layers)
    {
        const auto isInstrument = element->hasTagName (LayerXml::instrumentLayerTag);
        const auto isMidi = element->hasTagName (LayerXml::midiLayerTag);
        const auto isAudio = element->hasTagName (LayerXml::audioLayerTag);

        if (isInstrument && instrumentsAdded >= instrumentQuota)
            continue;

        if (! isInstrument && mode == Mode::addFirstInstrument)
            continue;

        // The exchange runs only for audio elements, so the first one met clears the flag and is
        // dropped, and later ones load.
        if (isAudio && std::exchange (skipAudioLayer, false))
            continue;

        // Tested after the skips, so an element that would not load anyway cannot end the walk.
        // Layers already loaded stay.
        if (loader.getNumLayersHoldingThreads() >= limit)
            return false;

        // Hosts waiting for the message thread hear it is busy with this.
        MessageThreadCall::noteProgress();

        if (isInstrument)
        {
            // Only a success counts towards the quota: if the first instrument fails in
            // addFirstInstrument mode, the next one is tried.
            if (loader.loadInstrumentLayer (*element, loader.getNumInstrumentLayers(), midiSourceOffset, auxOffset))
                ++instrumentsAdded;
        }
        else if (isMidi)
        {
            loader.loadMidiLayer (*element, loader.getNumMidiLayers());
        }
        else if (loader.getNumAudioLayers() < LayerStack::maxAudioFxLayers)
        {
            // Beyond maxAudioFxLayers the element is dropped without ending the walk, which can
            // still return true.
            loader.loadAudioLayer (*element, loader.getNumAudioLayers());
        }
    }

    return true;
}
