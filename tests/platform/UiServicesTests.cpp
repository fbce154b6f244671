/*
 * Checks the user-interface services that the whole process shares, using a scripted object that
 * records requests and hands out prepared answers. A typical test installs that object for a
 * scope, sends requests through UiServices::get(), and then compares the recorded entries, the
 * answers and the wait cursor's depth. The scripted object is declared before its install, so it
 * outlives it. Menus are also checked without showing them, by flattening a juce::PopupMenu into
 * rows. The last test installs nothing and reads the log instead.
 */
#include "platform/MenuModel.h"
#include "platform/ScriptedUiServices.h"
#include "platform/UiOutsideAnyRoot.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <thread>
#include <tuple>
#include <vector>

TEST (UiServices, ScriptedServicesRecordAndAnswerWhileInstalled)
{
    auto* before = &UiServices::get();
    ScriptedUiServices scripted;

    {
        UiServices::ScopedInstall install (scripted);
        auto& ui = UiServices::get();
        EXPECT_EQ (&ui, &scripted);

        // One answer of each kind is queued, so the second ok/cancel request and the folder
        // request find nothing left and get false and an empty file.
        scripted.okCancelAnswers = {true};
        scripted.menuAnswers = {7};
        scripted.fileAnswers = {juce::File ("/tmp/chosen.plexa")};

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
        // The answer 7 belongs to an item inside the sub-menu, so a nested id must come back
        // unchanged.
        EXPECT_EQ (ui.showMenu (menu), 7);

        EXPECT_EQ (ui.chooseFileToOpen ("Open patch", {}, "*.plexa"), juce::File ("/tmp/chosen.plexa"));
        EXPECT_EQ (ui.chooseFolder ("Data folder", {}), juce::File());

        ui.copyTextToClipboard ("<MacroParameter/>");
        EXPECT_EQ (ui.getTextFromClipboard(), "<MacroParameter/>");

        // A menu has no title but still takes the fifth place, as an empty string, while the
        // clipboard calls leave no entry.
        EXPECT_EQ (scripted.titles(),
                   juce::StringArray ({"Errors loading", "Replace?", "Again?", "Quit", "", "Open patch", "Data folder"}));
        EXPECT_EQ (scripted.shown[0].kind, "warning");
        EXPECT_EQ (scripted.shown[0].text, "missing.plexa");
        // Index 4 is the menu, after the alert and three questions. Each nesting level indents by
        // two spaces, and a sub-menu's own line carries id 0.
        EXPECT_EQ (scripted.shown[4].text, "One [1]\n---\nMore [0]\n  Seven [7]\n");
    }

    EXPECT_EQ (&UiServices::get(), before);
}

// Two roots of one process install their services and may end in either
// order: the process's services are always the newest install still alive,
// never those of one that ended, and the wait cursor goes to the services
// it was made with.
TEST (UiServices, InstallsEndingInAnyOrderLeaveTheNewestAliveInstalled)
{
    auto* before = &UiServices::get();

    for (auto firstEndsFirst : {true, false})
    {
        SCOPED_TRACE (firstEndsFirst ? "first ends first" : "last ends first");
        ScriptedUiServices first, last;
        // Held by pointer so that each install can be ended by reset() in either order; as plain
        // locals they would always end last first.
        auto installFirst = std::make_unique<UiServices::ScopedInstall> (first);
        auto installLast = std::make_unique<UiServices::ScopedInstall> (last);
        EXPECT_EQ (&UiServices::get(), &last);

        {
            // Made with the first services while the last ones are current: the depth must rise on
            // the object named here, not on whatever get() returns.
            const UiServices::ScopedWaitCursor waitCursor (first);
            EXPECT_EQ (first.waitCursorDepth, 1);
            EXPECT_EQ (last.waitCursorDepth, 0);
        }

        EXPECT_EQ (first.waitCursorDepth, 0);

        (firstEndsFirst ? installFirst : installLast).reset();
        // With the older install ended, the newer stays current; with the newer ended, the older
        // one, still alive, takes over again.
        EXPECT_EQ (&UiServices::get(), firstEndsFirst ? &last : &first);
        (firstEndsFirst ? installLast : installFirst).reset();
        EXPECT_EQ (&UiServices::get(), before);
    }
}

