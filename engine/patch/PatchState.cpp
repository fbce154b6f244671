// PatchState: the patch element. One "PlexaPreset" element holds the
// metadata, the transport, every layer, the macro knobs and the XY units; in
// the framework's binary XML form it is the state a host stores, the content
// of patch files and the input of the change-detection digest.
//
// Message thread (a host's calls reach it there: PlexaProcessorHostState.cpp).
#include "engine/patch/PatchState.h"

#include "engine/PlexaProcessor.h"

#include "core/MessageThreadCall.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"
#include "engine/patch/EmbeddedPatches.h"
#include "engine/patch/PatchDocument.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <optional>

namespace
{
const juce::String modifiedSuffix (" [modified]");
} // namespace

//==============================================================================
// Writing.

std::unique_ptr<juce::XmlElement> PatchState::createPatchXml()
{
    return buildPatchXml (-1);
}


std::unique_ptr<juce::XmlElement> PatchState::buildPatchXml (int instrumentIndex)
{
    const auto wholePatch = instrumentIndex < 0;

    PatchDocument document;
    document.attributes.set ("showMidiLanes", showMidiLanes);
    document.attributes.set ("globalTranspose", processor.getMidiInput().getGlobalTranspose());

    if (wholePatch)
        document.attributes.set ("masterEffectsDisabled", processor.getLayers().areMasterEffectsDisabled());

    document.metadata = metadata;

    if (! wholePatch)
        document.metadata.name << " L" << juce::String (instrumentIndex + 1);

    document.transport = processor.getTransport().createXml (PatchDocument::transportTag);

    auto addLayer = [&document] (const LayerProcessor& layer)
    {
        if (auto element = layer.createXml())
            document.layers.push_back (std::move (element));
    };

    for (int i = 0; i < processor.getLayers().getInstrumentLayers().size(); ++i)
        if (wholePatch || i == instrumentIndex)
            addLayer (*processor.getLayers().getInstrumentLayers().getUnchecked (i));

    for (auto* layer : processor.getLayers().getMidiLayers())
        addLayer (*layer);

    for (auto* layer : processor.getLayers().getAudioFxLayers())
        addLayer (*layer);

    for (int i = 0; i < processor.getMacroKnobs().getNumMacros(); ++i)
    {
        auto element = processor.getMacroKnobs().getMacro (i)->createXml (PatchDocument::macroTag, processor.isEmbeddedInstance());
        element->setAttribute ("index", i);
        document.macros.push_back (std::move (element));
    }

    if (wholePatch && mixOrb.enabled)
        document.mixOrb = mixOrb.createXml (PatchDocument::mixOrbTag);

    if (wholePatch && panOrb.enabled)
        document.panOrb = panOrb.createXml (PatchDocument::panOrbTag);

    return document.takeXml();
}

juce::MD5 PatchState::getStateDigest()
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return juce::MD5 (state);
}

//==============================================================================
// Loading.

bool PatchState::loadStateData (const void* data, int sizeInBytes, int mode, const juce::String* libraryName)
{
    // A host's state load (or anything else it leads to) opens no window:
    // its alerts wait for the editor.
    std::optional<KeptAlerts::Capture> alertsForEditor;

    if (keepsLoadAlerts())
        alertsForEditor.emplace (keptAlerts);

    std::unique_ptr<juce::XmlElement> xml;
    juce::String refusal;

    if (data != nullptr && sizeInBytes > 0)
        xml = parseBinaryPatchXml (data, (size_t) sizeInBytes, &refusal);

    if (! loadPatchXml (xml.get(), mode, libraryName))
    {
        if (refusal.isNotEmpty())
            loadErrors.add (refusal);

        return false;
    }

    // The files the metadata names, inside its library's folders (a name
    // that leads elsewhere finds nothing).
    const auto libraries = processor.getUserSettings().getLibrariesFolder();

    if (metadata.variationsFilePath.isNotEmpty())
        processor.getPatchFiles().loadVariationNames (metadata.getVariationsFile (libraries));
    else if (mode == PlexaProcessor::loadReplace)
        metadata.variationNames.clear();

    if (metadata.keyZonesFilePath.isEmpty())
    {
        keyZones.clear();
    }
    else
    {
        const auto zoneFile = metadata.getKeyZonesFile (libraries);

        if (zoneFile == juce::File() || ! keyZones.parseZoneFile (zoneFile))
            keyZones.clear();
    }

    return true;
}

