// ControllerFiles: MIDI bank files, through which a bank select and a program
// change load a patch of the preset database.
#include "engine/patch/ControllerFiles.h"

#include "engine/EngineRoot.h"

#include "core/PatchLimits.h"
#include "core/UserSettings.h"
#include "engine/patch/MidiBankFile.h"
#include "engine/patch/PatchFiles.h"
#include "engine/patch/PatchState.h"
#include "engine/patch/TextNumbers.h"
#include "engine/render/MidiInputStage.h"
#include "platform/UiServices.h"
#include "presets/PresetDatabase.h"

void ControllerFiles::handleBankProgramChange()
{
    const auto showAlerts = settings.getMidiProgramChangeMessagesEnable();

    auto alert = [showAlerts, &ui = root.getUi()] (const juce::String& title, const juce::String& message)
    {
        if (showAlerts)
            ui.showAlert (UiServices::AlertKind::warning, title, message);
    };

    // The audio thread writes these at any time; a change from now on is for
    // the next event.
    const auto msb = juce::jlimit (0, 127, input.getBankMsb());
    const auto lsb = juce::jlimit (0, 127, input.getBankLsb());
    const auto program = juce::jlimit (0, 127, input.getProgramNumber());

    const auto bankFile = settings.getMidiBankFilesFolder().getChildFile (MidiBankFile::getFileName (msb, lsb));

    if (! bankFile.existsAsFile())
    {
        alert ("Missing bank file", bankFile.getFullPathName());
        return;
    }

    juce::FileInputStream input (bankFile);

    if (! input.openedOk())
    {
        alert ("Error opening bank file", bankFile.getFullPathName());
        return;
    }

    // A bank file lists at most 128 programs; a huge one is not one.
    if ((size_t) input.getTotalLength() > PatchLimits::maxTextFileBytes)
    {
        alert ("Error opening bank file", bankFile.getFullPathName() + " is larger than " + juce::String ((int) (PatchLimits::maxTextFileBytes / (1024 * 1024))) + " MB and was not read");
        return;
    }

    const auto entry = MidiBankFile::findProgram (input, program);

    switch (entry.outcome)
    {
        case MidiBankFile::Entry::Outcome::badNumber:
            alert ("Bad number in bank file", entry.text);
            return;

        case MidiBankFile::Entry::Outcome::emptyPatch:
            alert ("Empty patch name", entry.text);
            return;

        case MidiBankFile::Entry::Outcome::noMatch:
            alert ("Program number error", "Unable to match program number " + juce::String (program + 1) + " in bank file " + bankFile.getFullPathName());
            return;

        case MidiBankFile::Entry::Outcome::found:
            break;
    }

    auto& database = root.getPresetDatabase();

    const auto rowId = TextNumbers::isAllDigits (entry.patch) ? TextNumbers::readLeadingInteger (entry.patch)
                                                              : database.getPresetRowID (entry.library, entry.patch);

    // The database gives only files inside the libraries folder; a row that
    // names none (or no row by that ROWID) loads nothing either.
    const auto patchFile = rowId >= 0 ? database.getPresetFileByRowID (rowId) : juce::File();

    if (rowId < 0 || ! patchFile.existsAsFile())
    {
        alert ("Library/patch name error", "Unable to match library/patch name " + entry.library.quoted() + " / " + entry.patch.quoted());
        return;
    }

    // A patch that did not load leaves the current one, and its row, as they
    // were.
    if (patchFiles.loadPatchFile (patchFile, 0, entry.patch, false))
        patchState.setPatchRowId (rowId);
}
