#pragma once

#include "engine/EngineRoot.h"
#include "gui/hosting/PluginSelector.h"
#include "platform/UiServices.h"

#include <memory>

class EditorResources;

// The settings and UI services of a ProgramRoot, made before anything else
// of the root (the plug-in manager it starts may have to tell the user
// something) and deleted after everything else is gone. Nothing of them is
// installed as the process's: the root hands them down.
class ProgramRootUi
{
protected:
    ProgramRootUi (std::unique_ptr<UserSettings> ownSettings, UserSettings* settings, std::unique_ptr<UiServices> ownUi, UiServices* ui);

    UiServices& getRootUi() const noexcept { return ui; }
    UserSettings& getRootSettings() const noexcept { return settings; }

private:
    const std::unique_ptr<UserSettings> ownedSettings;
    UserSettings& settings;
    const std::unique_ptr<UiServices> desktopUi;
    UiServices& ui;
};

// A program's composition root: the engine's root (the built-in catalogue
// and its format, the pan law) with what the GUI adds: the built-ins'
// editors, the main editor's maker, the plug-in selector as the chooser
// and the editors' resources (EditorResources: the settings, the UI services
// alerts, menus and choosers go through, the theme and its palettes, the
// plug-in scan), which its main editors hand down to their panels. The
// standalone program owns one; the plug-in builds share one per process
// (shareProcessWide), whose instances share one settings file; a test makes
// its own. Made and deleted on the message thread; it outlives every
// processor and editor made with it.
class ProgramRoot : private ProgramRootUi, public EngineRoot
{
public:
    // With settings of its own (the settings folder's "Plexa.settings")
    // and the desktop's UI services.
    ProgramRoot();
    // With these settings and services (a test's), which outlive the root.
    ProgramRoot (UserSettings& settings, UiServices& ui);
    ~ProgramRoot() override;

    // The resources of this root's editors, made by the first editor (on the
    // message thread: a host may build the root on any thread) and kept
    // while the root lives.
    EditorResources& getEditorResources();
    // The resources of the root of processor's engine.
    static EditorResources& editorResourcesOf (PlexaProcessor& processor);

    // The plug-in builds' root: made by the first instance of the process
    // and deleted with the last one that holds it.
    static std::shared_ptr<ProgramRoot> shareProcessWide();

private:
    ProgramRoot (std::unique_ptr<UserSettings> ownSettings, UserSettings* settings, std::unique_ptr<UiServices> ownUi, UiServices* ui);

    PluginSelector::Chooser selectorChooser{[this]() -> EditorResources&
                                            { return getEditorResources(); }};
    std::unique_ptr<EditorResources> editorResources;

    JUCE_DECLARE_NON_COPYABLE (ProgramRoot)
};
