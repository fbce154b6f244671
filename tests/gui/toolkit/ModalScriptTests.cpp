// The scripted steps that window tests run inside a modal loop: a click that
// cannot land yet is tried again, and a script that cannot finish fails its
// test and ends the loop instead of hanging the test program.
#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{
// A dialog's content whose OK button starts disabled, as a dialog that
// fills itself in a moment after it shows (a script's first turn may come
// before that).
struct LateDialog final : juce::Component
{
    LateDialog()
    {
        ok.setEnabled (false);
        ok.onClick = [this]
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (1);
        };
        addAndMakeVisible (ok);
        setSize (200, 100);
    }

    void resized() override { ok.setBounds (50, 30, 100, 40); }

    juce::TextButton ok{"OK"};
};

int runDialog (LateDialog& content)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (&content);
    options.dialogTitle = "Scripted";
    options.useNativeTitleBar = true;
    return options.runModal();
}

LateDialog* findLateDialog()
{
    return findDialogContent<LateDialog>();
}
} // namespace

TEST (ModalScript, AClickThatCannotLandYetIsTriedAgain)
{
    ignoreHarmlessXErrors();

    // The first turn finds OK disabled (the click cannot land); the dialog
    // enables it right after, and the next turn's click closes it.
    auto turns = 0;
    ModalScript script ([&turns]
                        {
                            auto* dialog = findLateDialog();

                            if (dialog == nullptr)
                                return false;

                            ++turns;
                            const auto landed = clickInWindow (dialog->ok);
                            dialog->ok.setEnabled (true);
                            return landed; },
                        20000);

    LateDialog content;
    EXPECT_FALSE (clickInWindow (content.ok)) << "not in a window yet";
    EXPECT_EQ (runDialog (content), 1);
    EXPECT_EQ (turns, 2);
    EXPECT_FALSE (script.hasTimedOut());
}

TEST (ModalScript, AScriptThatCannotFinishFailsTheTestAndEndsTheLoop)
{
    ignoreHarmlessXErrors();

    struct Case
    {
        const char* what;
        std::vector<std::function<bool()>> steps;
        const char* failure;
    };

    const Case cases[] = {
        {"a step that never completes", {[]
                                         { return false; }},
         "step 1 of 1 did not complete"},
        // It says it clicked, but nothing reached the dialog.
        {"a click lost on its way", {[]
                                     { return findLateDialog() != nullptr; }},
         "still open"},
        // The first step's time does not count against the next one's.
        {"a later step that never completes", {[]
                                               { return findLateDialog() != nullptr; },
                                               []
                                               { return false; }},
         "step 2 of 2 did not complete"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LateDialog content;
        std::unique_ptr<ModalScript> script;
        auto result = -1;

        EXPECT_NONFATAL_FAILURE (
            {
                script = std::make_unique<ModalScript> (c.steps, 300);
                result = runDialog (content);
            },
            c.failure);

        EXPECT_EQ (result, 0) << "dismissed";
        EXPECT_TRUE (script->hasTimedOut());
    }
}
