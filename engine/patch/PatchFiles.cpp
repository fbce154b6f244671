#include "engine/patch/PatchFiles.h"

#include "engine/PlexaProcessor.h"

#include "core/PatchXml.h"
#include "engine/layers/PluginWindowHost.h"
#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"
#include "builtins/framework/InternalPluginFormat.h"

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
        const auto expected = i == 4 || i == 7 || i == 13 || i == 16 ? '-' : (i == 10 || i == 19 ? ' ' : '0');

        if (expected == '0' ? ! isDigitAt (fileName, i) : c != (juce::juce_wchar) expected)
            return false;
    }

    return true;
}

// The local time of an auto-save's stamp.
juce::Time readAutoSaveStamp (const juce::String& name)
{
    auto number = [&name] (int start, int length) { return name.substring (start, start + length).getIntValue(); };
    return juce::Time (number (0, 4), number (5, 2) - 1, number (8, 2), number (11, 2), number (14, 2), number (17, 2), 0, true);
}
} // namespace

PatchFiles::PatchFiles (PlexaProcessor& ownerProcessor)
    : owner (ownerProcessor)
{
}

void PatchFiles::markUnchanged()
{
    savedStateDigest = owner.getStateDigest();
}

//==============================================================================
// Saving.

bool PatchFiles::writePatchData (const juce::File& file, const juce::MemoryBlock& data)
{
    // The data goes to a temporary file first and replaces the old file only
    // once complete, so a failed save leaves the old file as it was.
    if (file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize()))
        return true;

    UiServices::get().showAlert (UiServices::AlertKind::warning,
                                 "Unable to save patch",
                                 "The patch could not be written to \"" + file.getFullPathName() + "\".");
    return false;
}

bool PatchFiles::savePatchStateToFile (const juce::File& file)
{
    juce::MemoryBlock state;
    owner.getStateInformation (state);

    if (! writePatchData (file, state))
        return false;

    savedStateDigest = juce::MD5 (state);
    currentPatchFile = file;
    owner.broadcasters.events.sendSynchronousEvent (PlexaProcessor::eventPatchSaved);
    return true;
}

