// PlexaProcessor: the patch state. One "PlexaPreset" element holds the
// metadata, the transport, every layer, the macro knobs and the XY units; in
// the framework's binary XML form it is the state a host stores, the content
// of patch files and the input of the change-detection digest.
//
// Loading and writing run on the message thread. A host that calls on a
// thread of its own waits there until the message thread has done it.
#include "engine/PlexaProcessor.h"

#include "core/MessageThreadCall.h"
#include "core/PatchXml.h"
#include "engine/layers/LayerXml.h"
#include "engine/patch/EmbeddedPatches.h"
#include "platform/Timeouts.h"
#include "platform/UiServices.h"

#include <optional>

namespace
{
constexpr const char* metadataTag = "PresetMetadata";
constexpr const char* transportTag = "bpmData";
constexpr const char* macroTag = "MacroParameter";
constexpr const char* keyZonesTag = "KeyZoneDetails";
constexpr const char* mixOrbTag = "MixOrbState";
constexpr const char* panOrbTag = "PanOrbState";
const juce::String modifiedSuffix (" [modified]");

// Some hosts set a state before they are ready for the plug-in to act on
// it; the state is loaded this long afterwards.
constexpr int deferredHostLoadDelayMs = 200;
} // namespace

//==============================================================================
// Writing.

std::unique_ptr<juce::XmlElement> PlexaProcessor::createPatchXml()
{
    return buildPatchXml (-1);
}

std::unique_ptr<juce::XmlElement> PlexaProcessor::buildPatchXml (int instrumentIndex)
{
    const auto wholePatch = instrumentIndex < 0;

    auto xml = std::make_unique<juce::XmlElement> (patchTag);
    xml->setAttribute ("formatVersion", patchFormatVersion);
    xml->setAttribute ("showMidiLanes", showMidiLanes ? 1 : 0);
    xml->setAttribute ("globalTranspose", midiInputStage.getGlobalTranspose());

    if (wholePatch)
        xml->setAttribute ("masterEffectsDisabled", masterEffectsDisabled.load() ? 1 : 0);

    auto addChild = [&xml] (std::unique_ptr<juce::XmlElement> child)
    {
        if (child != nullptr)
            xml->addChildElement (child.release());
    };

    if (wholePatch)
    {
        addChild (metadata.writeToXml());
    }
    else
    {
        auto layerMetadata = metadata;
        layerMetadata.name << " L" << juce::String (instrumentIndex + 1);
        addChild (layerMetadata.writeToXml());
    }

    addChild (transport.createXml (transportTag));

    for (int i = 0; i < getInstrumentLayers().size(); ++i)
        if (wholePatch || i == instrumentIndex)
            addChild (getInstrumentLayers().getUnchecked (i)->createXml());

    for (auto* layer : getMidiLayers())
        addChild (layer->createXml());

    for (auto* layer : getAudioFxLayers())
        addChild (layer->createXml());

    for (int i = 0; i < macroKnobs.getNumMacros(); ++i)
    {
        auto element = macroKnobs.getMacro (i)->createXml (macroTag, isEmbedded);
        element->setAttribute ("index", i);
        addChild (std::move (element));
    }

    if (wholePatch && mixOrb.enabled)
        addChild (mixOrb.createXml (mixOrbTag));

    if (wholePatch && panOrb.enabled)
        addChild (panOrb.createXml (panOrbTag));

    return xml;
}

void PlexaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Written on the message thread: no edit there (layers, inserts, links,
    // names, metadata) is ever half done under it, and the plug-ins' own
    // state calls, which may wait for the message thread themselves, run
    // there without a lock of ours held.
    if (MessageThreadCall::run ([this, &destData] { writeState (destData); }))
        return;

    // The message thread does not answer: the state last written there (or
    // the one still waiting to be loaded).
    destData.reset();

    if (stateHandOver.getPending (destData))
        return;

    const juce::ScopedLock sl (lastWrittenStateLock);
    destData = lastWrittenState;
}

void PlexaProcessor::writeState (juce::MemoryBlock& destData)
{
    destData.reset();

    // A state handed over and not yet loaded is the processor's state as far
    // as the host is concerned.
    if (stateHandOver.getPending (destData))
        return;

    copyXmlToBinary (*createPatchXml(), destData);

    const juce::ScopedLock sl (lastWrittenStateLock);
    lastWrittenState = destData;
}

juce::MD5 PlexaProcessor::getStateDigest()
{
    juce::MemoryBlock state;
    getStateInformation (state);
    return juce::MD5 (state);
}

//==============================================================================
// The host's entry.

void PlexaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Some hosts set a state before they are ready for the plug-in to act on
    // it: only the patch element is loaded, by the timer, a moment later.
    if (! isEmbedded && juce::PluginHostType().isProTools())
    {
        stateHandOver.park (data, sizeInBytes, false, deferredHostLoadDelayMs);
        return;
    }

    // Loaded before this returns, whatever thread the host calls on.
    if (MessageThreadCall::run ([&] { loadHostState (data, sizeInBytes); }))
        return;

    // The message thread does not answer (a host blocks it while it waits
    // for this call): the state is loaded as soon as it runs again, and is
    // the one the host gets back until then.
    stateHandOver.park (data, sizeInBytes, true, 0);
}

