/*
 * Moves patches between disk and the engine and keeps the two facts that tie them together: the
 * file the current patch came from and a digest of its state at the last load, save or
 * markUnchanged. Saves are checked for loadability before anything is written, and loads end in
 * the patch state or in a new layer holding an embedded engine. Comparing the digest with the
 * present state tells whether discarding the patch should ask first and leave an auto-save. The
 * history menu lists those auto-saves, and choosing one runs the same replacing load as a revert.
 */
#include "engine/patch/PatchFiles.h"
#include "engine/EngineEvents.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "engine/patch/LoadMode.h"

#include "builtins/framework/InternalPluginFormat.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerPlugins.h"
#include "engine/layers/LayerStack.h"
#include "engine/layers/PluginWindowHost.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/patch/PatchSaveCheck.h"
#include "engine/patch/PatchState.h"
#include "engine/render/MidiInputStage.h"
#include "hosting/PluginManager.h"
#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"

namespace
{
// "YYYY-MM-DD hh-mm-ss " in front of every auto-saved patch's name.
constexpr int autoSaveStampLength = 20;

bool isDigitAt (const juce::String& text, int index)
{
    return juce::CharacterFunctions::isDigit (text[index]);
}

// Only files named as auto-saves are: the history lists nothing else, and
// pruning never deletes anything else that lies in the folder.
bool isAutoSaveFileName (const juce::String& fileName)
{
    if (fileName.length() <= autoSaveStampLength || ! fileName.endsWith (PatchFiles::patchFileExtension))
        return false;

    for (int i = 0; i < autoSaveStampLength; ++i)
    {
        const auto c = fileName[i];
        // The pattern by position: dashes at 4, 7, 13 and 16, spaces at 10 and 19, and '0'
        // standing for any digit elsewhere. Values are not checked, so a month of 99 passes.
        const auto expected = i == 4 || i == 7 || i == 13 || i == 16 ? '-' : (i == 10 || i == 19 ? ' ' : '0');

        if (expected == '0' ? ! isDigitAt (fileName, i) : c != (juce::juce_wchar) expected)
            return false;
    }

    return true;
}

// The local time of an auto-save's stamp.
juce::Time readAutoSaveStamp (const juce::String& name)
{
    auto number = [&name] (int start, int length)
    { return name.substring (start, start + length).getIntValue(); };
    // juce::Time counts months from 0, so "03" in the name becomes 2; makeAutoSaveFileName adds
    // the 1 back when it writes a stamp.
    return juce::Time (number (0, 4), number (5, 2) - 1, number (8, 2), number (11, 2), number (14, 2), number (17, 2), 0, true);
}
} // namespace

PatchFiles::PatchFiles (Host& hostToUse,
                        EngineRoot& engineRoot,
                        PatchState& state,
                        LayerStack& layerStack,
                        LayerCommands& commands,
                        LayerPlugins& plugins,
                        MacroKnobs& knobs,
                        MidiInputStage& midiInputStage,
                        EngineBroadcasters& engineBroadcasters,
                        PluginManager& manager,
                        UserSettings& userSettings,
                        InternalPlugin::Owner& ownerOfEngines) noexcept
    : host (hostToUse)
    , root (engineRoot)
    , patchState (state)
    , layers (layerStack)
    , layerCommands (commands)
    , layerPlugins (plugins)
    , macroKnobs (knobs)
    , midiInput (midiInputStage)
    , broadcasters (engineBroadcasters)
    , pluginManager (manager)
    , settings (userSettings)
    , engineOwner (ownerOfEngines)
{
}

void PatchFiles::markUnchanged()
{
    savedStateDigest = patchState.getStateDigest();
}

//==============================================================================
// Saving.

bool PatchFiles::writePatchData (const juce::File& file, const juce::MemoryBlock& data)
{
    // The data goes to a temporary file first and replaces the old file only
    // once complete, so a failed save leaves the old file as it was.
    if (file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize()))
        return true;

    root.getUi().showAlert (UiServices::AlertKind::warning,
                            "Unable to save patch",
                            "The patch could not be written to \"" + file.getFullPathName() + "\".");
    return false;
}

bool PatchFiles::writeCheckedPatch (const juce::File& file, const juce::XmlElement& patch, juce::MemoryBlock& data)
{
    // The size check and the write use the same bytes, and they stay in data for the caller, which
    // may hash them. A refused check stops before the old file is touched.
    writeBinaryXml (patch, data);
    return isLoadable (patch, data.getSize(), file, "the patch", "Unable to save patch") && writePatchData (file, data);
}

