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
    document.attributes.set ("showMidiLanes", processor.showMidiLanes);
    document.attributes.set ("globalTranspose", processor.midiInputStage.getGlobalTranspose());

    if (wholePatch)
        document.attributes.set ("masterEffectsDisabled", processor.layerStack.areMasterEffectsDisabled());

    document.metadata = processor.metadata;

    if (! wholePatch)
        document.metadata.name << " L" << juce::String (instrumentIndex + 1);

    document.transport = processor.transport.createXml (PatchDocument::transportTag);

    auto addLayer = [&document] (const LayerProcessor& layer)
    {
        if (auto element = layer.createXml())
            document.layers.push_back (std::move (element));
    };

    for (int i = 0; i < processor.layerStack.getInstrumentLayers().size(); ++i)
        if (wholePatch || i == instrumentIndex)
            addLayer (*processor.layerStack.getInstrumentLayers().getUnchecked (i));

    for (auto* layer : processor.layerStack.getMidiLayers())
        addLayer (*layer);

    for (auto* layer : processor.layerStack.getAudioFxLayers())
        addLayer (*layer);

    for (int i = 0; i < processor.macroKnobs.getNumMacros(); ++i)
    {
        auto element = processor.macroKnobs.getMacro (i)->createXml (PatchDocument::macroTag, processor.isEmbedded);
        element->setAttribute ("index", i);
        document.macros.push_back (std::move (element));
    }

    if (wholePatch && processor.mixOrb.enabled)
        document.mixOrb = processor.mixOrb.createXml (PatchDocument::mixOrbTag);

    if (wholePatch && processor.panOrb.enabled)
        document.panOrb = processor.panOrb.createXml (PatchDocument::panOrbTag);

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

    if (processor.keepsLoadAlerts())
        alertsForEditor.emplace (processor.keptAlerts);

    std::unique_ptr<juce::XmlElement> xml;
    juce::String refusal;

    if (data != nullptr && sizeInBytes > 0)
        xml = parseBinaryPatchXml (data, (size_t) sizeInBytes, &refusal);

    if (! loadPatchXml (xml.get(), mode, libraryName))
    {
        if (refusal.isNotEmpty())
            processor.loadErrors.add (refusal);

        return false;
    }

    // The files the metadata names, inside its library's folders (a name
    // that leads elsewhere finds nothing).
    const auto libraries = processor.userSettings->getLibrariesFolder();

    if (processor.metadata.variationsFilePath.isNotEmpty())
        processor.patchFiles.loadVariationNames (processor.metadata.getVariationsFile (libraries));
    else if (mode == PlexaProcessor::loadReplace)
        processor.metadata.variationNames.clear();

    if (processor.metadata.keyZonesFilePath.isEmpty())
    {
        processor.keyZones.clear();
    }
    else
    {
        const auto zoneFile = processor.metadata.getKeyZonesFile (libraries);

        if (zoneFile == juce::File() || ! processor.keyZones.parseZoneFile (zoneFile))
            processor.keyZones.clear();
    }

    return true;
}

void PatchState::clearLoadErrors()
{
    processor.loadErrors = processor.pendingLoadErrors;
    processor.pendingLoadErrors.clear();
}

juce::String PatchState::getPatchRefusal (const juce::XmlElement* xml)
{
    return PatchDocument::findRefusal (xml);
}

