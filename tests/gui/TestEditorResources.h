#pragma once

// What a test gives the editors and widgets it makes in place of a
// program's root: the settings every test of the process shares (inside its
// temporary folders) and the UI services the test installed (looked up at
// each use, so a ScopedInstall made later still answers).
#include "core/UserSettings.h"
#include "gui/main/ProgramRoot.h"
#include "gui/toolkit/EditorResources.h"
#include "platform/UiServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The tests' shared settings and the installed UI services, a base of what
// takes them at construction.
struct TestServices
{
    juce::SharedResourcePointer<UserSettings> settings;
    const std::unique_ptr<UiServices> ui = createProcessUiServices();
};

// A program root over them, as a test's engines and editors had it when the
// root installed its services for the process: a test installs ui first
// (and may install others over it, which then answer).
class TestProgramRoot : private TestServices, public ProgramRoot
{
public:
    explicit TestProgramRoot (UiServices& installedUi)
        : ProgramRoot (*TestServices::settings, *TestServices::ui)
    {
        juce::ignoreUnused (installedUi);
        jassert (&UiServices::get() == &installedUi);
    }
};

// Editor resources over them.
struct TestEditorResources : TestServices
{
    EditorResources resources{*settings, *ui};

    operator EditorResources&() noexcept { return resources; }
};

// A parent that carries test resources to a widget tested outside an editor.
class TestResourcesHost : public juce::Component, public EditorResources::Carrier
{
public:
    explicit TestResourcesHost (EditorResources& resourcesToCarry)
        : resources (resourcesToCarry)
    {
    }

    EditorResources* getCarriedResources() const noexcept override { return &resources; }

    // Shows child inside this host, in a window of its own on the desktop,
    // where a driver finds it.
    bool show (juce::Component& child)
    {
        setBounds (100, 100, child.getWidth(), child.getHeight());
        child.setTopLeftPosition (0, 0);
        addAndMakeVisible (child);
        addToDesktop (0);
        setVisible (true);
        return true;
    }

private:
    EditorResources& resources;
};
