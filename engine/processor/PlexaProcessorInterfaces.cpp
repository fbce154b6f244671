// PlexaProcessor: its sides of the interfaces it implements for its own
// services (the paths, the layer plug-ins) and for an engine that holds it
// in a layer (EmbeddedEngine).
#include "engine/processor/PlexaProcessor.h"

#include "engine/layers/PluginWindowHost.h"

//==============================================================================
// The paths' ParametersManager and host.

int PlexaProcessor::resolveParameterPath (const juce::StringArray& words,
                                          int firstWord,
                                          MyParameter*& parameter,
                                          juce::AudioProcessor*& plugin,
                                          int& parameterIndex)
{
    return parameterPaths.resolveParameterPath (words, firstWord, parameter, plugin, parameterIndex);
}

void PlexaProcessor::setParameterValueByPath (const juce::String& path, float value)
{
    parameterPaths.setParameterValueByPath (path, value);
}

bool PlexaProcessor::deferParameterWrite (const juce::String& path, float value)
{
    return parameterPaths.deferParameterWrite (path, value);
}

bool PlexaProcessor::queueParameterWrite (const ParameterTarget& target, float value)
{
    return parameterPaths.queueWrite (target, value);
}

bool PlexaProcessor::isBuiltInPlugin (const juce::AudioProcessor* plugin) const
{
    // The cast of a null plugin gives null, so no plugin at all counts as not built in.
    return dynamic_cast<const InternalPlugin*> (plugin) != nullptr;
}

std::unique_ptr<NamePathTree> PlexaProcessor::buildParameterTree (const juce::String& nodeName)
{
    return parameterPaths.buildParameterTree (nodeName);
}

juce::String PlexaProcessor::getPathPrefix (const juce::AudioProcessor* plugin)
{
    return parameterPaths.getPathPrefix (plugin);
}

void PlexaProcessor::setVariation (float value)
{
    // Stored before the event goes out, so a listener that reads the metadata in answer to it
    // finds the new value.
    patchState.getMetadata().variation = value;
    broadcasters.events.sendEvent (EngineEvents::variationChanged);
}

void PlexaProcessor::initPatch()
{
    patchState.initPatch (false);
}

void PlexaProcessor::loadPatchFromDatabaseRow (int rowId, int mode)
{
    patchState.loadPatchFromDatabaseRow (rowId, mode);
}

void PlexaProcessor::reportBetweenLoads (const juce::String& text)
{
    patchState.addPendingLoadError (text);
}

//==============================================================================
// The layer plug-ins' host.

PluginWindowHost* PlexaProcessor::getPluginWindowHost()
{
    // Null while no editor is open, and also when the open one is no PluginWindowHost. Editors
    // come and go, so the answer holds only for the moment of the call.
    return dynamic_cast<PluginWindowHost*> (getActiveEditor());
}

//==============================================================================
// The embedded engine.

bool PlexaProcessor::hasMacroLinks (int index) const
{
    // A missing list and an empty one both mean that the macro has no links.
    const auto* links = macroKnobs.getMacroLinks (index);
    return links != nullptr && ! links->isEmpty();
}

void PlexaProcessor::setMasterEffectsDisabled (bool disabled)
{
    layerStack.setMasterEffectsDisabled (disabled);
}

void PlexaProcessor::applyNoPitchShift (int on)
{
    layerPlugins.applyNoPitchShift (on);
}

// Loads a whole state with the same call as loadHostState, but leaves a state still waiting in the
// hand-over alone and does not run finishStateLoad: the MIDI stage is not told of the load, and
// marking the patch unchanged is left to markPatchUnchanged.
bool PlexaProcessor::loadPatch (const juce::MemoryBlock& patch, juce::StringArray& loadErrors)
{
    const auto loaded = patchState.loadStateData (patch.getData(), (int) patch.getSize(), loadReplace, nullptr);
    // Added whether or not the load succeeded, and behind what the caller's list already holds, so
    // the return value and not an empty list tells success.
    loadErrors.addArray (patchState.getLoadErrors());
    return loaded;
}

bool PlexaProcessor::replaceFirstInstrumentLayer (const juce::XmlElement& layer, juce::StringArray& loadErrors)
{
    // With no instrument layer there is nothing to replace: false comes back and loadErrors gains
    // no text.
    if (layerStack.getInstrumentLayers().isEmpty())
        return false;

    const auto replaced = layerPresets.replaceInstrumentLayerFromPreset (layerStack.getInstrumentLayers().getFirst(), layer, false);

    // Unlike in loadPatch, errors are handed on only when the replacement failed.
    if (! replaced)
        loadErrors.addArray (patchState.getLoadErrors());

    return replaced;
}

std::unique_ptr<juce::XmlElement> PlexaProcessor::createFirstInstrumentLayerXml() const
{
    const auto& instruments = layerStack.getInstrumentLayers();
    // The caller owns the element. Null means there is no instrument layer, so it has to be
    // checked before use.
    return instruments.isEmpty() ? nullptr : instruments.getFirst()->createXml();
}

void PlexaProcessor::setBrowserFilter (const juce::String& filter)
{
    patchState.setBrowserFilter (filter);
}

void PlexaProcessor::setPatchImage (const juce::Image& image)
{
    // No event is sent here, unlike in setVariation.
    patchState.getMetadata().image = image;
}

void PlexaProcessor::markPatchUnchanged()
{
    patchFiles.markUnchanged();
}