bool PatchFiles::savePerLayerPatchFiles (const juce::File& file, juce::Array<juce::File>& writtenFiles)
{
    auto allWritten = true;

    for (int n = 1; n <= owner.getInstrumentLayers().size(); ++n)
    {
        const auto target = file.getSiblingFile (file.getFileNameWithoutExtension() + " L" + juce::String (n) + patchFileExtension);

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (*owner.buildPatchXml (n - 1), data);

        if (writePatchData (target, data))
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
    if (const auto reason = owner.getPatchRefusal (xml.get()); reason.isNotEmpty())
    {
        owner.clearLoadErrors();
        owner.getPatchState().addLoadErrors (juce::StringArray (reason));

        if (refusal.isNotEmpty())
            owner.getPatchState().addLoadErrors (juce::StringArray (refusal));

        owner.midiInputStage.notePatchLoaded();
        return false;
    }

    juce::AudioProcessor::copyXmlToBinary (*xml, data);
    xml.reset();

    if (mode == PlexaProcessor::loadReplace)
    {
        if (forgetFile)
        {
            currentPatchFile = juce::File();
            owner.getPatchState().setPatchRowId (-1);
            owner.getPatchState().getMetadata().image = {};
        }

        owner.getPatchState().getMetadata().variationNames.clear();
        owner.getPatchState().getMetadata().variation = 0.0f;

        // Editors drop every layer reference they hold.
        owner.broadcasters.badPointers.sendBadPointer (nullptr);
    }

    auto loaded = true;

    if (mode == PlexaProcessor::loadIntoNewLayer || mode == PlexaProcessor::loadIntoNewLayerNoPitchShift)
    {
        owner.clearLoadErrors();
        loaded = loadPatchIntoNewLayer (data, mode == PlexaProcessor::loadIntoNewLayerNoPitchShift, layerName, findPatchImage (file.getFullPathName()));
    }
    else
    {
        // <Libraries>/<library>/Patches/<patch>.plexa belongs to <library>.
        const auto libraryFolderName = file.getParentDirectory().getParentDirectory().getFileName();
        const auto* libraryName = owner.userSettings->getForceLibraryNames() ? &libraryFolderName : nullptr;

        loaded = owner.loadStateData (data.getData(), (int) data.getSize(), mode, libraryName);

        if (! loaded && refusal.isNotEmpty())
            owner.getPatchState().addLoadErrors (juce::StringArray (refusal));

        // A file that did not load does not become the current patch, and
        // the patch it left in place keeps its change state.
        if (loaded)
        {
            if (mode == PlexaProcessor::loadReplace && ! forgetFile)
            {
                currentPatchFile = file;
                owner.getPatchState().getMetadata().image = findPatchImage (file.getFullPathName());
            }

            if (const auto noPitchShift = owner.getPatchState().getNumNoPitchShiftPatches(); noPitchShift != 0)
                owner.applyNoPitchShift (noPitchShift);

            savedStateDigest = owner.getStateDigest();
        }
    }

    owner.midiInputStage.notePatchLoaded();
    return loaded;
}

bool PatchFiles::loadPatchIntoNewLayer (const juce::MemoryBlock& patch, bool noPitchShift, const juce::String& layerName, const juce::Image& image)
{
    if (owner.isLayerLimitReached())
    {
        owner.midiInputStage.notePatchLoaded();
        return false;
    }

    // A copy: the manager's lists may change while the instance is made.
    const auto description = PlexaProcessor::getDescription();
    auto created = false;
    juce::String error;
    auto instance = owner.pluginManager->createMatchingPluginInstance (description, created, error);
    auto* engine = dynamic_cast<PlexaProcessor*> (instance.get());

    if (engine == nullptr)
    {
        const auto reason = error.isNotEmpty() ? error : juce::String ("The embedded engine could not be made.");
        UiServices::get().showAlert (UiServices::AlertKind::info, "Unable to load Plexa VST", reason);
        owner.getPatchState().addLoadErrors (juce::StringArray (reason));
        owner.midiInputStage.notePatchLoaded();
        return false;
    }

    const UiServices::ScopedWaitCursor waitCursor;

    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails (owner.layerStack.getSampleRate(), owner.layerStack.getBlockSize());
    engine->ownerProcessor = &owner;
    engine->getPatchState().setBrowserFilter (owner.getPatchState().getBrowserFilter());

    auto* layer = owner.createNewInstrumentLayerWithPlugin (std::move (instance), &description, true, 1.0f, 0.5f);

    if (layer == nullptr)
    {
        owner.midiInputStage.notePatchLoaded();
        return false;
    }

    layer->programName = layerName;
    owner.broadcasters.events.sendEvent (PlexaProcessor::eventInstrumentLayersChanged);
    owner.activateLayer (*layer);

    // What the embedded engine could not load is this load's to report.
    const auto engineLoaded = engine->loadStateData (patch.getData(), (int) patch.getSize(), PlexaProcessor::loadReplace, nullptr);
    owner.getPatchState().addLoadErrors (engine->getLoadErrors());

    PresetMetadata loaded;

    if (auto xml = parseBinaryPatchXml (patch.getData(), patch.getSize()); xml != nullptr && ! loaded.readFromXml (*xml))
        loaded.reset();

    if (owner.userSettings->getForceEmbeddedPlexaMasterLayerOn())
        engine->getLayers().setMasterEffectsDisabled (false);
    else if (! loaded.masterFxLocked)
        engine->getLayers().setMasterEffectsDisabled (true);

    engine->getPatchState().getMetadata().image = image;

    if (owner.userSettings->getAddEmbeddedPlexaLinksForPatches())
        owner.macroKnobs.linkEmbeddedInstanceMacros (owner.getInstrumentLayers().indexOf (layer), *engine, false, true);

    if (noPitchShift)
        engine->applyNoPitchShift (1);

    engine->patchFiles.markUnchanged();
    owner.broadcasters.events.sendEvent (PlexaProcessor::eventPatchLoaded);
    owner.midiInputStage.notePatchLoaded();
    return engineLoaded;
}

juce::Image PatchFiles::findPatchImage (const juce::String& patchPath) const
{
    if (! juce::File::isAbsolutePath (patchPath))
        return {};

    const juce::File patch (patchPath);
    const auto base = patch.getFileNameWithoutExtension();

    // The library's picture of the patch: <library>/Media/<patch name>.
    const auto media = PlatformPaths::findChildIgnoringCase (patch.getParentDirectory().getParentDirectory(), "Media");

    for (auto* extension : { ".png", ".jpg" })
    {
        const auto picture = PlatformPaths::findChildIgnoringCase (media, base + extension);

        if (picture.existsAsFile())
            return juce::ImageFileFormat::loadFrom (picture);
    }

    // Else any picture beside the patch (the first by name).
    auto pictures = patch.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.jpg;*.png");
    pictures.sort();

    return pictures.isEmpty() ? juce::Image() : juce::ImageFileFormat::loadFrom (pictures.getFirst());
}

bool PatchFiles::loadVariationNames (const juce::File& file)
{
    return owner.getPatchState().getMetadata().loadVariationNames (file);
}

//==============================================================================
// Change detection and the auto-saved history.

bool PatchFiles::isPatchModified()
{
    return owner.getStateDigest() != savedStateDigest;
}

juce::String PatchFiles::makeAutoSaveFileName (const juce::Time& time, const juce::String& patchName)
{
    const auto stamp = juce::String::formatted ("%d-%02d-%02d %02d-%02d-%02d ",
                                                time.getYear(),
                                                time.getMonth() + 1,
                                                time.getDayOfMonth(),
                                                time.getHours(),
                                                time.getMinutes(),
                                                time.getSeconds());
    return stamp + juce::File::createLegalFileName (patchName + patchFileExtension);
}

juce::Array<juce::File> PatchFiles::getAutoSavedPatches() const
{
    juce::Array<juce::File> saves;

    for (const auto& file : owner.userSettings->getAutoSavedPatchesFolder().findChildFiles (juce::File::findFiles, false, "*"))
        if (isAutoSaveFileName (file.getFileName()))
            saves.add (file);

    // By name, which the stamp makes oldest first.
    std::sort (saves.begin(), saves.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });
    return saves;
}

