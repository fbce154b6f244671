// Patches from the main window: loads from the browser's clicks and menus
// and from drops, the browser kept in step with saves and deletions, and
// the browser's deferred commands.
#include "PlexaEditor.h"

#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/presets/FirstRunSetup.h"
#include "platform/UiServices.h"
#include "presets/PresetDatabase.h"

namespace
{
// The maker's page the load-error box opens.
constexpr const char* loadErrorUrl = "https://www.corvantis.com/plexa/manual/load-errors";
} // namespace

// Brings the database and the browser in line with a patch just written to disk. The library
// selected in the browser is stored first because refreshPresetList overwrites the selection; the
// delayed reselection then puts the stored one back.
void PlexaEditor::presetSaved (const juce::String& library, bool restrict, const juce::File& file)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    {
        auto& database = processor.getRoot().getPresetDatabase();
        auto row = database.getPresetRowID (file);

        // A negative row means the file has no record yet, so saving under a new name adds one,
        // while saving over a known file updates its record in place.
        if (row < 0)
        {
            row = database.addNewPresetRecord (file, true);
        }
        else
        {
            database.updatePresetRecord (row, file);
        }

        // Only a positive row is remembered; any other result is stored as -1, the value
        // deletePresetRecord also uses for a current patch without a record.
        patchState.setPatchRowId (row > 0 ? row : -1);
    }
    // Without the restriction an empty name is passed, which leaves the facet lists alone and
    // clears the library selection.
    refreshPresetList (restrict ? library : juce::String());
    reselectCurrentPatchLater();
}

// Updates the record of the current patch, whatever the file is called: the row comes from
// patchState, not from a lookup by file as in presetSaved. The row id must therefore still belong
// to this file.
void PlexaEditor::updatePresetRecord (const juce::File& file)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    processor.getRoot().getPresetDatabase().updatePresetRecord (patchState.getPatchRowId(), file);
    refreshPresetList (patchState.getBrowserFilter());
    reselectCurrentPatchLater();
}

void PlexaEditor::deletePresetRecord (int rowId)
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());
    processor.getRoot().getPresetDatabase().deletePresetRecord (rowId);
    refreshPresetList (patchState.getBrowserFilter());

    // Forgetting the row here is early enough although the list is already refreshed: the delayed
    // reselection reads the row when it fires, so it gets -1 and not the deleted id.
    if (rowId == patchState.getPatchRowId())
        patchState.setPatchRowId (-1);

    reselectCurrentPatchLater();
}

// Goes in steps that can each stop it: a file that exists, the person's consent, and a successful
// deletion. The database record goes last, so a cancelled or failed deletion leaves both the
// record and the current file setting as they were.
void PlexaEditor::deleteCurrentPatch()
{
    const auto file = processor.getPatchFiles().getCurrentPatchFile();

    if (! file.existsAsFile())
        return;

    if (! processor.getRoot().getUi().askOkCancel ("Confirm delete operation",
                                                   "Are you sure you want to delete \"" + file.getFileName() + "\"?",
                                                   "DELETE",
                                                   "CANCEL"))
        return;

    if (! file.deleteFile())
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning, "Confirm delete operation", "Could not delete \"" + file.getFullPathName() + "\".");
        return;
    }

    processor.getPatchFiles().setCurrentPatchFile ({});

    // A patch loaded without a database row, held as -1, has no record to remove, so the browser
    // needs no refresh.
    if (patchState.getPatchRowId() >= 0)
        deletePresetRecord (patchState.getPatchRowId());
}

void PlexaEditor::refreshPresetList (const juce::String& library)
{
    auto& browser = sidebar.getBrowser();
    browser.showBuildingOverlay (false);

    // A new library is listed once the facets are filled again.
    if (library.isNotEmpty())
        browser.updateFacetLists (true);

    browser.updatePresetList();
    browser.getSelector().setSelectedLibrary (library);
}

// Waits 100 ms, then selects the stored library and the current patch's row again. The filter and
// row are read when the timer fires, so changes made in the meantime count. The safe pointer turns
// null if the editor is deleted while the call is pending.
void PlexaEditor::reselectCurrentPatchLater()
{
    juce::Component::SafePointer<PlexaEditor> self (this);
    juce::Timer::callAfterDelay (100, [self]
                                 {
                                     if (self == nullptr)
                                         return;

                                     auto& browser = self->sidebar.getBrowser();
                                     browser.getSelector().setSelectedLibrary (self->patchState.getBrowserFilter());
                                     browser.getChooser().selectPresetById (self->patchState.getPatchRowId()); });
}

