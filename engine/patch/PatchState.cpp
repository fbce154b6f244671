// PatchState: the patch element. One "PlexaPreset" element holds the
// metadata, the transport, every layer, the macro knobs and the XY units; in
// the framework's binary XML form it is the state a host stores, the content
// of patch files and the input of the change-detection digest.
//
// Message thread (a host's calls reach it there: PlexaProcessorHostState.cpp).
#include "engine/patch/PatchState.h"

#include "core/PatchXml.h"
#include "core/UserSettings.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/RenderGate.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/EmbeddedPatches.h"
#include "engine/patch/PatchApplier.h"
#include "engine/patch/PatchDocument.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchSaveCheck.h"
#include "engine/render/MidiInputStage.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <optional>

namespace
{
const juce::String modifiedSuffix (" [modified]");

// The layer walk's view of the patch: the layer stack's counts, and the
// patch state's readers with the element's settings applied.
struct LayerLoader final : PatchApplier::LayerLoader
{
    LayerLoader (PatchState& p, LayerStack& l)
        : patch (p)
        , layers (l)
    {
    }

    int getNumInstrumentLayers() override { return layers.getInstrumentLayers().size(); }
    int getNumMidiLayers() override { return layers.getMidiLayers().size(); }
    int getNumAudioLayers() override { return layers.getAudioFxLayers().size(); }
    int getNumLayersHoldingThreads() override { return layers.getNumLayersHoldingThreads(); }
    int getLayerLimit() override { return layers.getLayerLimit(); }

    bool loadInstrumentLayer (const juce::XmlElement& element, int index, int midiSourceOffset, int auxOffset) override
    {
        return patch.loadInstrumentLayer (element, index, true, midiSourceOffset, auxOffset);
    }

    bool loadMidiLayer (const juce::XmlElement& element, int index) override { return patch.loadMidiLayer (element, index, true); }
    bool loadAudioLayer (const juce::XmlElement& element, int index) override { return patch.loadAudioLayer (element, index); }

    PatchState& patch;
    LayerStack& layers;
};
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
    makeApplier().captureSettings (document, showMidiLanes, wholePatch);
    document.metadata = metadata;

    if (! wholePatch)
        document.metadata.name << " L" << juce::String (instrumentIndex + 1);

    auto addLayer = [&document] (const LayerProcessor& layer)
    {
        if (auto element = layer.createXml())
            document.layers.push_back (std::move (element));
    };

    for (int i = 0; i < services.layers.getInstrumentLayers().size(); ++i)
        if (wholePatch || i == instrumentIndex)
            addLayer (*services.layers.getInstrumentLayers().getUnchecked (i));

    for (auto* layer : services.layers.getMidiLayers())
        addLayer (*layer);

    for (auto* layer : services.layers.getAudioFxLayers())
        addLayer (*layer);