void PlexaProcessor::loadHostState (const void* data, int sizeInBytes)
{
    // This state is newer than one still waiting.
    stateHandOver.drop();

    if (loadStateData (data, sizeInBytes, loadReplace, nullptr))
        finishStateLoad();
}

void PlexaProcessor::loadHandedOverState()
{
    PatchStateHandOver::Taken taken;

    if (! stateHandOver.take (taken))
        return;

    auto loaded = false;

    if (taken.wholeState)
    {
        loaded = loadStateData (taken.data.getData(), (int) taken.data.getSize(), loadReplace, nullptr);
    }
    else
    {
        juce::String refusal;
        auto xml = parseBinaryPatchXml (taken.data.getData(), taken.data.getSize(), &refusal);
        loaded = loadPatchXml (xml.get(), loadReplace, nullptr);

        if (! loaded && refusal.isNotEmpty())
            loadErrors.add (refusal);
    }

    stateHandOver.finished (taken.sequence);

    if (loaded)
        finishStateLoad();
}

void PlexaProcessor::finishStateLoad()
{
    midiInputStage.notePatchLoaded();
    patchFiles.markUnchanged();
}

bool PlexaProcessor::loadStateData (const void* data, int sizeInBytes, int mode, const juce::String* libraryName)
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
    const auto libraries = userSettings->getLibrariesFolder();

    if (metadata.variationsFilePath.isNotEmpty())
        patchFiles.loadVariationNames (metadata.getVariationsFile (libraries));
    else if (mode == loadReplace)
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

//==============================================================================
// Reading.

void PlexaProcessor::clearLoadErrors()
{
    loadErrors = pendingLoadErrors;
    pendingLoadErrors.clear();
}

juce::String PlexaProcessor::getPatchRefusal (const juce::XmlElement* xml)
{
    if (xml == nullptr)
        return "getXmlFromBinary returned null (invalid data format)";

    if (! xml->hasTagName (patchTag))
        return "preset XML does not have expected tag name PlexaPreset";

    const auto version = xml->getStringAttribute ("formatVersion");

    if (version != patchFormatVersion)
        return "preset Format version is '" + version + "', '0.3' expected";

    return {};
}