// A menu built as data is shown as the framework's menu item for item:
// nested sub-menus, ticks, disabled items and their ids, with separators
// only between items, and the chosen id comes back as the model's.
TEST (UiServices, MenuModelsShowAsTheFrameworksMenusWithTheirIds)
{
    MenuModel deepest;
    deepest.addItem (31, "Deep", true, true);

    MenuModel inner;
    inner.addItem (21, "Ticked", true, true);
    inner.addItem (22, "Off", false);
    inner.addSubMenu ("Deeper", std::move (deepest), true, true);

    MenuModel model;
    // This separator has no item before it, and the pair below stands between the same two items;
    // the rows expected later hold just one separator, between First and Inner.
    model.addSeparator();
    model.addItem (1, "First");
    model.addSeparator();
    model.addSeparator();
    model.addSubMenu ("Inner", std::move (inner));
    model.addSubMenu ("Closed", MenuModel(), false);
    model.addSubMenu ("Nothing in it", MenuModel());

    struct Row
    {
        int depth, id;
        juce::String text;
        bool enabled, ticked, separator;
        bool operator== (const Row& o) const
        {
            return std::tie (depth, id, text, enabled, ticked, separator) == std::tie (o.depth, o.id, o.text, o.enabled, o.ticked, o.separator);
        }
    };

    // Lists each item before the contents of its sub-menu. The lambda calls itself through the
    // captured std::function, which a lambda declared with auto could not do inside its own
    // initialiser. Rows are appended, so a caller passes an empty vector for a fresh listing.
    std::function<void (const juce::PopupMenu&, int, std::vector<Row>&)> walk = [&walk] (const juce::PopupMenu& menu, int depth, std::vector<Row>& rows)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            rows.push_back ({depth, item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator});

            if (item.subMenu != nullptr)
                walk (*item.subMenu, depth + 1, rows);
        }
    };

    std::vector<Row> rows;
    walk (toPopupMenu (model), 0, rows);

    const std::vector<Row> expected{
        {0, 1, "First", true, false, false},
        {0, 0, "", true, false, true},
        {0, 0, "Inner", true, false, false},
        {1, 21, "Ticked", true, true, false},
        {1, 22, "Off", false, false, false},
        {1, 0, "Deeper", true, true, false},
        {2, 31, "Deep", true, true, false},
        {0, 0, "Closed", false, false, false},
        // As the framework does, a sub-menu with nothing in it is never
        // offered.
        {0, 0, "Nothing in it", false, false, false},
    };

    ASSERT_EQ (rows.size(), expected.size());

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE (rows[i] == expected[i]) << "row " << i << ": " << rows[i].text;

    // Appending keeps what the menu had before.
    juce::PopupMenu menu;
    menu.addItem (99, "Before");
    addToPopupMenu (menu, model);
    std::vector<Row> appended;
    walk (menu, 0, appended);
    // Nine rows plus the one added before. The model's leading separator is dropped here too,
    // although an item now stands before it, so First follows directly at index 1.
    ASSERT_EQ (appended.size(), expected.size() + 1);
    EXPECT_EQ (appended[0].id, 99);
    EXPECT_TRUE (appended[1] == expected[0]);

    ScriptedUiServices scripted;
    UiServices::ScopedInstall install (scripted);

    // A top-level item, a disabled one, one two sub-menus deep, and 0 for a menu closed without a
    // choice. The scripted services return the id without checking that the item is enabled.
    for (int chosen : {1, 22, 31, 0})
    {
        scripted.menuAnswers = {chosen};
        EXPECT_EQ (UiServices::get().showMenu (model), chosen);
    }

    // The recorded text shows nesting and ids but neither ticks nor disabled states, which is why
    // the rows above check those.
    EXPECT_EQ (scripted.shown.back().text,
               "First [1]\n---\nInner [0]\n  Ticked [21]\n  Off [22]\n  Deeper [0]\n    Deep [31]\nClosed [0]\nNothing in it [0]\n");
}

