// PatchState: the commands that replace the patch (INIT, loading a patch
// of the preset database; the patch files themselves are
// PatchFiles.cpp). Message thread; the path commands "init", "load"
// and "embed" from other threads arrive here through the path queue.
#include "engine/patch/PatchState.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "core/UserSettings.h"
#include "engine/EngineEvents.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/PatchFiles.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/Transport.h"
#include "presets/PresetDatabase.h"

void PatchState::initPatch (bool keepFirstLayerOnly)
{
    const auto clearLinks = services.settings.getClearParameterLinksOnInit();

    // Holders of any layer pointer drop them all.
    services.broadcasters.badPointers.sendBadPointer (nullptr);

    if (keepFirstLayerOnly)
    {
        while (services.layers.getInstrumentLayers().size() > 1)
            services.commands.deleteInstrumentLayer (1);

        services.broadcasters.events.sendEvent (EngineEvents::patchLoaded);
        services.input.notePatchLoaded();
        return;
    }

    // The sound fades out over the next block; from then on no block reads
    // the lists, so the old layers go and the new ones come in without the
    // callback lock. INIT always ends unmuted, fading the new patch in.
    host.setRenderMuted (true);
    keyZones.clear();

    if (clearLinks)
        services.macros.resetMacros();

    while (! services.layers.getInstrumentLayers().isEmpty())
        services.commands.deleteInstrumentLayer (0, true, ! clearLinks);

    while (! services.layers.getMidiLayers().isEmpty())
        services.commands.deleteMidiLayer (0, true);

    while (! services.layers.getAudioFxLayers().isEmpty())
        services.commands.deleteAudioFxLayer (0, true);

    services.transport.resetToDefaults();
    mixOrb.enabled = panOrb.enabled = false;
    services.files.setCurrentPatchFile ({});
    patchRowId = -1;
    metadata.reset();

    services.transport.setTriggerMode (services.settings.getDefaultTransportTriggerMode());

    bool fromKnownList = false;
    const auto& sineDescription = InternalPluginFormat::getSineWaveSynthDescription();
    auto sine = services.plugins.loadPlugin (sineDescription, 0, 2, &fromKnownList);
    showMidiLanes = services.settings.getShowMidiLayersByDefault();

    auto* instrument = services.commands.createNewInstrumentLayerWithPlugin (std::move (sine), &sineDescription, fromKnownList, 1.0f, 0.5f);
    auto* master = services.commands.createNewAudioFxLayer (1.0f, 0.5f);
    instrument->suspended.store (false);
    master->suspended.store (false);
    master->outputBusIndex.store (0);
    services.layers.setMasterEffectsDisabled (false);

    // Links kept through the INIT address the new layers by their paths.
    if (! clearLinks)
        services.macros.refreshLinkTargets();

    // Before the digest, which it is part of.
    services.input.setGlobalTranspose (0);
    services.files.markUnchanged();

    host.setRenderMuted (false);
    services.input.resetExpressionGain();

    services.broadcasters.events.sendEvent (EngineEvents::patchLoaded);
    services.input.notePatchLoaded();
}

void PatchState::loadPatchFromDatabaseRow (int rowId, int mode)
{
    const auto file = PresetDatabase::shareFor (services.settings)->getPresetFileByRowID (rowId);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    if (services.files.loadPatchFile (file, mode, {}, false))
        patchRowId = rowId;
}

void PatchState::storeLastPatchMetadata()
{
    services.settings.setLastPatchLibraryName (metadata.library);
    services.settings.setLastPatchCategory (metadata.category);
    services.settings.setLastPatchTags (metadata.tags);
    services.settings.setLastPatchAuthor (metadata.author);
}

void PatchState::applyLastPatchMetadata()
{
    auto fill = [] (juce::String& field, bool remember, const juce::String& stored)
    {
        if (field.isEmpty() && remember)
            field = stored;
    };

    fill (metadata.library, services.settings.getRememberLastLibrary(), services.settings.getLastPatchLibraryName());
    fill (metadata.category, services.settings.getRememberLastCategory(), services.settings.getLastPatchCategory());
    fill (metadata.tags, services.settings.getRememberLastTags(), services.settings.getLastPatchTags());
    fill (metadata.author, services.settings.getRememberLastAuthor(), services.settings.getLastPatchAuthor());
}
