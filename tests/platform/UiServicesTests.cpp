#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST (UiServices, ScriptedServicesRecordAndAnswerWhileInstalled)
{
    auto* before = &UiServices::get();
    ScriptedUiServices scripted;

    {
        UiServices::ScopedInstall install (scripted);
        auto& ui = UiServices::get();
        EXPECT_EQ (&ui, &scripted);

        scripted.okCancelAnswers = { true };
        scripted.menuAnswers = { 7 };
        scripted.fileAnswers = { juce::File ("/tmp/chosen.plexa") };

        ui.showAlert (UiServices::AlertKind::warning, "Errors loading", "missing.plexa");
        EXPECT_TRUE (ui.askOkCancel ("Replace?", "Replace the layer?"));
        EXPECT_FALSE (ui.askOkCancel ("Again?", "No answer left"));
        EXPECT_EQ (ui.askYesNoCancel ("Quit", "Save changes?"), (int) UiServices::cancel);

        juce::PopupMenu sub;
        sub.addItem (7, "Seven");
        juce::PopupMenu menu;
        menu.addItem (1, "One");
        menu.addSeparator();
        menu.addSubMenu ("More", sub);
        EXPECT_EQ (ui.showMenu (menu), 7);

        EXPECT_EQ (ui.chooseFileToOpen ("Open patch", {}, "*.plexa"), juce::File ("/tmp/chosen.plexa"));
        EXPECT_EQ (ui.chooseFolder ("Data folder", {}), juce::File());

        ui.copyTextToClipboard ("<MacroParameter/>");
        EXPECT_EQ (ui.getTextFromClipboard(), "<MacroParameter/>");

        EXPECT_EQ (scripted.titles(),
                   juce::StringArray ({ "Errors loading", "Replace?", "Again?", "Quit", "", "Open patch", "Data folder" }));
        EXPECT_EQ (scripted.shown[0].kind, "warning");
        EXPECT_EQ (scripted.shown[0].text, "missing.plexa");
        EXPECT_EQ (scripted.shown[4].text, "One [1]\n---\nMore [0]\n  Seven [7]\n");
    }

    EXPECT_EQ (&UiServices::get(), before);
}