bool PatchFiles::isLoadable (const juce::XmlElement& element, size_t numBytes, const juce::File& file, const juce::String& what, const juce::String& title)
{
    const auto refusal = PatchSaveCheck::findRefusal (element, numBytes, what);

    if (refusal.isEmpty())
        return true;

    root.getUi().showAlert (UiServices::AlertKind::warning,
                            title,
                            refusal.substring (0, 1).toUpperCase() + refusal.substring (1) + ". Nothing was written"
                                + (file.existsAsFile() ? "; \"" + file.getFullPathName() + "\" is as it was." : "."));
    return false;
}

bool PatchFiles::savePatchStateToFile (const juce::File& file)
{
    juce::MemoryBlock state;

    // A failure has already been reported to the user; the digest and the current file then stay
    // as they were, so the patch keeps its change state.
    if (! writeCheckedPatch (file, *host.getStateXml(), state))
        return false;

    // Hashed from the bytes just written, so the baseline is what the file holds even if a plug-in
    // changes its state meanwhile.
    savedStateDigest = juce::MD5 (state);
    currentPatchFile = file;
    // Sent after both members are set, so a listener that runs at once finds the new file and
    // digest in place.
    broadcasters.events.sendSynchronousEvent (EngineEvents::patchSaved);
    return true;
}

bool PatchFiles::saveLayerPresetFile (const juce::XmlElement& layer, const juce::File& file)
{
    // Layer presets are stored as XML text, not in the binary form of patches, so the check gets
    // the UTF-8 length.
    const auto text = layer.toString();

    if (! isLoadable (layer, text.getNumBytesAsUTF8(), file, "the layer preset", "Unable to save layer preset"))
        return false;

    if (file.getParentDirectory().createDirectory() && file.replaceWithText (text))
        return true;

    root.getUi().showAlert (UiServices::AlertKind::warning,
                            "Unable to save layer preset",
                            "The layer preset could not be written to \"" + file.getFullPathName() + "\".");
    return false;
}

bool PatchFiles::savePerLayerPatchFiles (const juce::File& file, juce::Array<juce::File>& writtenFiles)
{
    auto allWritten = true;

    // Names count from 1 and layer indices from 0: for a file named Song with two layers, layer 0
    // goes to "Song L1" and layer 1 to "Song L2". One failure does not stop the rest; writtenFiles
    // lists what succeeded.
    for (int n = 1; n <= layers.getInstrumentLayers().size(); ++n)
    {
        const auto target = file.getSiblingFile (file.getFileNameWithoutExtension() + " L" + juce::String (n) + patchFileExtension);

        juce::MemoryBlock data;

        if (writeCheckedPatch (target, *patchState.createLayerPatchXml (n - 1), data))
            writtenFiles.add (target);
        else
            allWritten = false;
    }

    return allWritten;
}

//==============================================================================
// Loading.

