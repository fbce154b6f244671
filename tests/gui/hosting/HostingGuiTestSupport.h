#pragma once

#include "common/TestFolders.h"
#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/toolkit/GuiTheme.h"
#include "hosting/HostingTestSupport.h"
#include "hosting/PluginManager.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

// Fresh settings, data and program folders, scripted UI services and the
// process-wide objects made on them; a scan still running at the end is
// stopped and call-out boxes are closed.
class HostingGuiTest : public testing::Test
{
protected:
    HostingGuiTest();

    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    const std::shared_ptr<PluginManager> manager = PluginManager::shareFor (*settings);
    // Hands the manager the built-ins, as the program's root does.
    TestProgramRoot root{ui};
    // The theme of the root's editors.
    GuiTheme* const theme = &root.getEditorResources().getTheme();

    void TearDown() override;

    PluginScanState& scanState() { return root.getEditorResources().getScanState(); }
    EditorResources& resources() { return root.getEditorResources(); }

    // The real scanner program, where the scan state looks for it.
    void installScanner();

    // Adds types to the known list and lets the manager rebuild its views.
    void addKnownTypes (std::initializer_list<juce::PluginDescription> types);

    juce::AudioPluginFormat& format (const juce::String& name);

    // A folder below the test's root holding copies of the project's test
    // plug-ins (relative to the test plug-in folder) under the given names.
    juce::File makePluginFolder (const juce::String& folderName, std::initializer_list<std::pair<const char*, const char*>> files);

    bool waitForScanToFinish (int timeoutMs);
};

// The same with a plug-in-mode processor and its main editor open in a
// window of its own (the browser closed), with a mouse for that window.
class HostingEditorTest : public HostingGuiTest
{
protected:
    std::unique_ptr<PlexaProcessor> processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    void SetUp() override;
    void TearDown() override;
};

// The size of a component's native window as the window system has it
// (which may differ from the component's own, for a window that something
// outside the framework's own windows resizes).
juce::Point<int> nativeWindowSize (juce::Component& onDesktop);

// A window of another client of the window system, as a plug-in's own
// editor window is: made on a connection of its own, and gone with it.
class ForeignWindow
{
public:
    ForeignWindow (int width, int height);
    ~ForeignWindow();

    unsigned long getId() const noexcept { return window; }
    void setSize (int width, int height);
    // As the window system has it.
    juce::Point<int> getSize() const;

private:
    void* display = nullptr;
    unsigned long window = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindow)
};