void PatchState::clearLoadErrors()
{
    loadErrors = pendingLoadErrors;
    pendingLoadErrors.clear();
}

juce::String PatchState::getPatchRefusal (const juce::XmlElement* xml)
{
    return PatchDocument::findRefusal (xml);
}

bool PatchState::loadPatchXml (const juce::XmlElement* xml, int mode, const juce::String* libraryName)
{
    std::optional<KeptAlerts::Capture> alertsForEditor;

    if (keepsLoadAlerts())
        alertsForEditor.emplace (keptAlerts);

    clearLoadErrors();

    // An embedded engine's patch loads inside its owner's load: the levels
    // above it count against the nesting limit.
    const EmbeddedPatches::ScopedLoadLevel loadLevel;

    juce::String refusal;
    auto document = PatchDocument::fromXml (xml, refusal);

    if (! document.has_value())
    {
        loadErrors.add (refusal);
        return false;
    }

    if (refusal = EmbeddedPatches::findRefusal (*xml, processor.getLayers().getLayerLimit(), EmbeddedPatches::maxNestingDepth - (EmbeddedPatches::getLoadNesting() - 1));
        refusal.isNotEmpty())
    {
        loadErrors.add (refusal);
        return false;
    }

    auto limitReached = false;

    {
        const UiServices::ScopedWaitCursor waitCursor;

        // Path readers on other threads wait for the whole load: until it
        // ends they could meet layers that are half made or about to go.
        const ParameterPathLock::ScopedStructureChange structure;

        // Rendering offline, a host waits for its blocks rather than have
        // one rendered from a patch that is still being built.
        std::optional<juce::ScopedLock> offlineBlocksWait;

        if (processor.isNonRealtime())
            offlineBlocksWait.emplace (processor.getCallbackLock());

        if (mode == PlexaProcessor::loadReplace)
        {
            // The picture and the variation names are not in the element:
            // the names stay for loadStateData, the picture stays with
            // metadata read from the element.
            auto image = metadata.image;
            auto variationNames = metadata.variationNames;
            metadata = document->metadata;
            metadata.variationNames = std::move (variationNames);

            if (document->hasMetadata && document->metadataReadable)
                metadata.image = image;

            if (! document->metadataReadable)
                loadErrors.add ("PresetMetadata format version is not '" + juce::String (PresetMetadata::currentFormatVersion) + "'");

            if (libraryName != nullptr)
                metadata.library = *libraryName;

            if (auto* zones = document->keyZones.get())
                keyZones.loadFromXml (*zones);
            else
                keyZones.clear();

            if (auto* bpmData = document->transport.get())
                processor.getTransport().restoreFromXml (*bpmData);
            else
                processor.getTransport().resetToDefaults();

            if (processor.getUserSettings().getForceFollowHost())
                processor.getTransport().followHost.store (Transport::followHostWhenRunning);

            const auto showMidiByDefault = processor.getUserSettings().getShowMidiLayersByDefault();
            showMidiLanes = document->attributes.getBool ("showMidiLanes") || showMidiByDefault;
            processor.getMidiInput().setGlobalTranspose (document->attributes.getInt ("globalTranspose"));
            processor.getLayers().setMasterEffectsDisabled (document->attributes.getBool ("masterEffectsDisabled"));

            restoreMacroDefinitions (document->macros);

            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));

            replaceAllLayers();
        }
        else if (! metadata.name.endsWith (modifiedSuffix))
        {
            metadata.name << modifiedSuffix;
        }

        // The layers, in document order.
        const auto limit = processor.getLayers().getLayerLimit();
        const auto instrumentQuota = mode == PlexaProcessor::loadAddFirstInstrument ? 1 : 10000;
        const auto midiSourceOffset = processor.getLayers().getMidiLayers().size();
        const auto auxOffset = mode == PlexaProcessor::loadReplace ? processor.getLayers().getAudioFxLayers().size() : juce::jmax (0, processor.getLayers().getAudioFxLayers().size() - 1);
        auto instrumentsAdded = 0;

        // An added patch's master-effects layer stays out: the current
        // patch keeps its own.
        auto skipAudioLayer = mode != PlexaProcessor::loadReplace;

        for (const auto& layerElement : document->layers)
        {
            auto* child = layerElement.get();
            const auto isInstrument = child->hasTagName (LayerXml::instrumentLayerTag);
            const auto isMidi = child->hasTagName (LayerXml::midiLayerTag);
            const auto isAudio = child->hasTagName (LayerXml::audioLayerTag);

            if (isInstrument && instrumentsAdded >= instrumentQuota)
                continue;

            if (! isInstrument && mode == PlexaProcessor::loadAddFirstInstrument)
                continue;

            if (isAudio && std::exchange (skipAudioLayer, false))
                continue;

            if (processor.getLayers().getNumLayersHoldingThreads() >= limit)
            {
                limitReached = true;
                break;
            }

            // Hosts waiting for the message thread hear it is busy with this.
            MessageThreadCall::noteProgress();

            if (isInstrument)
            {
                if (loadInstrumentLayer (*child, processor.getLayers().getInstrumentLayers().size(), true, midiSourceOffset, auxOffset))
                    ++instrumentsAdded;
            }
            else if (isMidi)
            {
                loadMidiLayer (*child, processor.getLayers().getMidiLayers().size(), true);
            }
            else if (processor.getLayers().getAudioFxLayers().size() < PlexaProcessor::maxAudioFxLayers)
            {
                loadAudioLayer (*child, processor.getLayers().getAudioFxLayers().size());
            }
        }

        if (mode == PlexaProcessor::loadReplace)
        {
            processor.getLayers().deleteDetached();
            processor.getMidiInput().resetExpressionGain();
        }

        for (auto* layer : processor.getLayers().getInstrumentLayers())
        {
            if (isLateStatePlugin (*layer))
                layer->restorePluginState();

            if (mode == PlexaProcessor::loadReplace)
                layer->applyPendingMixGain();
        }

        if (mode == PlexaProcessor::loadReplace)
        {
            mixOrb.enabled = panOrb.enabled = false;

            if (auto* mix = document->mixOrb.get())
                mixOrb.restoreFromXml (*mix);

            if (auto* pan = document->panOrb.get())
                panOrb.restoreFromXml (*pan);
        }

        processor.getMacroKnobs().refreshLinkTargets();
        processor.getMacroKnobs().updateEmbeddedMacroLinkNames();

        if (processor.getUserSettings().getAddEmbeddedPlexaLinksForPatches())
            for (int i = 0; i < processor.getLayers().getInstrumentLayers().size(); ++i)
                if (auto* embedded = dynamic_cast<PlexaProcessor*> (processor.getLayers().getInstrumentLayers().getUnchecked (i)->getMainPlugin()))
                    processor.getMacroKnobs().linkEmbeddedInstanceMacros (i, *embedded, false, false);

        // The knobs last, so their links reach the new layers (and levels
        // the layers' own elements set give way to the knobs that drive
        // them).
        if (mode == PlexaProcessor::loadReplace)
        {
            processor.getMacroKnobs().applyLoadedValues();
            processor.getLayers().forEachLayer ([] (LayerProcessor& layer) { layer.startAtTargets(); });
        }
    }

    if (limitReached)
        processor.getLayerCommands().showLayerLimitAlert (processor.getLayers().getLayerLimit());

    processor.getBroadcasters().events.sendEvent (PlexaProcessor::eventPatchLoaded);
    return true;
}