bool PatchFiles::loadPatchFile (const juce::File& file, int mode, const juce::String& layerName, bool forgetFile)
{
    // The shared reader takes patches written as XML text too; what it
    // reads is loaded in the binary form every patch state has.
    juce::MemoryBlock data;
    juce::String refusal;
    auto xml = readPatchXml (file, &refusal);

    // A file that is no patch changes nothing of the current one: not its
    // variation, names or change state.
    if (const auto reason = PatchState::getPatchRefusal (xml.get()); reason.isNotEmpty())
    {
        // The reader's own reason, where it gave one, is the real cause.
        patchState.clearLoadErrors();
        patchState.addLoadErrors ({xml == nullptr && refusal.isNotEmpty() ? refusal : reason});
        midiInput.notePatchLoaded();
        return false;
    }

    writeBinaryXml (*xml, data);
    xml.reset();

    if (mode == LoadModes::loadReplace)
    {
        // PatchState::loadPatchFromDatabaseRow passes false here and sets the row id itself once
        // the load has succeeded.
        if (forgetFile)
        {
            currentPatchFile = juce::File();
            patchState.setPatchRowId (-1);
            patchState.getMetadata().image = {};
        }

        patchState.getMetadata().variationNames.clear();
        patchState.getMetadata().variation = 0.0f;

        // Editors drop every layer reference they hold.
        broadcasters.badPointers.sendBadPointer (nullptr);
    }

    auto loaded = true;

    if (mode == LoadModes::loadIntoNewLayer || mode == LoadModes::loadIntoNewLayerNoPitchShift)
    {
        // loadPatchIntoNewLayer only adds errors, so those of an earlier load are removed here.
        patchState.clearLoadErrors();
        loaded = loadPatchIntoNewLayer (data, mode == LoadModes::loadIntoNewLayerNoPitchShift, layerName, findPatchImage (file.getFullPathName()));
    }
    else
    {
        // <Libraries>/<library>/Patches/<patch>.plexa belongs to <library>.
        const auto libraryFolderName = file.getParentDirectory().getParentDirectory().getFileName();
        const auto* libraryName = settings.getForceLibraryNames() ? &libraryFolderName : nullptr;

        loaded = patchState.loadStateData (data.getData(), (int) data.getSize(), mode, libraryName);

        // A file that did not load does not become the current patch, and
        // the patch it left in place keeps its change state.
        if (loaded)
        {
            // Adding layers from a file does not make it the current patch, so a revert still goes
            // to the file remembered before.
            if (mode == LoadModes::loadReplace && ! forgetFile)
            {
                currentPatchFile = file;
                patchState.getMetadata().image = findPatchImage (file.getFullPathName());
            }

            if (const auto noPitchShift = patchState.getNumNoPitchShiftPatches(); noPitchShift != 0)
                layerPlugins.applyNoPitchShift (noPitchShift);

            // Taken last, so what the library name and the no-pitch-shift step alter is part of
            // the baseline and does not count as the user's changes.
            savedStateDigest = patchState.getStateDigest();
        }
    }

    midiInput.notePatchLoaded();
    return loaded;
}

bool PatchFiles::loadPatchIntoNewLayer (const juce::MemoryBlock& patch, bool noPitchShift, const juce::String& layerName, const juce::Image& image)
{
    // Checked before the instance is made, since creating an embedded engine only to drop it would
    // be wasted work.
    if (layerCommands.isLayerLimitReached())
    {
        midiInput.notePatchLoaded();
        return false;
    }

    // A copy: the manager's lists may change while the instance is made.
    const auto description = EmbeddedEngine::info.describe();
    auto created = false;
    juce::String error;
    auto instance = pluginManager.createMatchingPluginInstance (description, created, error, &root.getBuiltinFormat());
    auto* engine = EmbeddedEngine::find (instance.get());

    if (engine == nullptr)
    {
        const auto reason = error.isNotEmpty() ? error : juce::String ("The embedded engine could not be made.");
        root.getUi().showAlert (UiServices::AlertKind::info, "Unable to load Plexa VST", reason);
        patchState.addLoadErrors ({reason});
        midiInput.notePatchLoaded();
        return false;
    }

    const UiServices::ScopedWaitCursor waitCursor (root.getUi());

    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (layers.getSampleRate(), layers.getBlockSize());
    engine->getPlugin().ownerProcessor = &engineOwner;
    engine->setBrowserFilter (patchState.getBrowserFilter());

    // Ownership of the instance passes on here; engine stays a plain pointer into it and is good
    // only as long as the layer holds the plug-in. If no layer comes back, engine must not be
    // used.
    auto* layer = layerCommands.createNewInstrumentLayerWithPlugin (std::move (instance), &description, true, 1.0f, 0.5f);

    if (layer == nullptr)
    {
        midiInput.notePatchLoaded();
        return false;
    }

    layer->programName = layerName;
    broadcasters.events.sendEvent (EngineEvents::instrumentLayersChanged);
    layers.activate (*layer);

    // What the embedded engine could not load is this load's to report.
    juce::StringArray engineErrors;
    const auto engineLoaded = engine->loadPatch (patch, engineErrors);
    patchState.addLoadErrors (engineErrors);

    // The patch is parsed again here just for its metadata, to learn whether its master effects
    // are locked. Unreadable metadata falls back to the defaults.
    PresetMetadata loaded;

    if (auto xml = parseBinaryPatchXml (patch.getData(), patch.getSize()); xml != nullptr && ! loaded.readFromXml (*xml))
        loaded.reset();

    // Three outcomes: the setting turns the embedded master effects on whatever the patch says; a
    // locked patch keeps the state it loaded with; any other patch has them turned off.
    if (settings.getForceEmbeddedPlexaMasterLayerOn())
        engine->setMasterEffectsDisabled (false);
    else if (! loaded.masterFxLocked)
        engine->setMasterEffectsDisabled (true);

    engine->setPatchImage (image);

    if (settings.getAddEmbeddedPlexaLinksForPatches())
        macroKnobs.linkEmbeddedInstanceMacros (layers.getInstrumentLayers().indexOf (layer), *engine, false, true);

    if (noPitchShift)
        engine->applyNoPitchShift (1);

    // Comes after the master switch, image, links and pitch shift, which could otherwise show up
    // as changes to a patch nobody has edited.
    engine->markPatchUnchanged();
    broadcasters.events.sendEvent (EngineEvents::patchLoaded);
    midiInput.notePatchLoaded();
    return engineLoaded;
}

