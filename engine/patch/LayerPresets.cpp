#include "engine/patch/LayerPresets.h"

// An embedded engine is a layer's plug-in: moving a layer into one, and
// linking its macros, reach into it.
#include "builtins/framework/EmbeddedEngine.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "core/Curves.h"
#include "core/PatchSchema.h"
#include "core/PatchXml.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/LayerXml.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/PatchDocument.h"
#include "engine/patch/PatchState.h"

using namespace LayerXml;

namespace
{
// The AUX limit as the user reads it in the error text.
constexpr int maxAuxLayers = LayerStack::maxAudioFxLayers - 1;

// What a replacement that keeps the old layer's settings takes over: where
// the layer listens (channels, MIDI source, key and velocity ranges) and
// its latch. Fades, key offset, sends and curves are the preset's.
void takeOverListeningSettings (LayerProcessor& to, const LayerProcessor& from, bool withMuteState)
{
    const auto& listening = from.getMidiSettings();
    to.changeMidiSettings ([&listening] (LayerProcessor::MidiSettings& s)
                           {
                               s.midiChannel = listening.midiChannel;
                               s.midiConvChannel = listening.midiConvChannel;
                               s.midiSourceIndex = listening.midiSourceIndex;
                               s.lovel = listening.lovel;
                               s.hivel = listening.hivel;
                               s.lokey = s.loFadeKey = listening.lokey;
                               s.hikey = s.hiFadeKey = listening.hikey;
                               s.latchEnabled = listening.latchEnabled; });

    if (withMuteState)
        to.muteState.store (from.muteState.load());
}

// The first steps of a replacement: the layer's position in its list, with
// loadErrors cleared and the element's kind checked. -1 (with the text for
// an element of another kind) when there is nothing to replace.
template <typename LayerType>
int findLayerToReplace (PatchState& patch, const juce::OwnedArray<LayerType>& list, LayerProcessor* layer, const juce::XmlElement& xml, const char* tag, const char* wrongKindText)
{
    const auto index = list.indexOf (dynamic_cast<LayerType*> (layer));

    if (index < 0)
        return -1;

    patch.clearLoadErrors();

    if (! xml.hasTagName (tag))
    {
        patch.addLoadErrors (juce::StringArray (wrongKindText));
        return -1;
    }

    return index;
}

std::unique_ptr<juce::XmlElement> makeInstrumentLayerXml (const juce::String& title, const juce::PluginDescription& plugin, const juce::String& state)
{
    // A new layer: every attribute at its default, playing into the master
    // layer at full level.
    const auto& schema = PatchSchema::instrumentLayer();
    auto values = PatchSchema::defaults (schema);
    values.set (schema.layerTitle, title);
    values.set (schema.directSendLevel, 1.0);

    auto layer = std::make_unique<juce::XmlElement> (instrumentLayerTag);
    PatchSchema::write (values, *layer);

    auto* instrument = layer->createNewChildElement (instrumentTag);
    auto pluginValues = PatchSchema::defaults (PatchSchema::instrument());
    pluginValues.set (PatchSchema::instrument().stateInformation, state);
    PatchSchema::write (pluginValues, *instrument);
    instrument->addChildElement (plugin.createXml().release());

    layer->addChildElement (PiecewiseCurve (PiecewiseCurve::risingLine).createXml (velocityCurveTag).release());

    layer->createNewChildElement (midiInsertsTag);
    layer->createNewChildElement (audioInsertsTag);
    return layer;
}

// The patch of a new embedded engine: a Sine Wave Synth layer, a master
// layer and eight unlinked macro knobs.
std::unique_ptr<juce::XmlElement> makeEmptyEmbeddedPatchXml()
{
    PatchDocument patch;
    const auto& schema = PatchSchema::patch();
    patch.attributes.set (schema.showMidiLanes, true);
    patch.attributes.set (schema.globalTranspose, 0);
    patch.metadata.reset();
    patch.metadata.hasBpmData = false;

    patch.layers.push_back (makeInstrumentLayerXml ({}, InternalPluginFormat::getSineWaveSynthDescription(), juce::MemoryBlock().toBase64Encoding()));

    auto master = std::make_unique<juce::XmlElement> (audioLayerTag);
    PatchSchema::write (PatchSchema::defaults (PatchSchema::audioLayer()), *master);
    master->createNewChildElement (audioInsertsTag);
    patch.layers.push_back (std::move (master));

    const auto& macroSchema = PatchSchema::macro();

    for (int k = 1; k <= 8; ++k)
    {
        auto values = PatchSchema::defaults (macroSchema);
        values.set (macroSchema.id, "macro" + juce::String (k));
        values.set (macroSchema.name, "Macro" + juce::String (k));
        values.set (macroSchema.maxValue, 1.0);
        values.set (macroSchema.index, k - 1);

        auto macro = std::make_unique<juce::XmlElement> (PatchDocument::macroTag);
        PatchSchema::write (values, *macro);
        patch.macros.push_back (std::move (macro));
    }

    return patch.takeXml();
}
} // namespace