bool PatchState::loadPatchXml (const juce::XmlElement* xml, int mode, const juce::String* libraryName)
{
    std::optional<KeptAlerts::Capture> alertsForEditor;

    if (processor.keepsLoadAlerts())
        alertsForEditor.emplace (processor.keptAlerts);

    clearLoadErrors();

    // An embedded engine's patch loads inside its owner's load: the levels
    // above it count against the nesting limit.
    const EmbeddedPatches::ScopedLoadLevel loadLevel;

    juce::String refusal;
    auto document = PatchDocument::fromXml (xml, refusal);

    if (! document.has_value())
    {
        processor.loadErrors.add (refusal);
        return false;
    }

    if (refusal = EmbeddedPatches::findRefusal (*xml, processor.layerStack.getLayerLimit(), EmbeddedPatches::maxNestingDepth - (EmbeddedPatches::getLoadNesting() - 1));
        refusal.isNotEmpty())
    {
        processor.loadErrors.add (refusal);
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
            auto image = processor.metadata.image;
            auto variationNames = processor.metadata.variationNames;
            processor.metadata = document->metadata;
            processor.metadata.variationNames = std::move (variationNames);

            if (document->hasMetadata && document->metadataReadable)
                processor.metadata.image = image;

            if (! document->metadataReadable)
                processor.loadErrors.add ("PresetMetadata format version is not '" + juce::String (PresetMetadata::currentFormatVersion) + "'");

            if (libraryName != nullptr)
                processor.metadata.library = *libraryName;

            if (auto* zones = document->keyZones.get())
                processor.keyZones.loadFromXml (*zones);
            else
                processor.keyZones.clear();

            if (auto* bpmData = document->transport.get())
                processor.transport.restoreFromXml (*bpmData);
            else
                processor.transport.resetToDefaults();

            if (processor.userSettings->getForceFollowHost())
                processor.transport.followHost.store (Transport::followHostWhenRunning);

            const auto showMidiByDefault = processor.userSettings->getShowMidiLayersByDefault();
            processor.showMidiLanes = document->attributes.getBool ("showMidiLanes") || showMidiByDefault;
            processor.midiInputStage.setGlobalTranspose (document->attributes.getInt ("globalTranspose"));
            processor.layerStack.setMasterEffectsDisabled (document->attributes.getBool ("masterEffectsDisabled"));

            restoreMacroDefinitions (document->macros);

            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));

            replaceAllLayers();
        }
        else if (! processor.metadata.name.endsWith (modifiedSuffix))
        {
            processor.metadata.name << modifiedSuffix;
        }

        // The layers, in document order.
        const auto limit = processor.layerStack.getLayerLimit();
        const auto instrumentQuota = mode == PlexaProcessor::loadAddFirstInstrument ? 1 : 10000;
        const auto midiSourceOffset = processor.layerStack.getMidiLayers().size();
        const auto auxOffset = mode == PlexaProcessor::loadReplace ? processor.layerStack.getAudioFxLayers().size() : juce::jmax (0, processor.layerStack.getAudioFxLayers().size() - 1);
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
                if (loadInstrumentLayer (*child, processor.layerStack.getInstrumentLayers().size(), true, midiSourceOffset, auxOffset))
                    ++instrumentsAdded;
            }
            else if (isMidi)
            {
                loadMidiLayer (*child, processor.layerStack.getMidiLayers().size(), true);
            }
            else if (processor.layerStack.getAudioFxLayers().size() < PlexaProcessor::maxAudioFxLayers)
            {
                loadAudioLayer (*child, processor.layerStack.getAudioFxLayers().size());
            }
        }

        if (mode == PlexaProcessor::loadReplace)
        {
            processor.layerStack.deleteDetached();
            processor.getMidiInput().resetExpressionGain();
        }

        for (auto* layer : processor.layerStack.getInstrumentLayers())
        {
            if (isLateStatePlugin (*layer))
                layer->restorePluginState();

            if (mode == PlexaProcessor::loadReplace)
                layer->applyPendingMixGain();
        }

        if (mode == PlexaProcessor::loadReplace)
        {
            processor.mixOrb.enabled = processor.panOrb.enabled = false;

            if (auto* mix = document->mixOrb.get())
                processor.mixOrb.restoreFromXml (*mix);

            if (auto* pan = document->panOrb.get())
                processor.panOrb.restoreFromXml (*pan);
        }

        processor.macroKnobs.refreshLinkTargets();
        processor.macroKnobs.updateEmbeddedMacroLinkNames();

        if (processor.userSettings->getAddEmbeddedPlexaLinksForPatches())
            for (int i = 0; i < processor.layerStack.getInstrumentLayers().size(); ++i)
                if (auto* embedded = dynamic_cast<PlexaProcessor*> (processor.layerStack.getInstrumentLayers().getUnchecked (i)->getMainPlugin()))
                    processor.macroKnobs.linkEmbeddedInstanceMacros (i, *embedded, false, false);

        // The knobs last, so their links reach the new layers (and levels
        // the layers' own elements set give way to the knobs that drive
        // them).
        if (mode == PlexaProcessor::loadReplace)
        {
            processor.macroKnobs.applyLoadedValues();
            processor.layerStack.forEachLayer ([] (LayerProcessor& layer) { layer.startAtTargets(); });
        }
    }

    if (limitReached)
        processor.layerCommands.showLayerLimitAlert (processor.layerStack.getLayerLimit());

    processor.broadcasters.events.sendEvent (PlexaProcessor::eventPatchLoaded);
    return true;
}

