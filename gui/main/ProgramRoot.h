#pragma once

#include "engine/EngineRoot.h"
#include "gui/hosting/PluginSelector.h"
#include "platform/UiServices.h"

#include <memory>

// The settings and UI services of a ProgramRoot, the services installed before anything else of the
// root is made (the plug-in manager it starts may have to tell the user
// something) and removed after everything else is gone.
class ProgramRootUi
{
protected:
    ProgramRootUi (std::unique_ptr<UiServices> ownUi, UiServices* ui);

    UiServices& getRootUi() const noexcept { return ui; }
    UserSettings& getRootSettings() const noexcept { return *settings; }

private:
    // The program's settings: the plug-in builds' instances share one root,
    // and the standalone program has one.
    juce::SharedResourcePointer<UserSettings> settings;
    const std::unique_ptr<UiServices> desktopUi;
    UiServices& ui;
    UiServices::ScopedInstall installedUi;
};

// A program's composition root: the engine's root (the built-in catalogue
// and its format, the pan law) with what the GUI adds: the built-ins'
// editors, the main editor's maker, the plug-in selector as the chooser
// and the UI services alerts, menus and choosers go through (its engines'
// and, while it lives, the process's for widgets without an engine). The
// standalone program owns one; the plug-in builds share one per process
// (shareProcessWide); a test makes its own. Made and deleted on the message
// thread; it outlives every processor made with it.
class ProgramRoot : private ProgramRootUi
    , public EngineRoot
{
public:
    // With the UI services in use when it is made (the desktop's, unless a
    // test installed its scripted ones first), kept installed while the root
    // lives.
    ProgramRoot();
    // With these services (a test's scripted ones), installed while the
    // root lives.
    explicit ProgramRoot (UiServices& ui);
    ~ProgramRoot() override;

    // The plug-in builds' root: made by the first instance of the process
    // and deleted with the last one that holds it.
    static std::shared_ptr<ProgramRoot> shareProcessWide();

private:
    ProgramRoot (std::unique_ptr<UiServices> ownUi, UiServices* ui);

    PluginSelector::Chooser selectorChooser;

    JUCE_DECLARE_NON_COPYABLE (ProgramRoot)
};