// Handles commands sent with postCommandMessage, such as the delete item in patchChosen. They
// arrive after the posting call has returned, so a case works on the state at delivery, not at
// posting.
void PlexaEditor::handleCommandMessage (int commandId)
{
    // Commands posted before a host attached the editor (showing the sidebar
    // changes its width) find it at its full size again.
    if (hostWindowSize != nullptr)
        hostWindowSize->handleUpdateNowIfNeeded();

    auto& browser = sidebar.getBrowser();

    switch (commandId)
    {
        case restoreBrowseButtonCommand:
            header.setBrowseButtonState (processor.getEditorMemory().browseButtonOn, true);
            break;
        case restoreBrowserCommand:
            browser.getSelector().setSelectedLibrary (patchState.getBrowserFilter());
            browser.getChooser().selectPresetById (patchState.getPatchRowId());
            break;
        case storeBrowserLibraryCommand:
            patchState.setBrowserFilter (browser.getSelector().getSelectedLibrary());
            break;
        case quickRebuildCommand:
            startQuickRebuild();
            break;
        case offerFactoryContentCommand:
            if (! processor.isPluginInstance())
                offerFactoryContentInstall (settings, *this);
            break;
        case deletePatchCommand:
            deleteCurrentPatch();
            break;
        default:
            break;
    }
}

// Shows the browser, then starts the database thread 100 ms later. The library filter is stored
// before the page changes, and the delayed part falls back on it when nothing has been queued.
void PlexaEditor::startQuickRebuild()
{
    patchState.setBrowserFilter (sidebar.getBrowser().getSelector().getSelectedLibrary());

    if (getCurrentPage() != accordionPage && getCurrentPage() != scrollingPage)
        returnToPreviousPage();

    header.setBrowseButtonState (true, true);

    // The rebuild starts a moment later, once the browser shows again.
    juce::Component::SafePointer<PlexaEditor> self (this);
    juce::Timer::callAfterDelay (100, [self]
                                 {
        if (self == nullptr)
            return;

        auto& database = self->processor.getRoot().getPresetDatabase();

        // Libraries already queued, for instance by librariesInstalled, take precedence. Only an
        // empty queue is filled here, with the stored library or, if that is empty, with the
        // libraries selected in the library panel.
        if (database.getLibrariesQueuedForRebuild().isEmpty())
        {
            const auto& library = self->patchState.getBrowserFilter();
            database.queueLibraryForRebuild (library.isNotEmpty() ? juce::StringArray (library)
                                                                   : self->sidebar.getBrowser().getLibraryPanel().getSelectedLibraries());
        }

        database.startThread(); });
}

//==============================================================================
int PlexaEditor::loadModeForModifiers (juce::ModifierKeys mods)
{
    // The order of the tests settles combinations: the right button or Ctrl alone gives -1, which
    // asks for the menu. Alt comes before Shift, so Alt+Shift adds all layers just as Alt does,
    // and Ctrl+Alt+Shift adds the first instrument.
    const auto ctrl = mods.isCtrlDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();

    if (mods.isRightButtonDown() || (ctrl && ! shift && ! alt))
        return -1;

    if (alt)
        return ctrl ? PlexaProcessor::loadAddFirstInstrument : PlexaProcessor::loadAddAllLayers;

    if (shift)
        return ctrl ? PlexaProcessor::loadIntoNewLayerNoPitchShift : PlexaProcessor::loadIntoNewLayer;

    return PlexaProcessor::loadReplace;
}

