// Every built-in's editor at its own size and 100% scale: each label's,
// button's and group title's text fits the room it is drawn in.
#include "builtins/framework/BuiltinCatalogue.h"
#include "common/TestFolders.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

TEST (BuiltinEditors, EveryTextFitsWhereItIsDrawn)
{
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ ui };
    installBuiltinEditors();

    for (const auto& entry : BuiltinCatalogue::getEntries())
    {
        // The embedded engine's editor is the main editor, walked with it.
        if (BuiltinCatalogue::getCreator (entry) == nullptr || juce::String (entry.name) == "Plexa")
            continue;

        SCOPED_TRACE (entry.name);
        auto plugin = BuiltinCatalogue::getCreator (entry) (BuiltinCatalogue::describe (entry));
        ASSERT_NE (plugin, nullptr);

        if (! plugin->hasEditor())
            continue;

        plugin->prepareToPlay (44100.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        const auto texts = findUnfittingTexts (*editor);
        EXPECT_GT (editor->getNumChildComponents(), 0);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);

        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        plugin->releaseResources();
    }
}