std::unique_ptr<juce::XmlElement> LayerPresets::createEmptyEmbeddedLayerXml()
{
    juce::MemoryBlock state;
    writeBinaryXml (*makeEmptyEmbeddedPatchXml(), state);
    return makeInstrumentLayerXml ("Empty Plexa", EmbeddedEngine::info.describe(), state.toBase64Encoding());
}

//==============================================================================
bool LayerPresets::addLayersFromXml (const juce::XmlElement& xml, bool applySettings, bool allowExtraAudioFx)
{
    if (commands.isLayerLimitReached())
        return false;

    patch.clearLoadErrors();

    if (xml.hasTagName (instrumentLayerTag))
    {
        if (! patch.loadInstrumentLayer (xml, layers.getInstrumentLayers().size(), applySettings, 0, 0))
            return false;

        auto& layer = *layers.getInstrumentLayers().getLast();

        // Sends to AUX layers the patch does not have are silent (without
        // any audio-effect layer, the direct send too), so one added later
        // does not start hearing this layer.
        for (int k = layers.getAudioFxLayers().size(); k <= maxAuxLayers; ++k)
            layer.setSendGain (k, 0.0f);

        if (settings.getAddEmbeddedPlexaLinks())
            if (auto* embedded = EmbeddedEngine::find (layer.getMainPlugin()))
                macroKnobs.linkEmbeddedInstanceMacros (layers.getInstrumentLayers().size() - 1, *embedded, true, false);

        if (PatchState::isLateStatePlugin (layer))
            restoreLateInstrumentState (layer, true);
    }
    else if (xml.hasTagName (midiLayerTag))
    {
        if (! patch.loadMidiLayer (xml, layers.getMidiLayers().size(), applySettings))
            return false;
    }
    else if (xml.hasTagName (audioLayerTag))
    {
        if (layers.getAudioFxLayers().size() >= LayerStack::maxAudioFxLayers + (allowExtraAudioFx ? 1 : 0))
        {
            patch.addLoadErrors (juce::StringArray ("Unable to load more than " + juce::String (maxAuxLayers) + " AUX layers"));
            return false;
        }

        if (! patch.loadAudioLayer (xml, layers.getAudioFxLayers().size()))
            return false;

        if (layers.getAudioFxLayers().size() == 1)
            layers.getAudioFxLayers().getUnchecked (0)->outputBusIndex.store (0);
    }
    else
    {
        patch.addLoadErrors (juce::StringArray ("Layer XML invalid"));
        return false;
    }

    // The loaders have activated the layer: it renders from the next block.
    broadcasters.events.sendEvent (EngineEvents::patchLoaded);
    return true;
}

template <typename LayerType, typename AfterSwap>
void LayerPresets::swapAndDropLayer (int index, AfterSwap&& afterSwap)
{
    layers.replaceWithNewest<LayerType> (index, std::forward<AfterSwap> (afterSwap), [this] (LayerProcessor* old)
                                         { broadcasters.badPointers.sendBadPointer (old); });
}

//==============================================================================
bool LayerPresets::replaceMasterLayerFromPreset (const juce::XmlElement& xml)
{
    auto* old = layers.getMasterLayer();

    if (findLayerToReplace (patch, layers.getAudioFxLayers(), old, xml, audioLayerTag, "Not an Audio Fx layer preset") != 0
        || ! addLayersFromXml (xml, true, true))
        return false;

    auto& added = *layers.getAudioFxLayers().getLast();

    if (! xml.hasAttribute (PatchSchema::audioLayer().colour.getName()))
        added.colour = commands.getStandardLayerColour (LayerCommands::masterStandard);

    added.name = "MASTER";
    added.copyLevelsFrom (*old);
    added.outputBusIndex.store (old->outputBusIndex.load());

    swapAndDropLayer<AudioFxProcessor> (0, [this]
                                        { layers.assignAudioFxStages(); });

    // Links to the master layer keep their paths; their cached layer is the
    // new one.
    macroKnobs.refreshLinkTargets();
    broadcasters.events.sendEvent (EngineEvents::audioFxLayersChanged);
    return true;
}

bool LayerPresets::replaceAuxLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml)
{
    // The master layer (position 0) has its own replacement.
    const auto index = findLayerToReplace (patch, layers.getAudioFxLayers(), layer, xml, audioLayerTag, "Not an Audio Fx layer preset");

    if (index < 1 || ! addLayersFromXml (xml, true, true))
        return false;

    auto& added = *layers.getAudioFxLayers().getLast();
    added.copyLevelsFrom (*layer);
    added.muteState.store (layer->muteState.load());
    added.outputBusIndex.store (layer->outputBusIndex.load());

    swapAndDropLayer<AudioFxProcessor> (index, [this]
                                        { layers.assignAudioFxStages(); });
    commands.renumberLayers();
    macroKnobs.refreshLinkTargets();
    broadcasters.events.sendEvent (EngineEvents::audioFxLayersChanged);
    return true;
}