// An alert capture takes the alerts of its own thread only, the innermost
// capture first; the services see the rest. The wait cursor is only the
// message thread's.
TEST (UiServices, AlertCapturesTakeTheirThreadsAlertsOnly)
{
    // Takes effect by being constructed and stops when destroyed, so the blocks below decide which
    // capture is active.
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
        std::thread other ([&ui]
                           { ui.showAlert (UiServices::AlertKind::info, "other thread", {}); });
        // Joined before anything is read, so the other thread's entry is complete and comes before
        // "uncaptured" in the record.
        other.join();

        ui.showAlert (UiServices::AlertKind::info, "outer 2", {});
        EXPECT_EQ (outer.titles, juce::StringArray ({"outer 1", "outer 2"}));
    }

    ui.showAlert (UiServices::AlertKind::info, "uncaptured", {});
    EXPECT_EQ (scripted.titles(), juce::StringArray ({"other thread", "uncaptured"}));

    std::thread worker ([]
                        { UiServices::ScopedWaitCursor waitCursor; });
    worker.join();
    EXPECT_EQ (scripted.waitCursorDepth, 0);

    {
        // Made without naming any services, so it counts on the installed ones; on this thread the
        // depth goes to 1 and falls back at the end of the block.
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
    // The second answer is an empty file, as from a chooser that was dismissed; its callback must
    // still run.
    scripted.fileAnswers = {juce::File ("/tmp/Chosen"), juce::File()};

    std::vector<juce::File> answers;
    UiServices::get().chooseFolderAsync ("Folder", juce::File ("/tmp"), [&answers] (const juce::File& f)
                                         { answers.push_back (f); });
    UiServices::get().chooseFileToOpenAsync ("Package", {}, "*.vesk", [&answers] (const juce::File& f)
                                             { answers.push_back (f); });

    EXPECT_TRUE (answers.empty());
    ASSERT_EQ (scripted.shown.size(), 2u);
    EXPECT_EQ (scripted.shown[0].kind, "folderAsync");
    EXPECT_EQ (scripted.shown[0].text, "/tmp");
    EXPECT_EQ (scripted.shown[1].kind, "openAsync");
    EXPECT_EQ (scripted.shown[1].patterns, "*.vesk");

    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    // Bounds the wait, so a callback that never arrives fails the comparison below after about two
    // seconds instead of hanging the test.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    // The callbacks run only while this thread dispatches messages, so the loop does that in
    // slices of 5 ms until both answers are in.
    while (answers.size() < 2 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (answers, (std::vector<juce::File>{juce::File ("/tmp/Chosen"), juce::File()}));
}

// With no services installed (as in a program, where every window carries
// its root's), a request that reaches the services of no root is a window's
// fault: nothing is shown and the answer is no, and each request is written
// to the log with what it asked, never dropped unseen.
TEST (UiServices, RequestsOutsideEveryRootAreLoggedNotDroppedSilently)
{
    struct Capture final : juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    using Request = std::function<void (UiServices&)>;
    // Each row holds a name for the failure trace, a request that checks its own negative answer
    // where it has one, and a piece of text the log line must contain.
    const std::vector<std::tuple<const char*, Request, const char*>> requests{
        {"alert", [] (UiServices& ui)
         { ui.showAlert (UiServices::AlertKind::warning, "Errors loading", "missing.plexa"); },
         "\"Errors loading\": missing.plexa"},
        {"ok/cancel", [] (UiServices& ui)
         { EXPECT_FALSE (ui.askOkCancel ("Replace?", "Replace the layer?")); },
         "\"Replace?\""},
        {"yes/no/cancel", [] (UiServices& ui)
         { EXPECT_EQ (ui.askYesNoCancel ("Quit", "Save?"), (int) UiServices::cancel); },
         "\"Quit\""},
        {"choice", [] (UiServices& ui)
         { EXPECT_EQ (ui.askChoice (UiServices::AlertKind::info, "Keep", "Which?", {"A", "B"}), 0); },
         "\"Keep\""},
        {"menu", [] (UiServices& ui)
         { EXPECT_EQ (ui.showMenu (juce::PopupMenu()), 0); },
         "a menu"},
        {"file", [] (UiServices& ui)
         { EXPECT_EQ (ui.chooseFileToOpen ("Open patch", {}, "*.plexa"), juce::File()); },
         "\"Open patch\""},
        {"save", [] (UiServices& ui)
         { EXPECT_EQ (ui.chooseFileToSave ("Save patch", {}, "*.plexa"), juce::File()); },
         "\"Save patch\""},
        {"folder", [] (UiServices& ui)
         { EXPECT_EQ (ui.chooseFolder ("Data folder", {}), juce::File()); },
         "\"Data folder\""},
        {"files", [] (UiServices& ui)
         { EXPECT_TRUE (ui.chooseFilesToOpen ("Add samples", {}, "*.wav").isEmpty()); },
         "\"Add samples\""},
        {"async file", [] (UiServices& ui)
         { ui.chooseFileToOpenAsync ("Import", {}, "*", [] (const juce::File& f)
                                     { EXPECT_EQ (f, juce::File()); }); },
         "\"Import\""},
        {"paste", [] (UiServices& ui)
         { EXPECT_TRUE (ui.getTextFromClipboard().isEmpty()); },
         "paste"},
        {"copy", [] (UiServices& ui)
         { ui.copyTextToClipboard ("<MacroParameter/>"); },
         "copy"},
        {"link", [] (UiServices& ui)
         { EXPECT_FALSE (ui.openUrl ("https://example.org/manual")); },
         "https://example.org/manual"},
    };

    for (const auto& [name, request, logged] : requests)
    {
        SCOPED_TRACE (name);
        Capture capture;
        // The logger is set by plain pointer and not owned, so it is cleared again before the
        // assertions: a failed ASSERT_EQ returns at once, and the process would keep a pointer to
        // a destroyed capture.
        juce::Logger::setCurrentLogger (&capture);
        request (uiOutsideAnyRoot());
        juce::Logger::setCurrentLogger (nullptr);

        ASSERT_EQ (capture.lines.size(), 1);
        EXPECT_TRUE (capture.lines[0].contains ("outside every window's root")) << capture.lines[0];
        EXPECT_TRUE (capture.lines[0].contains (logged)) << capture.lines[0];
    }
}
