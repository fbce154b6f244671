// Every built-in's editor at its own size and 100% scale: each label's,
// button's and group title's text fits the room it is drawn in.
#include "EveryBuiltin.h"
#include "common/TestFolders.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

TEST (BuiltinEditors, EveryTextFitsWhereItIsDrawn)
{
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};

    forEachBuiltin ([] (const auto&, auto& plugin)
                    {
        if (! plugin.hasEditor())
            return;

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        const auto texts = findUnfittingTexts (*editor);
        EXPECT_GT (editor->getNumChildComponents(), 0);
        EXPECT_TRUE (texts.empty()) << describeTexts (texts);

        plugin.editorBeingDeleted (editor.get()); });
}