void PatchState::restoreMacroDefinitions (const std::vector<std::unique_ptr<juce::XmlElement>>& macros)
{
    // The controllers come from the settings; an embedded engine keeps them
    // in its patch.
    if (! processor.isEmbeddedInstance())
        processor.getMacroKnobs().loadMacroCcAssignments();

    std::vector<bool> restored ((size_t) processor.getMacroKnobs().getNumMacros(), false);

    for (const auto& element : macros)
    {
        const auto index = element->getIntAttribute ("index", -1);

        if (! juce::isPositiveAndBelow (index, processor.getMacroKnobs().getNumMacros()))
            continue;

        auto* macro = processor.getMacroKnobs().getMacro (index);
        macro->restoreFromXml (*element, true, true, processor.isEmbeddedInstance());

        if (macro->hostParameter != nullptr)
            macro->hostParameter->setName (macro->name);

        restored[(size_t) index] = true;
    }

    // A knob the patch does not define must not go on driving the previous
    // patch's parameters (through its links) in this one.
    for (int i = 0; i < processor.getMacroKnobs().getNumMacros(); ++i)
        if (! restored[(size_t) i])
            processor.getMacroKnobs().resetMacro (i);
}

//==============================================================================
// The replace: every layer leaves the lists at once, under the callback
// lock, so the audio thread sees either the old patch or no layers; the new
// layers come in one by one as they are loaded.

