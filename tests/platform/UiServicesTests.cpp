#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>
#include <vector>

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

// An alert capture takes the alerts of its own thread only, the innermost
// capture first; the services see the rest. The wait cursor is only the
// message thread's.
TEST (UiServices, AlertCapturesTakeTheirThreadsAlertsOnly)
{
    struct Recorder final : UiServices::AlertCapture
    {
        void alertRaised (UiServices::AlertKind, const juce::String& title, const juce::String&) override { titles.add (title); }
        juce::StringArray titles;
    };

    ScriptedUiServices scripted;
    UiServices::ScopedInstall install (scripted);
    auto& ui = UiServices::get();

    {
        Recorder outer;
        ui.showAlert (UiServices::AlertKind::info, "outer 1", {});

        {
            Recorder inner;
            ui.showAlert (UiServices::AlertKind::warning, "inner", {});
            EXPECT_EQ (inner.titles, juce::StringArray ("inner"));
        }

        // Another thread's alert is not this thread's to take.
        std::thread other ([&ui] { ui.showAlert (UiServices::AlertKind::info, "other thread", {}); });
        other.join();

        ui.showAlert (UiServices::AlertKind::info, "outer 2", {});
        EXPECT_EQ (outer.titles, juce::StringArray ({ "outer 1", "outer 2" }));
    }

    ui.showAlert (UiServices::AlertKind::info, "uncaptured", {});
    EXPECT_EQ (scripted.titles(), juce::StringArray ({ "other thread", "uncaptured" }));

    std::thread worker ([] { UiServices::ScopedWaitCursor waitCursor; });
    worker.join();
    EXPECT_EQ (scripted.waitCursorDepth, 0);

    {
        UiServices::ScopedWaitCursor waitCursor;
        EXPECT_EQ (scripted.waitCursorDepth, 1);
    }
    EXPECT_EQ (scripted.waitCursorDepth, 0);
}

// The scripted asynchronous choosers record at once and answer through the
// message loop, as a real chooser does, never inside the call.
TEST (UiServices, ScriptedAsynchronousChoosersAnswerThroughTheMessageLoop)
{
    ScriptedUiServices scripted;
    UiServices::ScopedInstall install (scripted);
    scripted.fileAnswers = { juce::File ("/tmp/Chosen"), juce::File() };

    std::vector<juce::File> answers;
    UiServices::get().chooseFolderAsync ("Folder", juce::File ("/tmp"), [&answers] (const juce::File& f) { answers.push_back (f); });
    UiServices::get().chooseFileToOpenAsync ("Package", {}, "*.vesk", [&answers] (const juce::File& f) { answers.push_back (f); });

    EXPECT_TRUE (answers.empty());
    ASSERT_EQ (scripted.shown.size(), 2u);
    EXPECT_EQ (scripted.shown[0].kind, "folderAsync");
    EXPECT_EQ (scripted.shown[0].text, "/tmp");
    EXPECT_EQ (scripted.shown[1].kind, "openAsync");
    EXPECT_EQ (scripted.shown[1].patterns, "*.vesk");

    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (answers.size() < 2 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (answers, (std::vector<juce::File> { juce::File ("/tmp/Chosen"), juce::File() }));
}
