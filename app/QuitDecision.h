#pragma once

class PlexaProcessor;
class UserSettings;
class UiServices;

// What the quit question needs of the patch: whether it changed since it was
// last saved or loaded, and the processor's own question about discarding
// those changes (which may auto-save the patch).
class PatchChangeCheck
{
public:
    virtual ~PatchChangeCheck() = default;

    virtual bool isPatchModified() = 0;
    virtual bool confirmDiscardChanges (bool quitting) = 0;
};

// The quit question's view of the processor's patch: its change detection
// by the digest of its state, and its discard question (which auto-saves
// the patch when the user goes ahead).
class ProcessorPatchChanges final : public PatchChangeCheck
{
public:
    explicit ProcessorPatchChanges (PlexaProcessor& processorToAsk)
        : processor (processorToAsk)
    {
    }

    bool isPatchModified() override;
    bool confirmDiscardChanges (bool quitting) override;

private:
    PlexaProcessor& processor;
};

// Decides a quit request of the standalone program (the close button, the
// desktop's quit request). True: quit now.
//
// With "warnAboutChanges" on and the patch changed, only the discard
// question is asked, and its answer decides. Otherwise, with
// "warnBeforeQuit" on, the user is asked "Are you sure you want to QUIT
// Plexa?"; with both off the program quits at once. Message thread.
bool decideQuit (const UserSettings& settings, PatchChangeCheck& patch, UiServices& ui);