bool PlexaProcessor::loadPatchXml (const juce::XmlElement* xml, int mode, const juce::String* libraryName)
{
    std::optional<KeptAlerts::Capture> alertsForEditor;

    if (keepsLoadAlerts())
        alertsForEditor.emplace (keptAlerts);

    clearLoadErrors();

    // An embedded engine's patch loads inside its owner's load: the levels
    // above it count against the nesting limit.
    const EmbeddedPatches::ScopedLoadLevel loadLevel;

    if (const auto refusal = getPatchRefusal (xml); refusal.isNotEmpty())
    {
        loadErrors.add (refusal);
        return false;
    }

    if (const auto refusal = EmbeddedPatches::findRefusal (*xml, getLayerLimit(), EmbeddedPatches::maxNestingDepth - (EmbeddedPatches::getLoadNesting() - 1));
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

        if (isNonRealtime())
            offlineBlocksWait.emplace (getCallbackLock());

        if (mode == loadReplace)
        {
            if (! metadata.readFromXml (*xml))
            {
                loadErrors.add ("PresetMetadata format version is not '" + juce::String (PresetMetadata::currentFormatVersion) + "'");
                metadata.reset();
            }

            if (libraryName != nullptr)
                metadata.library = *libraryName;

            if (auto* zones = xml->getChildByName (keyZonesTag))
                keyZones.loadFromXml (*zones);
            else
                keyZones.clear();

            if (auto* bpmData = xml->getChildByName (transportTag))
                transport.restoreFromXml (*bpmData);
            else
                transport.resetToDefaults();

            if (userSettings->getForceFollowHost())
                transport.followHost.store (Transport::followHostWhenRunning);

            const auto showMidiByDefault = userSettings->getShowMidiLayersByDefault();
            showMidiLanes = xml->getBoolAttribute ("showMidiLanes", showMidiByDefault) || showMidiByDefault;
            midiInputStage.setGlobalTranspose (juce::jlimit (-127, 127, xml->getIntAttribute ("globalTranspose", 0)));
            masterEffectsDisabled.store (xml->getBoolAttribute ("masterEffectsDisabled", false));

            restoreMacroDefinitions (*xml);

            updateHostDisplay (ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));

            replaceAllLayers();
        }
        else if (! metadata.name.endsWith (modifiedSuffix))
        {
            metadata.name << modifiedSuffix;
        }

        // The layers, in document order.
        const auto limit = getLayerLimit();
        const auto instrumentQuota = mode == loadAddFirstInstrument ? 1 : 10000;
        const auto midiSourceOffset = getMidiLayers().size();
        const auto auxOffset = mode == loadReplace ? getAudioFxLayers().size() : juce::jmax (0, getAudioFxLayers().size() - 1);
        auto instrumentsAdded = 0;

        // An added patch's master-effects layer stays out: the current
        // patch keeps its own.
        auto skipAudioLayer = mode != loadReplace;

        for (auto* child : xml->getChildIterator())
        {
            const auto isInstrument = child->hasTagName (LayerXml::instrumentLayerTag);
            const auto isMidi = child->hasTagName (LayerXml::midiLayerTag);
            const auto isAudio = child->hasTagName (LayerXml::audioLayerTag);

            if (! (isInstrument || isMidi || isAudio))
                continue;

            if (isInstrument && instrumentsAdded >= instrumentQuota)
                continue;

            if (! isInstrument && mode == loadAddFirstInstrument)
                continue;

            if (isAudio && std::exchange (skipAudioLayer, false))
                continue;

            if (getNumLayersHoldingThreads() >= limit)
            {
                limitReached = true;
                break;
            }

            // Hosts waiting for the message thread hear it is busy with this.
            MessageThreadCall::noteProgress();

            if (isInstrument)
            {
                if (loadInstrumentLayer (*child, getInstrumentLayers().size(), true, midiSourceOffset, auxOffset))
                    ++instrumentsAdded;
            }
            else if (isMidi)
            {
                loadMidiLayer (*child, getMidiLayers().size(), true);
            }
            else if (getAudioFxLayers().size() < maxAudioFxLayers)
            {
                loadAudioLayer (*child, getAudioFxLayers().size());
            }
        }

        if (mode == loadReplace)
        {
            layerStack.deleteDetached();
            resetExpressionGain();
        }

        for (auto* layer : getInstrumentLayers())
        {
            if (isLateStatePlugin (*layer))
                layer->restorePluginState();

            if (mode == loadReplace)
                layer->applyPendingMixGain();
        }

        if (mode == loadReplace)
        {
            mixOrb.enabled = panOrb.enabled = false;

            if (auto* mix = xml->getChildByName (mixOrbTag))
                mixOrb.restoreFromXml (*mix);

            if (auto* pan = xml->getChildByName (panOrbTag))
                panOrb.restoreFromXml (*pan);
        }

        macroKnobs.refreshLinkTargets();
        macroKnobs.updateEmbeddedMacroLinkNames();

        if (userSettings->getAddEmbeddedPlexaLinksForPatches())
            for (int i = 0; i < getInstrumentLayers().size(); ++i)
                if (auto* embedded = dynamic_cast<PlexaProcessor*> (getInstrumentLayers().getUnchecked (i)->getMainPlugin()))
                    macroKnobs.linkEmbeddedInstanceMacros (i, *embedded, false, false);

        // The knobs last, so their links reach the new layers (and levels
        // the layers' own elements set give way to the knobs that drive
        // them).
        if (mode == loadReplace)
        {
            macroKnobs.applyLoadedValues();
            forEachLayer ([] (LayerProcessor& layer) { layer.startAtTargets(); });
        }
    }

    if (limitReached)
        showLayerLimitAlert (getLayerLimit());

    eventBroadcaster.sendEvent (eventPatchLoaded);
    return true;
}

void PlexaProcessor::restoreMacroDefinitions (const juce::XmlElement& xml)
{
    // The controllers come from the settings; an embedded engine keeps them
    // in its patch.
    if (! isEmbedded)
        macroKnobs.loadMacroCcAssignments();

    std::vector<bool> restored ((size_t) macroKnobs.getNumMacros(), false);

    for (auto* element : xml.getChildWithTagNameIterator (macroTag))
    {
        const auto index = element->getIntAttribute ("index", -1);

        if (! juce::isPositiveAndBelow (index, macroKnobs.getNumMacros()))
            continue;

        auto* macro = macroKnobs.getMacro (index);
        macro->restoreFromXml (*element, true, true, isEmbedded);

        if (macro->hostParameter != nullptr)
            macro->hostParameter->setName (macro->name);

        restored[(size_t) index] = true;
    }

    // A knob the patch does not define must not go on driving the previous
    // patch's parameters (through its links) in this one.
    for (int i = 0; i < macroKnobs.getNumMacros(); ++i)
        if (! restored[(size_t) i])
            macroKnobs.resetMacro (i);
}

//==============================================================================
// The replace: every layer leaves the lists at once, under the callback
// lock, so the audio thread sees either the old patch or no layers; the new
// layers come in one by one as they are loaded.

void PlexaProcessor::replaceAllLayers()
{
    // Holders drop their pointers while the layers still exist.
    forEachLayer ([this] (LayerProcessor& layer) { badPointerBroadcaster.sendBadPointer (&layer); });

    layerStack.detachAll (loadErrors);
}
