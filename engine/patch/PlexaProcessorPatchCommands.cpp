// PlexaProcessor: the commands that replace the patch (INIT, loading a patch
// of the preset database; the patch files themselves are
// PatchFiles.cpp). Message thread; the path commands "init", "load"
// and "embed" from other threads arrive here through the path queue.
#include "engine/PlexaProcessor.h"

#include "presets/PresetDatabase.h"
#include "builtins/framework/InternalPluginFormat.h"

void PlexaProcessor::initPatch (bool keepFirstLayerOnly)
{
    const auto clearLinks = userSettings->getClearParameterLinksOnInit();

    // Holders of any layer pointer drop them all.
    badPointerBroadcaster.sendBadPointer (nullptr);

    if (keepFirstLayerOnly)
    {
        while (getInstrumentLayers().size() > 1)
            layerCommands.deleteInstrumentLayer (1);

        eventBroadcaster.sendEvent (eventPatchLoaded);
        midiInputStage.notePatchLoaded();
        return;
    }

    // The sound fades out over the next block; from then on no block reads
    // the lists, so the old layers go and the new ones come in without the
    // callback lock. INIT always ends unmuted, fading the new patch in.
    setMuted (true);
    keyZones.clear();

    if (clearLinks)
        macroKnobs.resetMacros();

    while (! getInstrumentLayers().isEmpty())
        layerCommands.deleteInstrumentLayer (0, true, ! clearLinks);

    while (! getMidiLayers().isEmpty())
        layerCommands.deleteMidiLayer (0, true);

    while (! getAudioFxLayers().isEmpty())
        layerCommands.deleteAudioFxLayer (0, true);

    transport.resetToDefaults();
    mixOrb.enabled = panOrb.enabled = false;
    patchFiles.setCurrentPatchFile ({});
    patchRowId = -1;
    metadata.reset();

    transport.setTriggerMode (userSettings->getDefaultTransportTriggerMode());

    bool fromKnownList = false;
    const auto& sineDescription = InternalPluginFormat::getSineWaveSynthDescription();
    auto sine = loadPlugin (sineDescription, 0, 2, &fromKnownList);
    showMidiLanes = userSettings->getShowMidiLayersByDefault();

    auto* instrument = layerCommands.createNewInstrumentLayerWithPlugin (std::move (sine), &sineDescription, fromKnownList, 1.0f, 0.5f);
    auto* master = layerCommands.createNewAudioFxLayer (1.0f, 0.5f);
    instrument->suspended.store (false);
    master->suspended.store (false);
    master->outputBusIndex.store (0);
    masterEffectsDisabled.store (false);

    // Links kept through the INIT address the new layers by their paths.
    if (! clearLinks)
        macroKnobs.refreshLinkTargets();

    // Before the digest, which it is part of.
    midiInputStage.setGlobalTranspose (0);
    patchFiles.markUnchanged();

    setMuted (false);
    resetExpressionGain();

    eventBroadcaster.sendEvent (eventPatchLoaded);
    midiInputStage.notePatchLoaded();
}

void PlexaProcessor::loadPatchFromDatabaseRow (int rowId, int mode)
{
    const auto file = juce::SharedResourcePointer<PresetDatabase>()->getPresetFileByRowID (rowId);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    if (patchFiles.loadPatchFile (file, mode, {}, false))
        patchRowId = rowId;
}

void PlexaProcessor::storeLastPatchMetadata()
{
    userSettings->setLastPatchLibraryName (metadata.library);
    userSettings->setLastPatchCategory (metadata.category);
    userSettings->setLastPatchTags (metadata.tags);
    userSettings->setLastPatchAuthor (metadata.author);
}

void PlexaProcessor::applyLastPatchMetadata()
{
    auto fill = [] (juce::String& field, bool remember, const juce::String& stored)
    {
        if (field.isEmpty() && remember)
            field = stored;
    };

    fill (metadata.library, userSettings->getRememberLastLibrary(), userSettings->getLastPatchLibraryName());
    fill (metadata.category, userSettings->getRememberLastCategory(), userSettings->getLastPatchCategory());
    fill (metadata.tags, userSettings->getRememberLastTags(), userSettings->getLastPatchTags());
    fill (metadata.author, userSettings->getRememberLastAuthor(), userSettings->getLastPatchAuthor());
}
