// The built-ins' editors handed to a catalogue by walking the one list of
// built-ins.
#include "builtins/registry/BuiltinList.h"
#include "common/TestFolders.h"
#include "gui/builtins/BuiltinEditors.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

// Every row whose class names an editor gets that editor, in either engine
// edition; a built-in the edition lacks has no row to take one (the AAX
// build's older engine lacks three, one of them with an editor the list of
// editors once handed it anyway).
TEST (BuiltinEditors, EveryRowWhoseClassHasAnEditorGetsItInEitherEdition)
{
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};

    for (auto aax : {false, true})
    {
        SCOPED_TRACE (aax ? "AAX engine" : "current engine");
        auto catalogue = BuiltinCatalogue::fromList<BuiltinList> (aax);
        const auto installed = installBuiltinEditors (catalogue);

        // All but the engine, the sine synth and the pass-through.
        EXPECT_EQ (installed, aax ? 29 : 32);
        int withEditor = 0;

        for (auto& entry : catalogue.getEntries())
        {
            const juce::String name (entry.info.name);
            SCOPED_TRACE (name);
            EXPECT_EQ (entry.editorMaker != nullptr, name != "Plexa" && name != "Sine Wave Synth" && name != "PassThru");

            if (entry.editorMaker == nullptr)
                continue;

            ++withEditor;
            juce::String error;
            auto plugin = catalogue.create (name, error);
            ASSERT_NE (plugin, nullptr) << error;
            EXPECT_TRUE (plugin->hasEditor());

            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
            plugin->editorBeingDeleted (editor.get());
        }

        EXPECT_EQ (withEditor, installed);
    }
}
