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
    const auto clearLinks = processor.userSettings->getClearParameterLinksOnInit();

    // Holders of any layer pointer drop them all.
    processor.broadcasters.badPointers.sendBadPointer (nullptr);

    if (keepFirstLayerOnly)
    {
        while (processor.layerStack.getInstrumentLayers().size() > 1)
            processor.layerCommands.deleteInstrumentLayer (1);

        processor.broadcasters.events.sendEvent (PlexaProcessor::eventPatchLoaded);
        processor.midiInputStage.notePatchLoaded();
        return;
    }

    // The sound fades out over the next block; from then on no block reads
    // the lists, so the old layers go and the new ones come in without the
    // callback lock. INIT always ends unmuted, fading the new patch in.
    processor.setMuted (true);
    processor.keyZones.clear();

    if (clearLinks)
        processor.macroKnobs.resetMacros();

    while (! processor.layerStack.getInstrumentLayers().isEmpty())
        processor.layerCommands.deleteInstrumentLayer (0, true, ! clearLinks);

    while (! processor.layerStack.getMidiLayers().isEmpty())
        processor.layerCommands.deleteMidiLayer (0, true);

    while (! processor.layerStack.getAudioFxLayers().isEmpty())
        processor.layerCommands.deleteAudioFxLayer (0, true);

    processor.transport.resetToDefaults();
    processor.mixOrb.enabled = processor.panOrb.enabled = false;
    processor.patchFiles.setCurrentPatchFile ({});
    processor.patchRowId = -1;
    processor.metadata.reset();

    processor.transport.setTriggerMode (processor.userSettings->getDefaultTransportTriggerMode());

    bool fromKnownList = false;
    const auto& sineDescription = InternalPluginFormat::getSineWaveSynthDescription();
    auto sine = processor.getLayerPlugins().loadPlugin (sineDescription, 0, 2, &fromKnownList);
    processor.showMidiLanes = processor.userSettings->getShowMidiLayersByDefault();

    auto* instrument = processor.layerCommands.createNewInstrumentLayerWithPlugin (std::move (sine), &sineDescription, fromKnownList, 1.0f, 0.5f);
    auto* master = processor.layerCommands.createNewAudioFxLayer (1.0f, 0.5f);
    instrument->suspended.store (false);
    master->suspended.store (false);
    master->outputBusIndex.store (0);
    processor.layerStack.setMasterEffectsDisabled (false);

    // Links kept through the INIT address the new layers by their paths.
    if (! clearLinks)
        processor.macroKnobs.refreshLinkTargets();

    // Before the digest, which it is part of.
    processor.midiInputStage.setGlobalTranspose (0);
    processor.patchFiles.markUnchanged();

    processor.setMuted (false);
    processor.getMidiInput().resetExpressionGain();

    processor.broadcasters.events.sendEvent (PlexaProcessor::eventPatchLoaded);
    processor.midiInputStage.notePatchLoaded();
}

void PatchState::loadPatchFromDatabaseRow (int rowId, int mode)
{
    const auto file = juce::SharedResourcePointer<PresetDatabase>()->getPresetFileByRowID (rowId);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    if (processor.patchFiles.loadPatchFile (file, mode, {}, false))
        processor.patchRowId = rowId;
}

void PatchState::storeLastPatchMetadata()
{
    processor.userSettings->setLastPatchLibraryName (processor.metadata.library);
    processor.userSettings->setLastPatchCategory (processor.metadata.category);
    processor.userSettings->setLastPatchTags (processor.metadata.tags);
    processor.userSettings->setLastPatchAuthor (processor.metadata.author);
}

void PatchState::applyLastPatchMetadata()
{
    auto fill = [] (juce::String& field, bool remember, const juce::String& stored)
    {
        if (field.isEmpty() && remember)
            field = stored;
    };

    fill (processor.metadata.library, processor.userSettings->getRememberLastLibrary(), processor.userSettings->getLastPatchLibraryName());
    fill (processor.metadata.category, processor.userSettings->getRememberLastCategory(), processor.userSettings->getLastPatchCategory());
    fill (processor.metadata.tags, processor.userSettings->getRememberLastTags(), processor.userSettings->getLastPatchTags());
    fill (processor.metadata.author, processor.userSettings->getRememberLastAuthor(), processor.userSettings->getLastPatchAuthor());
}