void PatchState::restoreMacroDefinitions (const std::vector<std::unique_ptr<juce::XmlElement>>& macros)
{
    // The controllers come from the settings; an embedded engine keeps them
    // in its patch.
    if (! processor.isEmbedded)
        processor.macroKnobs.loadMacroCcAssignments();

    std::vector<bool> restored ((size_t) processor.macroKnobs.getNumMacros(), false);

    for (const auto& element : macros)
    {
        const auto index = element->getIntAttribute ("index", -1);

        if (! juce::isPositiveAndBelow (index, processor.macroKnobs.getNumMacros()))
            continue;

        auto* macro = processor.macroKnobs.getMacro (index);
        macro->restoreFromXml (*element, true, true, processor.isEmbedded);

        if (macro->hostParameter != nullptr)
            macro->hostParameter->setName (macro->name);

        restored[(size_t) index] = true;
    }

    // A knob the patch does not define must not go on driving the previous
    // patch's parameters (through its links) in this one.
    for (int i = 0; i < processor.macroKnobs.getNumMacros(); ++i)
        if (! restored[(size_t) i])
            processor.macroKnobs.resetMacro (i);
}

//==============================================================================
// The replace: every layer leaves the lists at once, under the callback
// lock, so the audio thread sees either the old patch or no layers; the new
// layers come in one by one as they are loaded.

void PatchState::replaceAllLayers()
{
    // Holders drop their pointers while the layers still exist.
    processor.layerStack.forEachLayer ([this] (LayerProcessor& layer) { processor.broadcasters.badPointers.sendBadPointer (&layer); });

    processor.layerStack.detachAll (processor.loadErrors);
}

//==============================================================================
// The patch's own objects, which the processor holds.

const juce::StringArray& PatchState::getLoadErrors() const noexcept { return processor.loadErrors; }
void PatchState::addLoadErrors (const juce::StringArray& errors) { processor.loadErrors.addArray (errors); }
std::vector<KeptAlerts::Alert> PatchState::takeKeptAlerts() { return processor.keptAlerts.take(); }
PresetMetadata& PatchState::getMetadata() noexcept { return processor.metadata; }
const PresetMetadata& PatchState::getMetadata() const noexcept { return processor.metadata; }
KeyZoneSet& PatchState::getKeyZones() noexcept { return processor.keyZones; }
OrbState& PatchState::getMixOrb() noexcept { return processor.mixOrb; }
OrbState& PatchState::getPanOrb() noexcept { return processor.panOrb; }
int PatchState::getPatchRowId() const noexcept { return processor.patchRowId; }
void PatchState::setPatchRowId (int rowId) noexcept { processor.patchRowId = rowId; }
const juce::String& PatchState::getBrowserFilter() const noexcept { return processor.browserFilter; }
void PatchState::setBrowserFilter (const juce::String& library) { processor.browserFilter = library; }
int PatchState::getNumNoPitchShiftPatches() const noexcept { return processor.noPitchShiftPatches; }
void PatchState::setLoadNoPitchShift (bool on) noexcept { processor.noPitchShiftPatches = on ? 1 : 0; }
bool PatchState::areMidiLanesShown() const noexcept { return processor.showMidiLanes; }
void PatchState::setMidiLanesShown (bool shown) noexcept { processor.showMidiLanes = shown; }
