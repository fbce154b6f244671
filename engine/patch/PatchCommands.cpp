// PatchState: the commands that replace the patch (INIT, loading a patch
// of the preset database; the patch files themselves are
// PatchFiles.cpp). Message thread; the path commands "init", "load"
// and "embed" from other threads arrive here through the path queue.
#include "engine/patch/PatchState.h"

#include "engine/PlexaProcessor.h"

#include "presets/PresetDatabase.h"
#include "builtins/framework/InternalPluginFormat.h"

void PatchState::initPatch (bool keepFirstLayerOnly)
{
    const auto clearLinks = processor.getUserSettings().getClearParameterLinksOnInit();

    // Holders of any layer pointer drop them all.
    processor.getBroadcasters().badPointers.sendBadPointer (nullptr);

    if (keepFirstLayerOnly)
    {
        while (processor.getLayers().getInstrumentLayers().size() > 1)
            processor.getLayerCommands().deleteInstrumentLayer (1);

        processor.getBroadcasters().events.sendEvent (PlexaProcessor::eventPatchLoaded);
        processor.getMidiInput().notePatchLoaded();
        return;
    }

    // The sound fades out over the next block; from then on no block reads
    // the lists, so the old layers go and the new ones come in without the
    // callback lock. INIT always ends unmuted, fading the new patch in.
    processor.setMuted (true);
    keyZones.clear();

    if (clearLinks)
        processor.getMacroKnobs().resetMacros();

    while (! processor.getLayers().getInstrumentLayers().isEmpty())
        processor.getLayerCommands().deleteInstrumentLayer (0, true, ! clearLinks);

    while (! processor.getLayers().getMidiLayers().isEmpty())
        processor.getLayerCommands().deleteMidiLayer (0, true);

    while (! processor.getLayers().getAudioFxLayers().isEmpty())
        processor.getLayerCommands().deleteAudioFxLayer (0, true);

    processor.getTransport().resetToDefaults();
    mixOrb.enabled = panOrb.enabled = false;
    processor.getPatchFiles().setCurrentPatchFile ({});
    patchRowId = -1;
    metadata.reset();

    processor.getTransport().setTriggerMode (processor.getUserSettings().getDefaultTransportTriggerMode());

    bool fromKnownList = false;
    const auto& sineDescription = InternalPluginFormat::getSineWaveSynthDescription();
    auto sine = processor.getLayerPlugins().loadPlugin (sineDescription, 0, 2, &fromKnownList);
    showMidiLanes = processor.getUserSettings().getShowMidiLayersByDefault();

    auto* instrument = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (sine), &sineDescription, fromKnownList, 1.0f, 0.5f);
    auto* master = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    instrument->suspended.store (false);
    master->suspended.store (false);
    master->outputBusIndex.store (0);
    processor.getLayers().setMasterEffectsDisabled (false);

    // Links kept through the INIT address the new layers by their paths.
    if (! clearLinks)
        processor.getMacroKnobs().refreshLinkTargets();

    // Before the digest, which it is part of.
    processor.getMidiInput().setGlobalTranspose (0);
    processor.getPatchFiles().markUnchanged();

    processor.setMuted (false);
    processor.getMidiInput().resetExpressionGain();

    processor.getBroadcasters().events.sendEvent (PlexaProcessor::eventPatchLoaded);
    processor.getMidiInput().notePatchLoaded();
}

void PatchState::loadPatchFromDatabaseRow (int rowId, int mode)
{
    const auto file = juce::SharedResourcePointer<PresetDatabase>()->getPresetFileByRowID (rowId);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    if (processor.getPatchFiles().loadPatchFile (file, mode, {}, false))
        patchRowId = rowId;
}

void PatchState::storeLastPatchMetadata()
{
    processor.getUserSettings().setLastPatchLibraryName (metadata.library);
    processor.getUserSettings().setLastPatchCategory (metadata.category);
    processor.getUserSettings().setLastPatchTags (metadata.tags);
    processor.getUserSettings().setLastPatchAuthor (metadata.author);
}

void PatchState::applyLastPatchMetadata()
{
    auto fill = [] (juce::String& field, bool remember, const juce::String& stored)
    {
        if (field.isEmpty() && remember)
            field = stored;
    };

    fill (metadata.library, processor.getUserSettings().getRememberLastLibrary(), processor.getUserSettings().getLastPatchLibraryName());
    fill (metadata.category, processor.getUserSettings().getRememberLastCategory(), processor.getUserSettings().getLastPatchCategory());
    fill (metadata.tags, processor.getUserSettings().getRememberLastTags(), processor.getUserSettings().getLastPatchTags());
    fill (metadata.author, processor.getUserSettings().getRememberLastAuthor(), processor.getUserSettings().getLastPatchAuthor());
}