// The sign of rowId carries a flag: a negative id names the same record but loads without the
// discard question, so -42 loads row 42 unasked. The result is true only when the current patch
// was replaced, not when layers were added or a menu command ran.
bool PlexaEditor::patchChosen (int rowId, const juce::File& file, juce::ModifierKeys mods)
{
    const auto plainClick = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    // Clicks without Shift, Ctrl or Alt are refused while the MIDI input disallows program
    // changes; a negative id passes this test.
    if (plainClick && rowId >= 0 && ! processor.getMidiInput().isProgramChangeAllowed())
        return false;

    const auto row = std::abs (rowId);
    juce::String name;
    {
        auto& database = processor.getRoot().getPresetDatabase();
        name = database.getPresetNameByRowID (row);
    }

    auto mode = loadModeForModifiers (mods);

    if (mode < 0)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (name);
        menu.addItem (1, "Load Patch [click]");
        menu.addItem (2, "Add all layers to current Patch [Alt+click]");
        menu.addItem (3, "Add INST1 layer to current Patch [Ctrl+Alt+click]");
        menu.addItem (4, "Load into new Plexa layer [Shift+click]");
        menu.addItem (5, "Plexa/drum (No Pitch Shift) [Ctrl+Shift+click]");
        menu.addSeparator();
        menu.addItem (copyNameItem, "Copy patch name to clipboard");
        menu.addItem (revealItem, "Reveal in Windows Explorer");
        // Enabled only for the current patch, because the posted command deletes whichever patch
        // is current and carries no row of its own.
        menu.addItem (deletePatchItem, "DELETE this Patch", row == patchState.getPatchRowId() && row >= 0);

        const auto chosen = processor.getRoot().getUi().showMenu (menu);

        if (chosen == copyNameItem)
            processor.getRoot().getUi().copyTextToClipboard (name);
        else if (chosen == revealItem)
            processor.getRoot().getUi().revealFile (file);
        else if (chosen == deletePatchItem)
            postCommandMessage (deletePatchCommand);

        if (chosen < 1 || chosen > 5)
            return false;

        // Items 1 to 5 become modes 0 to 4, so choosing item 3 gives mode 2. The order of the menu
        // has to match the numbering of PlexaProcessor's load modes.
        mode = chosen - 1;
    }

    if (loadPatch (file, mode, name, rowId >= 0) && mode == PlexaProcessor::loadReplace)
    {
        patchState.setPatchRowId (row);
        return true;
    }

    return false;
}

// Returns false for an empty path, a directory or a declined discard question, and true once the
// file was handed to the loader, even if load errors were then shown.
bool PlexaEditor::loadPatch (const juce::File& file, int mode, const juce::String& name, bool ask)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    if (mode == PlexaProcessor::loadReplace)
    {
        if (ask && ! processor.getPatchFiles().confirmDiscardChanges (false))
            return false;

        // Windows and layer components refer to plug-ins and layers of the old patch, so they go
        // before the load replaces those. The question comes earlier still, so a refusal leaves
        // the windows open.
        closeAllPluginWindows();
        getLayerStack().removeAllLayerComponents();
    }

    processor.getPatchFiles().loadPatchFile (file, mode, name, false);
    showPatchLoadErrors();
    return true;
}

void PlexaEditor::showPatchLoadErrors()
{
    const auto& errors = patchState.getLoadErrors();

    if (errors.isEmpty())
        return;

    auto text = errors.joinIntoString ("\n");

    // The wording of the errors picks the box: one message containing "Unable to load " is enough
    // to offer the manual page, while other errors get a plain notice. The match is
    // case-sensitive, so rewording those messages changes which box appears.
    if (! text.contains ("Unable to load "))
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::info, "Errors loading Plexa patch", text, "OK");
        return;
    }

    text << "\n\nClick below for instructions in your web browser.";

    if (processor.getRoot().getUi().askOkCancel ("Can't load patch: plug-in is missing or wrong format", text, "Open load-error page in Plexa manual", "Cancel"))
        processor.getRoot().getUi().openUrl (loadErrorUrl);
}

//==============================================================================
void PlexaEditor::patchFileDropped (const juce::String& path)
{
    // A dropped patch replaces the current one without the discard question
    // and is not tied to its file.
    closeAllPluginWindows();
    processor.getPatchFiles().loadPatchFile (juce::File (path), PlexaProcessor::loadReplace, {}, true);
    showPatchLoadErrors();
}

// Only queues the libraries. The rebuild starts when patchesInstalled is called with true, and
// startQuickRebuild then finds this queue filled and keeps it.
void PlexaEditor::librariesInstalled (const juce::StringArray& libraryNames)
{
    processor.getRoot().getPresetDatabase().queueLibraryForRebuild (libraryNames);
}

void PlexaEditor::patchesInstalled (bool patchesWereInstalled)
{
    if (patchesWereInstalled)
        startQuickRebuild();
}
