/*
 * Settles a quit request with at most one question, passing those about the patch on to the
 * processor's patch files.
 */
#include "QuitDecision.h"

#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/UiServices.h"

bool decideQuit (const UserSettings& settings, PatchChangeCheck& patch, UiServices& ui)
{
    // The setting comes first, so the patch is not checked when this warning is off.
    if (settings.getWarnAboutChanges() && patch.isPatchModified())
        return patch.confirmDiscardChanges (true);

    if (settings.getWarnBeforeQuit())
        return ui.askOkCancel ("Are you sure?", "Are you sure you want to QUIT Plexa?");

    return true;
}

bool ProcessorPatchChanges::isPatchModified()
{
    return processor.getPatchFiles().isPatchModified();
}

bool ProcessorPatchChanges::confirmDiscardChanges (bool quitting)
{
    return processor.getPatchFiles().confirmDiscardChanges (quitting);
}