    for (int i = 0; i < services.macros.getNumMacros(); ++i)
    {
        document.macros.push_back (services.macros.getMacro (i)->createXml (PatchDocument::macroTag, services.isEmbeddedInstance, i));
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
    host.getStateBytes (state);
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

    if (! loadStateElement (data, sizeInBytes, mode, libraryName))
        return false;

    const auto isReplace = PatchApplier::modeOf (mode) == PatchApplier::Mode::replace;

    // The files the metadata names, inside its library's folders (a name
    // that leads elsewhere finds nothing).
    const auto libraries = services.settings.getLibrariesFolder();

    if (metadata.variationsFilePath.isNotEmpty())
        services.files.loadVariationNames (metadata.getVariationsFile (libraries));
    else if (isReplace)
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

bool PatchState::loadStateElement (const void* data, int sizeInBytes, int mode, const juce::String* libraryName)
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String refusal;

    if (data != nullptr && sizeInBytes > 0)
        xml = parseBinaryPatchXml (data, (size_t) sizeInBytes, &refusal);

    // The reader's reason names what is wrong (a limit, a duplicate
    // attribute, text that is no XML): it is the one error, not an addition
    // to the general words for a state that could not be read.
    if (xml == nullptr && refusal.isNotEmpty())
    {
        clearLoadErrors();
        loadErrors.add (refusal);
        return false;
    }

    return loadPatchXml (xml.get(), mode, libraryName);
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

    if (refusal = EmbeddedPatches::findRefusal (*xml, services.layers.getLayerLimit(), EmbeddedPatches::maxNestingDepth - (EmbeddedPatches::getLoadNesting() - 1));
        refusal.isNotEmpty())
    {
        loadErrors.add (refusal);
        return false;
    }

    auto limitReached = false;
    auto applier = makeApplier();
    const auto isReplace = PatchApplier::modeOf (mode) == PatchApplier::Mode::replace;

    {
        const UiServices::ScopedWaitCursor waitCursor (services.ui);

        // Path readers on other threads wait for the whole load: until it
        // ends they could meet layers that are half made or about to go.
        const ParameterPathLock::ScopedStructureChange structure (services.gate.getPathLock());

        // Rendering offline, a host waits for its blocks rather than have
        // one rendered from a patch that is still being built.
        std::optional<juce::ScopedLock> offlineBlocksWait;

        if (host.isRenderingOffline())
            offlineBlocksWait.emplace (services.gate.getRenderLock());

        if (isReplace)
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

            PatchApplier::applyKeyZones (*document, keyZones);
            showMidiLanes = applier.applySettings (*document);
            applier.applyMacroDefinitions (*document);

            host.announcePatchReplaced();

            replaceAllLayers();
        }
        else if (! metadata.name.endsWith (modifiedSuffix))
        {
            metadata.name << modifiedSuffix;
        }

        LayerLoader loader (*this, services.layers);
        limitReached = ! PatchApplier::loadLayers (*document, PatchApplier::modeOf (mode), loader);

        if (isReplace)
        {
            services.layers.deleteDetached();
            services.input.resetExpressionGain();
        }

        for (auto* layer : services.layers.getInstrumentLayers())
        {
            if (isLateStatePlugin (*layer))
                layer->restorePluginState();

            if (isReplace)
                layer->applyPendingMixGain();
        }

        if (isReplace)
            PatchApplier::applyXyUnits (*document, mixOrb, panOrb);

        services.macros.refreshLinkTargets();
        services.macros.updateEmbeddedMacroLinkNames();

        if (services.settings.getAddEmbeddedPlexaLinksForPatches())
            services.macros.addEmbeddedInstanceMacroLinks (false, false);

        // The knobs last, so their links reach the new layers (and levels
        // the layers' own elements set give way to the knobs that drive
        // them).
        if (isReplace)
        {
            services.macros.applyLoadedValues();
            services.layers.forEachLayer ([] (LayerProcessor& layer)
                                          { layer.startAtTargets(); });
        }
    }

    if (limitReached)
        services.commands.showLayerLimitAlert (services.layers.getLayerLimit());

    services.broadcasters.events.sendEvent (EngineEvents::patchLoaded);
    return true;
}

//==============================================================================
// The replace: every layer leaves the lists at once, under the callback
// lock, so the audio thread sees either the old patch or no layers; the new
// layers come in one by one as they are loaded.

void PatchState::replaceAllLayers()
{
    // Holders drop their pointers while the layers still exist.
    services.layers.forEachLayer ([this] (LayerProcessor& layer)
                                  { services.broadcasters.badPointers.sendBadPointer (&layer); });

    services.layers.detachAll (loadErrors);
}

//==============================================================================
PatchApplier PatchState::makeApplier() const
{
    return PatchApplier ({services.transport, services.input, services.layers, services.macros, services.settings, services.isEmbeddedInstance});
}

//==============================================================================
// The patch's own objects.

PatchState::PatchState (Host& owner, const Services& patchServices)
    : host (owner)
    , services (patchServices)
    , keptAlerts ([this]
                  { services.broadcasters.events.sendEvent (EngineEvents::alertsKept); })
{
    metadata.reset();
}

void PatchState::warnIfStateWillNotLoad (const juce::XmlElement& state, size_t numBytes)
{
    if (! keepsLoadAlerts())
        return;

    if (const auto refusal = PatchSaveCheck::findRefusal (state, numBytes, "the state the host saves"); refusal.isNotEmpty())
        keptAlerts.add ({UiServices::AlertKind::warning,
                         "This state will not load again",
                         refusal.substring (0, 1).toUpperCase() + refusal.substring (1)
                             + ". The host keeps it, but cannot give it back to Plexa: make those states smaller, or move them into patches of their own."});
}

bool PatchState::keepsLoadAlerts() const noexcept { return services.isPluginInstance && ! services.isEmbeddedInstance; }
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