juce::Image PatchFiles::findPatchImage (const juce::String& patchPath) const
{
    // juce::File expects an absolute path, so a relative or empty one ends here with no image.
    if (! juce::File::isAbsolutePath (patchPath))
        return {};

    const juce::File patch (patchPath);
    const auto base = patch.getFileNameWithoutExtension();

    // The library's picture of the patch: <library>/Media/<patch name>.
    const auto media = PlatformPaths::findChildIgnoringCase (patch.getParentDirectory().getParentDirectory(), "Media");

    for (auto* extension : {".png", ".jpg"})
    {
        const auto picture = PlatformPaths::findChildIgnoringCase (media, base + extension);

        if (picture.existsAsFile())
            return juce::ImageFileFormat::loadFrom (picture);
    }

    // Else any picture beside the patch (the first by name).
    auto pictures = patch.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.jpg;*.png");
    // The order in which findChildFiles returns files is not one to rely on; sorting makes the
    // choice repeatable.
    pictures.sort();

    return pictures.isEmpty() ? juce::Image() : juce::ImageFileFormat::loadFrom (pictures.getFirst());
}

bool PatchFiles::loadVariationNames (const juce::File& file)
{
    return patchState.getMetadata().loadVariationNames (file);
}

//==============================================================================
// Change detection and the auto-saved history.

bool PatchFiles::isPatchModified()
{
    // Compares whole states rather than tracking edits, so a patch brought back to the same state
    // reads as unmodified.
    return patchState.getStateDigest() != savedStateDigest;
}

juce::String PatchFiles::makeAutoSaveFileName (const juce::Time& time, const juce::String& patchName)
{
    // Zero-padded fields from year down to second make name order equal time order. With a
    // four-digit year the date part takes 11 characters and the time part 9, each with its
    // trailing space, which gives the 20 of autoSaveStampLength.
    const auto stamp = juce::String::formatted ("%d-%02d-%02d %02d-%02d-%02d ",
                                                time.getYear(),
                                                time.getMonth() + 1,
                                                time.getDayOfMonth(),
                                                time.getHours(),
                                                time.getMinutes(),
                                                time.getSeconds());
    // The extension goes in with the name because createLegalFileName shortens long names but
    // keeps a short extension; isAutoSaveFileName would not recognise a file that had lost it.
    return stamp + juce::File::createLegalFileName (patchName + patchFileExtension);
}

juce::Array<juce::File> PatchFiles::getAutoSavedPatches() const
{
    juce::Array<juce::File> saves;

    for (const auto& file : settings.getAutoSavedPatchesFolder().findChildFiles (juce::File::findFiles, false, "*"))
        if (isAutoSaveFileName (file.getFileName()))
            saves.add (file);

    // By name, which the stamp makes oldest first.
    std::sort (saves.begin(), saves.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compare (b.getFileName()) < 0; });
    return saves;
}

void PatchFiles::writeAutoSave (const juce::XmlElement& patch, const juce::MemoryBlock& state)
{
    const auto folder = settings.getAutoSavedPatchesFolder();
    const auto file = folder.getChildFile (makeAutoSaveFileName (juce::Time::getCurrentTime(), patchState.getMetadata().name));

    // One that would not load is no history; the older ones stay.
    if (const auto refusal = PatchSaveCheck::findRefusal (patch, state.getSize(), "the auto-saved patch"); refusal.isNotEmpty())
    {
        DBG ("Auto-save to " << file.getFullPathName() << " left out: " << refusal);
        return;
    }

    // Without the new auto-save the older ones are all the history there is:
    // nothing is pruned then.
    if (! folder.createDirectory() || ! file.replaceWithData (state.getData(), state.getSize()))
    {
        DBG ("Auto-save to " << file.getFullPathName() << " failed");
        return;
    }

    // Listed after the write, so the new file counts: with a limit of 3 and five files, the two
    // oldest go. An entry leaves the list even if its file cannot be deleted, so the loop ends.
    auto saves = getAutoSavedPatches();

    while (! saves.isEmpty() && settings.getNumAutoSaves() < saves.size())
    {
        saves.getFirst().deleteFile();
        saves.remove (0);
    }
}