void PatchState::replaceAllLayers()
{
    // Holders drop their pointers while the layers still exist.
    processor.getLayers().forEachLayer ([this] (LayerProcessor& layer) { processor.getBroadcasters().badPointers.sendBadPointer (&layer); });

    processor.getLayers().detachAll (loadErrors);
}

//==============================================================================
// The patch's own objects.

PatchState::PatchState (PlexaProcessor& owner, PluginManager& plugins)
    : processor (owner),
      pluginManager (plugins),
      keptAlerts ([this] { processor.getBroadcasters().events.sendEvent (PlexaProcessor::eventAlertsKept); })
{
    metadata.reset();
}

bool PatchState::keepsLoadAlerts() const noexcept { return processor.isPluginInstance() && ! processor.isEmbeddedInstance(); }
const juce::StringArray& PatchState::getLoadErrors() const noexcept { return loadErrors; }
void PatchState::addLoadErrors (const juce::StringArray& errors) { loadErrors.addArray (errors); }
void PatchState::addPendingLoadError (const juce::String& error) { pendingLoadErrors.add (error); }
std::vector<KeptAlerts::Alert> PatchState::takeKeptAlerts() { return keptAlerts.take(); }
PresetMetadata& PatchState::getMetadata() noexcept { return metadata; }
const PresetMetadata& PatchState::getMetadata() const noexcept { return metadata; }
KeyZoneSet& PatchState::getKeyZones() noexcept { return keyZones; }
OrbState& PatchState::getMixOrb() noexcept { return mixOrb; }
OrbState& PatchState::getPanOrb() noexcept { return panOrb; }
int PatchState::getPatchRowId() const noexcept { return patchRowId; }
void PatchState::setPatchRowId (int rowId) noexcept { patchRowId = rowId; }
const juce::String& PatchState::getBrowserFilter() const noexcept { return browserFilter; }
void PatchState::setBrowserFilter (const juce::String& library) { browserFilter = library; }
int PatchState::getNumNoPitchShiftPatches() const noexcept { return noPitchShiftPatches; }
void PatchState::setLoadNoPitchShift (bool on) noexcept { noPitchShiftPatches = on ? 1 : 0; }
void PatchState::setNumNoPitchShiftPatches (int count) noexcept { noPitchShiftPatches = count; }
bool PatchState::areMidiLanesShown() const noexcept { return showMidiLanes; }
void PatchState::setMidiLanesShown (bool shown) noexcept { showMidiLanes = shown; }