void PatchFiles::writeAutoSave (const juce::MemoryBlock& state)
{
    const auto folder = owner.userSettings->getAutoSavedPatchesFolder();
    const auto file = folder.getChildFile (makeAutoSaveFileName (juce::Time::getCurrentTime(), owner.getPatchState().getMetadata().name));

    // Without the new auto-save the older ones are all the history there is:
    // nothing is pruned then.
    if (! folder.createDirectory() || ! file.replaceWithData (state.getData(), state.getSize()))
    {
        DBG ("Auto-save to " << file.getFullPathName() << " failed");
        return;
    }

    auto saves = getAutoSavedPatches();

    while (! saves.isEmpty() && owner.userSettings->getNumAutoSaves() < saves.size())
    {
        saves.getFirst().deleteFile();
        saves.remove (0);
    }
}

bool PatchFiles::confirmDiscardChanges (bool quitting)
{
    juce::MemoryBlock state;
    owner.getStateInformation (state);

    // When quitting, the program has compared the digests already.
    if (! quitting && juce::MD5 (state) == savedStateDigest)
        return true;

    if (owner.userSettings->getWarnAboutChanges())
    {
        const auto message = juce::String ("The current patch has been changed. Are you sure you want to discard the changes")
                             + (quitting ? " and QUIT Plexa" : "") + "?";

        if (! UiServices::get().askOkCancel ("Are you sure?", message))
            return false;
    }

    if (owner.userSettings->getNumAutoSaves() >= 1)
        writeAutoSave (state);

    return true;
}

bool PatchFiles::canRevertOrRecall() const
{
    if (currentPatchFile != juce::File() && currentPatchFile.existsAsFile())
        return true;

    return owner.userSettings->getNumAutoSaves() > 0 && ! getAutoSavedPatches().isEmpty();
}

MenuModel PatchFiles::createPatchHistoryMenu() const
{
    MenuModel menu;

    if (currentPatchFile.existsAsFile())
        menu.addItem (revertMenuId, "REVERT:  " + owner.getPatchState().getMetadata().name + " [Alt-click]");
    else
        menu.addItem (revertMenuId, "REVERT: Can't revert after INIT", false);

    const auto saves = getAutoSavedPatches();

    if (! saves.isEmpty())
        menu.addSeparator();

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
    const auto file = saves[saves.size() - 1 - (itemId - firstRecallMenuId)];

    if (! file.existsAsFile())
        return;

    if (auto* host = dynamic_cast<PluginWindowHost*> (owner.getActiveEditor()))
        host->closeAllPluginWindows();

    loadPatchFile (file, PlexaProcessor::loadReplace, {}, false);
}

void PatchFiles::showPatchHistoryMenu (bool revertAtOnce)
{
    const auto canRevert = currentPatchFile.existsAsFile();

    if ((revertAtOnce && canRevert) || owner.userSettings->getNumAutoSaves() <= 0)
    {
        if (canRevert)
            revertPatch();

        return;
    }

    patchHistoryMenuChosen (UiServices::get().showMenu (createPatchHistoryMenu()));
}

void PatchFiles::revertPatch()
{
    if (! currentPatchFile.existsAsFile())
        return;

    if (auto* host = dynamic_cast<PluginWindowHost*> (owner.getActiveEditor()))
        host->closeAllPluginWindows();

    // A copy: the load may change the current file.
    const auto file = currentPatchFile;
    loadPatchFile (file, PlexaProcessor::loadReplace, {}, false);
}