bool PatchFiles::confirmDiscardChanges (bool quitting)
{
    // One capture serves both the digest comparison and the auto-save, so what is saved is what
    // was judged to be changed.
    const auto patch = host.getStateXml();
    juce::MemoryBlock state;
    writeBinaryXml (*patch, state);

    // When quitting, the program has compared the digests already.
    if (! quitting && juce::MD5 (state) == savedStateDigest)
        return true;

    if (settings.getWarnAboutChanges())
    {
        const auto message = juce::String ("The current patch has been changed. Are you sure you want to discard the changes")
                             + (quitting ? " and QUIT Plexa" : "") + "?";

        if (! root.getUi().askOkCancel ("Are you sure?", message))
            return false;
    }

    // With warnings switched off this still runs, leaving the auto-save as the way back. A write
    // that fails does not stop the discard.
    if (settings.getNumAutoSaves() >= 1)
        writeAutoSave (*patch, state);

    return true;
}

bool PatchFiles::canRevertOrRecall() const
{
    if (currentPatchFile != juce::File() && currentPatchFile.existsAsFile())
        return true;

    // With the number of auto-saves set to 0, files still in the folder do not count as history.
    return settings.getNumAutoSaves() > 0 && ! getAutoSavedPatches().isEmpty();
}

MenuModel PatchFiles::createPatchHistoryMenu() const
{
    MenuModel menu;

    // The revert entry is present either way, disabled without a file, so the menu is never empty.
    if (currentPatchFile.existsAsFile())
        menu.addItem (revertMenuId, "REVERT:  " + patchState.getMetadata().name + " [Alt-click]");
    else
        menu.addItem (revertMenuId, "REVERT: Can't revert after INIT", false);

    const auto saves = getAutoSavedPatches();

    if (! saves.isEmpty())
        menu.addSeparator();

    // The list is oldest first and is walked backwards: with three saves, index 2 gets
    // firstRecallMenuId and index 0 gets firstRecallMenuId + 2.
    for (int i = saves.size(); --i >= 0;)
    {
        const auto name = saves.getReference (i).getFileNameWithoutExtension();
        const auto time = readAutoSaveStamp (name).toString (true, true, true, false);
        menu.addItem (firstRecallMenuId + saves.size() - 1 - i, "Recall:  " + name.substring (autoSaveStampLength) + " (" + time + ")");
    }

    return menu;
}

void PatchFiles::patchHistoryMenuChosen (int itemId)
{
    if (itemId == revertMenuId)
    {
        revertPatch();
        return;
    }

    if (itemId < firstRecallMenuId)
        return;

    // Item 2 is the newest auto-save.
    const auto saves = getAutoSavedPatches();
    // Undoes the numbering of the menu: with three saves, firstRecallMenuId + 2 gives index 0. An
    // index outside the array yields an empty File, which the next check turns away.
    const auto file = saves[saves.size() - 1 - (itemId - firstRecallMenuId)];

    if (! file.existsAsFile())
        return;

    if (auto* windows = host.getPluginWindowHost())
        windows->closeAllPluginWindows();

    // With forgetFile false the auto-save becomes the current file once loaded, so a later revert
    // returns to it.
    loadPatchFile (file, LoadModes::loadReplace, {}, false);
}

void PatchFiles::showPatchHistoryMenu (bool revertAtOnce)
{
    const auto canRevert = currentPatchFile.existsAsFile();

    // With auto-saves switched off there is no menu: the call reverts directly, or does nothing
    // without a file. A request to revert at once that has no file to go back to falls through to
    // the menu when auto-saves are on.
    if ((revertAtOnce && canRevert) || settings.getNumAutoSaves() <= 0)
    {
        if (canRevert)
            revertPatch();

        return;
    }

    patchHistoryMenuChosen (root.getUi().showMenu (createPatchHistoryMenu()));
}

void PatchFiles::revertPatch()
{
    if (! currentPatchFile.existsAsFile())
        return;

    if (auto* windows = host.getPluginWindowHost())
        windows->closeAllPluginWindows();

    // A copy: the load may change the current file.
    const auto file = currentPatchFile;
    loadPatchFile (file, LoadModes::loadReplace, {}, false);
}