bool LayerPresets::replaceInstrumentLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml, bool presetSettings)
{
    const auto index = findLayerToReplace (patch, layers.getInstrumentLayers(), layer, xml, instrumentLayerTag, "Not an Instrument layer preset");

    if (index < 0)
        return false;

    // Whatever the load does, the links to the old instrument go: their
    // parameters would not exist in the new one.
    macroKnobs.removeLinksToLayer (*layer);

    if (! addLayersFromXml (xml, presetSettings, false))
        return false;

    auto& added = *layers.getInstrumentLayers().getLast();

    if (! presetSettings)
        takeOverListeningSettings (added, *layer, true);

    swapAndDropLayer<InstrumentProcessor> (index, [] {});
    commands.renumberLayers();

    // The replacement itself, wherever it now stands (the newest layer of
    // the list is no longer it unless it replaced the last one).
    if (PatchState::isLateStatePlugin (added))
        restoreLateInstrumentState (added, false);

    broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
    return true;
}

bool LayerPresets::replaceMidiLayerFromPreset (LayerProcessor* layer, const juce::XmlElement& xml, bool presetSettings)
{
    const auto index = findLayerToReplace (patch, layers.getMidiLayers(), layer, xml, midiLayerTag, "Not a MIDI layer preset");

    if (index < 0 || ! addLayersFromXml (xml, presetSettings, false))
        return false;

    auto& added = *layers.getMidiLayers().getLast();

    // Inside the swap's lock: the replacement listens as the old layer did
    // from its first block at the old position on.
    swapAndDropLayer<MidiFxProcessor> (index, [&]
                                       {
                          if (! presetSettings)
                              takeOverListeningSettings (added, *layer, false); });

    commands.renumberLayers();
    macroKnobs.refreshLinkTargets();
    broadcasters.events.sendEvent (EngineEvents::midiLayersChanged);
    return true;
}

bool LayerPresets::moveLayerIntoEmbeddedInstance (LayerProcessor* layer)
{
    const auto index = layers.getInstrumentLayers().indexOf (dynamic_cast<InstrumentProcessor*> (layer));

    if (index < 0)
        return false;

    const auto oldXml = layer->createXml();

    if (oldXml == nullptr || ! replaceInstrumentLayerFromPreset (layer, *createEmptyEmbeddedLayerXml(), false))
        return false;

    auto* instance = EmbeddedEngine::find (layers.getInstrumentLayers().getUnchecked (index)->getMainPlugin());

    if (instance == nullptr)
        return false;

    // The old content with the inner layer's full-range settings.
    juce::StringArray errors;
    const auto moved = instance->replaceFirstInstrumentLayer (*oldXml, errors);

    if (! moved)
        patch.addLoadErrors (errors);

    return moved;
}

//==============================================================================
// Duplicates.

void LayerPresets::restoreNewestInstrumentState()
{
    if (layers.getInstrumentLayers().isEmpty())
        return;

    auto& newest = *layers.getInstrumentLayers().getLast();

    if (PatchState::isLateStatePlugin (newest))
        restoreLateInstrumentState (newest, false);
}

bool LayerPresets::duplicateInstrumentLayer (LayerProcessor* layer, int count)
{
    if (layer == nullptr || ! layers.contains (layer) || commands.isLayerLimitReached())
        return false;

    const auto xml = layer->createXml();

    if (xml == nullptr)
        return false;

    const auto isInstrument = layers.getInstrumentLayers().contains (dynamic_cast<InstrumentProcessor*> (layer));

    if (count > 0 && isInstrument)
    {
        const auto channel = layer->getMidiSettings().midiChannel;
        const auto convChannel = layer->getMidiSettings().midiConvChannel;

        // Copies go to the channels after the layer's own, and no further
        // than channel 16; a layer on every channel gives copies on every
        // channel.
        for (int i = 0; i < count; ++i)
        {
            const auto next = channel == 0 ? 0 : channel + i + 1;

            if (next > 16)
                break;

            if (! addLayersFromXml (*xml, true, false))
                return false;

            auto& copy = *layers.getInstrumentLayers().getLast();
            copy.changeMidiSettings ([&] (LayerProcessor::MidiSettings& s)
                                     {
                                         s.midiChannel = next;
                                         s.midiConvChannel = convChannel; });
            restoreNewestInstrumentState();
        }

        broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
        return true;
    }

    if (! addLayersFromXml (*xml, true, false))
        return false;

    restoreNewestInstrumentState();

    if (isInstrument)
        broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
    else
        broadcasters.events.sendEvent (layers.getMidiLayers().contains (dynamic_cast<MidiFxProcessor*> (layer)) ? EngineEvents::midiLayersChanged : EngineEvents::audioFxLayersChanged);

    return true;
}

//==============================================================================
void LayerPresets::restoreLateInstrumentState (LayerProcessor& layer, bool afterDelay)
{
    if (! afterDelay)
    {
        layer.restorePluginState();
        return;
    }

    // The layer may have been replaced or deleted (or the processor freed)
    // by the time the timer fires.
    juce::Timer::callAfterDelay (100, [presets = juce::WeakReference<LayerPresets> (this), target = &layer]
                                 {
                                     if (presets != nullptr && presets->layers.contains (target))
                                         target->restorePluginState(); });
}
